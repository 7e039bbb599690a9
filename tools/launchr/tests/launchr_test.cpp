// The installation helper: its switches, the installed-connector test, the
// mail user list over a stand-in fax server tree, the Exchange branch
// (libdapi.so's version, the system, mbxexpt's exit), the e-mail
// configuration job, and the built program's exits.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "msgkit/alarme.h"
#include "outside/faxserver/standin_tree.h"
#include "platform/osinfo.h"
#include "platform/profile.h"
#include "router/faxserverconfig.h"
#include "testsupport/testsupport.h"
#include "tools/launchr/gatewaylib.h"
#include "tools/launchr/launchapp.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Overwrites, so a test can put another library under a name that is already taken, as with
// libmgw32.so.
void Copy(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  ::chmod(to.c_str(), 0755);
}

void Script(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
}

std::string Bin(const std::string& name) { return std::string(MGW_BIN_DIR) + "/" + name; }

// A small SZDD file announcing `length` expanded bytes.
std::string CompressedCopyOf(std::uint32_t length) {
  // The literal is split before "A_" because a hex escape takes in every hex digit that follows
  // it. The length 10 is four letters, four bytes and "A_".
  std::string out("SZDD\x88\xF0\x27\x33" "A_", 10);
  // The length is stored low byte first: 300 is 0x12C and becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xFF);
  out += '\x01';
  out += 'x';
  return out;
}

TEST(LaunchSwitchesTest, TheTable) {
  struct Case {
    const char* line;
    int job, variant;
    std::uintptr_t window;
    bool quiet, invalid;
  } cases[] = {
      {"", 0, -1, 0, false, false},
      {"/H1A2B /SE", 2, -1, 0x1A2B, true, false},
      {"-h1a2b -se", 2, -1, 0x1A2B, true, false},
      {"/SR", 1, 3, 0, true, false},
      {"/SS", 1, 4, 0, true, false},
      {"/SC", 1, -1, 0, true, false},
      {"/Sx", 1, -1, 0, true, false},
      {"/Q", 0, -1, 0, true, false},
      {"/X /SE", 0, -1, 0, false, true},
      {"/SR /X /SE", 1, 3, 0, true, true},
  };
  // The last two rows show what an unknown letter does: switches before it keep their effect (job
  // 1, variant 3), while the /SE after it is not read.
  for (const Case& c : cases) {
    const LaunchSwitches s = ParseLaunchSwitches(c.line);
    EXPECT_EQ(s.job, c.job) << c.line;
    EXPECT_EQ(s.variant, c.variant) << c.line;
    EXPECT_EQ(s.window, c.window) << c.line;
    EXPECT_EQ(s.quiet, c.quiet) << c.line;
    EXPECT_EQ(s.invalid, c.invalid) << c.line;
  }
}

TEST(IsConnectorInstalledTest, TheTable) {
  testsupport::TempDir mail;
  WriteFile(mail.file("libsmtplink.so"), "the SMTP connector");
  WriteFile(mail.file("libsmtplink.DL_"), "the SMTP connector");
  WriteFile(mail.file("libgwlink.so"), "zerolink placeholder");
  WriteFile(mail.file("libgwlink.DL_"), "the GroupWise connector");
  WriteFile(mail.file("libexclink.so"), std::string(300, 'e'));
  // The copy itself is only 16 bytes long; what agrees with the 300-byte library is the length
  // announced in its header.
  WriteFile(mail.file("libexclink.DL_"), CompressedCopyOf(300));
  WriteFile(mail.file("libntslink.so"), "the Notes connector");
  WriteFile(mail.file("libccmlink.DL_"), "only the copy");
  struct Case {
    int index, installed, error;
  } cases[] = {{6, 1, 0}, {4, 0, 0}, {1, 1, 0}, {3, 0, 2}, {2, 0, 2}, {0, 0, 2}, {5, 0, -1}, {7, 0, -1}};
  // Both results are compared because "not installed" comes in three kinds: without an error
  // (index 4), with error 2 (3, 2 and 0) and with error -1 (5 and 7).
  for (const Case& c : cases) {
    const ConnectorState state = IsConnectorInstalled(mail.path(), c.index);
    EXPECT_EQ(state.installed, c.installed) << c.index;
    EXPECT_EQ(state.error, c.error) << c.index;
  }
}

// Gives each test its own fax server tree, mail area and WINDIR, with the gateway library in place
// and alerts recorded instead of shown. Tests add connectors with Install, an export program if
// they need one, run the job and compare the lists under db_.
class LaunchrTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "launchr_test";
    static char* argv[] = {name, nullptr};
    // One QApplication serves the whole suite and is not deleted. Its argc and argv are static
    // because Qt keeps referring to them as long as the application exists.
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override {
    faxserver::TreeOptions tree;
    tree.root = server_.path();
    tree.iniDirectory = windows_.path();
    std::string error;
    ASSERT_TRUE(faxserver::BuildServerTree(tree, &layout_, &error)) << error;
    // The mail area is the gateway's program directory.
    std::string ini = ReadFile(layout_.iniPath);
    // Puts MailArea directly below the first line. The file must contain a CRLF: without one, npos
    // + 2 wraps round to 1 and the text would land inside the first line.
    ini.insert(ini.find("\r\n") + 2, "MailArea: " + mail_.path() + "/\r\n");
    WriteFile(layout_.iniPath, ini);
    db_ = layout_.systemArea + "C-DB/";
    Copy(Bin("libmgw32.so"), mail_.file("libmgw32.so"));
    // The configuration is shared by the whole process, so it is reset before reading; otherwise a
    // job could work with the directories of an earlier test.
    router::ResetServerConfig();
    ASSERT_EQ(ReadServerConfig(), 0);
    // The gateway library's user sources, one per mail system.
    fs::create_directories(windows_.file("MGW32DLL"));
    WriteFile(windows_.file("MGW32DLL/USERS3.TXT"), "Notes User\tnuser@acme\r\n");
    WriteFile(windows_.file("MGW32DLL/USERS4.TXT"), "Gw User\tgwuser\r\n");
    // This source ends its lines with a bare LF, the others with CRLF; the lists built from them
    // are expected to have CRLF throughout.
    WriteFile(windows_.file("MGW32DLL/USERS27.TXT"), "Smtp User\tsmtp@acme.example\nSecond\tsecond@acme.example\n");
    WriteFile(windows_.file("MGW32DLL/USERS10.TXT"), "Dll Exchange\t/o=O/cn=dll\r\n");
  }
  void TearDown() override {
    // Undoes the system version that a test may have forced, so that it does not reach the next
    // one.
    platform::ResetWindowsVersion();
    router::ResetServerConfig();
  }
  // Writes the library and its .DL_ copy with the same content, the pair that counts as an
  // installed connector.
  void Install(const char* name) {
    WriteFile(mail_.file(std::string("lib") + name + ".so"), std::string("connector ") + name);
    WriteFile(mail_.file(std::string("lib") + name + ".DL_"), std::string("connector ") + name);
  }
  // A test mbxexpt that writes its default output, as the real one does
  // (which replaces the list under the spelling it has).
  void ExportProgram(const std::string& body) { Script(mail_.file("mbxexpt"), body); }
  std::string GoodExport() {
    // The backslashes are doubled so that the shell's printf, not the C++ literal, turns them into
    // tab and CRLF. The script writes MAILUSER.DAT, not EXUSER.DAT.
    return "printf 'Smith John\\tex:John Smith[jsmith]@/o=Org1/ou=Site1\\r\\n' > '" + db_ + "MAILUSER.DAT'";
  }
  bool RunJob2() {
    CLaunchApp app;
    // True says only that the gateway library loaded; whether the list is right must be checked in
    // the files.
    return app.RunJob(2, -1) == 1;
  }
  std::vector<std::string> Alerts() const {
    std::vector<std::string> texts;
    for (const auto& shown : alerts_.shown()) texts.push_back(shown.caption + ":" + shown.message);
    return texts;
  }

  // The order of these members matters: windir_ takes its value from windows_, and sink_ points to
  // alerts_, so each must be declared after the one it uses.
  testsupport::TempDir windows_;
  testsupport::ScopedEnv windir_{"WINDIR", windows_.path()};
  testsupport::ScopedEnv path_{"PATH", std::string("/usr/bin:/bin")};
  testsupport::TempDir server_;
  testsupport::TempDir mail_;
  faxserver::TreeLayout layout_;
  std::string db_;
  msgkit::RecordingAlertSink alerts_;
  msgkit::ScopedAlertSink sink_{&alerts_};
};

TEST_F(LaunchrTest, ExchangeComesFirstThenTheOthersInOrder) {
  // The connectors are installed in another order than the one expected below, so the order of the
  // list cannot come from the order of installation.
  for (const char* name : {"exclink", "smtplink", "gwlink", "ntslink"}) Install(name);
  Copy(Bin("libnnotes.so"), mail_.file("libnnotes.so"));
  ExportProgram(GoodExport());
  WriteFile(db_ + "GWUSER.DAT", "old\r\n");
  ASSERT_TRUE(RunJob2());
  EXPECT_EQ(ReadFile(db_ + "MAILUSER.DAT"),
            "Smith John\tex:John Smith[jsmith]@/o=Org1/ou=Site1\r\n"
            "Notes User\tnotes:nuser@acme\r\n"
            "Gw User\tgwise:gwuser\r\n"
            "Smtp User\tsmtp:smtp@acme.example\r\nSecond\tsmtp:second@acme.example\r\n");
  // The export wrote its lines to MAILUSER.DAT; finding them here too shows that they were taken
  // over as the Exchange list before the combined list was built.
  EXPECT_EQ(ReadFile(db_ + "EXUSER.DAT"), "Smith John\tex:John Smith[jsmith]@/o=Org1/ou=Site1\r\n");
  EXPECT_EQ(ReadFile(db_ + "GWUSER.DAT"), "Gw User\tgwise:gwuser\r\n");
  EXPECT_FALSE(fs::exists(db_ + "MSUSER.DAT"));
  EXPECT_FALSE(fs::exists(db_ + "EXUSER.tmp"));
  EXPECT_TRUE(Alerts().empty());
}

TEST_F(LaunchrTest, OnlySmtpGivesItsOwnFile) {
  Install("smtplink");
  ASSERT_TRUE(RunJob2());
  EXPECT_EQ(ReadFile(db_ + "MAILUSER.DAT"), ReadFile(db_ + "SMUSER.DAT"));
  // Guards the comparison above, which two empty lists would also pass.
  EXPECT_NE(ReadFile(db_ + "MAILUSER.DAT"), "");
}

TEST_F(LaunchrTest, AnEmptyResultKeepsTheOldFileWhichIsStillAppended) {
  Install("smtplink");
  fs::remove(windows_.file("MGW32DLL/USERS27.TXT"));
  WriteFile(db_ + "SMUSER.DAT", "Kept\tsmtp:kept@acme.example\n");
  ASSERT_TRUE(RunJob2());
  EXPECT_EQ(ReadFile(db_ + "SMUSER.DAT"), "Kept\tsmtp:kept@acme.example\n");
  // The kept file stays as it was, with its bare LF, while the same line ends in CRLF once it is
  // appended to the combined list.
  EXPECT_EQ(ReadFile(db_ + "MAILUSER.DAT"), "Kept\tsmtp:kept@acme.example\r\n");
}

TEST_F(LaunchrTest, AFailedExportKeepsTheExchangeList) {
  Install("exclink");
  WriteFile(mail_.file("DATA/Driver.ini"), "");
  fs::create_directories(mail_.file("DATA"));
  // Kept small so that the hanging case below is cut off long before its 30 seconds are over.
  WriteFile(mail_.file("DATA/Driver.ini"), "[General]\r\nChildTimeOut=1\r\n");
  struct Case {
    const char* why;
    std::string body;
  } cases[] = {
      {"exits 1", GoodExport() + "; exit 1"},
      {"half a file", "printf 'Half' > '" + db_ + "MAILUSER.DAT'; kill -9 $$"},
      {"hangs", "sleep 30"},
  };
  for (const Case& c : cases) {
    // Both files are written anew for each case, so a result left by the one before cannot pass
    // for this one's.
    WriteFile(db_ + "EXUSER.DAT", "Old\tex:Old[old]@/o=O\r\n");
    WriteFile(db_ + "MAILUSER.DAT", "previous list\r\n");
    ExportProgram(c.body);
    ASSERT_TRUE(RunJob2()) << c.why;
    EXPECT_EQ(ReadFile(db_ + "EXUSER.DAT"), "Old\tex:Old[old]@/o=O\r\n") << c.why;
    EXPECT_EQ(ReadFile(db_ + "MAILUSER.DAT"), "Old\tex:Old[old]@/o=O\r\n") << c.why;
  }
  EXPECT_TRUE(Alerts().empty());

  // A program that cannot be started is the one failure here that brings a message; the three
  // failed runs above stay silent. The old Exchange list survives this as well.
  fs::remove(mail_.file("mbxexpt"));
  ASSERT_TRUE(RunJob2());
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0], std::string(kLaunchErrorCaption) + ":\r\nUnable to run the MAPI Export Program in the path " +
                             mail_.file("mbxexpt") + ". Please run the program manually to export users.");
  EXPECT_EQ(ReadFile(db_ + "EXUSER.DAT"), "Old\tex:Old[old]@/o=O\r\n");
}

TEST_F(LaunchrTest, TheDirectoryVersionAndTheSystemChooseTheExchangeSource) {
  Install("exclink");
  ExportProgram(GoodExport());
  const std::string viaExport = "Smith John\tex:John Smith[jsmith]@/o=Org1/ou=Site1\r\n";
  const std::string viaLibrary = "Dll Exchange\tex:/o=O/cn=dll\r\n";
  const platform::WindowsVersion nt4{2, 4, 0, 1381, ""};
  const platform::WindowsVersion w2000{2, 5, 0, 2195, ""};
  struct Case {
    const char* dapi;  // "" none, "5.5", "6"
    platform::WindowsVersion system;
    std::string expected;
  } cases[] = {
      {"5.5", nt4, viaLibrary}, {"5.5", w2000, viaExport}, {"6", nt4, viaExport},
      {"6", w2000, viaExport},  {"", nt4, viaExport},
  };
  for (const Case& c : cases) {
    // Cleared first because the last case needs the library to be absent.
    fs::remove(mail_.file("libdapi.so"));
    if (std::string(c.dapi) == "5.5") Copy(Bin("libdapi.so"), mail_.file("libdapi.so"));
    if (std::string(c.dapi) == "6") Copy(MGW_DAPI6, mail_.file("libdapi.so"));
    platform::SetWindowsVersion(c.system);
    // A failed run would keep the old list, so it is removed to make sure that the content
    // compared below is new.
    fs::remove(db_ + "EXUSER.DAT");
    ASSERT_TRUE(RunJob2());
    EXPECT_EQ(ReadFile(db_ + "EXUSER.DAT"), c.expected) << c.dapi << " " << c.system.major;
    // atoi stops at the point, so "5.5" is compared as 5; without a library the version is -1.
    EXPECT_EQ(DapiMajorVersion(mail_.path()), *c.dapi ? std::atoi(c.dapi) : -1);
  }
}

TEST_F(LaunchrTest, AnUntrustedMailAreaLoadsNothing) {
  Install("smtplink");
  ::chmod(mail_.path().c_str(), 0777);
  CLaunchApp app;
  // The directory is writable for everyone at this point, and the library in it is refused
  // although the file itself is unchanged.
  EXPECT_EQ(app.RunJob(2, -1), 0);
  ::chmod(mail_.path().c_str(), 0700);
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0], std::string(kLaunchErrorCaption) + ":\r\ncould not load the library file " +
                             mail_.file("libmgw32.so"));
  // A connector is installed, so a job that had gone on would have left a list here.
  EXPECT_FALSE(fs::exists(db_ + "MAILUSER.DAT"));
}

TEST_F(LaunchrTest, ALibraryWithoutTheFunctions) {
  // A real library under the gateway's name: it can be opened, so the failure comes from looking
  // up the function, and the message names that function instead of the file.
  Copy(Bin("libdapi.so"), mail_.file("libmgw32.so"));
  CLaunchApp app;
  EXPECT_EQ(app.RunJob(1, 3), 0);
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0], std::string(kLaunchErrorCaption) + ":\r\ncould not locate the library function MGWFTroEmailConfig");
}

TEST_F(LaunchrTest, TheNotesLibraryFromTheNotesDirectoryOrAMessage) {
  Install("ntslink");
  CLaunchApp app;
  // No Notes library exists yet, so a message appears, but the job still counts as done.
  ASSERT_EQ(app.RunJob(1, 4), 1);
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0], std::string(kLaunchErrorCaption) +
                             ":\r\nCould not load nnotes.dll. Please modify your path environment variable manually.");
  // The job went on.
  EXPECT_EQ(platform::ReadProfileString(windows_.file("MGW32DLL/MGW32DLL.INI"), "EmailConfig", "Variant", ""), "4");

  testsupport::TempDir notes;
  fs::create_directories(notes.file("data"));
  Copy(Bin("libnnotes.so"), notes.file("libnnotes.so"));
  // Directory names the data directory, while the library lies one level above it; that parent is
  // what PATH must contain afterwards.
  WriteFile(windows_.file("NOTES.INI"), "[Notes]\r\nDirectory=" + notes.file("data") + "\r\n");
  ASSERT_EQ(app.RunJob(1, 4), 1);
  // The recorded alerts are not cleared between the runs, so a count of 1 means that the second
  // run added none.
  EXPECT_EQ(Alerts().size(), 1u);
  EXPECT_NE(std::string(std::getenv("PATH")).find(":" + notes.path()), std::string::npos);
}

TEST_F(LaunchrTest, TheBuiltProgram) {
  auto run = [&](const std::string& switches) {
    // The shell empties the stderr file on each run, so a later search in it sees only the
    // messages of the latest run.
    const std::string command = std::string(MGW_LAUNCHR) + " " + switches + " 2>" + windows_.file("stderr");
    const int status = std::system(command.c_str());
    // A program ended by a signal has no exit status and gives -1, which matches no expected
    // value.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::string ini = windows_.file("MGW32DLL/MGW32DLL.INI");
  struct Case {
    const char* switches;
    const char* variant;
  } variants[] = {{"/SR", "3"}, {"-ss", "4"}, {"/SC", "-1"}, {"/H1A2B /Sz", "-1"}};
  for (const Case& c : variants) {
    // Removed so that the variant read below must come from this run.
    fs::remove(ini);
    EXPECT_EQ(run(c.switches), 0) << c.switches;
    EXPECT_EQ(platform::ReadProfileString(ini, "EmailConfig", "Variant", ""), c.variant) << c.switches;
  }
  Install("smtplink");
  EXPECT_EQ(run("/H1A2B /SE"), 0);
  EXPECT_EQ(ReadFile(db_ + "MAILUSER.DAT"), ReadFile(db_ + "SMUSER.DAT"));
  EXPECT_EQ(run(""), 0);
  // An invalid switch alone only brings the message; the program still ends with 0.
  EXPECT_EQ(run("/X"), 0);
  EXPECT_NE(ReadFile(windows_.file("stderr")).find("Invalid command line switch"), std::string::npos);

  // Without the INI file the configuration cannot be read, so the program ends with 1 before any
  // job is posted.
  fs::remove(layout_.iniPath);
  EXPECT_EQ(run("/SE"), 1);
  EXPECT_NE(ReadFile(windows_.file("stderr")).find("Unable to initialise LAUNCHR program - check installation"),
            std::string::npos);
}

}  // namespace
