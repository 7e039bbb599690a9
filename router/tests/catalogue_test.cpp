// Application definitions: the DF2 bytes, the old form, the catalogue's
// order and system filter, damaged files, the registration check and the
// definitions the build ships.
#include "router/catalogue.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/archive.h"
#include "platform/osinfo.h"
#include "platform/registry.h"
#include "router/tests/routertest.h"
#include "testsupport/testsupport.h"

namespace {

// A text of the file format: its length in one byte (short texts only).
std::string T(const std::string& text) {
  // Holds only up to 254 bytes, because a first byte of 0xFF opens the longer length form.
  // T("DF2") gives the four bytes 03 44 46 32 and T("") a single zero byte.
  return std::string(1, static_cast<char>(text.size())) + text;
}
// Count and character are passed apart so that B(0) is a real zero byte; a zero byte in a literal
// would end the text.
std::string B(int value) { return std::string(1, static_cast<char>(value)); }

// Serializes in store mode into memory, so the bytes of a definition can be compared without going
// through a file.
std::string Store(CListRegInstalles& definition) {
  platform::Archive out(platform::Archive::Mode::kStore);
  definition.Serialize(out);
  return out.bytes();
}

// Gives the tests an existing definition directory and a known Windows version. The selected
// version is process-wide state that the catalogue filter depends on, so it is reset on both sides
// of a test.
class CatalogueTest : public routertest::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    std::filesystem::create_directories(CListRegInstalles::DefinitionDirectory());
    platform::ResetWindowsVersion();
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the fixture's own state first, then the base.
    platform::ResetWindowsVersion();
    RouterTest::TearDown();
  }
  // The name is appended as it stands, so the directory text has to end with a separator.
  std::string Def(const std::string& name) const {
    return CListRegInstalles::DefinitionDirectory() + name;
  }
  // A DF2 image of a definition with this display name.
  static std::string Df2Named(const std::string& name) {
    // Field order: signature, display name, class key, extensions, print command, four flag bytes,
    // version, five empty texts (Family, TextD, DdeText, TextA, TextB), TextC and the byte of
    // FlagE. Tests cut this image at fixed offsets, so a changed field length moves what those
    // cuts hit.
    return T("DF2") + T(name) + T("cls") + T("DOC") + T("-p") + B(0) + B(0) + B(0) + B(0) +
           T("1.0") + T("") + T("") + T("") + T("") + T("") + T("0") + B(0);
  }
  // An executable file of the test (a program the registry may name).
  std::string Program(const std::string& name, bool executable = true) {
    // The file lies in the test's install tree. Its mode is set explicitly in both cases, so the
    // umask has no say in whether it counts as executable.
    const std::string path = install_.path() + "/" + name;
    testsupport::WriteFile(path, "#!/bin/sh\nexit 0\n");
    ::chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }
  // The empty value name addresses the default value of the key. A failed ASSERT leaves only this
  // helper, not the calling test.
  static void SetDefault(const std::string& key, const std::string& value) {
    platform::RegKey k;
    ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::ClassesRoot, key, &k),
              platform::RegResult::Ok);
    ASSERT_EQ(k.SetString("", value), platform::RegResult::Ok);
  }
};

// Pins the file format byte for byte, then takes the same definition through a file and back.
TEST_F(CatalogueTest, Df2GoldenBytesAndRoundTrip) {
  CListRegInstalles d;
  d.DisplayName = "Writer";
  d.ClassKey = "W.Doc";
  d.ExtensionList = "DOC,RTF";
  d.PrintCommand = "-p \"%1\"";
  d.DdeFlag = 0;
  d.MayBeKilled = 1;
  d.StartHidden = 1;
  d.PrinterVerb = 0x101;  // only the low byte is stored
  d.Version = "2.1";
  d.Family = "Office";
  d.TextD = "d";
  d.DdeText = "";
  d.TextA = "a";
  d.TextB = "b";
  d.TextC = "c";
  d.FlagE = 7;
  // Built by hand in file order, not with the code under test. The four bytes after the print
  // command are DdeFlag 0, MayBeKilled 1, StartHidden 1 and PrinterVerb, where 0x101 leaves 0x01.
  // TextD stands before DdeText and TextA to TextC.
  const std::string golden = T("DF2") + T("Writer") + T("W.Doc") + T("DOC,RTF") +
                             T("-p \"%1\"") + B(0) + B(1) + B(1) + B(1) + T("2.1") +
                             T("Office") + T("d") + T("") + T("a") + T("b") + T("c") + B(7);
  EXPECT_EQ(Store(d), golden);

  ASSERT_EQ(d.SaveDefinition("WRITER.DF2"), 1);
  EXPECT_EQ(testsupport::ReadFile(Def("WRITER.DF2")), golden);
  CListRegInstalles back;
  ASSERT_EQ(back.LoadDefinitionFile("writer.df2"), 1);  // found without regard to case
  EXPECT_EQ(back.DisplayName, "Writer");
  EXPECT_EQ(back.ClassKey, "W.Doc");
  EXPECT_EQ(back.PrintCommand, "-p \"%1\"");
  // The high byte of 0x101 was lost on storing, so the loaded value is 1 and not 257.
  EXPECT_EQ(back.PrinterVerb, 1);
  EXPECT_EQ(back.FlagE, 7);
  EXPECT_EQ(back.TextD, "d");
  // Storing the loaded copy again also covers the fields that are not compared one by one above.
  EXPECT_EQ(Store(back), golden);
}

// Checks the lengths on both sides of the points where the length prefix changes its form, and
// that such texts load again unchanged.
TEST_F(CatalogueTest, TextLengthFormsAtTheirLimits) {
  // The length prefix of the display name (second field) for each form.
  const struct {
    std::size_t length;
    // Numbers stand low byte first: 255 is FF and then the word FF 00. 65534 already takes the
    // longest form, FF, FF FF and then the four bytes FE FF 00 00. The explicit sizes in the rows
    // keep the zero bytes, which would otherwise end the literals.
    std::string prefix;
  } cases[] = {
      {254, "\xFE"},
      {255, std::string("\xFF\xFF\x00", 3)},
      {65534, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
      {65535, std::string("\xFF\xFF\xFF\xFF\xFF\x00\x00", 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    CListRegInstalles d;
    d.DisplayName = std::string(c.length, 'n');
    const std::string bytes = Store(d);
    // Offset 4 skips the signature, one length byte and the three letters DF2.
    EXPECT_EQ(bytes.substr(4, c.prefix.size()), c.prefix);
    testsupport::WriteFile(Def("LONG.DF2"), bytes);
    CListRegInstalles back;
    ASSERT_EQ(back.LoadDefinitionFile("LONG.DF2"), 1);
    EXPECT_EQ(back.DisplayName, d.DisplayName);
    EXPECT_EQ(Store(back), bytes);
  }
}

// An old file has no signature and only three flag bytes. Loading fills the remaining fields with
// defaults, and saving writes the full DF2 form.
TEST_F(CatalogueTest, OldFormWithDdeIsStoredAgainAsDf2) {
  testsupport::WriteFile(Def("OLD.DEF"), T("Old App") + T("old.doc") + T("DOC") +
                                             T("[print(\"%1\")]") + B(1) + B(1) + B(0));
  CListRegInstalles d;
  ASSERT_EQ(d.LoadDefinitionFile("OLD.DEF"), 1);
  EXPECT_EQ(d.Signature, "DEF");
  EXPECT_EQ(d.Version, "0.0");
  EXPECT_EQ(d.TextC, "0");
  // The print command of this DDE definition is also put into DdeText, so the DF2 image below
  // holds the same text twice.
  EXPECT_EQ(d.DdeText, "[print(\"%1\")]");
  ASSERT_EQ(d.SaveDefinition("OLD.DF2"), 1);
  // Saving changes the signature of the object in memory too, not just that of the file.
  EXPECT_EQ(d.Signature, "DF2");
  EXPECT_EQ(testsupport::ReadFile(Def("OLD.DF2")),
            T("DF2") + T("Old App") + T("old.doc") + T("DOC") + T("[print(\"%1\")]") + B(1) +
                B(1) + B(0) + B(0) + T("0.0") + T("") + T("") + T("[print(\"%1\")]") + T("") +
                T("") + T("0") + B(0));
}

// A failed load must leave the earlier definition whole, so the fields may not be overwritten
// before the file has been read to its end. The length in HUGE.DF2 is 0x7FFFFFFF, which must be
// refused and not allocated.
TEST_F(CatalogueTest, ShortOrDamagedFilesAreNotTakenAndKeepTheDefinition) {
  testsupport::WriteFile(Def("GOOD.DF2"), Df2Named("Good"));
  // The literal is split because "\x03D" would be read as the single byte 0x3D. The file promises
  // three characters and holds one.
  testsupport::WriteFile(Def("SHORT.DF2"), "\x03" "D");
  // 20 bytes reach just past the first flag byte: 4 + 4 + 4 + 4 + 3 = 19 for the five texts, and
  // one more.
  testsupport::WriteFile(Def("CUT.DF2"), Df2Named("Cut").substr(0, 20));
  // A text length far past the end of the file.
  testsupport::WriteFile(Def("HUGE.DF2"), T("DF2") + std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 7));
  CListRegInstalles d;
  // Loaded first so that every failure below has known values to preserve; the same object is used
  // throughout.
  ASSERT_EQ(d.LoadDefinitionFile("GOOD.DF2"), 1);
  for (const char* name : {"SHORT.DF2", "CUT.DF2", "HUGE.DF2", "MISSING.DF2"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(d.LoadDefinitionFile(name), 0);
    EXPECT_EQ(d.DisplayName, "Good");
    EXPECT_EQ(d.ClassKey, "cls");
  }
  // Loading and saving take a bare file name only. A name with a directory part, the parent
  // directory and an empty name are refused by both, which keeps access inside the definition
  // directory.
  for (const char* name : {"../GOOD.DF2", "x/GOOD.DF2", "..", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(d.LoadDefinitionFile(name), 0);
    EXPECT_EQ(d.SaveDefinition(name), 0);
  }
}

// Entries are sorted by the bytes of the display name, so capitals come before small letters:
// "Word" (0x57) stands before "word" (0x77). Entries of the same name keep the order in which
// their files were found.
TEST_F(CatalogueTest, CatalogueIsInByteOrderWithTheSystemFilter) {
  testsupport::WriteFile(Def("word.DF2"), Df2Named("word"));
  testsupport::WriteFile(Def("WORDA.DF2"), Df2Named("Word"));
  testsupport::WriteFile(Def("B.df2"), Df2Named("Word"));  // same name: after, as found
  testsupport::WriteFile(Def("WORD95.DF2"), Df2Named("Word 95"));
  testsupport::WriteFile(Def("WORDNT4.DF2"), Df2Named("Word NT4"));
  // An empty file is still listed, under its file name in place of a display name.
  testsupport::WriteFile(Def("EMPTY.DF2"), "");
  // Nine bytes end inside the display name: the signature takes four, the length byte says 6, and
  // only "Brok" follows. Such a file is left out of the list.
  testsupport::WriteFile(Def("BROKEN.DF2"), Df2Named("Broken").substr(0, 9));
  testsupport::WriteFile(Def("OTHER.TXT"), Df2Named("Other"));

  auto listed = [](const CListRegInstalles& d) {
    std::string out;
    for (const CCatalogueEntry& e : d.Catalogue) out += e.DisplayName + "=" + e.FileName + ";";
    return out;
  };
  CListRegInstalles d;
  // An empty directory text stands for the definition directory, which is passed in full further
  // down. After the version reset the filter keeps "Word NT4" and drops "Word 95".
  d.LoadCatalogue("");
  // Files are found in case-folded name order (B, BROKEN, EMPTY, word, ...).
  EXPECT_EQ(listed(d), "EMPTY.DF2=EMPTY.DF2;Word=B.df2;Word=WORDA.DF2;Word NT4=WORDNT4.DF2;"
                       "word=word.DF2;");
  EXPECT_EQ(d.GetCatalogueFile(1), "B.df2");
  // The list has five entries, so index 9 is out of range and gives an empty text.
  EXPECT_EQ(d.GetCatalogueFile(9), "");
  // LoadCatalogue reads the files into the object's own fields, so a definition held there before
  // is lost. WORDNT4.DF2 comes last in the order of finding.
  EXPECT_EQ(d.DisplayName, "Word NT4");  // the last definition read

  // The filter is applied anew on each load: with this platform "Word 95" comes in and "Word NT4"
  // goes out.
  platform::SelectWindowsPlatform(platform::WindowsPlatform::Windows95);
  d.LoadCatalogue(CListRegInstalles::DefinitionDirectory());
  EXPECT_EQ(listed(d), "EMPTY.DF2=EMPTY.DF2;Word=B.df2;Word=WORDA.DF2;Word 95=WORD95.DF2;"
                       "word=word.DF2;");

  platform::SetWindowsVersion({2, 3, 51, 1057, ""});
  d.LoadCatalogue("");
  EXPECT_NE(listed(d).find("Word 95=WORD95.DF2"), std::string::npos);

  // The short file is listed but not read: loading it answers 0.
  EXPECT_EQ(d.LoadDefinition(0), 0);
  // Indexes follow the sorted list, so 1 is B.df2, the first of the two files named "Word".
  EXPECT_EQ(d.LoadDefinition(1), 1);
  EXPECT_EQ(d.DisplayName, "Word");

  // A directory that does not exist empties the list; the entries of the load before are not kept.
  d.LoadCatalogue(install_.path() + "/nowhere");
  EXPECT_TRUE(d.Catalogue.empty());
}

// A server entry is enough by itself. Without one the open command decides, and its program must
// be an existing, executable, regular file, whether or not the editing key is there.
TEST_F(CatalogueTest, RegistrationCheckTable) {
  const std::string app = Program("app.bin");
  const std::string plain = Program("plain.txt", false);
  struct Case {
    const char* name;
    // "-" means that the value is not created at all, which differs from an empty value.
    std::string server;      // "protocol\StdFileEditing\server" default, or none
    bool editing;            // the key "protocol\StdFileEditing" exists
    std::string open;        // "shell\open\command" default, or none ("-")
    // Needed apart from the command, to build a class whose open key exists but has no command
    // below it.
    bool openKey;            // "shell\open" exists
    int expected;
  } cases[] = {
      {"Server", "/opt/viewer -v", true, "-", false, 1},
      {"EditingQuotedProgram", "-", true, "\"" + app + "\" -x \"%1\"", true, 1},
      {"EditingNoOpen", "-", true, "-", false, 0},
      {"EditingNoCommand", "-", true, "-", true, 0},
      {"EditingNotExecutable", "-", true, plain + " %1", true, 0},
      {"OpenPlainPath", "-", false, app + " %1", true, 1},
      {"OpenMissingProgram", "-", false, "/nonexistent/app %1", true, 0},
      {"OpenDirectory", "-", false, install_.path() + " %1", true, 0},
      {"NoOpen", "-", false, "-", false, 0},
      {"NoCommand", "-", false, "-", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = std::string("Class.") + c.name;
    // The class key itself is always created here, so a 0 comes from what is below it and not from
    // a missing class.
    platform::RegKey k;
    ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::ClassesRoot, key, &k),
              platform::RegResult::Ok);
    if (c.editing) {
      platform::RegKey e;
      k.CreateSubKey("protocol\\StdFileEditing", &e);
    }
    // Writing the server's default also creates the keys above it on the way.
    if (c.server != "-") SetDefault(key + "\\protocol\\StdFileEditing\\server", c.server);
    if (c.openKey) {
      platform::RegKey o;
      k.CreateSubKey("shell\\open", &o);
    }
    if (c.open != "-") SetDefault(key + "\\shell\\open\\command", c.open);
    CListRegInstalles d;
    d.ClassKey = key;
    EXPECT_EQ(d.IsApplicationRegistered(), c.expected);
  }
  // This class was not created in the registry, unlike those of the table.
  CListRegInstalles missing;
  missing.ClassKey = "Class.Missing";
  EXPECT_EQ(missing.IsApplicationRegistered(), 0);
  CListRegInstalles none;  // an empty class key names no document class
  EXPECT_EQ(none.IsApplicationRegistered(), 0);
}

// Reads the definitions in the build's output directory, so the build must have put them there
// before the test runs.
TEST_F(CatalogueTest, ShippedDefinitionsLoad) {
  const std::string shipped = std::string(MGW_BIN_DIR) + "/DATA/DEF";
  CListRegInstalles d;
  d.LoadCatalogue(shipped);
  std::string names;
  for (const CCatalogueEntry& e : d.Catalogue) names += e.DisplayName + ";";
  // The complete list in byte order. A definition added to or taken from the shipped set has to be
  // changed here as well.
  EXPECT_EQ(names, "ASCII;Ghostscript;LibreOffice Calc;LibreOffice Writer;");

  // Takes a full path, where LoadDefinitionFile accepts only a name in the definition directory.
  ASSERT_EQ(d.LoadDefinitionPath(shipped + "/WRITER.DF2"), 1);
  EXPECT_EQ(d.ClassKey, "LibreOffice.WriterDocument");
  EXPECT_EQ(d.PrintCommand, "--via libreoffice \"%1\"");
  // Commas are put round the list as well, so that the first and last extensions match too and RTF
  // is not found inside a longer one.
  EXPECT_NE(("," + d.ExtensionList + ",").find(",RTF,"), std::string::npos);
  EXPECT_EQ(d.StartHidden, 1);
  EXPECT_EQ(d.MayBeKilled, 1);
  EXPECT_EQ(d.DdeFlag, 0);
  ASSERT_EQ(d.LoadDefinitionPath(shipped + "/GHOSTSCR.DF2"), 1);
  EXPECT_EQ(d.ExtensionList, "PDF,PS,EPS");
  EXPECT_EQ(d.PrintCommand, "--via ghostscript \"%1\"");
  ASSERT_EQ(d.LoadDefinitionPath(shipped + "/CALC.DF2"), 1);
  EXPECT_NE(("," + d.ExtensionList + ",").find(",CSV,"), std::string::npos);
}

}  // namespace
