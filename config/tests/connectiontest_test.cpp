// The connection test and the MS Mail post office steps of the outgoing
// service dialog, against the scripted connector copied under the
// connectors' names and against the built SMTP connector.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "config/dlglien.h"
#include "config/emailpage.h"
#include "configtest.h"
#include "msgkit/nethelpers.h"
#include "msgkit/service.h"
#include "msgkit/sysutil_dirs.h"
#include "router/listservice.h"

namespace {

namespace fs = std::filesystem;
using configtest::FileText;
using configtest::Shown;

// Runs the connection test and OK of the outgoing service dialog, mostly against a scripted
// connector copied under the real library names. A test sets the mail selection, opens a model for
// a mail system code, scripts the connector's answers and then calls Test or Ok. What happened is
// read from the outcome, the alerts, the wait box ids, the connector's log and SERVMAIL.DAT. The
// mail selection, the pending post office flag and the two hooks are shared state outside the
// model, so the setup order matters.
class ConnectionTestTest : public configtest::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // Null selects the built-in test and question. The earlier hooks are kept so that TearDown can
    // put them back.
    previousTest_ = SetConnectionTest(nullptr);
    previousQuestion_ = SetLienQuestion(nullptr);
    // The flag says that a post office still has to be created. It outlives a model, so a value
    // left by an earlier test would change the MS Mail results.
    PostOfficePending() = 1;
    // The SMTP library is left out on purpose: one test copies the built one and another needs it
    // to be missing.
    for (const char* name : {"libmsmlink.so", "libntslink.so", "libgwlink.so", "libexclink.so"})
      script_.Install(program_, name);
  }
  void TearDown() override {
    SetConnectionTest(previousTest_);
    SetLienQuestion(previousQuestion_);
    ConfigTest::TearDown();
  }
  std::string Gateway(bool withIn = true) {
    const std::string gateway = dir_.file("gateway");
    fs::create_directories(gateway + "/OUT");
    if (withIn) fs::create_directories(gateway + "/IN");
    return gateway;
  }
  // Values that pass the checks of `code`.
  LienValues Passing(int code) {
    // Starts from the defaults and fills only the fields that the checks of each mail system look
    // at. The directory they need sits at a different position: third for code 2, fourth for code
    // 4, first for 10 and 27.
    LienValues v = DefaultLienValues(code);
    const std::string dir = dir_.file("mailpath");
    fs::create_directories(dir);
    switch (code) {
      case 2: v.fields = {"FAXADMIN", "pw", dir, "NET/FAX", ""}; break;
      case 3: v.fields = {"server", "", "FAX", "fax.nsf", ""}; break;
      case 4: v.fields = {"DOM", "", "FAX", dir, ""}; break;
      case 10:
      case 27: v.fields = {Gateway(), "", "FAX", "", ""}; break;
    }
    return v;
  }
  // Writes SERVMAIL.DAT with one MS Mail service on post office `office`.
  void WriteMsMailService(const std::string& office) {
    CListService list;
    auto* service = new CService;
    service->ViaIn = MVIA_MSMAIL;
    service->Account = "FAXADMIN";
    service->AccountPassword = "pw";
    service->GatewayPath = dir_.file("mailpath");
    fs::create_directories(service->GatewayPath);
    service->Site = office;
    list.AddServiceList(service);
    ASSERT_EQ(list.SaveService(Data("SERVMAIL.DAT")), 1);
    // Selects service 0 of mail system 2, the one just saved. The tests that start without a
    // stored service use -1 instead.
    CurrentMailSelection() = {2, 0};
  }
  // The ids are cleared first, so waits_ describes the latest run only. The values come in as a
  // copy, so changes made by TestConnection do not reach the caller.
  LienOutcome Test(OutgoingServiceModel& model, LienValues v, bool interactive) {
    waits_.clear();
    return model.TestConnection(&v, interactive, nullptr,
                                [this](unsigned id) { waits_.push_back(id); });
  }

  configtest::ScriptedConnectors script_{dir_.file("script.ini")};
  std::vector<unsigned> waits_;
  ConnectionTest previousTest_;
  LienQuestion previousQuestion_;
};

TEST_F(ConnectionTestTest, InteractiveResultAndWaitBoxPerMailSystem) {
  struct Case {
    int code;
    const char* library;
    int nlm;
    std::vector<unsigned> waits;
  };
  // Each pair of waits is the message id of the box followed by the closing 0. Code 4 appears
  // twice because nlm chooses its text: 32744 when set, 32741 when not. Code 10 shows no box.
  const Case cases[] = {{3, "libntslink.so", 1, {32741, 0}},
                        {2, "libmsmlink.so", 1, {32741, 0}},
                        {4, "libgwlink.so", 1, {32744, 0}},
                        {4, "libgwlink.so", 0, {32741, 0}},
                        {10, "libexclink.so", 1, {}}};
  // Opening a model creates the service file, which gives the later comparison something to read.
  ASSERT_EQ(OutgoingServiceModel(27, "x").Open(), 1);  // an empty service file
  const std::string empty = FileText(Data("SERVMAIL.DAT"));
  for (const Case& c : cases) {
    CurrentMailSelection() = {c.code, -1};
    script_.Answer(c.library, "TestInstall", "1");
    OutgoingServiceModel model(c.code, "x");
    ASSERT_EQ(model.Open(), 1);
    LienValues v = Passing(c.code);
    v.nlm = c.nlm;
    v.retry = "30";
    EXPECT_TRUE(Test(model, v, true).stored) << c.code;
    EXPECT_EQ(waits_, c.waits) << c.code;
    script_.Answer(c.library, "TestInstall", "0");
    EXPECT_FALSE(Test(model, v, true).stored) << c.code;
  }
  EXPECT_EQ(FileText(Data("SERVMAIL.DAT")), empty);  // the test stores nothing
  const auto messages = Messages();
  // Five cases with one success and one failure each give ten messages, so even positions hold the
  // good result and odd ones the failure.
  ASSERT_EQ(messages.size(), 10u);
  for (std::size_t i = 0; i < messages.size(); i += 2) {
    EXPECT_EQ(messages[i], Shown("\nConnection OK"));
    EXPECT_EQ(messages[i + 1], Shown("\nUnable to connect,\n please check the configuration "
                                     "parameters\n"));
  }
  // Every driver that was built has been deleted again, after failed tests too.
  EXPECT_EQ(script_.Alive(), 0);
}

TEST_F(ConnectionTestTest, TheLanWarningShowsWithTheStopIconAndStillPasses) {
  CurrentMailSelection() = {3, -1};
  OutgoingServiceModel model(3, "Notes");
  ASSERT_EQ(model.Open(), 1);
  // An answer that is neither 0 nor 1 is taken as a message to show, and the test still passes.
  // The interactive run adds "Connection OK", which makes two alerts.
  script_.Answer("libntslink.so", "TestInstall", "61530");
  EXPECT_TRUE(Test(model, Passing(3), true).stored);
  const auto shown = alerts_.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].kind, CAlarme::Kind::kStop);
  EXPECT_EQ(shown[1].message, Shown("\nConnection OK"));
  // A silent run shows the warning alone.
  EXPECT_TRUE(Test(model, Passing(3), false).stored);
  // The silent run adds exactly one alert to the two before it: the warning, without the result
  // message.
  EXPECT_EQ(alerts_.shown().size(), 3u);
  EXPECT_TRUE(waits_.empty());
}

TEST_F(ConnectionTestTest, ChecksUseTheTestsOwnTexts) {
  struct Case {
    int code;
    unsigned message;
  };
  for (const Case& c : {Case{3, 33622}, Case{2, 33626}, Case{4, 33627}}) {
    CurrentMailSelection() = {c.code, -1};
    OutgoingServiceModel model(c.code, "x");
    ASSERT_EQ(model.Open(), 1);
    LienValues v = Passing(c.code);
    // An empty first field fails the check of all three mail systems, each with its own message
    // id. The run is silent, so the id is read from the outcome.
    v.fields[0].clear();
    const LienOutcome outcome = Test(model, v, false);
    EXPECT_FALSE(outcome.stored);
    EXPECT_EQ(outcome.message, c.message);
  }
  EXPECT_TRUE(script_.Events("new").empty());  // no driver for a failed check
}

TEST_F(ConnectionTestTest, SmtpAsksTheBuiltConnectorWhetherItsDropDirectoriesWork) {
  fs::copy_file(std::string(MGW_BIN_DIR) + "/libsmtplink.so", Program("libsmtplink.so"));
  OutgoingServiceModel model(27, "SMTP");
  ASSERT_EQ(model.Open(), 1);
  LienValues v = Passing(27);
  EXPECT_TRUE(Test(model, v, false).stored);
  fs::permissions(v.fields[0] + "/IN", fs::perms::owner_read | fs::perms::owner_exec);
  // Root may write in spite of the permissions, so the failure is expected only where the
  // directory really refuses writing.
  if (IsDirectoryWritable(v.fields[0] + "/IN") == 0) {  // not as root
    EXPECT_FALSE(Test(model, v, false).stored);
  }
  // Write permission is restored before IN is removed, so the missing directory is the only
  // possible cause of 61541.
  fs::permissions(v.fields[0] + "/IN", fs::perms::owner_all);
  fs::remove(v.fields[0] + "/IN");
  EXPECT_EQ(Test(model, v, false).message, 61541u);  // the dialog's own check
  EXPECT_TRUE(waits_.empty());                        // SMTP has no wait box
}

TEST_F(ConnectionTestTest, AMissingConnectorFailsTheTest) {
  OutgoingServiceModel model(27, "SMTP");  // no libsmtplink.so here
  ASSERT_EQ(model.Open(), 1);
  // A library that cannot be loaded gives the same message as a connector that answers 0, so the
  // user sees one kind of failure.
  EXPECT_FALSE(Test(model, Passing(27), true).stored);
  EXPECT_EQ(Messages().back(),
            Shown("\nUnable to connect,\n please check the configuration parameters\n"));
}

TEST_F(ConnectionTestTest, MsMailCreatesThePostOfficeOnceAndFreesItsWorkFile) {
  CurrentMailSelection() = {2, -1};
  OutgoingServiceModel model(2, "MS Mail");
  ASSERT_EQ(model.Open(), 1);
  ASSERT_EQ(PostOfficePending(), 1);
  // Nothing is scripted here, and the connector then answers with success. The first run creates
  // the post office, clears the flag and remembers the name, so the second run goes straight to
  // TestInstall.
  EXPECT_TRUE(Test(model, Passing(2), false).stored);
  EXPECT_EQ(PostOfficePending(), 0);
  EXPECT_EQ(model.OldPostOffice(), "NET/FAX");
  EXPECT_TRUE(Test(model, Passing(2), false).stored);
  EXPECT_EQ(script_.Events("CreeBp").size(), 1u);  // created once
  const auto installs = script_.Events("TestInstall");
  ASSERT_EQ(installs.size(), 2u);
  EXPECT_NE(installs[0].find("site=NET/FAX"), std::string::npos) << installs[0];
  // A blank right after "work=" would mean an empty name, so this checks that the connector was
  // given a work file.
  EXPECT_EQ(installs[0].find("work= "), std::string::npos) << installs[0];
  // The work file name's reserved file is gone again.
  std::vector<platform::FileEntry> left;
  platform::FindFiles(Data(), "*.TXT", &left);
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(script_.Alive(), 0);
}

TEST_F(ConnectionTestTest, MsMailPostOfficeCreationFailureStopsTheTest) {
  CurrentMailSelection() = {2, -1};
  OutgoingServiceModel model(2, "MS Mail");
  ASSERT_EQ(model.Open(), 1);
  script_.Answer("libmsmlink.so", "CreeBp", "0");
  const LienOutcome outcome = Test(model, Passing(2), false);
  EXPECT_FALSE(outcome.stored);
  EXPECT_EQ(outcome.message, 32743u);
  // The flag stays set after the failure, so a later attempt creates the post office again.
  // TestInstall is never reached.
  EXPECT_EQ(PostOfficePending(), 1);
  EXPECT_TRUE(script_.Events("TestInstall").empty());
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            Shown("\nUnable to connect,\n please check the configuration "
                                  "parameters\n")}));
  EXPECT_EQ(script_.Alive(), 0);
}

TEST_F(ConnectionTestTest, RenamedPostOfficeIsRemovedOnlyAfterYes) {
  for (int yes : {1, 0}) {
    script_.ClearLog();
    // Written anew in each round, because the OK of the first round stores NEW/PO and the second
    // must start from OLD/PO again.
    WriteMsMailService("OLD/PO");
    OutgoingServiceModel model(2, "MS Mail");
    ASSERT_EQ(model.Open(), 1);
    // Opening a stored service that has a post office clears the flag, so only the changed name
    // can lead to a creation below.
    EXPECT_EQ(PostOfficePending(), 0);
    alerts_.AnswerQuestions({yes});
    LienValues v = model.Values();
    v.fields[3] = "NEW/PO";
    EXPECT_TRUE(model.Ok(v).stored);
    const auto shown = alerts_.shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().kind, CAlarme::Kind::kQuestion);
    EXPECT_NE(shown.back().message.find("Do you want to remove the last NetWork/PostOffice"),
              std::string::npos);
    EXPECT_NE(shown.back().message.find(" OLD/PO"), std::string::npos);
    EXPECT_EQ(script_.Events("DetruitBp"),
              yes ? std::vector<std::string>{"DetruitBp OLD/PO"} : std::vector<std::string>{});
    // The new post office is created whatever the answer was. The question decides only whether
    // DetruitBp is called for the old one.
    EXPECT_EQ(script_.Events("CreeBp").size(), 1u);
    EXPECT_EQ(PostOfficePending(), 0);
  }
  // The same name in other letter case asks nothing and creates nothing.
  script_.ClearLog();
  WriteMsMailService("OLD/PO");
  OutgoingServiceModel model(2, "MS Mail");
  ASSERT_EQ(model.Open(), 1);
  const std::size_t before = alerts_.shown().size();
  LienValues v = model.Values();
  // Names are compared without regard to letter case, so this is no rename.
  v.fields[3] = "old/po";
  EXPECT_TRUE(model.Ok(v).stored);
  EXPECT_EQ(alerts_.shown().size(), before);
  EXPECT_TRUE(script_.Events("CreeBp").empty());
}

TEST_F(ConnectionTestTest, FailedRemovalWarnsAndFailedCreationStopsTheOk) {
  WriteMsMailService("OLD/PO");
  OutgoingServiceModel model(2, "MS Mail");
  ASSERT_EQ(model.Open(), 1);
  alerts_.AnswerQuestions({1});
  // Both steps fail, which shows their different weight: the failed removal only warns and the run
  // goes on, while the failed creation ends the OK.
  script_.Answer("libmsmlink.so", "DetruitBp", "0");
  script_.Answer("libmsmlink.so", "CreeBp", "0");
  LienValues v = model.Values();
  v.fields[3] = "NEW/PO";
  const LienOutcome outcome = model.Ok(v);
  EXPECT_FALSE(outcome.stored);
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 3u);  // question, 61478, 32743
  EXPECT_EQ(messages[1],
            Shown("Unable to remove the old Network/PostOffice name from MS Mail DataBase"));
  EXPECT_EQ(messages[2],
            Shown("\nUnable to connect,\n please check the configuration parameters\n"));
  // Read back from the file, since the model may hold the new name although nothing was saved.
  CListService list;
  ASSERT_EQ(list.LoadService(Data("SERVMAIL.DAT")), 1);
  EXPECT_EQ(list.Services.front()->Site, "OLD/PO");  // nothing stored
  EXPECT_EQ(script_.Alive(), 0);
}

TEST_F(ConnectionTestTest, MicrosoftFaxModeStoresNoPostOfficeAndAlwaysCreates) {
  SetIni("MsMail", "MicroSoftFax", "1");
  WriteMsMailService("");
  OutgoingServiceModel model(2, "MS Mail");
  ASSERT_EQ(model.Open(), 1);
  // With this setting the flag stays set even for a stored service, unlike the normal case where
  // opening clears it.
  EXPECT_EQ(PostOfficePending(), 1);
  LienValues v = model.Values();
  v.fields[3] = "ignored";
  EXPECT_TRUE(model.Ok(v).stored);
  CListService list;
  ASSERT_EQ(list.LoadService(Data("SERVMAIL.DAT")), 1);
  // The typed name is dropped, yet the post office is still created once.
  EXPECT_EQ(list.Services.front()->Site, "");
  EXPECT_EQ(script_.Events("CreeBp").size(), 1u);
}

TEST_F(ConnectionTestTest, OkTestsSilentlyAndAsksWhetherToSaveAFailure) {
  script_.Answer("libntslink.so", "TestInstall", "0");
  for (int yes : {0, 1}) {
    CurrentMailSelection() = {3, -1};
    OutgoingServiceModel model(3, "Notes");
    ASSERT_EQ(model.Open(), 1);
    alerts_.AnswerQuestions({yes});
    // The scripted test fails both times, so the answer alone decides: 0 keeps the service out, 1
    // stores it in spite of the failure.
    EXPECT_EQ(model.Ok(Passing(3)).stored, yes == 1);
    EXPECT_EQ(Messages().back(),
              Shown("The configuration is invalid. Do you want to save it?"));
  }
  const std::size_t shown = alerts_.shown().size();
  // With the test on OK switched off, the same failing connector is not asked, so the service is
  // stored without a question. The log is cleared so that the earlier rounds do not count.
  SetIni("General", "TestConnectionOnOK", "0");
  script_.ClearLog();
  OutgoingServiceModel model(3, "Notes");
  ASSERT_EQ(model.Open(), 1);
  EXPECT_TRUE(model.Ok(Passing(3)).stored);
  EXPECT_EQ(alerts_.shown().size(), shown);
  EXPECT_TRUE(script_.Events("TestInstall").empty());
  // A disabled service is neither checked nor tested.
  SetIni("General", "TestConnectionOnOK", "1");
  LienValues disabled = Passing(3);
  disabled.enabled = 0;
  // An empty first field would fail the check for code 3, so a stored result proves that a
  // disabled service skips it.
  disabled.fields[0].clear();
  EXPECT_TRUE(model.Ok(disabled).stored);
  EXPECT_TRUE(script_.Events("TestInstall").empty());
}

TEST_F(ConnectionTestTest, NetworkPathTable) {
  const std::string share = dir_.file("share");
  fs::create_directories(share);
  // Maps drive N to a real directory, so the table can tell a mapped drive letter from q, which
  // has no mapping.
  ASSERT_EQ(ConnectToNetwork("N", share), 1);
  struct Case {
    std::string path;
    int accepted;
    std::string after;
  };
  // Only the mapped drive is rewritten: "N:\Gate\" becomes the share followed by "\Gate\", with
  // its backslashes kept. Full, UNC and unmapped drive paths pass unchanged, a relative path is
  // refused and left as it was, and an empty one is accepted.
  const Case cases[] = {{"/srv/Gate/", 1, "/srv/Gate/"},
                        {"\\\\server\\Share\\", 1, "\\\\server\\Share\\"},
                        {"N:\\Gate\\", 1, share + "\\Gate\\"},
                        {"q:\\Local\\", 1, "q:\\Local\\"},
                        {"relative/Gate", 0, "relative/Gate"},
                        {"", 1, ""}};
  for (const Case& c : cases) {
    std::string path = c.path;
    EXPECT_EQ(ApplyNetworkPath(&path), c.accepted) << c.path;
    EXPECT_EQ(path, c.after) << c.path;
  }
  SetIni("General", "UNCPath", "0");
  std::string relative = "relative/Gate";
  // With UNCPath at 0 the check is off, and the relative path refused above now passes.
  EXPECT_EQ(ApplyNetworkPath(&relative), 1);
}

TEST_F(ConnectionTestTest, TheTestButtonRunsTheTestWithTheDialogDisabled) {
  CurrentMailSelection() = {3, -1};
  CDlgLien dialog(nullptr, "Lotus Notes");
  ASSERT_EQ(dialog.OnInitDialog(), 1);
  auto* button = dialog.findChild<QPushButton*>("189");
  ASSERT_NE(button, nullptr);
  bool enabledDuring = true;
  // The replacement test notes the dialog's state at the moment it runs, the only time when the
  // dialog should be disabled.
  SetConnectionTest([&](CService*, bool) {
    enabledDuring = dialog.isEnabled();
    return 1;
  });
  dialog.findChild<QLineEdit*>("3053")->setText("server");
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(enabledDuring);
  EXPECT_TRUE(dialog.isEnabled());
  // Brings back the built-in test, so the second click goes through the scripted connector and
  // must also leave the dialog enabled and no driver alive.
  SetConnectionTest(nullptr);
  QTest::mouseClick(button, Qt::LeftButton);  // the real test: fields pass
  EXPECT_EQ(Messages().back(), Shown("\nConnection OK"));
  EXPECT_TRUE(dialog.isEnabled());
  EXPECT_EQ(script_.Alive(), 0);
}

}  // namespace
