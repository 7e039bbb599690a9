// Drop directories, TGW names that never overwrite, the gateway-file
// opener, display names and the checks on names and texts from gateway
// files.
#include "connectors/common/gatewaycommon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>

#include "msgkit/correspondent.h"
#include "msgkit/filehelpers.h"
#include "msgkit/service.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/random.h"
#include "testsupport/testsupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The beep hook is a plain function without a context argument, so the count has to be global.
// Tests that read it reset it first.
std::atomic<int> g_beeps{0};
void CountBeep() { ++g_beeps; }

// A temporary gateway whose IN directory already exists, as the MHS functions expect. The
// directory is declared before the service, so it outlives the service that points into it.
struct Gateway {
  TempDir dir;
  CService service;
  Gateway() {
    platform::MakeDirectory(dir.file("IN"));
    service.GatewayPath = dir.path() + "/";
    service.ServiceDir = dir.path();
  }
  std::string in(const std::string& name = "") const { return dir.file("IN/" + name); }
};

// Trailing slashes and backslashes are reduced to one slash before the name is joined. An empty
// gateway path stays empty and does not become "/IN/", which would point at the root of the file
// system.
TEST(GatewayDirectory, JoinsWhateverSeparatorThePathEndsIn) {
  struct Case {
    const char* gateway;
    const char* expected;
  } cases[] = {
      {"/srv/smtp/", "/srv/smtp/IN/"},
      {"/srv/smtp", "/srv/smtp/IN/"},
      {"/srv/smtp\\", "/srv/smtp/IN/"},
      {"/srv/smtp//", "/srv/smtp/IN/"},
      {"/", "/IN/"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(connectors::GatewayDirectory(c.gateway, "IN"), c.expected) << c.gateway;
}

TEST(MakeMHSPath, NamesAFreeTgwFileInTheInDirectory) {
  Gateway gw;
  std::string path;
  connectors::MakeMHSPath(gw.service, path, "NEW");
  // The name is "TGW" and five capital letters, eight characters before the extension.
  EXPECT_TRUE(std::regex_match(path, std::regex(gw.in() + "TGW[A-Z]{5}\\.NEW"))) << path;
  EXPECT_FALSE(platform::Exists(path));  // nothing is created
}

TEST(MakeMHSPath, DrawsAgainWhileTheNameExistsInAnySpelling) {
  Gateway gw;
  // The same seed repeats the same draws. Seeding with 7 again below makes the second call draw
  // the first name once more, now that it is taken.
  platform::SeedRand15(7);
  std::string first;
  connectors::MakeMHSPath(gw.service, first, "TMP");
  // The same draw again, now that the name is taken in lower case.
  std::string name = first.substr(first.rfind('/') + 1);
  std::string lowered;
  // The cast is needed because tolower is undefined for negative char values.
  for (char c : name) lowered.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  WriteFile(gw.in(lowered), "taken");
  platform::SeedRand15(7);
  std::string second;
  connectors::MakeMHSPath(gw.service, second, "TMP");
  EXPECT_NE(second, first);
  EXPECT_TRUE(std::regex_match(second, std::regex(gw.in() + "TGW[A-Z]{5}\\.TMP")));
}

// The writers never replace a file that appeared under the drawn name.
TEST(MHSWriters, NeverOverwriteAFileOfTheDrawnName) {
  Gateway gw;
  WriteFile(gw.dir.file("source"), "payload");
  // The extension also selects the writer under test: NEW creates, TMP moves and 1 copies.
  for (const char* ext : {"NEW", "TMP", "1"}) {
    platform::SeedRand15(11);
    std::string drawn;
    connectors::MakeMHSPath(gw.service, drawn, ext);
    // Another program's file appears after the name was drawn; its text must still be there at the
    // end.
    WriteFile(drawn, "theirs");

    std::string made;
    // Without this second seeding the writer would draw some other name and the collision would
    // not be tested.
    platform::SeedRand15(11);
    if (std::string(ext) == "NEW") {
      platform::File file;
      ASSERT_EQ(connectors::CreateMHSFile(gw.service, ext, &file, &made), 0);
      EXPECT_TRUE(file.IsOpen());
    } else if (std::string(ext) == "TMP") {
      // The move uses up its source, so it gets a file of its own and leaves "source" for the
      // copy.
      WriteFile(gw.dir.file("moving"), "mine");
      ASSERT_EQ(connectors::RenameToMHSPath(gw.service, gw.dir.file("moving"), ext, &made), 0);
      EXPECT_EQ(ReadFile(made), "mine");
      EXPECT_FALSE(platform::Exists(gw.dir.file("moving")));
    } else {
      ASSERT_EQ(connectors::CopyToMHSPath(gw.service, gw.dir.file("source"), ext, &made), 0);
      EXPECT_EQ(ReadFile(made), "payload");
    }
    EXPECT_NE(made, drawn) << ext;
    EXPECT_EQ(ReadFile(drawn), "theirs") << ext;
    platform::DeleteFile(drawn);
    platform::DeleteFile(made);
  }
}

TEST(MHSWriters, ReportTheCauseWhenTheyCannotWrite) {
  Gateway gw;
  CService noGateway;
  platform::File file;
  std::string path;
  // Both a service without a gateway path and a missing IN directory have to end with an error
  // code instead of endless new draws.
  EXPECT_NE(connectors::CreateMHSFile(noGateway, "NEW", &file, &path), 0);
  CService missingIn;
  missingIn.GatewayPath = gw.dir.file("nothing") + "/";
  EXPECT_NE(connectors::CreateMHSFile(missingIn, "NEW", &file, &path), 0);
  EXPECT_FALSE(file.IsOpen());
  // The result is the numeric FileCause, so a caller can tell a missing source from other
  // failures.
  EXPECT_EQ(connectors::CopyToMHSPath(gw.service, gw.dir.file("missing"), "1", &path),
            static_cast<int>(platform::FileCause::fileNotFound));
}

TEST(OpenWithRetry, OpensMissesAndWaitsOutAHolder) {
  Gateway gw;
  // Waits advance this clock instead of the real one, so half a minute of retries takes no time
  // and can be measured exactly.
  platform::FakeClock clock(1'000'000);
  platform::SetCurrentClock(&clock);
  g_beeps = 0;
  msgkit::BeepFunction previous = msgkit::SetBeepFunction(&CountBeep);

  WriteFile(gw.dir.file("list.txt"), "a,b,c@d\n");
  platform::File file;
  EXPECT_EQ(connectors::OpenWithRetry(&gw.service, &file, gw.dir.file("list.txt")), 0);
  EXPECT_TRUE(file.IsOpen());
  file.Close();

  // 2 means not found. Waiting helps only against another holder, so this returns at once.
  EXPECT_EQ(connectors::OpenWithRetry(&gw.service, &file, gw.dir.file("none.txt")), 2);
  EXPECT_EQ(clock.SleptMillis(), 0);  // a missing file is not waited for

  platform::File holder;
  ASSERT_EQ(holder.Open(gw.dir.file("list.txt"), platform::FileAccess::read,
                        platform::FileShare::exclusive),
            platform::FileCause::none);
  // The exclusive holder never lets go, so the retries run out and the sharing failure comes back
  // as 5.
  EXPECT_EQ(connectors::OpenWithRetry(&gw.service, &file, gw.dir.file("list.txt")), 5);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_GE(clock.SleptMillis(), 29'000);  // 29 waits of about a second
  EXPECT_LE(clock.SleptMillis(), 31'000);
  // One beep in all: none for the good open or the missing file, and one for the whole failed
  // wait, not one per try.
  EXPECT_EQ(g_beeps, 1);

  // Both hooks are global to the process. The clock is a local variable, so leaving it set would
  // give later tests a dangling pointer.
  msgkit::SetBeepFunction(previous);
  platform::SetCurrentClock(nullptr);
}

// A comma takes precedence over blanks, so "Smith, John Paul" keeps "John Paul" together. Without
// a comma the split is at the blank, and swap exchanges the parts: "John Smith" gives Ext1
// "Smith". The return value tells whether a comma was found.
TEST(SplitDisplayName, SplitsAtCommaOrBlank) {
  struct Case {
    const char* full;
    int swap;
    const char* ext1;
    const char* ext2;
    int comma;
  } cases[] = {
      {"Smith, John", 0, "Smith", "John", 1},
      {"Smith,John", 0, "Smith", "John", 1},
      {"John Smith", 1, "Smith", "John", 0},
      {"John Smith", 0, "John", "Smith", 0},
      {"Smith, John Paul", 0, "Smith", "John Paul", 1},
      {"Jane Doe   ", 0, "Jane", "Doe", 0},  // trailing blanks ignored
      {"Cher", 0, "Cher", "", 0},
  };
  for (const Case& c : cases) {
    CCorrespondent address;
    // This name must not show up in the parts: while there is a display name, Name is not used.
    address.Name = "old";
    address.FullAddress = c.full;
    EXPECT_EQ(connectors::SplitDisplayName(&address, c.swap), c.comma) << c.full;
    EXPECT_EQ(address.Ext1, c.ext1) << c.full;
    EXPECT_EQ(address.Ext2, c.ext2) << c.full;
    EXPECT_EQ(address.FullAddress, c.full);
  }
}

TEST(SplitDisplayName, WithoutDisplayNameOnlyCopiesTheName) {
  CCorrespondent address;
  address.Name = "jane";
  address.Ext2 = "kept";
  // With FullAddress empty, Ext1 is taken from Name. Ext2 is not cleared, so a caller that reuses
  // an address keeps the old value.
  connectors::SplitDisplayName(&address, 0);
  EXPECT_EQ(address.Ext1, "jane");
  EXPECT_EQ(address.Ext2, "kept");
}

// Name order 0 puts Ext2 first, 1 puts Ext1 first, and the comma flag joins them with ", ". For a
// workstation, Ext2 "Jane#12@site" is cut at '@' into "Jane#12" and "@site", giving "Jane#12
// Doe@site[WST01]". With noSharp set the cut is at '#', giving "Jane Doe#12@site[WST01]".
TEST(MakeCorrAddress, BuildsTheDisplayAddress) {
  struct Case {
    const char* name;
    const char* ext1;
    const char* ext2;
    const char* full;
    int nameOrder;
    int comma;
    int noSharp;
    const char* expected;
  } cases[] = {
      // Names of both parts: by the name order and the comma flag.
      {"jane", "Jane", "Doe", "Jane Doe", 0, 0, 0, "Doe Jane[jane]"},
      {"jane", "Doe", "Jane", "Doe, Jane", 0, 1, 0, "Jane, Doe[jane]"},
      {"jane", "Doe", "Jane", "Doe, Jane", 1, 1, 0, "Doe, Jane[jane]"},
      {"jane", "Doe", "Jane", "Doe Jane", 1, 0, 0, "Doe Jane[jane]"},
      // One part missing: the display name, or nothing.
      {"jane", "jane", "", "jane", 0, 1, 0, "jane[jane]"},
      {"jane", "jane", "", "", 0, 1, 0, "jane"},
      // A workstation address: the part from '@' (or '#' with NoSharp) on
      // follows the names.
      {"WST01", "Doe", "Jane@site", "Jane Doe", 0, 0, 0, "Jane Doe@site[WST01]"},
      {"WST01", "Doe", "Jane#12@site", "Jane Doe", 0, 0, 1, "Jane Doe#12@site[WST01]"},
      {"WST01", "Doe", "Jane#12@site", "Jane Doe", 0, 0, 0, "Jane#12 Doe@site[WST01]"},
      {"WST01", "Doe@site", "Jane", "", 0, 0, 0, "Jane Doe@site[WST01]"},
      {"WST01", "Doe", "", "Jane Doe  ", 0, 0, 0, "Jane Doe[WST01]"},
      {"WST01", "", "", "", 0, 0, 0, "WST01"},
  };
  for (const Case& c : cases) {
    CCorrespondent address;
    address.Name = c.name;
    address.Ext1 = c.ext1;
    address.Ext2 = c.ext2;
    address.FullAddress = c.full;
    connectors::MakeCorrAddress(&address, c.nameOrder, c.comma, c.noSharp);
    // The result replaces Name, and the old name survives only in the brackets. A second call on
    // the same address would therefore wrap it again.
    EXPECT_EQ(address.Name, c.expected) << c.name << " / " << c.ext1 << " / " << c.ext2;
  }
}

// Everything up to the last slash or backslash is dropped, then the rest is judged. "a/.." leaves
// ".." and "dir/" leaves nothing, so both are refused, as are wildcards and control bytes.
TEST(MailFileName, KeepsOnlyAPlainLastComponent) {
  struct Case {
    std::string raw;
    bool ok;
    const char* plain;
  } cases[] = {
      {"body.txt", true, "body.txt"},
      {"../secret.doc", true, "secret.doc"},
      {"..\\..\\secret.doc", true, "secret.doc"},
      {"/etc/passwd", true, "passwd"},
      {"sub/dir/notes.txt", true, "notes.txt"},
      {"", false, ""},
      {"..", false, ""},
      {"a/..", false, ""},
      {".", false, ""},
      {"dir/", false, ""},
      {"*.doc", false, ""},
      {"a?.doc", false, ""},
      {std::string("a\0b", 3), false, ""},
      {"a\tb", false, ""},
  };
  for (const Case& c : cases) {
    std::string plain = "unchanged";
    EXPECT_EQ(connectors::MailFileName(c.raw, &plain), c.ok) << c.raw;
    // The output is compared only on success; after false, callers should not rely on it.
    if (c.ok) {
      EXPECT_EQ(plain, c.plain) << c.raw;
    }
  }
}

TEST(GatewayLineText, CannotStartALineOfItsOwn) {
  // CR, LF and NUL become one blank each, so the length stays 13 and "TO:" cannot begin a line.
  // The explicit length carries the text past its NUL. Other control bytes pass, as the next check
  // shows.
  EXPECT_EQ(connectors::GatewayLineText(std::string("a\r\nTO:<x@y>\0z", 13)), "a  TO:<x@y> z");
  EXPECT_EQ(connectors::GatewayLineText("Caf\xE9 \x01"), "Caf\xE9 \x01");
}

// Control bytes are those below 0x20: 0x1F counts, 0x7F does not. 0xE9 must be compared as
// unsigned, or it would be negative and count too. Trimming removes spaces only, so a trailing CR
// LF stays.
TEST(TextChecks, ControlBytesAndBlankTrimming) {
  struct Case {
    std::string text;
    bool control;
    std::string trimmed;
  } cases[] = {
      {"", false, ""},
      {"   ", false, ""},
      {"  a b  ", false, "a b"},
      {"\tname\t", true, "\tname\t"},  // tabs are not blanks
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"line\r\n", true, "line\r\n"},
      {"Caf\xE9 \x7F", false, "Caf\xE9 \x7F"},  // high and DEL bytes are no control
      {"\x1F", true, "\x1F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(connectors::HasControlByte(c.text), c.control) << c.text;
    EXPECT_EQ(connectors::TrimBlanks(c.text), c.trimmed) << c.text;
  }
}

TEST(DriverIniPath, IsInTheServiceDirectory) {
  CService service;
  service.ServiceDir = "/opt/mgw/DATA/";
  // A separator is added only when the directory lacks one, so both spellings give the same path;
  // a null service gives "".
  EXPECT_EQ(connectors::DriverIniPath(&service), "/opt/mgw/DATA/Driver.ini");
  service.ServiceDir = "/opt/mgw/DATA";
  EXPECT_EQ(connectors::DriverIniPath(&service), "/opt/mgw/DATA/Driver.ini");
  EXPECT_EQ(connectors::DriverIniPath(nullptr), "");
}

}  // namespace
