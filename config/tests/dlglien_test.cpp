// The outgoing-service dialog: the per-mail-system rows, the mapping, the
// OK checks and the placing and saving of the record, then the dialog on
// its controls.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>

#include "config/dlglien.h"
#include "config/emailpage.h"
#include "configtest.h"
#include "msgkit/service.h"
#include "msgkit/sysutil_registry.h"
#include "router/listservice.h"

namespace {

namespace fs = std::filesystem;

// Shared setup for the outgoing-service tests. The mail selection, the connection test, the
// question and the cover page are held outside the dialog, so SetUp gives them known values and
// TearDown puts the two replaced functions back.
class DlgLienTest : public configtest::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // The pair is the mail system code and the index of the service being edited. 27 with -1 means
    // a new SMTP service.
    CurrentMailSelection() = {27, -1};
    // The connection test has its own tests below; here it passes.
    previousTest_ = SetConnectionTest([](CService*, bool) { return 1; });
    previousQuestion_ = SetLienQuestion(nullptr);
    SelectedCoverPage().clear();
  }
  void TearDown() override {
    // The hooks are restored after the test body has ended, so tests may install lambdas of their
    // own without undoing it themselves.
    SetConnectionTest(previousTest_);
    SetLienQuestion(previousQuestion_);
    ConfigTest::TearDown();
  }
  // An SMTP gateway directory with OUT/ and IN/.
  std::string SmtpGateway(bool withIn = true) {
    // The path is returned without a closing separator, so tests can see that the code under test
    // adds one.
    const std::string gateway = dir_.file("smtp");
    fs::create_directories(gateway + "/OUT");
    // Without IN/ the gateway exists but is incomplete, which is a different refusal from a
    // missing directory.
    if (withIn) fs::create_directories(gateway + "/IN");
    return gateway;
  }
  // Writes SERVMAIL.DAT with one service per code given.
  void WriteServices(const std::vector<int>& codes) {
    CListService list;
    for (int code : codes) {
      auto* service = new CService;
      service->ViaIn = static_cast<MVIA>(code);
      // The description holds the code, so a later check can tell an untouched record from one
      // that was replaced.
      service->Description = "service " + std::to_string(code);
      list.AddServiceList(service);
    }
    ASSERT_EQ(list.SaveService(Data("SERVMAIL.DAT")), 1);
  }
  std::vector<std::unique_ptr<CService>> ReadServices() {
    CListService list;
    // EXPECT and not ASSERT, since a fatal check needs a function returning void. After a failed
    // load the caller simply gets what the list holds.
    EXPECT_EQ(list.LoadService(Data("SERVMAIL.DAT")), 1);
    std::vector<std::unique_ptr<CService>> out;
    // The records are moved out because the list and all it still owns are destroyed on return.
    for (auto& s : list.Services) out.push_back(std::move(s));
    return out;
  }
  ConnectionTest previousTest_;
  LienQuestion previousQuestion_;
};

// A label of 0 marks a field that the mail system does not use. Code 27, for example, uses the
// first and third fields and leaves the other three out.
TEST_F(DlgLienTest, EveryMailSystemHasItsRow) {
  struct Row {
    int code;
    std::array<unsigned, 5> labels;
    const char* mailLabel;
    unsigned help;
  };
  const Row rows[] = {{2, {33609, 33610, 33612, 61260, 0}, "MS Mail", 5002},
                      {3, {33614, 0, 33616, 33611, 0}, "Lotus Notes", 5003},
                      {4, {61266, 0, 61265, 61264, 0}, "Word Perfect Office", 5004},
                      {10, {61481, 0, 61482, 0, 0}, "Microsoft Exchange", 5010},
                      {27, {61542, 0, 61545, 0, 0}, "SMTP", 5005}};
  for (const Row& row : rows) {
    const MailSystemRow* found = MailSystemRowFor(row.code);
    ASSERT_NE(found, nullptr) << row.code;
    EXPECT_EQ(found->labels, row.labels) << row.code;
    EXPECT_STREQ(found->mailLabel, row.mailLabel);
    EXPECT_EQ(found->helpTopic, row.help);
  }
  // Codes without a row give null, so callers must check before they use the result. 23 is such a
  // code although it appears as ViaOut in stored SMTP services.
  EXPECT_EQ(MailSystemRowFor(1), nullptr);
  EXPECT_EQ(MailSystemRowFor(23), nullptr);
}

// Checks what a new service starts with, first from fixed values and then with registry entries in
// place.
TEST_F(DlgLienTest, DefaultsOfANewService) {
  EXPECT_EQ(DefaultLienValues(2).fields,
            (std::array<std::string, 5>{"FAXADMIN", "", "M", "TROBEL/FAX", ""}));
  EXPECT_EQ(DefaultLienValues(3).fields[3], "FAX.NSF");
  EXPECT_EQ(DefaultLienValues(4).fields[3], "");  // no drive path
  EXPECT_EQ(DefaultLienValues(4).retry, "30");
  // SMTP without its server: no path, the placeholder domain.
  EXPECT_EQ(DefaultLienValues(27).fields[0], "");
  EXPECT_EQ(DefaultLienValues(27).fields[2], "example.com");
  const std::string key = "SOFTWARE\\Halvern\\Corvane SMTP Server";
  // The two values have different effects here: DomainName replaces the placeholder, while the
  // path field stays empty although ProgramPath is set.
  SetRegString(platform::RegRoot::LocalMachine, key, "ProgramPath", "/opt/smtp");
  SetRegString(platform::RegRoot::LocalMachine, key, "DomainName", "corp.test");
  EXPECT_EQ(DefaultLienValues(27).fields[2], "corp.test");
  EXPECT_EQ(DefaultLienValues(27).fields[0], "");
  SetRegString(platform::RegRoot::LocalMachine,
               "SYSTEM\\CurrentControlSet\\Services\\CRConnector", "ImagePath",
               "/srv/exchange/connect/crconnector");
  // The registry holds the full path of the program file, and the default is its directory:
  // "/srv/exchange/connect/crconnector" loses its last part.
  EXPECT_EQ(DefaultLienValues(10).fields[0], "/srv/exchange/connect");
}

// Stores the fields in a record and loads them back for each mail system, then looks at single
// properties that a round trip alone would not show.
TEST_F(DlgLienTest, MappingRoundTripPerMailSystem) {
  for (int code : {2, 3, 4, 10, 27}) {
    LienValues values;
    values.fields = {"one", "two", "three", "four", ""};
    // Codes 4, 10 and 27 get a path that already ends in a separator, because storing adds one and
    // the comparison would otherwise differ. The path is fields[3] for 4 and fields[0] for the
    // other two.
    if (code == 4 || code == 10 || code == 27) values.fields[code == 4 ? 3 : 0] = "/gw/";
    // Code 2 keeps its path in the third field and stores it as given, so this one has no
    // separator at the end.
    if (code == 2) values.fields[2] = "/msmail";
    CService record;
    StoreLienFields(values, code, &record);
    LienValues back;
    LoadLienFields(record, code, &back);
    const MailSystemRow* row = MailSystemRowFor(code);
    // Only fields with a label have to survive. For code 27 "two" and "four" are never stored, so
    // they come back empty.
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(back.fields[i], row->labels[i] ? values.fields[i] : "")
          << "code " << code << " field " << i + 1;
  }
  CService smtp;
  LienValues values;
  values.fields[0] = "/srv/smtp";
  values.fields[2] = "corp.test";
  // Here the path goes in without its separator: "/srv/smtp" is stored as "/srv/smtp/".
  StoreLienFields(values, 27, &smtp);
  EXPECT_EQ(smtp.GatewayPath, "/srv/smtp/");
  EXPECT_EQ(smtp.RecipientContainer, "corp.test");
  EXPECT_EQ(smtp.TypeExtension, "TMP");
  CService msmail;
  values.fields = {"ADMIN", "pw", "/share/mail", "NET/PO", ""};
  StoreLienFields(values, 2, &msmail);
  EXPECT_EQ(msmail.SvcText30, "");  // a root path has no drive
  values.fields[2] = "M:";
  // The same record is filled a second time, so the drive must replace the empty text of the first
  // round.
  StoreLienFields(values, 2, &msmail);
  EXPECT_EQ(msmail.SvcText30, "M:");
  EXPECT_EQ(msmail.Site, "NET/PO");
  CService gw;
  values.fields = {"DOM", "", "FAXGW", "/gw", ""};
  // Account is joined from domain and gateway name, "DOM" and "FAXGW", with a dot between them.
  StoreLienFields(values, 4, &gw);
  EXPECT_EQ(gw.Account, "DOM.FAXGW");
}

// Each row fails at one check and names its message and its field, counted from 1 so that the
// dialog can put the cursor there.
TEST_F(DlgLienTest, SmtpAndExchangeChecks) {
  // This gateway has OUT/ but no IN/, which lets the existing path still fail further on.
  const std::string gateway = SmtpGateway(false);
  struct Case {
    int code;
    std::string path, qualifier;
    unsigned message;
    int field;
  };
  // The rows follow the checks from empty fields over a missing directory to the contents of an
  // existing one. The same directory gives 61541 for SMTP and 61492 for Exchange, so for neither
  // is it enough that the path exists.
  const Case cases[] = {
      {27, "", "corp.test", 61543, 1},
      {27, gateway, "", 61546, 3},
      {27, gateway + "/nowhere", "corp.test", 61544, 1},
      {27, gateway, "corp.test", 61541, 1},  // no IN/
      {10, "", "FAX", 61483, 1},
      {10, gateway, "", 61485, 3},
      {10, gateway + "/nowhere", "FAX", 61484, 1},
      {10, gateway, "FAX", 61492, 1},
  };
  for (const Case& c : cases) {
    LienValues values;
    values.fields[0] = c.path;
    values.fields[2] = c.qualifier;
    const LienCheck check = CheckLienFields(&values, c.code, false);
    EXPECT_EQ(check.message, c.message) << c.code << " " << c.path;
    EXPECT_EQ(check.field, c.field) << c.code << " " << c.path;
  }
  // The path got its trailing separator before the sub-directory check.
  LienValues values;
  values.fields[0] = gateway;
  values.fields[2] = "corp.test";
  // The check changes the values it is given, hence the pointer. The separator stays in place even
  // though this call ends in a refusal.
  CheckLienFields(&values, 27, false);
  EXPECT_EQ(values.fields[0], gateway + "/");
  fs::create_directories(gateway + "/IN");
  // 0 means that no check objected.
  EXPECT_EQ(CheckLienFields(&values, 27, false).message, 0u);
}

// The other three mail systems, each with a rule of its own: the database name, the post office
// and drive, and the gateway directory.
TEST_F(DlgLienTest, NotesMsMailAndGroupWiseChecks) {
  LienValues notes;
  notes.fields = {"server", "", "FAX", "fax.nsf", ""};
  EXPECT_EQ(CheckLienFields(&notes, 3, false).message, 0u);  // lower case passes
  // Only the extension is wrong here, so the refusal points at field 4 and not at an empty field.
  notes.fields[3] = "fax.box";
  EXPECT_EQ(CheckLienFields(&notes, 3, false).message, 33623u);
  EXPECT_EQ(CheckLienFields(&notes, 3, false).field, 4);
  // The wrong database name is still there, yet the answer is 33630: empty fields are reported
  // before the extension is looked at.
  notes.fields[0].clear();
  EXPECT_EQ(CheckLienFields(&notes, 3, false).message, 33630u);

  LienValues msmail;
  msmail.fields = {"ADMIN", "pw", dir_.file("mail"), "", ""};
  fs::create_directories(dir_.file("mail"));
  EXPECT_EQ(CheckLienFields(&msmail, 2, false).message, 33630u);  // post office
  // The last argument lifts the need for a post office. The same values fail with false and pass
  // with true.
  EXPECT_EQ(CheckLienFields(&msmail, 2, true).message, 0u);       // Microsoft Fax
  // A single letter counts as a drive and is completed to "Q:" in the values, even though the
  // check then refuses it.
  msmail.fields[2] = "Q";
  EXPECT_EQ(CheckLienFields(&msmail, 2, true).message, 61515u);
  EXPECT_EQ(msmail.fields[2], "Q:");

  LienValues gw;
  gw.fields = {"DOM", "", "FAX", dir_.file("nowhere"), ""};
  EXPECT_EQ(CheckLienFields(&gw, 4, false).message, 33627u);
  EXPECT_EQ(CheckLienFields(&gw, 4, false).field, 4);
}

// The function returns 0 when two recipients are equal and 1 when the list is acceptable.
TEST_F(DlgLienTest, RecipientsAreComparedTrimmed) {
  // The names differ only by spaces. They are trimmed in the caller's array, so the first one is
  // "alice" afterwards.
  std::array<std::string, 3> same = {" alice ", "alice", "bob"};
  EXPECT_EQ(DestinataireOk(&same), 0);
  EXPECT_EQ(same[0], "alice");
  // The first two are equal once trimmed, but empty entries do not count as duplicates.
  std::array<std::string, 3> empty = {"", "  ", "bob"};
  EXPECT_EQ(DestinataireOk(&empty), 1);
}

// The path has to be empty or absolute: from the root, a network share, or a drive with its colon
// and separator. A bare "F" is refused, as are "smtp/" and "./smtp".
TEST_F(DlgLienTest, GatewayPathRule) {
  const std::pair<const char*, int> cases[] = {
      {"", 1}, {"/srv/smtp/", 1}, {"\\\\server\\share\\", 1}, {"F:\\WPGATE\\", 1},
      {"smtp/", 0}, {"./smtp", 0}, {"F", 0}};
  for (const auto& [path, accepted] : cases)
    EXPECT_EQ(GatewayPathAccepted(path), accepted) << path;
}

// Checks how the list of cover pages is built and how a typed beginning is turned into a selected
// entry.
TEST_F(DlgLienTest, CoverPagesWrapAroundAndCanBeHidden) {
  const std::string covers = dir_.file("covers");
  fs::create_directories(covers);
  // The mixed case is deliberate. "support.epn" must match the pattern "*.EPN", "Sales.EPN" is
  // listed as "sales", and "notes.txt" is left out.
  for (const char* name : {"Sales.EPN", "support.epn", "memo.EPN", "notes.txt"})
    testsupport::WriteFile(covers + "/" + name, "x");
  SetIni("Corvane", "PathCoversheet", covers);
  SetIni("Corvane", "Corvanecovextension", "*.EPN");
  CoverPageChoice choice = CoverPageChoices("s");
  EXPECT_EQ(choice.entries,
            (std::vector<std::string>{"<None>", "memo",
                                      "sales", "support"}));
  // The search starts behind the first entry and ignores case: "s" finds "sales" at 2, and "SUP"
  // finds "support" at 3.
  EXPECT_EQ(choice.selected, 2);
  EXPECT_EQ(CoverPageChoices("SUP").selected, 3);
  EXPECT_EQ(CoverPageChoices("<n").selected, 0);  // wraps round to the first
  // Without a match the selection falls back to "<None>" at 0, the same number that a real match
  // on "<n" gives.
  EXPECT_EQ(CoverPageChoices("zzz").selected, 0);
  SetIni("VidavadOza", "CoverPage", "0");
  EXPECT_TRUE(CoverPageChoices("").hidden);
}

// A missing service file is created by Open, and a full one is refused there, before any fields
// are entered.
TEST_F(DlgLienTest, OpenCreatesTheFileAndRefusesNinetyNineServices) {
  {
    // The model lives in its own block, so it is gone before the service file is written anew
    // below.
    OutgoingServiceModel model(27, "SMTP connector");
    EXPECT_EQ(model.Open(), 1);
    EXPECT_TRUE(fs::exists(Data("SERVMAIL.DAT")));
    EXPECT_TRUE(model.NewService());
  }
  // The limit counts all services, not those of one mail system: the file holds code 3 records
  // while the model is for 27. With 98 there is room for one more, and with 99 Open gives 0.
  WriteServices(std::vector<int>(98, 3));
  EXPECT_EQ(OutgoingServiceModel(27, "x").Open(), 1);
  WriteServices(std::vector<int>(99, 3));
  EXPECT_EQ(OutgoingServiceModel(27, "x").Open(), 0);
  EXPECT_EQ(Messages(), (std::vector<std::string>{configtest::Shown(
                            "The maximum number of services has been reached !")}));
}

// Stores a new service, checks the record on disk, then opens the same service for editing and
// stores it again.
TEST_F(DlgLienTest, SmtpServiceIsStoredAndLoadedBack) {
  const std::string gateway = SmtpGateway();
  OutgoingServiceModel model(27, "SMTP connector");
  ASSERT_EQ(model.Open(), 1);
  // Starting from the model's own values keeps the defaults for everything the test does not set,
  // such as the enabled state found later as SvcValue10.
  LienValues values = model.Values();
  values.fields[0] = gateway;
  values.fields[2] = "corp.test";
  values.recipients = {"ops", "", ""};
  const LienOutcome outcome = model.Ok(values);
  ASSERT_TRUE(outcome.stored) << outcome.message;
  auto services = ReadServices();
  ASSERT_EQ(services.size(), 1u);
  // This refers into services, which has to stay alive while the fields are checked.
  const CService& stored = *services[0];
  EXPECT_EQ(stored.ServiceName, "emission");
  EXPECT_EQ(stored.ViaIn, 27);
  // The outgoing code is not the mail system's own: a service with ViaIn 27 is stored with 23
  // here.
  EXPECT_EQ(stored.ViaOut, 23);
  EXPECT_EQ(stored.GatewayPath, gateway + "/");
  EXPECT_EQ(stored.RecipientContainer, "corp.test");
  EXPECT_EQ(stored.TypeExtension, "TMP");
  EXPECT_EQ(stored.Description, "SMTP connector");
  EXPECT_EQ(stored.MailVersion, "SMTP");
  EXPECT_EQ(stored.ServiceDir, Data());
  EXPECT_EQ(stored.OutPath, Program("MG/"));
  EXPECT_EQ(stored.SvcText12, "ops");
  EXPECT_EQ(stored.SvcValue10, 1);

  // The index now names the stored record, which makes the next model an edit instead of a new
  // service.
  CurrentMailSelection().CurrentServiceIndex = 0;
  OutgoingServiceModel again(27, "SMTP connector");
  ASSERT_EQ(again.Open(), 1);
  EXPECT_FALSE(again.NewService());
  EXPECT_EQ(again.Values().fields[0], gateway + "/");
  EXPECT_EQ(again.Values().fields[2], "corp.test");
  EXPECT_EQ(again.Values().recipients[0], "ops");
  ASSERT_TRUE(again.Ok(again.Values()).stored);
  // An edit replaces the record in place, so the count stays at one.
  EXPECT_EQ(ReadServices().size(), 1u);
}

// Shows which rules depend on the enabled state. The field checks and the connection test do, the
// rule for absolute paths does not.
TEST_F(DlgLienTest, FailedChecksStoreNothingAndDisabledSkipsThem) {
  OutgoingServiceModel model(27, "SMTP connector");
  ASSERT_EQ(model.Open(), 1);
  LienValues values = model.Values();
  // The domain still has its default text, so the missing directory is the first thing the checks
  // can object to.
  values.fields[0] = dir_.file("missing");
  LienOutcome outcome = model.Ok(values);
  EXPECT_FALSE(outcome.stored);
  EXPECT_EQ(outcome.message, 61544u);
  EXPECT_EQ(outcome.field, 1);
  // The file can be read because Open created it, and it must hold no record after the refusal.
  EXPECT_TRUE(ReadServices().empty());
  values.fields[0] = "relative/smtp";
  values.enabled = 0;  // no checks, but the path rule holds
  outcome = model.Ok(values);
  EXPECT_EQ(outcome.message, 33630u);
  // The path is absolute but still missing. While the service was enabled this gave 61544, and
  // disabled it is stored.
  values.fields[0] = dir_.file("missing");
  int tests = 0;
  // This test counts its calls and reports failure, so a call made by mistake would show in both
  // the counter and the outcome.
  SetConnectionTest([&](CService*, bool) { return ++tests, 0; });
  outcome = model.Ok(values);
  EXPECT_TRUE(outcome.stored);
  EXPECT_EQ(tests, 0);  // a disabled service is not tested
  EXPECT_EQ(ReadServices().at(0)->SvcValue10, 0);
}

// When the connection test fails, the user decides whether the service is saved anyway.
TEST_F(DlgLienTest, FailedTestAsksWhetherToSave) {
  const std::string gateway = SmtpGateway();
  std::vector<unsigned> asked;
  bool answer = false;
  // Records the number of the question and returns the prepared answer, so the same model can be
  // tried with no and then with yes.
  SetLienQuestion([&](unsigned id, const std::string&) { return asked.push_back(id), answer; });
  SetConnectionTest([](CService* service, bool silent) {
    // On OK the test runs in silent mode, since the question that follows already tells the user
    // about the failure.
    EXPECT_TRUE(silent);
    EXPECT_EQ(service->ViaIn, 27);
    return 0;
  });
  OutgoingServiceModel model(27, "SMTP connector");
  ASSERT_EQ(model.Open(), 1);
  LienValues values = model.Values();
  values.fields[0] = gateway;
  EXPECT_FALSE(model.Ok(values).stored);
  EXPECT_EQ(asked, std::vector<unsigned>{61510});
  answer = true;
  EXPECT_TRUE(model.Ok(values).stored);
  // With this setting the test is skipped, and with it the question, although the installed test
  // would still fail.
  SetIni("General", "TestConnectionOnOK", "0");
  asked.clear();
  EXPECT_TRUE(model.Ok(values).stored);
  EXPECT_TRUE(asked.empty());
  // Two of these OKs stored the service, but the model replaces its own record instead of adding
  // another.
  EXPECT_EQ(ReadServices().size(), 1u);
}

// After a failed save the same model is used again. The record may already be in its list by then
// and must not be added a second time.
TEST_F(DlgLienTest, AFailedSaveThenOkAddsTheServiceOnce) {
  const std::string gateway = SmtpGateway();
  WriteServices({3});
  OutgoingServiceModel model(27, "SMTP connector");
  ASSERT_EQ(model.Open(), 1);
  LienValues values = model.Values();
  values.fields[0] = gateway;
  // The data directory cannot take a file for a moment.
  fs::rename(Data(), Program("DATA.saved"));
  testsupport::WriteFile(Program("DATA"), "not a directory");
  LienOutcome outcome = model.Ok(values);
  EXPECT_FALSE(outcome.stored);
  EXPECT_EQ(outcome.message, 61437u);
  fs::remove(Program("DATA"));
  fs::rename(Program("DATA.saved"), Data());
  ASSERT_TRUE(model.Ok(values).stored);
  auto services = ReadServices();
  // One service was there before, so two is the right number; three would mean that the failed try
  // had left a copy behind.
  ASSERT_EQ(services.size(), 2u);
  EXPECT_EQ(services[0]->ViaIn, 3);
  EXPECT_EQ(services[1]->ViaIn, 27);
}

// The saved index may no longer fit the file. A record is replaced only if its mail system is the
// model's own.
TEST_F(DlgLienTest, AnIndexOfAnotherMailSystemIsNotReplaced) {
  const std::string gateway = SmtpGateway();
  WriteServices({3, 27});
  CurrentMailSelection().CurrentServiceIndex = 0;  // now a Notes service
  OutgoingServiceModel model(27, "SMTP connector");
  ASSERT_EQ(model.Open(), 1);
  LienValues values = model.Values();
  values.fields[0] = gateway;
  values.fields[2] = "corp.test";
  ASSERT_TRUE(model.Ok(values).stored);
  // The SMTP values went to the record at 1, found by its code, and the Notes record at 0 still
  // has its first description.
  auto services = ReadServices();
  ASSERT_EQ(services.size(), 2u);
  EXPECT_EQ(services[0]->ViaIn, 3);
  EXPECT_EQ(services[0]->Description, "service 3");
  EXPECT_EQ(services[1]->RecipientContainer, "corp.test");
  CurrentMailSelection().CurrentServiceIndex = 7;  // past the list: found by code
  OutgoingServiceModel past(27, "SMTP connector");
  ASSERT_EQ(past.Open(), 1);
  // An index beyond the end is handled the same way: the existing SMTP record is found and
  // replaced, and the count stays at two.
  ASSERT_TRUE(past.Ok(values).stored);
  EXPECT_EQ(ReadServices().size(), 2u);
}

// The retry value also decides the access mode: it goes to the ini file as NLM, and 0 there means
// the mode without it.
TEST_F(DlgLienTest, GroupWiseApiSetting) {
  CurrentMailSelection() = {4, -1};
  const std::string gateway = dir_.file("gw");
  fs::create_directories(gateway);
  OutgoingServiceModel model(4, "GroupWise connector");
  ASSERT_EQ(model.Open(), 1);
  LienValues values = model.Values();
  values.fields = {"DOM", "", "FAX", gateway, ""};
  ASSERT_TRUE(model.Ok(values).stored);
  // This is the default retry value, written although the test did not set it.
  EXPECT_EQ(Ini("GrWise", "NLM"), "30");
  values.retry = "0";
  ASSERT_TRUE(model.Ok(values).stored);
  EXPECT_EQ(Ini("GrWise", "NLM"), "0");
  // The model's own value changes along with the ini entry, so a dialog reading it afterwards
  // shows the new mode.
  EXPECT_EQ(model.Values().nlm, 0);  // switched to DOS
  EXPECT_EQ(ReadServices().at(0)->GatewayPath, gateway + "/");
}

// ---- the dialog on its controls ----

TEST_F(DlgLienTest, SmtpDialogShowsItsFieldsAndStores) {
  const std::string gateway = SmtpGateway();
  CDlgLien dialog(nullptr, "SMTP connector");
  // OnInitDialog fills the controls and is called by hand because the dialog is not run modally.
  // Showing it comes next, as visibility can only be checked on a shown window.
  ASSERT_EQ(dialog.OnInitDialog(), 1);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "SMTP connector Setup Service ");
  EXPECT_EQ(dialog.findChild<QLabel*>("3055")->text(), "SMTP Mail path:");
  EXPECT_EQ(dialog.findChild<QLabel*>("3060")->text(), "SMTP domain name:");
  // The controls are looked up as plain widgets because the list mixes several kinds. A wrong
  // number would give a null pointer here, not a failed check.
  for (const char* hidden : {"3054", "3061", "3063", "329", "191", "182", "297", "255"})
    EXPECT_FALSE(dialog.findChild<QWidget*>(hidden)->isVisible()) << hidden;
  for (const char* shown : {"3053", "3059", "328", "108", "266", "202", "189"})
    EXPECT_TRUE(dialog.findChild<QWidget*>(shown)->isVisible()) << shown;
  EXPECT_EQ(dialog.findChild<QLineEdit*>("3054")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog.findChild<QLineEdit*>("3059")->text(), "example.com");
  EXPECT_EQ(dialog.findChild<QComboBox*>("108")->currentText(), "<None>");

  auto* path = dialog.findChild<QLineEdit*>("3053");
  // The first click has to fail: the dialog stays open, the message appears, and the text is
  // selected so that typing replaces it.
  path->setText(QString::fromStdString(gateway + "/nowhere"));
  QTest::mouseClick(dialog.findChild<QPushButton*>("1"), Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(path->selectedText(), path->text());
  EXPECT_EQ(Messages().back(), configtest::Shown(
      "SMTP Mail path not valid.\nEnsure that the Corvane SMTP Gateway has been installed ."));
  // Only the path is corrected. The domain keeps its default, which passes the check, so the same
  // dialog now closes and stores.
  path->setText(QString::fromStdString(gateway));
  QTest::mouseClick(dialog.findChild<QPushButton*>("1"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(ReadServices().at(0)->GatewayPath, gateway + "/");
}

TEST_F(DlgLienTest, DialogEndsAtOnceWhenTheFileCannotBeRead) {
  // The length is given because the text contains a zero byte, at which a plain literal would end.
  testsupport::WriteFile(Data("SERVMAIL.DAT"), std::string("\x05\x00\x01", 3));
  CDlgLien dialog(nullptr, "SMTP connector");
  // DoModal can be called here because it returns at once with 0. If it went on to show the
  // dialog, the test would wait for input.
  EXPECT_EQ(dialog.DoModal(), 0);
  EXPECT_EQ(Messages(), (std::vector<std::string>{configtest::Shown("Unable to read service file.")}));
}

// Checks the controls that only this mail system shows, and that the retry field follows the
// chosen mode.
TEST_F(DlgLienTest, GroupWiseDialogShowsTheApiControls) {
  CurrentMailSelection() = {4, -1};
  SetIni("General", "HideRecip", "0");
  CDlgLien dialog(nullptr, "GroupWise connector");
  ASSERT_EQ(dialog.OnInitDialog(), 1);
  dialog.show();
  EXPECT_TRUE(dialog.findChild<QWidget*>("255")->isVisible());
  EXPECT_TRUE(dialog.findChild<QWidget*>("297")->isVisible());
  EXPECT_TRUE(dialog.findChild<QRadioButton*>("253")->isChecked());
  EXPECT_EQ(dialog.findChild<QLineEdit*>("107")->text(), "30");
  // A real click instead of setChecked, so the dialog's reaction to the user's choice runs too and
  // disables the retry field.
  QTest::mouseClick(dialog.findChild<QRadioButton*>("254"), Qt::LeftButton);
  EXPECT_FALSE(dialog.findChild<QLineEdit*>("107")->isEnabled());
  EXPECT_TRUE(dialog.findChild<QWidget*>("192")->isVisible());
  EXPECT_FALSE(dialog.findChild<QWidget*>("328")->isVisible());
}

TEST_F(DlgLienTest, AnUnreadablePasswordSurvivesASaveAndIsAskedForAgain) {
  // An MS Mail service whose password was sealed under another key.
  {
    testsupport::TempDir otherWindows;
    // The sealing depends on WINDIR, so a different directory gives a password that cannot be
    // opened later. The old value returns at the end of the block, before the temporary directory
    // is removed, as locals are destroyed in reverse order.
    testsupport::ScopedEnv windir("WINDIR", otherWindows.path());
    CListService list;
    auto* service = new CService;
    service->ViaIn = MVIA_MSMAIL;
    service->Account = "FAXADMIN";
    service->AccountPassword = "secret";
    service->GatewayPath = "/srv/msmail";
    service->Site = "NET/FAX";
    list.AddServiceList(service);
    // A second record follows the one with the password, so the sealed text stands in the middle
    // of the file.
    auto* notes = new CService;
    notes->ViaIn = MVIA_NOTES;
    list.AddServiceList(notes);
    ASSERT_EQ(list.SaveService(Data("SERVMAIL.DAT")), 1);
  }
  // The file is read as raw bytes, because loading it as a service list would not show the sealed
  // text itself.
  const std::string before = configtest::FileText(Data("SERVMAIL.DAT"));
  const std::size_t sealedAt = before.find("$sb1$");
  ASSERT_NE(sealedAt, std::string::npos);
  // The sealed text runs from its marker to the next zero byte and is kept to be looked for after
  // the save.
  const std::string sealed = before.substr(sealedAt, before.find('\0', sealedAt) - sealedAt);
  // Code 2 with index 0 opens the stored record for editing, which is where the password turns out
  // to be unreadable.
  CurrentMailSelection() = {2, 0};
  CDlgLien dialog(nullptr, "MS Mail");
  ASSERT_EQ(dialog.OnInitDialog(), 1);
  dialog.show();
  // Lets waiting events run before the focus is checked.
  QApplication::processEvents();
  EXPECT_TRUE(dialog.Model().PasswordUnreadable());
  auto* password = dialog.findChild<QLineEdit*>("3054");
  // The field stays empty instead of showing sealed text, which the user could otherwise save as a
  // password.
  EXPECT_EQ(password->text(), "");
  EXPECT_EQ(dialog.focusWidget(), password);
  // Enabled, it must be entered again: 33630.
  QTest::mouseClick(dialog.findChild<QPushButton*>("1"), Qt::LeftButton);
  EXPECT_EQ(Messages().back(), configtest::Shown("Input invalid."));
  // Disabled, the record is stored and keeps the sealed text it had.
  dialog.findChild<QCheckBox*>("266")->setChecked(false);
  QTest::mouseClick(dialog.findChild<QPushButton*>("1"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const std::string after = configtest::FileText(Data("SERVMAIL.DAT"));
  // The old sealed text must still be in the file. Storing the empty field in its place would lose
  // a password that its own key can still open.
  EXPECT_NE(after.find(sealed), std::string::npos);
}

}  // namespace
