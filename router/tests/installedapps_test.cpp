// The installed-application store: CFGAPP.DAT bytes, old records and their
// conversion, damaged files, the fax side's lookups and the print verbs
// written to HKEY_CLASSES_ROOT.
#include "router/installedapps.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/archive.h"
#include "platform/registry.h"
#include "router/tests/routertest.h"
#include "testsupport/testsupport.h"

namespace {

using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;

// Builds a text as one length byte followed by the characters, so T("DF2") is 03 and three
// letters. It is meant for texts shorter than 255 characters, since a single byte holds the
// length.
std::string T(const std::string& text) {
  return std::string(1, static_cast<char>(text.size())) + text;
}
std::string B(int value) { return std::string(1, static_cast<char>(value)); }
// A 16-bit little-endian count.
std::string W(int value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}
// A 16-bit count followed by the items: List({"DOC", "RTF"}) takes 2 + 4 + 4 = 10 bytes. An empty
// list is just the two bytes of the count.
std::string List(std::initializer_list<const char*> items) {
  std::string out = W(static_cast<int>(items.size()));
  for (const char* item : items) out += T(item);
  return out;
}
// A DF2 definition image.
std::string Df2(const std::string& name, const std::string& classKey, const std::string& exts,
                const std::string& print, int dde = 0, int printerVerb = 0) {
  // The order of the fields is the file format, so it must not be changed for convenience. An
  // installed record takes over the name, the flags, "1.0", "Fam", "tb" and "tc", but the class
  // key and the print string stay in the definition, which is why a store record names its
  // definition file.
  return T("DF2") + T(name) + T(classKey) + T(exts) + T(print) + B(dde) + B(1) + B(1) +
         B(printerVerb) + T("1.0") + T("Fam") + T("") + T("") + T("") + T("tb") + T("tc") +
         B(0);
}

// Builds on the router fixture's temporary installation. Tests put definition images into the
// definition directory, install them through the catalogue, and then look at the store file, the
// lookups or the registry keys.
class InstalledAppsTest : public routertest::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    std::filesystem::create_directories(CListRegInstalles::DefinitionDirectory());
  }
  std::string Def(const std::string& name) const {
    return CListRegInstalles::DefinitionDirectory() + name;
  }
  std::string Store() const { return CListeAppli::StoreFilePath(); }
  // Creates a real file with execute permission, because an open command is accepted only when it
  // leads to a program; a path to nothing makes GetOpenCommand answer 0.
  std::string Program(const std::string& name) {
    const std::string path = install_.path() + "/" + name;
    testsupport::WriteFile(path, "#!/bin/sh\nexit 0\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // The empty value name addresses a key's default value. A failed ASSERT leaves only this helper,
  // not the calling test.
  static void SetDefault(const std::string& key, const std::string& value) {
    RegKey k;
    ASSERT_EQ(RegKey::Create(RegRoot::ClassesRoot, key, &k), RegResult::Ok);
    ASSERT_EQ(k.SetString("", value), RegResult::Ok);
  }
  // Two different markers keep a missing key apart from a key without a default value, and neither
  // can be mistaken for an expected command.
  static std::string DefaultOf(const std::string& key) {
    RegKey k;
    std::string value;
    if (RegKey::Open(RegRoot::ClassesRoot, key, &k) != RegResult::Ok) return "<no key>";
    if (k.GetString("", &value) != RegResult::Ok) return "<no value>";
    return value;
  }
  static bool KeyExists(const std::string& key) {
    RegKey k;
    return RegKey::Open(RegRoot::ClassesRoot, key, &k) == RegResult::Ok;
  }
  // Installs a definition written to DEF/ through the catalogue.
  void Install(CListeAppli& store, const std::string& file, const std::string& image) {
    // The file must be written before the catalogue is loaded, or it would not be listed. The
    // entry is then searched by file name, so callers need not know its position.
    testsupport::WriteFile(Def(file), image);
    CListRegInstalles defs;
    defs.LoadCatalogue("");
    for (std::size_t i = 0; i < defs.Catalogue.size(); ++i) {
      if (defs.Catalogue[i].FileName != file) continue;
      // AddApplication works from the definition currently loaded in defs, so this call has to
      // come first.
      ASSERT_EQ(defs.LoadDefinition(static_cast<int>(i)), 1);
      ASSERT_EQ(store.AddApplication(defs, static_cast<int>(i)), 1);
      return;
    }
    FAIL() << file << " not in the catalogue";
  }
};

TEST_F(InstalledAppsTest, StoreGoldenBytesRoundTrip) {
  CListeAppli store;
  ASSERT_EQ(store.LoadApplications(), 1);  // created empty
  EXPECT_TRUE(std::filesystem::exists(Store()));
  // The extensions are given as "doc,Rtf" in mixed case; the expected bytes hold them in capitals.
  Install(store, "WRITER.DF2", Df2("Writer", "W.Doc", "doc,Rtf", "-p \"%1\"", 0, 1));
  // Goes into the second, separate list, which the image shows after the standard one.
  store.FindApplication("Writer")->AddCustomExtension("WPS");
  ASSERT_EQ(store.SaveApplications(), 1);
  const std::string golden = W(1) + T("DF2") + T("Writer") + T("WRITER.DF2") + B(1) + B(1) +
                             B(1) + T("1.0") + T("Fam") + T("tb") + T("tc") + B(0) +
                             List({"DOC", "RTF"}) + List({"WPS"});
  EXPECT_EQ(testsupport::ReadFile(Store()), golden);

  CListeAppli back;
  ASSERT_EQ(back.LoadApplications(), 1);
  ASSERT_EQ(back.Applications().size(), 1u);
  const CListeExt& r = *back.Applications()[0];
  EXPECT_EQ(r.DisplayName, "Writer");
  EXPECT_EQ(r.DefinitionFile, "WRITER.DF2");
  EXPECT_EQ(r.PrinterVerb, 1);
  EXPECT_EQ(r.TextC, "tc");
  EXPECT_EQ(r.CustomExtensions, std::vector<std::string>{"WPS"});
  // Saving what was just loaded must give the same bytes again, so nothing is lost or reordered on
  // the way.
  ASSERT_EQ(back.SaveApplications(), 1);
  EXPECT_EQ(testsupport::ReadFile(Store()), golden);

  // Installing the same display name again changes nothing.
  CListRegInstalles defs;
  defs.LoadCatalogue("");
  // WRITER.DF2 is the only definition in the directory, so its index is 0.
  ASSERT_EQ(defs.LoadDefinition(0), 1);
  EXPECT_EQ(back.AddApplication(defs, 0), 0);
  EXPECT_EQ(back.Applications().size(), 1u);
}

// The four flag bytes are 2, 1, 0xFF and 1 in the order of the checks below. Values other than 1
// read as 0, so 2 and 0xFF do not count as set.
TEST_F(InstalledAppsTest, FlagsReadAsOneOnlyForTheByteOne) {
  testsupport::WriteFile(Store(), W(1) + T("DF2") + T("A") + T("A.DF2") + B(2) + B(1) +
                                      B(0xFF) + T("") + T("") + T("") + T("") + B(1) + W(0) +
                                      W(0));
  CListeAppli store;
  ASSERT_EQ(store.LoadApplications(), 1);
  ASSERT_EQ(store.Applications().size(), 1u);
  EXPECT_EQ(store.Applications()[0]->MayBeKilled, 0);
  EXPECT_EQ(store.Applications()[0]->StartHidden, 1);
  EXPECT_EQ(store.Applications()[0]->PrinterVerb, 0);
  EXPECT_EQ(store.Applications()[0]->FlagE, 1);
}

TEST_F(InstalledAppsTest, LongExtensionListUsesTheLongCount) {
  CListeExt record;
  // 0xFFFF itself marks the long form, so a list of exactly that many items is the shortest that
  // needs it. Empty items take one byte each, their zero length, which makes the list body exactly
  // 0xFFFF bytes.
  for (int i = 0; i < 0xFFFF; ++i) record.AddCustomExtension("");
  platform::Archive out(platform::Archive::Mode::kStore);
  record.Serialize(out);
  const std::string& bytes = out.bytes();
  // The standard list (empty), then 0xFFFF and the 32-bit count.
  const std::string tail = W(0) + W(0xFFFF) + std::string("\xFF\xFF\x00\x00", 4);
  // Steps back over the 0xFFFF item bytes and the 8 bytes of the expected counts: 2 for the empty
  // standard list, 2 for the marker and 4 for the long count.
  EXPECT_EQ(bytes.substr(bytes.size() - 0xFFFF - tail.size(), tail.size()), tail);
  platform::Archive in(platform::Archive::Mode::kLoad, bytes);
  CListeExt back;
  back.Serialize(in);
  EXPECT_EQ(back.CustomExtensions.size(), 0xFFFFu);
}

// A damaged store still loads with answer 1. A record is kept only when it was read completely, so
// the number of records shows where reading stopped.
TEST_F(InstalledAppsTest, DamagedStoreKeepsTheRecordsBeforeTheDamage) {
  const std::string first = T("DF2") + T("A") + T("A.DF2") + B(1) + B(1) + B(0) + T("") +
                            T("") + T("") + T("") + B(0) + List({"TXT"}) + List({});
  const std::string second = T("DF2") + T("B") + T("B.DF2") + B(1) + B(1) + B(0) + T("") +
                             T("") + T("") + T("") + B(0) + List({"DOC"}) + List({});
  // "Cut" keeps 12 bytes of the second record, 4 + 2 + 6, and so ends right after its file name.
  // "HugeList" removes the last 8 bytes, which are both lists, and puts in a count of 0x7FFFFFFF
  // with no items behind it; the record must be dropped. "CountTooHigh" announces five records and
  // holds two, and both are kept.
  const struct {
    const char* name;
    std::string bytes;
    std::size_t kept;
  } cases[] = {
      {"Cut", W(2) + first + second.substr(0, 12), 1},
      {"CountTooHigh", W(5) + first + second, 2},
      {"HugeList", W(1) + first.substr(0, first.size() - 8) + W(0xFFFF) +
                       std::string("\xFF\xFF\xFF\x7F", 4), 0},
      {"Garbage", std::string("\x07\x00\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 9), 0},
      {"TwoBytes", W(3), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(Store(), c.bytes);
    CListeAppli store;
    EXPECT_EQ(store.LoadApplications(), 1);
    EXPECT_EQ(store.Applications().size(), c.kept);
  }
}

TEST_F(InstalledAppsTest, StoreThatCannotBeCreatedAnswersZero) {
  // The parent directory is missing too, so the empty store cannot be written; loading does not
  // create the directories on its own.
  router::SetDataDirectory(install_.path() + "/missing/DATA");
  CListeAppli store;
  EXPECT_EQ(store.LoadApplications(), 0);
}

// The extension is what follows the last "." of the file name, compared without regard to case.
// Dots in directory names do not count, and a name whose only dot is its first character has no
// extension, so ".txt" finds nothing although TXT is installed.
TEST_F(InstalledAppsTest, FindApplicationForFileTable) {
  CListeAppli store;
  store.LoadApplications();
  Install(store, "ASCII.DF2", Df2("ASCII", "", "TXT,LOG", ""));
  Install(store, "WRITER.DF2", Df2("Writer", "W.Doc", "DOC,RTF", "-p"));
  // Lists an extension containing a dot. It must not win for REPORT.V2.DOC, because only DOC is
  // looked up.
  Install(store, "DOTTED.DF2", Df2("Dotted", "D.Doc", "V2.DOC", "-p"));
  store.FindApplication("Writer")->AddCustomExtension("WPS");
  const struct {
    const char* path;
    const char* application;  // "" for none
    int ascii;
  } cases[] = {
      {"REPORT.DOC", "Writer", 0},
      {"report.doc", "Writer", 0},
      {"C:\\DOCS\\REPORT.V2.DOC", "Writer", 0},  // the last "." of the name
      {"/srv/data.v1/in/letter.rtf", "Writer", 0},
      {"/srv/data.v1/in/README", "", 0},  // no "." in the name itself
      {"notes.wps", "Writer", 0},
      {"readme.txt", "ASCII", 1},
      {"/var/log/app.log", "ASCII", 1},
      {".profile", "", 0},
      {".txt", "", 0},
      {"noextension", "", 0},
      {"trailingdot.", "", 0},
      {"", "", 0},
      {"sheet.xls", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // No match gives a null pointer, which the next check turns into an empty name.
    const CListeExt* found = store.FindApplicationForFile(c.path);
    EXPECT_EQ(found ? found->DisplayName : std::string(), c.application);
    EXPECT_EQ(store.IsAsciiFile(c.path), c.ascii);
  }
}

TEST_F(InstalledAppsTest, ExtensionListsAndLookups) {
  CListeExt e;
  // The text is split at commas only: the blank before "rtf" stays in the item, and the trailing
  // comma produces an empty one. An empty text gives no items at all. Standard extensions are
  // turned into capitals.
  e.SetStandardExtensions("doc, rtf,");
  EXPECT_EQ(e.StandardExtensions, (std::vector<std::string>{"DOC", " RTF", ""}));
  e.SetStandardExtensions("");
  EXPECT_TRUE(e.StandardExtensions.empty());
  e.SetStandardExtensions("doc");
  EXPECT_EQ(e.HasExtension("DOC"), 1);
  // HasExtension compares exactly, unlike the lookup by file name, so the caller has to pass
  // capitals for standard extensions.
  EXPECT_EQ(e.HasExtension("doc"), 0);
  // Custom extensions are stored as given, so this one is found in small letters.
  e.AddCustomExtension("wps");
  EXPECT_EQ(e.HasExtension("wps"), 1);
  e.RemoveAllCustom();
  EXPECT_EQ(e.HasExtension("wps"), 0);
  e.AddStandardExtension("ODT");
  // Argument 1 starts at the beginning and 2 moves on from the previous call. An empty string
  // marks the end, so the position is state kept in the object between calls.
  EXPECT_EQ(e.GetNextStandardExtension(1), "DOC");
  EXPECT_EQ(e.GetNextStandardExtension(2), "ODT");
  EXPECT_EQ(e.GetNextStandardExtension(2), "");
  EXPECT_EQ(e.GetNextCustomExtension(1), "");

  CListeAppli store;
  store.LoadApplications();
  Install(store, "A.DF2", Df2("Alpha", "A.Doc", "DOC,RTF", "-p"));
  Install(store, "B.DF2", Df2("Beta", "B.Doc", "PDF", "-p"));
  CListeExt* beta = store.FindApplication("Beta");
  ASSERT_NE(beta, nullptr);
  beta->AddCustomExtension("RTF");
  // The given record is left out of the search: RTF also belongs to Alpha and counts as used,
  // while PDF belongs to Beta alone and does not. With a null pointer nobody is left out.
  EXPECT_EQ(store.IsExtensionUsed("RTF", beta), 1);
  EXPECT_EQ(store.IsExtensionUsed("PDF", beta), 0);
  EXPECT_EQ(store.IsExtensionUsed("PDF", nullptr), 1);

  CListRegInstalles d;
  d.ExtensionList = "XLS,PDF";
  // Nobody has XLS, so the search goes on to the next item, and PDF leads to Beta.
  EXPECT_EQ(store.FindByExtensions(d), beta);
  d.ExtensionList = "rtf,DOC";  // items as written: "rtf" matches nobody
  EXPECT_EQ(store.FindByExtensions(d)->DisplayName, "Alpha");
  d.ExtensionList = "";
  EXPECT_EQ(store.FindByExtensions(d), nullptr);

  EXPECT_EQ(store.GetNextName(1), "Alpha");
  EXPECT_EQ(store.GetNextName(2), "Beta");
  EXPECT_EQ(store.GetNextName(2), "");
  // Argument 1 starts over even after the end was reached.
  EXPECT_EQ(store.GetNextName(1), "Alpha");

  // An unknown name is ignored; the single record left at the end shows that only Alpha was
  // removed.
  store.RemoveApplication("Nobody");
  store.RemoveApplication("Alpha");
  EXPECT_EQ(store.FindApplication("Alpha"), nullptr);
  EXPECT_EQ(store.Applications().size(), 1u);
}

TEST_F(InstalledAppsTest, RegisterPrintVerbsWritesVerbsAndExtensionKeys) {
  const std::string app = Program("app.bin");
  // Printer-verb application: printto copied, the placeholder twice.
  SetDefault("P.Doc\\shell\\open\\command", "\"" + app + "\" -open \"%1\"");
  SetDefault("P.Doc\\shell\\printto\\command", "old printto");
  // A neighbouring subkey shows that the whole printto tree is copied, while its command is then
  // replaced by the new one.
  SetDefault("P.Doc\\shell\\printto\\extra", "kept");
  SetDefault("P.Doc\\shell\\print\\command", "old print");
  // Printer-verb application without printto: print copied.
  SetDefault("Q.Doc\\shell\\open\\command", app + " %1");
  // Q prints without DDE, so a ddeexec key that came along with the copied print verb must not
  // survive in FaxConvert.
  SetDefault("Q.Doc\\shell\\print\\ddeexec", "stale");
  // Document server kept whole, switches included.
  SetDefault("S.Doc\\protocol\\StdFileEditing\\Server", "/opt/view -s");
  // DDE printing.
  SetDefault("D.Doc\\shell\\open\\command", app);
  // No open command: the record fails and registers no extension.
  SetDefault("N.Doc\\shell\\print\\command", "x");

  CListeAppli store;
  store.LoadApplications();
  Install(store, "P.DF2", Df2("P", "P.Doc", "PPP", "--to PPRRIINNTTEERR --as PPRRIINNTTEERR \"%1\"",
                              0, 1));
  Install(store, "Q.DF2", Df2("Q", "Q.Doc", "QQQ", "-q \"%1\"", 0, 1));
  Install(store, "S.DF2", Df2("S", "S.Doc", "SSS", "-s \"%1\""));
  Install(store, "D.DF2", Df2("D", "D.Doc", "DDD", "[print(PPRRIINNTTEERR)]", 1, 1));
  // Its class does not exist in the registry. The record is passed over: no class key and no
  // extension key are created, and the answer stays 1.
  Install(store, "M.DF2", Df2("M", "Missing.Doc", "MMM", "-m"));
  store.FindApplication("S")->AddCustomExtension("SS2");

  EXPECT_EQ(store.RegisterPrintVerbs(), 1);
  EXPECT_EQ(DefaultOf("P.Doc\\shell\\FaxConvert\\command"),
            "\"" + app +
                "\" --to Mail Rendering Subsystem --as Mail Rendering Subsystem \"%1\"");
  EXPECT_EQ(DefaultOf("P.Doc\\shell\\FaxConvert\\extra"), "kept");
  // The open command gave the program without quotes, and the new command has them. The open
  // command's own %1 is gone, and the definition's print switches take its place.
  EXPECT_EQ(DefaultOf("Q.Doc\\shell\\FaxConvert\\command"), "\"" + app + "\" -q \"%1\"");
  EXPECT_FALSE(KeyExists("Q.Doc\\shell\\FaxConvert\\ddeexec"));
  // The server text goes between the quotes as a whole, its -s included; the second -s comes from
  // the definition.
  EXPECT_EQ(DefaultOf("S.Doc\\shell\\FaxConvert\\command"), "\"/opt/view -s\" -s \"%1\"");
  // For DDE printing the definition's print string goes into ddeexec with the printer name filled
  // in, instead of being appended to the command.
  EXPECT_EQ(DefaultOf("D.Doc\\shell\\FaxConvert\\ddeexec"),
            "[print(Mail Rendering Subsystem)]");
  EXPECT_FALSE(KeyExists("Missing.Doc"));
  // Both kinds of extension are registered: .SS2 was added as a custom one and gets the same class
  // as .SSS.
  for (const auto& [ext, cls] : {std::pair{".PPP", "P.Doc"}, {".QQQ", "Q.Doc"},
                                 {".SSS", "S.Doc"}, {".SS2", "S.Doc"}, {".DDD", "D.Doc"}}) {
    SCOPED_TRACE(ext);
    EXPECT_EQ(DefaultOf(ext), cls);
  }
  EXPECT_FALSE(KeyExists(".MMM"));

  // A class without an open command makes the answer 0 and keeps its
  // extensions out.
  Install(store, "N.DF2", Df2("N", "N.Doc", "NNN,NN2", "-n"));
  EXPECT_EQ(store.RegisterPrintVerbs(), 0);
  EXPECT_FALSE(KeyExists(".NNN"));
  EXPECT_FALSE(KeyExists(".NN2"));

  // Removing an application leaves its verb and extension keys.
  store.RemoveApplication("Q");
  EXPECT_EQ(DefaultOf(".QQQ"), "Q.Doc");
  EXPECT_TRUE(KeyExists("Q.Doc\\shell\\FaxConvert\\command"));
}

// Success gives the quoted program followed by one blank, ready for the print switches to be
// appended; the switches of the open command are dropped. In the failing rows the answer is 0 and
// the string stays empty.
TEST_F(InstalledAppsTest, GetOpenCommandForms) {
  // The blank in the name checks that a quoted path is not cut at its first blank.
  const std::string app = Program("my app");
  const struct {
    const char* name;
    std::string openCommand;
    int answer;
    std::string command;
  } cases[] = {
      {"QuotedWithSwitches", "\"" + app + "\" /n /dde \"%1\"", 1, "\"" + app + "\" "},
      {"NotAProgram", "\"" + install_.path() + "/none\" %1", 0, ""},
      {"Empty", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = std::string("Open.") + c.name;
    SetDefault(key + "\\shell\\open\\command", c.openCommand);
    RegKey k;
    ASSERT_EQ(RegKey::Open(RegRoot::ClassesRoot, key, &k), RegResult::Ok);
    std::string command;
    EXPECT_EQ(GetOpenCommand(k, &command), c.answer);
    EXPECT_EQ(command, c.command);
  }
}

// Loading a store in the old form converts it in one go: records move to DF2 definitions, unusable
// ones are dropped, the file is saved again and the print verbs are registered. The test makes no
// separate call for any of these steps.
TEST_F(InstalledAppsTest, OldRecordsAreConvertedThroughAppDrv) {
  const std::string app = Program("app.bin");
  SetDefault("W.Doc\\shell\\open\\command", "\"" + app + "\" \"%1\"");
  SetDefault("I.Doc\\shell\\open\\command", "\"" + app + "\" \"%1\"");
  SetDefault("E.Doc\\shell\\open\\command", "\"" + app + "\" \"%1\"");
  {
    // Gives the viewer's location, which must later turn up as the document server of the class
    // used by INSO.DEF.
    RegKey paths;
    ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine,
                             "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\qvp32.exe",
                             &paths),
              RegResult::Ok);
    paths.SetString("", "/opt/qvp32");
  }
  // Old definitions (.DEF); WRITER.DF2 exists already for the mapped name.
  auto oldDef = [](const std::string& name, const std::string& cls, const std::string& exts) {
    // The old image has no leading signature and ends after three flags. It carries no version
    // text, so the converted file is expected to say "0.0".
    return T(name) + T(cls) + T(exts) + T("-p \"%1\"") + B(0) + B(1) + B(1);
  };
  testsupport::WriteFile(Def("WORD.DEF"), oldDef("Word Old", "W.Doc", "DOC"));
  testsupport::WriteFile(Def("WRITER.DF2"), Df2("Writer", "W.Doc", "DOC,RTF", "-w \"%1\""));
  testsupport::WriteFile(Def("TEXT.DEF"), oldDef("ASCII", "", "TXT"));
  testsupport::WriteFile(Def("GONE.DEF"), oldDef("Gone", "Gone.Doc", "GON"));
  testsupport::WriteFile(Def("INSO.DEF"), oldDef("Inso Viewer", "I.Doc", "INS"));
  testsupport::WriteFile(Def("EVIL.DEF"), oldDef("Evil", "E.Doc", "EVL"));
  // Maps old definition names to new ones without extensions: WORD.DEF becomes WRITER.DF2. TEXT
  // has no entry and keeps its name. For EVIL only the last part of the value is used, so the new
  // file stays in the definition directory.
  WriteDriverIni("[App_drv]\r\nWORD=WRITER\r\nEVIL=../EVIL\r\n");
  auto oldRecord = [](const std::string& name, const std::string& file,
                      std::initializer_list<const char*> exts) {
    // An old record has two flag bytes where the new form has three, and no texts between the
    // flags and the lists.
    return T(name) + T(file) + B(1) + B(0) + List(exts) + List({"CUS"});
  };
  testsupport::WriteFile(
      Store(), W(6) + oldRecord("Word Old", "WORD.DEF", {"DOC"}) +
                   oldRecord("ASCII", "TEXT.DEF", {"TXT"}) +
                   oldRecord("Gone", "GONE.DEF", {"GON"}) +
                   oldRecord("Inso Viewer", "INSO.DEF", {"INS"}) +
                   oldRecord("Evil", "EVIL.DEF", {"EVL"}) +
                   oldRecord("Lost", "LOST.DEF", {"LST"}));

  CListeAppli store;
  ASSERT_EQ(store.LoadApplications(), 1);
  // Joined into one string, names, definition files and their order are checked in a single
  // comparison.
  std::string names;
  for (const auto& r : store.Applications())
    names += r->DisplayName + "=" + r->DefinitionFile + ";";
  // Gone is not registered, Lost has no definition: both dropped.
  EXPECT_EQ(names, "Writer=WRITER.DF2;ASCII=TEXT.DF2;Inso Viewer=INSO.DF2;Evil=EVIL.DF2;");
  const CListeExt* writer = store.FindApplication("Writer");
  ASSERT_NE(writer, nullptr);
  // Taken from WRITER.DF2, which existed already; the old record listed DOC alone.
  EXPECT_EQ(writer->StandardExtensions, (std::vector<std::string>{"DOC", "RTF"}));
  EXPECT_TRUE(writer->CustomExtensions.empty());  // not carried over
  EXPECT_EQ(writer->Signature, "DF2");

  // The old definitions were stored again as DF2 files under the new names.
  CListRegInstalles d;
  ASSERT_EQ(d.LoadDefinitionFile("TEXT.DF2"), 1);
  EXPECT_EQ(d.Signature, "DF2");
  EXPECT_EQ(d.Version, "0.0");
  EXPECT_TRUE(std::filesystem::exists(Def("EVIL.DF2")));
  // This is where the "../" of the mapping would have led.
  EXPECT_FALSE(std::filesystem::exists(install_.path() + "/DATA/EVIL.DF2"));

  // The viewer became the INSO class's document server.
  EXPECT_EQ(DefaultOf("I.Doc\\protocol\\StdFileEditing\\server"), "/opt/qvp32");

  // The file was saved in the DF2 form and the verbs registered.
  CListeAppli again;
  ASSERT_EQ(again.LoadApplications(), 1);
  EXPECT_EQ(again.Applications().size(), 4u);
  // Skips the two bytes of the record count; the next four are the length byte and the signature
  // of the first record.
  EXPECT_EQ(testsupport::ReadFile(Store()).substr(2, 4), T("DF2"));
  EXPECT_EQ(DefaultOf("W.Doc\\shell\\FaxConvert\\command"), "\"" + app + "\" -w \"%1\"");
  // RTF comes only from the mapped definition, so the keys were written from the converted record
  // and not from the old one.
  EXPECT_EQ(DefaultOf(".RTF"), "W.Doc");
}

}  // namespace
