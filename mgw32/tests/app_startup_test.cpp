// Start-up of the resident program: the refusals (each with its message, a
// non-zero exit code and no router side started), the first-run block, the
// switches, the service check, the variant copies, the Thread key, and the
// refusal of a second router on one install or one "ConvMail" socket.
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "apptest.h"
#include "mgw32/mgw32app.h"
#include "router/faxserverconfig.h"
#include "router/routerlock.h"

namespace {

using apptest::AppTest;

class StartupTest : public AppTest {
 public:
  // Runs the start-up; the main dialog is replaced by a recorder.
  int Start(const std::string& commandLine = "") {
    // The whole command line goes in as one argument, so "x/F /NM" reaches the program unsplit.
    std::vector<std::string> arguments;
    if (!commandLine.empty()) arguments.push_back(commandLine);
    app_ = std::make_unique<CMGW32App>(arguments);
    // The reader is handed over here, so a test that needs another one must replace exeReader_
    // before it calls Start.
    app_->SetExecutableDirectoryReader(exeReader_);
    app_->SetDialogRunner([this](CMGW32App& app) {
      dialogRuns_++;
      hidden_ = router::HiddenWindowMode();
      email_ = router::EmailPageShown();
      import_ = router::ImportMenuShown();
      verify_ = router::VerifyConfigAtStart();
      // Read while the dialog would be up, because the key is gone again once ExitInstance has
      // run.
      threadKey_ = platform::ReadProfileString(platform::MgwIniPath(), "TrobelPrinter32",
                                               "Thread", "<absent>", 0);
      receiverRunning_ = app.Receiver().running();
      return 0;
    });
    app_->InitInstance();
    // The app object stays alive in app_ after this, so tests can still question it, and whatever
    // they find released was released by ExitInstance and not by the destructor.
    return app_->ExitInstance();
  }

  // By default the program directory is the test's own install tree. Returning false stands for an
  // executable path that cannot be read, which makes the start-up turn to the Directory entry of
  // the MGW32 section.
  std::function<bool(std::string*)> exeReader_ = [this](std::string* dir) {
    *dir = install_.path();
    return true;
  };
  std::unique_ptr<CMGW32App> app_;
  int dialogRuns_ = 0;
  bool hidden_ = false, email_ = false, import_ = false, verify_ = false;
  bool receiverRunning_ = false;
  std::string threadKey_;
};

// The baseline for the other tests: Driver.ini passes each check, no alert appears, and the values
// that a good start leaves behind are compared one by one. The refusal cases below mostly begin
// with this same Driver.ini and spoil one thing.
TEST_F(StartupTest, AGoodInstallReachesTheMainDialogAndEndsWithZero) {
  WriteGoodDriverIni();
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(dialogRuns_, 1);
  EXPECT_TRUE(alerts_.shown().empty());
  EXPECT_EQ(router::FaxServerCode(), 23);
  // The directory comes back with a slash at its end although the reader gave it without one; the
  // same form is written to the Directory entry.
  EXPECT_EQ(router::InstallDirectory(), install_.path() + "/");
  EXPECT_EQ(platform::ReadProfileString(platform::MgwIniPath(), "MGW32", "Directory", "", 0),
            install_.path() + "/");
  EXPECT_EQ(Ini("General", "Version"), "99");
  EXPECT_EQ(Ini("App_drv", "W97ve"), "W97");
  EXPECT_EQ(Ini("Activity", "File"), Data("mgwmail.log"));
  // SetUp does not create MG, so the start-up itself must have made it.
  EXPECT_TRUE(std::filesystem::is_directory(Install("MG")));
  EXPECT_TRUE(verify_);
  EXPECT_TRUE(receiverRunning_);
  EXPECT_EQ(router::ApplicationName(), "E-Mail Gateway");
}

// One refusal: arrange spoils the install through the fixture before the start, and alert is a
// part of the expected message, since Alerted searches for it as a substring.
struct FailureCase {
  const char* name;
  std::function<void(StartupTest&)> arrange;
  std::string alert;
};

// GoogleTest finds this by argument lookup and prints the case name in a failure; without it the
// parameter would show as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class StartupFailureTest : public StartupTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartupFailureTest, RefusesWithItsMessageAndStartsNoSide) {
  // This has to come before Start, because some cases replace exeReader_ or take a lock that the
  // start-up must run into.
  GetParam().arrange(*this);
  EXPECT_EQ(Start(), 1);
  EXPECT_EQ(dialogRuns_, 0);
  EXPECT_TRUE(Alerted(GetParam().alert)) << GetParam().alert;
  // Without a screen the message also reaches the system log.
  ASSERT_FALSE(events_.records().empty());
  // The refusal must be the last record written, and the message is looked for in that record's
  // first string. The check above stops the test on an empty list, where back() would be
  // undefined.
  EXPECT_NE(events_.records().back().strings.at(0).find(GetParam().alert), std::string::npos);
  EXPECT_EQ(router::MailSideState().captureRequest.load(), 1);
  EXPECT_EQ(router::MailSideState().busy.load(), 0);
  // Whichever check refuses, the resource library must not be left loaded in the process, where
  // the next test would find it.
  EXPECT_FALSE(platform::Resources().IsLoaded());
}

// Writes the full text of Driver.ini, so a case holds just the keys it names and no default can
// hide a missing one.
void Rewrite(StartupTest& t, const std::string& text) {
  testsupport::WriteFile(t.Data("Driver.ini"), text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartupFailureTest,
    ::testing::Values(
        FailureCase{"NoResourceLibrary",
                    [](StartupTest& t) {
                      t.WriteGoodDriverIni();
                      std::filesystem::remove(t.Install("libenumgw32.so"));
                    },
                    "There is no resources in this program, Install again !"},
        FailureCase{"ResourceLibraryNotLoadable",
                    [](StartupTest& t) {
                      t.WriteGoodDriverIni();
                      // The name is a symbolic link into the program directory. Without removing
                      // it first, the write would go through the link and overwrite the real
                      // library that the other tests load.
                      std::filesystem::remove(t.Install("libenumgw32.so"));
                      testsupport::WriteFile(t.Install("libenumgw32.so"), "not a library");
                    },
                    "There is no resources in this program, Install again !"},
        FailureCase{"MgNotCreatable",
                    [](StartupTest& t) {
                      t.WriteGoodDriverIni();
                      // A plain file already has the name, so the directory cannot be created.
                      testsupport::WriteFile(t.Install("MG"), "a file where MG/ belongs");
                    },
                    "Unable to create a sub directory."},
        FailureCase{"ViaOutAbsent",
                    [](StartupTest& t) {
                      // Neither ViaOut nor Name is there, which gives a different message from a
                      // ViaOut that is present but not accepted, as in the next case.
                      Rewrite(t, "[Corvane]\r\nPathFaxout=" + t.faxout_ + "\r\n");
                    },
                    "Please specify the entry Name of VidavadOza section in DRIVER.INI."},
        FailureCase{"ViaOutFive",
                    [](StartupTest& t) {
                      Rewrite(t, "[VidavadOza]\r\nViaOut=5\r\n[Corvane]\r\nPathFaxout=" +
                                     t.faxout_ + "\r\n");
                    },
                    "No fax server specified."},
        FailureCase{"NameCorvaneServer",
                    [](StartupTest& t) {
                      // Only the whole value counts: "corvane" alone passes in a later test, while
                      // this longer name that begins with it is refused as if no name were given.
                      Rewrite(t, "[VidavadOza]\r\nName=Corvane Server\r\n[Corvane]\r\nPathFaxout=" +
                                     t.faxout_ + "\r\n");
                    },
                    "Please specify the entry Name of VidavadOza section in DRIVER.INI."},
        FailureCase{"PathFaxoutEmpty",
                    [](StartupTest& t) { Rewrite(t, "[VidavadOza]\r\nViaOut=23\r\n"); },
                    "The Corvane E-Mail Gateway is not correctly installed."},
        FailureCase{"PathFaxoutMissing",
                    [](StartupTest& t) {
                      // The entry is filled in, but nothing creates that directory, and the
                      // message is the same as for a missing entry.
                      Rewrite(t, "[VidavadOza]\r\nViaOut=23\r\n[Corvane]\r\nPathFaxout=" +
                                     t.Install("nowhere") + "\r\n");
                    },
                    "The Corvane E-Mail Gateway is not correctly installed."},
        FailureCase{"NoProgramDirectory",
                    [](StartupTest& t) {
                      t.WriteGoodDriverIni();
                      t.exeReader_ = [](std::string*) { return false; };
                    },
                    "The program directory of mgw32 cannot be found"},
        FailureCase{"ProgramDirectoryWithoutTheProgram",
                    [](StartupTest& t) {
                      t.WriteGoodDriverIni();
                      t.exeReader_ = [](std::string*) { return false; };
                      // The Directory entry does name the install, but SetUp links only the
                      // library and the message table there. With no file called mgw32 in it the
                      // entry is not accepted; a later test adds that file and passes.
                      platform::WriteProfileString(platform::MgwIniPath(), "MGW32", "Directory",
                                                   t.install_.path());
                    },
                    "The program directory of mgw32 cannot be found"},
        FailureCase{"GatewayServiceActive",
                    [](StartupTest& t) {
                      t.WriteGoodDriverIni();
                      platform::ServiceStatus status;
                      status.state = platform::ServiceState::Running;
                      t.services_.Install("E-Mail Gateway", status);
                    },
                    "This application is running as a NTservice. Please, stop it before."},
        FailureCase{"SecondRouterOnTheInstall",
                    [](StartupTest& t) {
                      t.WriteGoodDriverIni();
                      // Start has not run yet, so the install directory must be set by hand before
                      // the lock is taken, or it would not be the lock of this install.
                      router::SetInstallDirectory(t.install_.path());
                      // Static, because the lock must still be held when Start runs after this
                      // lambda has returned. Release comes first so that a repeated run of the
                      // test in one process begins with the lock free.
                      static platform::InstanceLock other;
                      other.Release();
                      ASSERT_TRUE(router::TakeRouterLock(&other, nullptr));
                    },
                    "another router runs on this install"},
        FailureCase{"ConvMailSocketTaken",
                    [](StartupTest& t) {
                      t.WriteGoodDriverIni();
                      // Static for the same reason as the lock above: a local receiver would be
                      // destroyed with the lambda and give the socket back before Start tries to
                      // take it.
                      static platform::ConvMailReceiver other;
                      other.Stop();
                      ASSERT_EQ(other.Start(), platform::ConvMailStatus::kOk);
                    },
                    "already receives \"ConvMail\""}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(StartupTest, NameCorvaneInAnyCaseWritesViaOutAndPasses) {
  testsupport::WriteFile(Data("Driver.ini"),
                         "[VidavadOza]\r\nName=corvane\r\n[Corvane]\r\nPathFaxout=" + faxout_ + "\r\n");
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(dialogRuns_, 1);
  // The accepted name is turned into the code and stored: Driver.ini had no ViaOut before the
  // start and holds 23 after it.
  EXPECT_EQ(Ini("VidavadOza", "ViaOut"), "23");
}

TEST_F(StartupTest, MgwIniNamesTheInstallWhenTheExecutableLinkCannotBeRead) {
  WriteGoodDriverIni();
  // An empty file is enough; the check looks for the program's name in the directory and does not
  // need a working executable.
  testsupport::WriteFile(Install("mgw32"), "");
  platform::WriteProfileString(platform::MgwIniPath(), "MGW32", "Directory", install_.path());
  exeReader_ = [](std::string*) { return false; };
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(router::InstallDirectory(), install_.path() + "/");
}

TEST_F(StartupTest, AMissingDriverIniBringsBackTheFirstRunBlock) {
  // Removes the directory that SetUp made, so the start-up has to create DATA again before it can
  // write the block.
  std::filesystem::remove_all(Install("DATA"));
  EXPECT_EQ(Start(), 1);  // no ViaOut yet: refused after the block is written
  EXPECT_EQ(Ini("System", "H"), "-1");
  EXPECT_EQ(Ini("System", "Active"), "1");
  EXPECT_EQ(Ini("MsMail", "MicroSoftFax"), "1");
  EXPECT_EQ(Ini("General", "FullAdr"), "1");
  EXPECT_EQ(Ini("Notes", "Orgn"), "");

  // DATA/ present but Driver.ini deleted: the block comes back too.
  std::filesystem::remove(Data("Driver.ini"));
  EXPECT_EQ(Start(), 1);
  EXPECT_EQ(Ini("System", "H"), "-1");
}

// The block depends on whether the file exists and not on which keys it holds: H keeps its 7, and
// the missing Active is not filled in.
TEST_F(StartupTest, AnExistingDriverIniGetsNoFirstRunBlock) {
  WriteGoodDriverIni("[System]\r\nH=7\r\n");
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(Ini("System", "H"), "7");
  EXPECT_EQ(Ini("System", "Active"), "<absent>");
}

TEST_F(StartupTest, SwitchesAreFoundAnywhereInTheJoinedCommandLine) {
  struct Case {
    std::string commandLine;
    std::string window;  // [General] Window
    bool hidden, email, import;
  };
  // Without switches the window is hidden, the e-mail page shows and the import menu does not. /F
  // or Window=1 shows the window, /NM drops the e-mail page and /I adds the import menu. "x/F /NM"
  // proves a match in the middle of a word, "/f" that case matters, and "/M" alone changes
  // nothing. The router's values are not reset between rows, so each start must also set them
  // back: /NM expects a hidden window right after /F showed it.
  for (const Case& c : {Case{"", "", true, true, false}, Case{"/F", "", false, true, false},
                        Case{"/NM", "", true, false, false},
                        Case{"x/F /NM", "", false, false, false},
                        Case{"/I", "", true, true, true}, Case{"/M", "", true, true, false},
                        Case{"/f", "", true, true, false}, Case{"", "1", false, true, false}}) {
    SCOPED_TRACE(c.commandLine + " Window=" + c.window);
    WriteGoodDriverIni(c.window.empty() ? "" : "[General]\r\nWindow=" + c.window + "\r\n");
    // The count adds up over starts, so it is cleared for each row.
    dialogRuns_ = 0;
    ASSERT_EQ(Start(c.commandLine), 0);
    ASSERT_EQ(dialogRuns_, 1);
    EXPECT_EQ(hidden_, c.hidden);
    EXPECT_EQ(email_, c.email);
    EXPECT_EQ(import_, c.import);
  }
}

// Menu=1 does not survive a start, while VerifConfig=0 is respected; without that key the baseline
// test finds the check switched on.
TEST_F(StartupTest, MenuOneIsResetAndVerifConfigZeroIsKept) {
  WriteGoodDriverIni("[General]\r\nMenu=1\r\nVerifConfig=0\r\n");
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(Ini("General", "Menu"), "0");
  EXPECT_FALSE(verify_);
}

TEST_F(StartupTest, VerifStservZeroSkipsTheServiceCheckOnceAndTurnsItBackOn) {
  WriteGoodDriverIni();
  platform::ServiceStatus status;
  status.state = platform::ServiceState::Running;
  ASSERT_EQ(services_.Install("E-Mail Gateway", status), 0);
  platform::WriteProfileString(platform::MgwIniPath(), "StServ", "VerifStserv", std::string("0"));
  // The service is running, yet this start passes because of the 0, and it writes 1 back. The
  // second start below then meets the same service and is refused. The absence of the alert has to
  // be checked in between, since alerts are kept from start to start.
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(platform::ReadProfileString(platform::MgwIniPath(), "StServ", "VerifStserv", "", 0), "1");
  EXPECT_FALSE(Alerted("running as a NTservice"));
  EXPECT_EQ(Start(), 1);
  EXPECT_TRUE(Alerted("running as a NTservice"));
}

TEST_F(StartupTest, TheServiceCheckRunsOnlyOnWindowsNt) {
  WriteGoodDriverIni();
  platform::ServiceStatus status;
  status.state = platform::ServiceState::Running;
  ASSERT_EQ(services_.Install("E-Mail Gateway", status), 0);
  // The same running service stops a start under the default platform, so only this line makes the
  // difference.
  platform::SelectWindowsPlatform(platform::WindowsPlatform::Windows95);
  EXPECT_EQ(Start(), 0);
}

// Keeps the permission, set-id and sticky bits and drops the file type. If stat fails the
// structure stays zeroed and the result is 0, which matches none of the expected modes.
mode_t Mode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(StartupTest, VariantCopiesOnWindowsNt) {
  WriteGoodDriverIni();
  testsupport::WriteFile(Install("MSGETNT.PIF"), "nt");
  testsupport::WriteFile(Install("MSGET31.PIF"), "31");
  testsupport::WriteFile(Install("IMPPRONT.PIF"), "nt profs");
  testsupport::WriteFile(Install("drvinst"), "old");
  testsupport::WriteFile(Install("drvinst4"), "drvinst4");
  testsupport::WriteFile(Install("instcrpr"), "instcrpr");
  ::chmod(Install("instcrpr").c_str(), 0755);
  // With this version set, instcrpr is the one that ends up as drvinst even though drvinst4 lies
  // beside it, and it brings its mode 0755 along.
  platform::SetWindowsVersion({2, 4, 0, 1381, ""});  // NT 4.0
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(testsupport::ReadFile(Install("MSGET.PIF")), "nt");
  EXPECT_EQ(testsupport::ReadFile(Install("IMPPROFS.PIF")), "nt profs");
  EXPECT_FALSE(std::filesystem::exists(Install("MSPUT.PIF")));  // no variant, no copy
  EXPECT_EQ(testsupport::ReadFile(Install("drvinst")), "instcrpr");
  EXPECT_EQ(Mode(Install("drvinst")), 0755u);
}

TEST_F(StartupTest, VariantCopiesOnTheWindows95Family) {
  WriteGoodDriverIni();
  testsupport::WriteFile(Install("MSGETNT.PIF"), "nt");
  testsupport::WriteFile(Install("MSGET31.PIF"), "31");
  testsupport::WriteFile(Install("drvinst"), "old");
  testsupport::WriteFile(Install("drvinst4"), "drvinst4");
  testsupport::WriteFile(Install("instcrpr"), "instcrpr");
  platform::SelectWindowsPlatform(platform::WindowsPlatform::Windows95);
  // The 31 variant is taken although the NT one is present too, and drvinst stays as it was
  // despite both possible replacements. The Thread key is not written on this platform, not even
  // while the dialog runs.
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(testsupport::ReadFile(Install("MSGET.PIF")), "31");
  EXPECT_EQ(testsupport::ReadFile(Install("drvinst")), "old");
  EXPECT_EQ(threadKey_, "<absent>");
}

TEST_F(StartupTest, Drvinst4WinsOverDrvinstWithItsModeFromNt4On) {
  WriteGoodDriverIni();
  testsupport::WriteFile(Install("drvinst"), "old");
  testsupport::WriteFile(Install("drvinst4"), "drvinst4");
  ::chmod(Install("drvinst4").c_str(), 0750);
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(testsupport::ReadFile(Install("drvinst")), "drvinst4");
  // 0750 was set on drvinst4 alone, so finding it on drvinst shows that the copy carries the mode
  // as well as the content.
  EXPECT_EQ(Mode(Install("drvinst")), 0750u);
}

TEST_F(StartupTest, TheThreadKeyExistsOnlyWhileTheMainDialogRuns) {
  WriteGoodDriverIni();
  EXPECT_EQ(Start(), 0);
  // threadKey_ was read during the run and holds the process id; the file read afterwards no
  // longer has the key.
  EXPECT_EQ(threadKey_, std::to_string(QCoreApplication::applicationPid()));
  EXPECT_EQ(platform::ReadProfileString(platform::MgwIniPath(), "TrobelPrinter32", "Thread",
                                        "<absent>", 0),
            "<absent>");
  EXPECT_FALSE(app_->Receiver().running());
}

TEST_F(StartupTest, TheRouterLockIsReleasedWhenTheProgramEnds) {
  WriteGoodDriverIni();
  EXPECT_EQ(Start(), 0);
  platform::InstanceLock next;
  // app_ still exists here, so the lock can only be free because ExitInstance gave it up.
  EXPECT_TRUE(router::TakeRouterLock(&next, nullptr));
}

TEST_F(StartupTest, HelpOpensTheFileWithContext5000OnlyWhenItExists) {
  testsupport::WriteFile(Data("Driver.ini"), "[VidavadOza]\r\nViaOut=23\r\n[Corvane]\r\nPathFaxout=" +
                                                 faxout_ + "\r\nPathHelp=gateway.hlp\r\n");
  int calls = 0;
  std::string file;
  // The lambda refers to this test's local variables, which is why the viewer is taken out again
  // at the end.
  router::SetHtmlHelpViewer([&](void*, const std::string& f, int command, std::uintptr_t data) {
    ++calls;
    file = f;
    EXPECT_EQ(command, 15);
    EXPECT_EQ(data, 5000u);
    return true;
  });
  ASSERT_EQ(Start(), 0);
  // A relative name is taken in the install directory.
  EXPECT_EQ(app_->HelpFilePath(), Install("gateway.hlp"));
  app_->OnHelp();
  // The file does not exist yet, so OnHelp must return without calling the viewer. The path is not
  // checked once at start: after the file is written, the same app object opens it.
  EXPECT_EQ(calls, 0);
  testsupport::WriteFile(Install("gateway.hlp"), "help");
  app_->OnHelp();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(file, Install("gateway.hlp"));

  // Without PathHelp the name is MGW32enu.HLP.
  WriteGoodDriverIni();
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(app_->HelpFilePath(), Install("MGW32enu.HLP"));
  router::SetHtmlHelpViewer(nullptr);
}

}  // namespace
