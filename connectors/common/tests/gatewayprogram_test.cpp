// Gateway programs named by PIF files, the child time-out, and the line
// reader of keyed-text gateway files.
#include "connectors/common/gatewayprogram.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "connectors/common/gatewaycommon.h"
#include "msgkit/filehelpers.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "testsupport/testsupport.h"

namespace {

using connectors::GatewayRun;
using connectors::RunGatewayProgram;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Reset by the fixture's constructor, and again for each case in the table of failures.
int g_beeps = 0;
void CountBeep() { ++g_beeps; }

// Writes a script, a PIF and an ini file into a temporary directory and counts beeps. The beep
// function and the program directory are global to the process, so the destructor puts them back
// for later tests.
class GatewayProgram : public ::testing::Test {
 protected:
  GatewayProgram() : old_(msgkit::SetBeepFunction(CountBeep)) { g_beeps = 0; }
  ~GatewayProgram() override {
    msgkit::SetBeepFunction(old_);
    platform::SetProgramDirectory("");
  }
  // A program that writes its arguments and working directory to out.txt.
  std::string Program(const std::string& name, const std::string& body = "") {
    // printf repeats its format for each argument, so "|" marks where every argument ends. This
    // shows whether an argument containing a blank arrived whole.
    const std::string path = dir_.file(name);
    WriteFile(path, "#!/bin/sh\nprintf '%s|' \"$@\" > " + dir_.file("out.txt") +
                        "\npwd >> " + dir_.file("out.txt") + "\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string Pif(const std::string& text) {
    // Each call overwrites the same TEST.PIF, so only the latest text is in force.
    WriteFile(dir_.file("TEST.PIF"), text);
    return dir_.file("TEST.PIF");
  }
  std::string Ini(const std::string& text) {
    WriteFile(dir_.file("Driver.ini"), text);
    return dir_.file("Driver.ini");
  }

  TempDir dir_;
  msgkit::BeepFunction old_;
};

TEST_F(GatewayProgram, RunsTheNamedProgramWithThePifArgumentsFirst) {
  Program("gate.sh");
  platform::MakeDirectory(dir_.file("work"));
  // The PIF gives a bare "gate.sh", which is looked up in the program directory, not in the
  // working directory passed to the run.
  platform::SetProgramDirectory(dir_.path());
  const std::string pif = Pif("[Program]\r\nPath=gate.sh\r\nArguments=launch \"two words\"\r\n");
  EXPECT_EQ(RunGatewayProgram(pif, {"/ph-/x y/", "/sc"}, dir_.file("work"), Ini("")),
            GatewayRun::kEnded);
  // The quotes in the PIF group "two words" into one argument and are removed. The caller's
  // arguments follow unsplit, so "/x y/" stays whole. The last part is the output of pwd, which
  // proves the working directory.
  EXPECT_EQ(ReadFile(dir_.file("out.txt")),
            "launch|two words|/ph-/x y/|/sc|" + dir_.file("work") + "\n");
  EXPECT_EQ(g_beeps, 0);
}

TEST_F(GatewayProgram, WhatCannotRunBeepsAndFails) {
  const std::string program = Program("gate.sh");
  // The files are made by functions called just before each run, because the cases share one PIF
  // and one script and change their modes. Building all of them first would leave only the last
  // state.
  struct Case {
    const char* what;
    std::function<std::string()> pif;
  } cases[] = {
      {"missing PIF", [&] { return dir_.file("NONE.PIF"); }},
      {"no Path", [&] { return Pif("[Program]\r\nArguments=x\r\n"); }},
      {"missing program", [&] { return Pif("[Program]\r\nPath=" + dir_.file("none.sh") + "\r\n"); }},
      {"bare name is not looked up in PATH", [&] { return Pif("[Program]\r\nPath=sh\r\n"); }},
      {"program others may change",
       [&] {
         ::chmod(program.c_str(), 0775);
         // Mode 0775 lets the group write to the program, which is enough to refuse it.
         return Pif("[Program]\r\nPath=" + program + "\r\n");
       }},
      {"PIF others may change",
       [&] {
         ::chmod(program.c_str(), 0755);
         // The program was set back to 0755, so the writable PIF is the only reason left for this
         // refusal.
         std::string pif = Pif("[Program]\r\nPath=" + program + "\r\n");
         ::chmod(pif.c_str(), 0666);
         return pif;
       }},
  };
  for (const Case& c : cases) {
    g_beeps = 0;
    std::string reason;
    // Every cause gives the same result; only the reason text tells them apart.
    EXPECT_EQ(RunGatewayProgram(c.pif(), {}, "", Ini(""), &reason), GatewayRun::kNotStarted)
        << c.what;
    EXPECT_EQ(g_beeps, 1) << c.what;
    EXPECT_FALSE(reason.empty()) << c.what;
  }
  // No case may have started the script, since its first act is to write out.txt.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("out.txt")));
}

TEST_F(GatewayProgram, AProgramStillRunningAtTheTimeOutIsEnded) {
  // The shell waits for a background sleep, so two processes exist when the time-out comes. The
  // call must return without waiting out the 30 seconds.
  const std::string program = Program("gate.sh", "sleep 30 & wait");
  const std::string pif = Pif("[Program]\r\nPath=" + program + "\r\n");
  auto started = std::chrono::steady_clock::now();
  // The limit is read from ChildTimeOut under [General] in the ini file. The bound of 10 seconds
  // leaves room for a slow machine but stays well below the sleep.
  EXPECT_EQ(RunGatewayProgram(pif, {}, "", Ini("[General]\r\nChildTimeOut=1\r\n")),
            GatewayRun::kTimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(ReadGatewayLine, TheRestOfALongLineIsDroppedNotReadAsALine) {
  TempDir dir;
  WriteFile(dir.file("f"), "short\r\n" + std::string(20, 'x') + "-END-\r\nlast\r\n");
  platform::File file;
  ASSERT_EQ(file.Open(dir.file("f"), platform::FileAccess::read, platform::FileShare::denyNone),
            platform::FileCause::none);
  std::string line;
  // The result is the line's length without its CR LF, and -1 at the end of the file. 0 is
  // therefore an empty line, not the end.
  EXPECT_EQ(connectors::ReadGatewayLine(&file, line, 10), 5);
  // The line has 25 characters and the limit is 10. The other 15 are skipped with the line end, so
  // the next call gives "last" and not a piece of this line.
  EXPECT_EQ(connectors::ReadGatewayLine(&file, line, 10), 10);
  EXPECT_EQ(line, "xxxxxxxxxx");
  EXPECT_EQ(connectors::ReadGatewayLine(&file, line, 10), 4);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(connectors::ReadGatewayLine(&file, line, 10), -1);
}

// The reader that keeps the file in memory gives exactly the lines of
// ReadGatewayLine, whatever the block size and the limit: CR LF and LF,
// control bytes, trailing blanks, lines cut at the limit (with their rest
// dropped), a limit met just before the line's end or the file's, empty
// lines, no final newline, a last line of control bytes only.
TEST(GatewayLineReader, GivesTheLinesOfReadGatewayLine) {
  // The line of 70000 characters is longer than the largest block of 65536, so dropping its rest
  // has to go on across a refill.
  const std::vector<std::string> inputs = {
      "",
      "\n",
      "\r\n",
      "\r",
      "FROM: a@b.c\r\nTO: x\r\nBEGIN BODY\r\n<<BODY.TXT>>\r\nEND BODY\r\n",
      "no newline at the end",
      "short\r\n" + std::string(20, 'x') + "-END-\r\nlast\r\n",
      std::string(10, 'y') + "\r\n" + std::string(10, 'z') + "\n" + std::string(10, 'w'),
      std::string(10, 'y') + "\n",
      std::string(25, 'q'),
      "tab\there\x01\x7f\x80\xff  \r\n   \r\n\r\n\r\nend  ",
      "a\n\nb\r\n\r\n",
      "\r\n\x02\x03",
      "x\r\n" + std::string(70000, 'L') + "\r\nafter\r\n",
  };
  TempDir dir;
  int n = 0;
  for (const std::string& input : inputs) {
    const std::string path = dir.file("f" + std::to_string(n++));
    WriteFile(path, input);
    for (int limit : {0, 1, 5, 10, 265}) {
      // Blocks of 1, 3 and 7 bytes put the block edge in different places, including between a CR
      // and its LF.
      for (std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{65536}}) {
        SCOPED_TRACE("input " + std::to_string(n - 1) + " limit " + std::to_string(limit) +
                     " block " + std::to_string(block));
        // Each reader needs a file of its own, since reading moves the position and the in-memory
        // reader reads ahead.
        platform::File expected, actual;
        ASSERT_EQ(expected.Open(path, platform::FileAccess::read, platform::FileShare::denyNone),
                  platform::FileCause::none);
        ASSERT_EQ(actual.Open(path, platform::FileAccess::read, platform::FileShare::denyNone),
                  platform::FileCause::none);
        connectors::GatewayLineReader reader(&actual, block);
        // The cap ends the test if a reader should never report the end.
        for (int lines = 0; lines < 100000; ++lines) {
          std::string want, got;
          const int wantLength = connectors::ReadGatewayLine(&expected, want, limit);
          const int gotLength = reader.Next(got, limit);
          ASSERT_EQ(gotLength, wantLength) << "line " << lines;
          ASSERT_EQ(got, want) << "line " << lines;
          if (wantLength < 0) break;
        }
        std::string after;
        // The end is lasting: a further call gives -1 again.
        EXPECT_EQ(reader.Next(after, limit), -1);
      }
    }
  }
}

// A small file is read in one read: the lines come from memory.
TEST(GatewayLineReader, ReadsASmallFileOnce) {
  TempDir dir;
  WriteFile(dir.file("f"), "one\r\ntwo\r\n");
  platform::File file;
  ASSERT_EQ(file.Open(dir.file("f"), platform::FileAccess::read, platform::FileShare::denyNone),
            platform::FileCause::none);
  connectors::GatewayLineReader reader(&file);
  std::string line;
  EXPECT_EQ(reader.Next(line, 10), 3);
  // Two lines of 3 characters and a CR LF make 10 bytes, all taken by the first call. Code that
  // reads the file directly after handing it to the reader would miss the lines held in memory.
  EXPECT_EQ(file.Position(), 10);  // the whole file taken at the first line
  EXPECT_EQ(reader.Next(line, 10), 3);
  EXPECT_EQ(line, "two");
  EXPECT_EQ(reader.Next(line, 10), -1);
  // A null file behaves like an empty one.
  connectors::GatewayLineReader closed(nullptr);
  EXPECT_EQ(closed.Next(line, 10), -1);
}

TEST(MakeMHSPath, TheDirectoryFormNamesFilesWithoutExtension) {
  TempDir dir;
  std::string path;
  // An empty extension also leaves out the dot: "TGW" and five letters make the 8 characters
  // checked below.
  connectors::MakeMHSPath(dir.path(), path, "");
  const std::string name = path.substr(dir.path().size() + 1);
  EXPECT_EQ(path.substr(0, dir.path().size() + 1), dir.path() + "/");
  EXPECT_EQ(name.size(), 8u);
  EXPECT_EQ(name.substr(0, 3), "TGW");
  platform::File file;
  std::string made;
  ASSERT_EQ(connectors::CreateMHSFile(dir.path(), "NEW", &file, &made), 0);
  EXPECT_EQ(made.substr(made.size() - 4), ".NEW");
  file.Close();
  std::string moved;
  // The directory may end in a slash or not; the calls above pass it without.
  ASSERT_EQ(connectors::RenameToMHSPath(dir.path() + "/", made, "", &moved), 0);
  // The search starts after the directory, because a dot in the temporary path would otherwise be
  // found.
  EXPECT_EQ(moved.find('.', dir.path().size()), std::string::npos);
  // An empty directory is an error, not the current directory.
  EXPECT_NE(connectors::CreateMHSFile("", "NEW", &file, &made), 0);
}

}  // namespace
