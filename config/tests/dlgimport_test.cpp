// The e-mail user import: the import file's lines, the fields of each mail
// system, the record handed to the connector, the setup's file rules and
// connector loop, the import dialog on its controls, and an SMTP import
// through the built SMTP connector against a golden file.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>

#include "config/dlgimport.h"
#include "configtest.h"
#include "msgkit/correspondent.h"
#include "msgkit/service.h"
#include "msgkit/sysutil_registry.h"
#include "msgkit/sysutil_window.h"
#include "router/listservice.h"

namespace {

namespace fs = std::filesystem;
using configtest::FileText;
using configtest::Shown;

// Shared setup for the import tests. The code under test takes its mail system and service index
// from ImportMailVia() and ImportServiceIndex(), which outlive a single test, so SetUp puts both
// back to known values.
class ImportTest : public configtest::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // 27 is the SMTP code, and -1 means that no configured service belongs to the import. Tests
    // for another mail system must set the code before they build a dialog, because the dialog's
    // constructor is not given one.
    ImportMailVia() = 27;
    ImportServiceIndex() = -1;
  }
  std::string ImportFile() const { return Data("IMP.OUT"); }
  // One address-book entry.
  static std::unique_ptr<CCorrespondent> User(const std::string& name, const std::string& first,
                                              const std::string& last, int via,
                                              const std::string& address,
                                              const std::string& domain = "") {
    // The extension fields run against the reading order: Ext2 carries the first name and Ext1 the
    // last. The first table row shows the effect, where "Jane" in Ext2 and "Doe" in Ext1 come out
    // as "Jane Doe".
    auto user = std::make_unique<CCorrespondent>();
    user->Name = name;
    user->Ext2 = first;
    user->Ext1 = last;
    user->Via = static_cast<MVIA>(via);
    user->Address = address;
    user->Domain = domain;
    return user;
  }
  // Writes SERVMAIL.DAT with `service` as its only record.
  void WriteService(CService* service) {
    // Services is a list of owning pointers, so callers hand over an object made with new and do
    // not delete it. A failed ASSERT below returns from this helper only; the calling test still
    // runs on.
    CListService list;
    list.AddServiceList(service);
    ASSERT_EQ(list.SaveService(Data("SERVMAIL.DAT")), 1);
  }
  // dir_ belongs to the base class and is therefore already built when this member is initialised
  // from it.
  configtest::ScriptedConnectors script_{dir_.file("script.ini")};
};

// Each row writes one user to a new file and compares the bytes, including the tab between name
// and address and the CR LF at the end.
TEST_F(ImportTest, ImportLinesTable) {
  struct Case {
    const char* what;
    // The owning pointer makes a row movable but not copyable, which is why the table is not const
    // and the loop takes its rows by reference.
    std::unique_ptr<CCorrespondent> user;
    int noAddress, dosFile;
    std::string line;
  };
  Case cases[] = {
      {"first name", User("jdoe", "Jane", "Doe", 27, "jane@x.org", "x.org"), 0, 0,
       "Jane Doe\tsmtp:jane@x.org\r\n"},
      {"no first name", User("Sales", "", "Team", 3, ""), 0, 0, "Sales\tnot:Sales\r\n"},
      {"formatted", User("bob", "", "", 4, "", "DOM"), 0, 0, "bob\tgrw:bob@DOM\r\n"},
      {"no address #", User("fax", "", "", 27, "0123#9@x.org", "x.org"), 1, 0,
       "fax\tsmtp:0123\r\n"},
      {"no address @", User("ann", "", "", 27, "ann@x.org", "x.org"), 1, 0,
       "ann\tsmtp:ann\r\n"},
      {"tab and line end", User("a\tb\r\nc", "", "", 27, "a\tb@x", "x"), 0, 0,
       "a b  c\tsmtp:a b@x\r\n"},
      {"dos file", User("Ren\xE9", "", "", 27, "r@x", "x"), 0, 1, "Ren\x82\tsmtp:r@x\r\n"},
  };
  for (Case& c : cases) {
    // Both switches are written for each row, since a 1 left by the previous row would change the
    // next one's line.
    SetIni("ImportEmail", "NoAdr", std::to_string(c.noAddress));
    SetIni("ImportEmail", "DosFile", std::to_string(c.dosFile));
    // WriteImportFile appends, so the previous row's line has to go before the whole file can be
    // compared.
    fs::remove(ImportFile());
    ImportEmailModel model(27, ImportFile(), "SMTP");
    CorrespondentList list;
    // The user moves into the list here and c.user is empty afterwards; only what and line of the
    // row may still be used.
    list.push_back(std::move(c.user));
    EXPECT_EQ(model.WriteImportFile(&list), 1) << c.what;
    EXPECT_EQ(FileText(ImportFile()), c.line) << c.what;
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ImportTest, WriteImportFileAppendsAndReportsAMissingList) {
  // A line is already there, so a writer that truncated the file would lose it and fail the
  // comparison below.
  testsupport::WriteFile(ImportFile(), "Old\tsmtp:old@x\r\n");
  ImportEmailModel model(27, ImportFile(), "SMTP");
  CorrespondentList list;
  list.push_back(User("new", "", "", 27, "new@x", "x"));
  EXPECT_EQ(model.WriteImportFile(&list), 1);
  EXPECT_EQ(FileText(ImportFile()), "Old\tsmtp:old@x\r\nnew\tsmtp:new@x\r\n");
  // A null list is a reported failure, not an empty import: the result is 0 and one message
  // appears.
  EXPECT_EQ(model.WriteImportFile(nullptr), 0);
  // For Exchange the same failure gives two messages, the general one and a hint about the
  // administrator program. With the one from SMTP that makes the three counted below.
  ImportEmailModel exchange(10, ImportFile(), "Exchange");
  EXPECT_EQ(exchange.WriteImportFile(nullptr), 0);
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], Shown("Unable to import data."));
  EXPECT_EQ(messages[1], Shown("Unable to import data."));
  EXPECT_NE(messages[2].find("Exchange Administrator"), std::string::npos);
  // A directory that does not exist: 61424.
  ImportEmailModel lost(27, dir_.file("nowhere/IMP.OUT"), "SMTP");
  // The list still holds its user, so the 0 comes from the path alone: the missing directory is
  // not created for the file.
  EXPECT_EQ(lost.WriteImportFile(&list), 0);
  EXPECT_EQ(Messages().back(), Shown("Unable to save file "));
}

// Checks how a site name is split into organisation, fields[0], and site, fields[2], and then
// which registry key supplies that name.
TEST_F(ImportTest, SiteNameTable) {
  struct Case {
    std::string dn, field1, field3, org, site;
  };
  // The markers /o= and /ou= match in either case, and all that follows /ou= belongs to the site,
  // so "/O=Corp/OU=Paris/cn=x" gives "Paris/cn=x". A field that already has text keeps it while
  // the other is still filled. Text without the markers leaves both fields empty.
  const Case cases[] = {{"/o=Corp/ou=Paris", "", "", "Corp", "Paris"},
                        {"/O=Corp/OU=Paris/cn=x", "", "", "Corp", "Paris/cn=x"},
                        {"/o=Corp/ou=Paris", "Mine", "", "Mine", "Paris"},
                        {"/o=Corp/ou=Paris", "", "Site", "Corp", "Site"},
                        {"Corp Paris", "", "", "", ""},
                        {"", "", "", "", ""}};
  for (const Case& c : cases) {
    ImportValues v;
    v.fields[0] = c.field1;
    v.fields[2] = c.field3;
    ApplySiteName(c.dn, &v);
    EXPECT_EQ(v.fields[0], c.org) << c.dn;
    EXPECT_EQ(v.fields[2], c.site) << c.dn;
  }
  const std::string base = "SYSTEM\\CurrentControlSet\\Services\\";
  EXPECT_EQ(ExchangeSiteName(), "");
  // With just this key present its value is returned, which makes it the fallback for the key set
  // next.
  SetRegString(platform::RegRoot::LocalMachine, base + "Corvane Connector\\Parameters", "SiteDN",
               "/o=Second/ou=B");
  EXPECT_EQ(ExchangeSiteName(), "/o=Second/ou=B");
  // Both keys exist from here on, and the result has to change to this one: CRConnector is
  // preferred over the other key.
  SetRegString(platform::RegRoot::LocalMachine, base + "CRConnector\\Parameters", "SiteDN",
               "/o=First/ou=A");
  EXPECT_EQ(ExchangeSiteName(), "/o=First/ou=A");
}

// Covers three sources of the dialog's first contents in turn: fixed defaults, the configured
// service, and the ini file or registry where the service has a gap.
TEST_F(ImportTest, DefaultsAndPrefillPerMailSystem) {
  EXPECT_EQ(DefaultImportValues(2).fields,
            (std::array<std::string, 5>{"ADMIN", "", "M", "/", ""}));
  EXPECT_EQ(DefaultImportValues(4).fields[3], "");  // no drive path
  EXPECT_EQ(DefaultImportValues(27).fields[0], "");
  // Each property gets a different text, so a field filled from the wrong one shows up in the
  // comparison.
  CService s;
  s.Account = "acct";
  s.AccountPassword = "pw";
  s.GatewayPath = "/gw/";
  s.SvcText25 = "server";
  s.SvcText24 = "/lists/users.txt";
  s.MailDomain = "DOM";
  s.Organisation = "Org";
  s.Site = "Site";
  struct Case {
    int code;
    std::array<std::string, 5> fields;
  };
  // For code 2 the "/" in the fourth field is the default left standing; the service's Site is not
  // used there. The same property can land in different places: GatewayPath is the third field for
  // code 2 and the fourth for code 4.
  const Case cases[] = {{2, {"acct", "pw", "/gw/", "/", ""}},
                        {3, {"server", "", "", "/lists/users.txt", ""}},
                        {4, {"DOM", "", "", "/gw/", ""}},
                        {10, {"Org", "", "Site", "", ""}},
                        {27, {"/lists/users.txt", "", "Site", "", ""}}};
  for (const Case& c : cases) {
    // The defaults come first because the prefill replaces just the fields it has a source for.
    ImportValues v = DefaultImportValues(c.code);
    PrefillImportValues(s, c.code, &v);
    EXPECT_EQ(v.fields, c.fields) << c.code;
  }
  // SMTP without a domain in the service: both from [SMTP].
  SetIni("SMTP", "FileImport", "/etc/users.txt");
  SetIni("SMTP", "Domain", "corp.example");
  // Emptying Site alone switches both fields to the ini file. The service still has
  // "/lists/users.txt" in SvcText24, but the expected file name is "/etc/users.txt".
  s.Site.clear();
  ImportValues smtp;
  PrefillImportValues(s, 27, &smtp);
  EXPECT_EQ(smtp.fields[0], "/etc/users.txt");
  EXPECT_EQ(smtp.fields[2], "corp.example");
  // Exchange without organisation: the site name fills the empty one.
  SetRegString(platform::RegRoot::LocalMachine,
               "SYSTEM\\CurrentControlSet\\Services\\CRConnector\\Parameters", "SiteDN",
               "/o=Corp/ou=Paris");
  // Only the organisation is missing now. The registry name offers "Corp" and "Paris", but "Lyon"
  // from the service stays, as filled fields are not overwritten.
  s.Organisation.clear();
  s.Site = "Lyon";
  ImportValues exchange;
  PrefillImportValues(s, 10, &exchange);
  EXPECT_EQ(exchange.fields[0], "Corp");
  EXPECT_EQ(exchange.fields[2], "Lyon");
}

// Follows the five dialog fields into the service record for each mail system. The same position
// means something else per code, so each block sets all five fields again.
TEST_F(ImportTest, RecordHandedToTheConnector) {
  ImportValues v;
  // The third field is a drive here, and the record holds it twice, as GatewayPath and as
  // SvcText30. The fourth likewise fills both Site and RecipientContainer.
  v.fields = {"one", "two", "M:", "four", ""};
  auto ms = BuildImportRecord(v, 2);
  EXPECT_EQ(ms->GatewayPath, "M:");
  EXPECT_EQ(ms->Account, "one");
  EXPECT_EQ(ms->AccountPassword, "two");
  EXPECT_EQ(ms->SvcText30, "M:");
  EXPECT_EQ(ms->Site, "four");
  EXPECT_EQ(ms->RecipientContainer, "four");
  EXPECT_EQ(ms->ListFile, "impms");
  EXPECT_EQ(ms->OemMode, 2);
  EXPECT_EQ(ms->MailVersion, "MS Mail");
  v.fields[2] = "/share/mail";
  EXPECT_EQ(BuildImportRecord(v, 2)->SvcText30, "");  // a root path has no drive
  // For Notes the third field feeds three properties, MailDomain, Account and RecipientContainer,
  // so a change to one of these assignments leaves the others behind.
  v.fields = {"server", "", "DOMAIN", "mail.nsf", ""};
  auto notes = BuildImportRecord(v, 3);
  EXPECT_EQ(notes->SvcText25, "server");
  EXPECT_EQ(notes->MailDomain, "DOMAIN");
  EXPECT_EQ(notes->Account, "DOMAIN");
  EXPECT_EQ(notes->RecipientContainer, "DOMAIN");
  // The path gets its closing separator here, "/gw" to "/gw/", and Account is joined from the
  // first and third fields with a dot, giving "DOM.PO".
  v.fields = {"DOM", "", "PO", "/gw", ""};
  auto gw = BuildImportRecord(v, 4);
  EXPECT_EQ(gw->GatewayPath, "/gw/");
  EXPECT_EQ(gw->Account, "DOM.PO");
  EXPECT_EQ(gw->Site, "PO");
  EXPECT_EQ(gw->MailDomain, "DOM");
  // The site is left empty on purpose: the record then carries the literal text "Nothing" instead
  // of an empty Site.
  v.fields = {"Org", "", "", "", ""};
  auto exchange = BuildImportRecord(v, 10);
  EXPECT_EQ(exchange->Site, "Nothing");
  EXPECT_EQ(exchange->Organisation, "Org");
  EXPECT_EQ(exchange->ListFile, "impexch");
  EXPECT_EQ(exchange->SvcValue14, 2);
  EXPECT_EQ(exchange->OemMode, 0);
  v.fields = {"/lists/users.txt", "", "corp.example", "", ""};
  auto smtp = BuildImportRecord(v, 27);
  EXPECT_EQ(smtp->SvcText24, "/lists/users.txt");
  EXPECT_EQ(smtp->Site, "corp.example");
  EXPECT_EQ(smtp->ViaIn, 27);
  // The two directories come from the program's own layout and not from the dialog values.
  EXPECT_EQ(smtp->ServiceDir, Data());
  EXPECT_EQ(smtp->OutPath, Program("MG/"));
}

// For SMTP and Exchange the third field decides which address book is read: filled means Local,
// empty means Global.
TEST_F(ImportTest, SmtpAndExchangeReadLocalWithADomainElseGlobal) {
  struct Case {
    int code;
    const char* library;
    std::string field3;
    const char* book;
  };
  const Case cases[] = {{27, "libsmtplink.so", "corp.example", "Local"},
                        {27, "libsmtplink.so", "", "Global"},
                        {10, "libexclink.so", "Paris", "Local"},
                        {10, "libexclink.so", "", "Global"}};
  for (const Case& c : cases) {
    script_.Install(program_, c.library);
    // Both books get an answer with its own name. Reading the wrong one would still produce a
    // file, but with the other name in it.
    script_.Answer(c.library, "Local", "Local|||l@x|27");
    script_.Answer(c.library, "Global", "Global|||g@x|27");
    // Drops the events of the previous round, so the count of one below belongs to this round.
    script_.ClearLog();
    fs::remove(ImportFile());
    ImportMailVia() = c.code;
    ImportEmailModel model(c.code, ImportFile(), "x");
    ASSERT_EQ(model.Open(), 1);
    ImportValues v = model.Values();
    v.fields[0] = "Org or file";
    v.fields[2] = c.field3;
    // The flag is set to contradict the expected book: an empty third field gives local = 1
    // although Global must be read. Code that followed the flag would fail in all four rows.
    v.local = c.field3.empty() ? 1 : 0;  // the radios do not count here
    EXPECT_TRUE(model.Ok(v, {}).ended);
    EXPECT_EQ(script_.Events(c.book).size(), 1u) << c.code << " " << c.field3;
    EXPECT_NE(FileText(ImportFile()).find(std::string(c.book) + "\t"), std::string::npos);
    EXPECT_EQ(script_.Alive(), 0);
  }
}

// An import through a configured service writes its file name and domain back to two places, the
// [SMTP] section and the stored service record.
TEST_F(ImportTest, ConfiguredSmtpServiceTakesTheImportFieldsBack) {
  script_.Install(program_, "libsmtplink.so");
  // An empty answer means no users. The OK must still end normally and save the fields.
  script_.Answer("libsmtplink.so", "Local", "");
  auto* service = new CService;
  // The record has neither SvcText24 nor Site, so the dialog starts from the old ini values set
  // below, and anything found in these two properties later was written by the OK.
  service->ViaIn = MVIA_SMTP;
  service->GatewayPath = "/srv/smtp/";
  service->RecipientContainer = "corp.example";
  WriteService(service);
  ImportServiceIndex() = 0;
  SetIni("SMTP", "FileImport", "/old/list.txt");
  SetIni("SMTP", "Domain", "old.example");
  ImportEmailModel model(27, ImportFile(), "SMTP");
  ASSERT_EQ(model.Open(), 1);
  EXPECT_EQ(model.Values().fields[0], "/old/list.txt");  // the [SMTP] fallback
  ImportValues v = model.Values();
  v.fields = {"/new/list.txt", "", "new.example", "", ""};
  EXPECT_TRUE(model.Ok(v, {}).ended);
  EXPECT_EQ(Ini("SMTP", "FileImport"), "/new/list.txt");
  EXPECT_EQ(Ini("SMTP", "Domain"), "new.example");
  // Loaded again from disk, so the checks see what was saved and not what the model holds in
  // memory.
  CListService list;
  ASSERT_EQ(list.LoadService(Data("SERVMAIL.DAT")), 1);
  EXPECT_EQ(list.Services.front()->SvcText24, "/new/list.txt");
  EXPECT_EQ(list.Services.front()->Site, "new.example");
  EXPECT_EQ(list.Services.front()->RecipientContainer, "corp.example");  // outgoing field kept
}

// Walks one model through three refusals in the order in which the OK meets them: an empty field,
// a missing directory, and a failed connection test.
TEST_F(ImportTest, ChecksAndAFailedLinkStopTheOkSilentlyOrWithTheirText) {
  script_.Install(program_, "libgwlink.so");
  ImportMailVia() = 4;
  ImportEmailModel model(4, ImportFile(), "GroupWise");
  ASSERT_EQ(model.Open(), 1);
  ImportValues v = model.Values();
  // The untouched start values lack required text, which gives 33630 before any path is looked at.
  EXPECT_EQ(model.Ok(v, {}).message, 33630u);
  v.fields = {"DOM", "", "PO", dir_.file("nowhere"), ""};
  ImportOutcome outcome = model.Ok(v, {});
  EXPECT_EQ(outcome.message, 33627u);
  // The field number counts from 1, so 4 stands for fields[3], the path.
  EXPECT_EQ(outcome.field, 4);
  fs::create_directories(dir_.file("gw"));
  v.fields[3] = dir_.file("gw");
  // The connector answers its test with 0, a failure. Everything before that step now passes.
  script_.Answer("libgwlink.so", "TestLiaison", "0");
  std::vector<unsigned> waits;
  // The callback receives 61451 when the test starts and 0 when it is over. The 0 has to come on
  // the failure path too, or the wait text would stay up.
  outcome = model.Ok(v, [&](unsigned id) { waits.push_back(id); });
  EXPECT_FALSE(outcome.ended);
  // No message number is returned for this failure, so a caller must look at ended and not take 0
  // for success.
  EXPECT_EQ(outcome.message, 0u);
  EXPECT_EQ(waits, (std::vector<unsigned>{61451, 0}));
  EXPECT_FALSE(fs::exists(ImportFile()));
  EXPECT_EQ(script_.Events("Global").size() + script_.Events("Local").size(), 0u);
  EXPECT_EQ(script_.Alive(), 0);
  EXPECT_EQ(Messages().size(), 2u);  // the two checks only
}

// The setup removes the old import file, then calls the runner once per installed connector with
// the global mail code and service index already set. It touches a file just when it recognises it
// as an import file.
TEST_F(ImportTest, SetupRunsEveryConnectorAndRefusesFilesItDidNotWrite) {
  // No connector: the file is gone afterwards.
  testsupport::WriteFile(ImportFile(), "Old\tsmtp:old@x\r\n");
  std::vector<std::string> runs;
  // Stands in for the import dialog. It reads the two globals at the moment of the call, so the
  // recorded text proves they were set beforehand. It returns 0 each time, yet the setup goes on
  // and reports 1.
  auto run = [&](QWidget*, const std::string& file, const std::string& name) {
    runs.push_back(name + " " + std::to_string(ImportMailVia()) + " " +
                   std::to_string(ImportServiceIndex()) + " " + file);
    return 0;
  };
  ImportSetupModel setup;
  EXPECT_EQ(setup.Ok(ImportFile(), nullptr, run), 1);
  EXPECT_FALSE(fs::exists(ImportFile()));
  EXPECT_TRUE(runs.empty());
  // Two connectors, one with a configured service, in the list's order.
  script_.Install(program_, "libntslink.so");
  script_.Install(program_, "libexclink.so");
  auto* service = new CService;
  // Only Notes has a stored service. Its run therefore gets index 0, the place in the file, while
  // Exchange gets -1.
  service->ViaIn = MVIA_NOTES;
  WriteService(service);
  EXPECT_EQ(setup.Ok(ImportFile(), nullptr, run), 1);
  // Exchange comes first although it was installed second, so the order is not that of
  // installation.
  EXPECT_EQ(runs, (std::vector<std::string>{
                      "Script libexclink.so 10 -1 " + ImportFile(),
                      "Script libntslink.so 3 0 " + ImportFile()}));
  EXPECT_TRUE(Messages().empty());
  // Files the setup did not write stay, with 61424.
  const std::string foreign = Data("notes.txt");
  testsupport::WriteFile(foreign, "not an import file\r\n");
  const std::string link = Data("link.out");
  fs::create_symlink(foreign, link);
  // Four refusals: a file with other contents, a symbolic link, a directory, and a path whose
  // directory is missing. The link is refused itself, so a file cannot be lost through another
  // name.
  for (const std::string& refused : {foreign, link, Data(), dir_.file("nowhere/IMP.OUT")}) {
    EXPECT_EQ(setup.Ok(refused, nullptr, run), 0) << refused;
    EXPECT_EQ(Messages().back(), Shown("Unable to save file ")) << refused;
  }
  EXPECT_EQ(FileText(foreign), "not an import file\r\n");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(fs::exists(dir_.file("nowhere")));
  EXPECT_TRUE(ImportFileReplaceable(ImportFile()));  // missing
}

// Runs the setup dialog with real import dialogs behind it. The first is cancelled, and the second
// must still run and write its line.
TEST_F(ImportTest, SetupDialogGoesOnAfterACancelledConnector) {
  script_.Install(program_, "libntslink.so");
  script_.Install(program_, "libgwlink.so");
  script_.Answer("libgwlink.so", "Global", "Gw|||gw@x|4");
  script_.Answer("libntslink.so", "Global", "Notes|||n@x|3");
  std::vector<int> seen;
  // The runner is shared by the whole process and the lambda refers to local variables, so the
  // previous one is put back before the test ends.
  const ImportEmailRunner previous =
      SetImportEmailRunner([&](QWidget* parent, const std::string& file, const std::string& name) {
        seen.push_back(ImportMailVia());
        // The dialog is never run modally. The test calls OnInitDialog itself and then works the
        // controls, which are found by their resource number as object name.
        CDlgImportEmail dialog(parent, file, name);
        if (!dialog.OnInitDialog()) return 0;
        if (ImportMailVia() == 4) {  // GroupWise is cancelled
          dialog.reject();
          return 0;
        }
        // The scripted answer is for the Global book, so this choice has to be made before the OK
        // button, "1", is clicked.
        dialog.findChild<QRadioButton*>("218")->setChecked(true);
        dialog.findChild<QLineEdit*>("3053")->setText("server");
        QTest::mouseClick(dialog.findChild<QPushButton*>("1"), Qt::LeftButton);
        return dialog.result();
      });
  CDlgImportSetup setup(nullptr);
  setup.SetImportFile(ImportFile());
  QTest::mouseClick(setup.findChild<QPushButton*>("1"), Qt::LeftButton);
  SetImportEmailRunner(previous);
  EXPECT_EQ(setup.result(), QDialog::Accepted);
  EXPECT_EQ(seen, (std::vector<int>{4, 3}));
  // The address is formatted from the name parts, as the processor does.
  EXPECT_EQ(FileText(ImportFile()), "Notes\tnot:Notes\r\n");
  // A refused file keeps the setup open with the name selected.
  CDlgImportSetup again(nullptr);
  again.SetImportFile(Data());
  // isVisible() is true only for a shown widget, so without this call the check that the dialog
  // stays open would fail.
  again.show();
  QTest::mouseClick(again.findChild<QPushButton*>("1"), Qt::LeftButton);
  EXPECT_TRUE(again.isVisible());
  EXPECT_EQ(again.findChild<QLineEdit*>("277")->selectedText().toStdString(), Data());
}

// Checks that the dialog shows just the controls its mail system needs, and that the browse button
// passes on the field's path and extension.
TEST_F(ImportTest, SmtpDialogShowsItsFieldsAndPicksTheFileFromTheField) {
  ImportMailVia() = 27;
  CDlgImportEmail dialog(nullptr, ImportFile(), "SMTP Mail");
  ASSERT_EQ(dialog.OnInitDialog(), 1);
  // Children count as visible only when their window is shown, so this must come before the
  // visibility checks.
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "SMTP Mail Import Service ");
  EXPECT_EQ(dialog.findChild<QLabel*>("3055")->text(), "Import File Name");
  EXPECT_EQ(dialog.findChild<QLabel*>("3060")->text(), "Import Domain Name");
  EXPECT_FALSE(dialog.findChild<QLineEdit*>("3054")->isVisible());
  EXPECT_FALSE(dialog.findChild<QLineEdit*>("3061")->isVisible());
  EXPECT_FALSE(dialog.findChild<QGroupBox*>("226")->isVisible());
  EXPECT_FALSE(dialog.findChild<QPushButton*>("189")->isVisible());
  EXPECT_FALSE(dialog.findChild<QPushButton*>("191")->isVisible());
  EXPECT_FALSE(dialog.findChild<QPushButton*>("192")->isVisible());
  EXPECT_FALSE(dialog.findChild<QRadioButton*>("220")->isVisible());
  auto* browse = dialog.findChild<QPushButton*>("190");
  ASSERT_TRUE(browse->isVisible());
  std::vector<std::string> starts;
  // Replaces the system's file dialog, which would wait for a user, and records the kind, the
  // start path and the extension it was asked for.
  const PathPicker previous = SetPathPicker(
      [&](PathPickerKind kind, const std::string& start, const std::string& extension) {
        starts.push_back(std::string(kind == PathPickerKind::kOpenFile ? "file " : "folder ") +
                         start + " " + extension);
        return std::string("/lists/chosen.txt");
      });
  auto* field = dialog.findChild<QLineEdit*>("3053");
  field->setText("/lists/users.csv");
  QTest::mouseClick(browse, Qt::LeftButton);
  EXPECT_EQ(field->text(), "/lists/chosen.txt");
  field->setText("users");  // no path: the picker starts without a file
  QTest::mouseClick(browse, Qt::LeftButton);
  // The picker refers to the local vector starts and must not outlive it.
  SetPathPicker(previous);
  // The second entry ends in two spaces because "users" gives both an empty start path and an
  // empty extension: "file " plus nothing, a space, and nothing.
  EXPECT_EQ(starts, (std::vector<std::string>{"file /lists/users.csv csv", "file  "}));
  // GroupWise shows the folder browser and the import type instead.
  ImportMailVia() = 4;
  CDlgImportEmail gw(nullptr, ImportFile(), "GroupWise");
  ASSERT_EQ(gw.OnInitDialog(), 1);
  gw.show();
  EXPECT_TRUE(gw.findChild<QPushButton*>("191")->isVisible());
  EXPECT_FALSE(gw.findChild<QPushButton*>("190")->isVisible());
  EXPECT_TRUE(gw.findChild<QGroupBox*>("226")->isVisible());
  EXPECT_TRUE(gw.findChild<QRadioButton*>("182")->isChecked());
}

// The limit of one character applies to typing, not to text set by the program. QLineEdit's own
// maxLength would not do, as it also cuts text given to setText.
TEST_F(ImportTest, MsMailPathTakesOneTypedCharacter) {
  ImportMailVia() = 2;
  CDlgImportEmail dialog(nullptr, ImportFile(), "MS Mail");
  ASSERT_EQ(dialog.OnInitDialog(), 1);
  dialog.show();
  auto* path = dialog.findChild<QLineEdit*>("3059");
  EXPECT_EQ(path->text(), "M");
  path->selectAll();
  // Q replaces the selected M, and R is then refused because the field is full.
  QTest::keyClicks(path, "QR");
  EXPECT_EQ(path->text(), "Q");
  path->setText("/share/mail");  // as the configured service gives it
  path->end(false);
  QTest::keyClick(path, Qt::Key_Backspace);
  EXPECT_EQ(path->text(), "/share/mai");
  // After the backspace the path is still longer than one character, so deleting works while
  // typing does not.
  QTest::keyClicks(path, "x");
  EXPECT_EQ(path->text(), "/share/mai");
}

TEST_F(ImportTest, ImportDialogEndsAtOnceWithoutItsServiceFile) {
  // A directory under this name exists but cannot be loaded, unlike a missing file, which other
  // tests here open without trouble.
  fs::create_directories(Data("SERVMAIL.DAT"));  // a directory: cannot be read
  CDlgImportEmail dialog(nullptr, ImportFile(), "SMTP");
  EXPECT_EQ(dialog.OnInitDialog(), 0);
  EXPECT_EQ(Messages(), (std::vector<std::string>{Shown("Unable to read service file.")}));
}

// The one import here that uses the real SMTP connector instead of a scripted one, from the user
// list to the finished file.
TEST_F(ImportTest, SmtpImportThroughTheBuiltConnectorMatchesTheGoldenFile) {
  fs::copy_file(std::string(MGW_BIN_DIR) + "/libsmtplink.so", Program("libsmtplink.so"));
  const std::string users = std::string(MGW_CONFIG_TEST_DATA) + "/smtpusers.txt";
  ImportMailVia() = 27;
  ImportEmailModel model(27, ImportFile(), "SMTP Mail");
  ASSERT_EQ(model.Open(), 1);
  ImportValues v = model.Values();
  // The filled domain selects the Local book, the path on which the connector reads the given user
  // list.
  v.fields = {users, "", "corp.example", "", ""};
  EXPECT_TRUE(model.Ok(v, {}).ended);
  // The comparison is byte for byte, line ends included, so an intended change of the format needs
  // a new golden file as well.
  EXPECT_EQ(FileText(ImportFile()),
            FileText(std::string(MGW_CONFIG_TEST_DATA) + "/smtp-IMP.OUT"));
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
