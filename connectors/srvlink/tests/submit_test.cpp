// Submissions: the submit files written in both modes (golden files), the
// control and data files the client library then makes in the stand-in
// server's tree, the choice of the fax user, and every refusal.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "connectors/srvlink/tests/srvfixture.h"
#include "connectors/srvlink/viacorv.h"

namespace {

using srvtest::FaxRecipient;
using srvtest::File;
using srvtest::Normalise;
using srvtest::SmtpSender;
using srvtest::SubmitCapture;
using srvtest::World;
using testsupport::ReadFile;
using testsupport::WriteFile;

const char kList[] = "[USER]\r\nCorvName: JSMITH\r\nEmailname: smtp:john@example.com\r\n";

std::string Data(const std::string& name) { return std::string(MGW_TEST_DATA_DIR) + "/" + name; }

srvtest::WorldOptions Defaults() {
  srvtest::WorldOptions options;
  options.userDefaults.coversheet = "FORM1.EPN";
  options.userDefaults.from = "";
  return options;
}

// The common part of every message: John Smith at smtp:john@example.com,
// sent 5 March 2001 14:07 local time.
void Base(CMessage& m) {
  SmtpSender(m, "John Smith", "john@example.com");
  m.DateTime = platform::FromLocalTime(2001, 3, 5, 14, 7, 0);
  m.Priority = 1;
  m.Preview = "NO";
}

std::string Body(const World& w, const std::string& name, const std::string& text) {
  const std::string path = w.mg(name);
  WriteFile(path, text);
  return path;
}

struct Case {
  const char* name;
  std::function<void(const World&, CMessage&)> build;
  const char* keys;  // extra [Corvane] lines
};

const Case kCases[] = {
    {"one",  // one fax recipient and a text body; the cover sheet left to the user
     [](const World& w, CMessage& m) {
       Base(m);
       m.AddRecipient(FaxRecipient("Jean Dupont [ACME]", "0123456789"));
       m.AddFile(File(Body(w, "BODY.TXT", "Hello\r\n"), FILE_TEXT));
     },
     ""},
    {"several",  // two fax recipients among others, a TIFF, everything set
     [](const World& w, CMessage& m) {
       Base(m);
       m.Priority = 2;
       m.Preview = "YES";
       m.Subject = "Quarterly figures";
       m.Letterhead = "LOGO";
       m.CoverSheet = "FAXCOVER";
       m.QSMessageID = "Q1";
       CCorrespondent* first = FaxRecipient("Jean Dupont", "0123456789", "Jean Dupont [ACME]");
       first->AddrNum = "7";
       m.AddRecipient(first);
       auto* mail = new CCorrespondent;
       mail->PutCorrespondent("ann", MVIA_SMTP, "ann@x.org", "", "", "", "", "", "ann", COPY_CC,
                              "", "", "", ADRESS_PLAIN);
       m.AddRecipient(mail);
       m.AddRecipient(FaxRecipient("Bob Brown", "0987654321"));
       std::filesystem::copy_file(Data("scan.tif"), w.mg("SCAN.TIF"));
       m.AddFile(File(w.mg("SCAN.TIF"), FILE_OTHER, 0));  // size never recorded
     },
     "Quality=High\r\nHeader=NoTo\r\n"},
    {"cover",  // the recipient's cover sheet over a text body, off-peak
     [](const World& w, CMessage& m) {
       Base(m);
       m.Priority = 0;
       m.OffPeak = 1;
       m.Letterhead = "<None>";
       m.CoverSheet = "toujours";
       CCorrespondent* to = FaxRecipient("Jean Dupont", "0123456789");
       to->CoverSheet = "RCOVER";
       m.AddRecipient(to);
       m.AddFile(File(Body(w, "BODY.TXT", "Dear Jean\r\n"), FILE_TEXT));
     },
     "ReverseName=0\r\n"},
    {"injected",  // texts from mail cannot add lines or sections
     [](const World& w, CMessage& m) {
       Base(m);
       m.Sender.Name = "John\r\n%%[FILE]\r\n/etc/passwd";
       m.Subject = "%%[TEXT] hi\r\nFAX: 666";
       m.Letterhead = "L\nCOVERSHEET: X";
       m.AddRecipient(FaxRecipient("Eve\r\nFAX: 999", "012\n345"));
       m.AddFile(File(Body(w, "BODY.TXT", "text\r\n"), FILE_TEXT));
     },
     "FromName=0\r\n"},
};

// Runs one case in one mode; returns the submit file as written.
std::string Submit(const Case& c, bool library, World& world, CMessage& message, int* result) {
  world.WriteDriverIni(std::string(library ? "Api=1\r\n" : "Api=0\r\n") +
                       "VerifFileSubmitted=1\r\n" + c.keys);
  WriteFile(world.maillist(), kList);
  c.build(world, message);
  SubmitCapture capture;
  msgkit::ScopedAlertSink sink(&capture);
  CViaCorv driver(&world.service, &message);
  *result = driver.PutMessage();
  EXPECT_EQ(capture.contents.size(), 1u);
  return capture.contents.empty() ? "" : capture.contents.front();
}

// The one message the client library made for JSMITH has the control
// file of the case's golden file (its submission time left out).
void ExpectGoldenControl(const World& world, const std::string& caseName) {
  const auto controls = World::List(world.userOut("JSMITH"), "~MAIL*.CTL");
  ASSERT_EQ(controls.size(), 1u);
  std::string control = ReadFile(world.userOut("JSMITH", controls[0]));
  const std::size_t submitted = control.find("Submitted: ");
  ASSERT_NE(submitted, std::string::npos);
  control.replace(submitted + 11, control.find("\r\n", submitted) - submitted - 11, "<TIME>");
  EXPECT_EQ(Normalise(control, world.root()), srvtest::Golden("control_" + caseName + ".golden"))
      << "---- control:\n" << control;
}

TEST(PutMessage, GoldenSubmitFilesInBothModes) {
  for (const Case& c : kCases) {
    for (bool library : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (library ? " library" : " submit directory"));
      World world("", Defaults());
      CMessage message;
      int result = 0;
      const std::string written = Normalise(Submit(c, library, world, message, &result), world.root());
      EXPECT_EQ(result, 1) << message.Result.StatusText;
      EXPECT_EQ(message.Result.StatusText, "");
      const std::string golden = std::string("submit_") + c.name + (library ? "_api" : "_dir") + ".golden";
      EXPECT_EQ(written, srvtest::Golden(golden)) << "---- written:\n" << written;

      if (library) {
        // The submit file is gone, the message's files too; the client
        // library made one message in the user's out directory.
        EXPECT_TRUE(World::List(world.mg()).empty());
        EXPECT_TRUE(World::List(world.faxout()).empty());
        ExpectGoldenControl(world, c.name);
      } else {
        // Published whole under .SUB, nothing half-written beside it; the
        // copies stay for the server, the message's own files are gone.
        const auto subs = World::List(world.submit(), "*.SUB");
        ASSERT_EQ(subs.size(), 1u);
        EXPECT_TRUE(World::List(world.submit(), "*.TMP").empty());
        EXPECT_TRUE(World::List(world.mg()).empty());
        for (const auto& entry : message.Files) EXPECT_FALSE(platform::Exists(entry->Path) && entry->Path.rfind(world.mg(), 0) == 0);
        EXPECT_EQ(World::List(world.submit()).size(), 1 + message.Files.size());
      }
    }
  }
}

// The server's copy of a body in the work directory is that file under a
// second name; a body anywhere else is copied, and stays as it was.
TEST(PutMessage, TheServersCopyOfAWorkFileIsALinkAndOfAnyOtherAFile) {
  for (bool inWorkDirectory : {true, false}) {
    SCOPED_TRACE(inWorkDirectory ? "work directory" : "elsewhere");
    World world("", Defaults());
    world.WriteDriverIni("Api=0\r\n");
    WriteFile(world.maillist(), kList);
    std::filesystem::create_directories(world.root("elsewhere"));
    const std::string body = inWorkDirectory ? world.mg("BODY.TXT") : world.root("elsewhere/BODY.TXT");
    WriteFile(body, "Hello\r\n");
    // A second name of the body that outlives the message's own.
    const std::string kept = world.root("kept.txt");
    ASSERT_EQ(::link(body.c_str(), kept.c_str()), 0);
    CMessage message;
    Base(message);
    message.AddRecipient(FaxRecipient("Jean", "0123456789"));
    message.AddFile(File(body, FILE_TEXT));
    CViaCorv driver(&world.service, &message);
    ASSERT_EQ(driver.PutMessage(), 1) << message.Result.StatusText;
    const auto copies = World::List(world.submit(), "*.TXT");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadFile(world.submit(copies[0])), "Hello\r\n");
    struct stat copy {}, original {};
    ASSERT_EQ(::stat(world.submit(copies[0]).c_str(), &copy), 0);
    ASSERT_EQ(::stat(kept.c_str(), &original), 0);
    EXPECT_EQ(copy.st_ino == original.st_ino, inWorkDirectory);
    // Only the work directory's file is the message's to remove.
    EXPECT_EQ(platform::Exists(body), !inWorkDirectory);
  }
}

TEST(PutMessage, TheLibraryTakesTheSubmissionFromMemory) {
  // Without VerifFileSubmitted no submit file is written: the work
  // directory named for it is not even there, and the server gets the
  // same control file as through the file.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    World world("", Defaults());
    world.service.OutPath = world.mg("absent/");
    world.WriteDriverIni(std::string("Api=1\r\n") + c.keys);
    WriteFile(world.maillist(), kList);
    CMessage message;
    c.build(world, message);
    SubmitCapture capture;
    msgkit::ScopedAlertSink sink(&capture);
    CViaCorv driver(&world.service, &message);
    EXPECT_EQ(driver.PutMessage(), 1) << message.Result.StatusText;
    EXPECT_TRUE(capture.alerts.empty());
    EXPECT_TRUE(World::List(world.mg()).empty());
    EXPECT_TRUE(World::List(world.faxout()).empty());
    ExpectGoldenControl(world, c.name);
  }
}

TEST(PutMessage, TheTiffReachesTheServerByteForByte) {
  World world("", Defaults());
  CMessage message;
  int result = 0;
  Submit(kCases[1], true, world, message, &result);
  ASSERT_EQ(result, 1);
  const auto data = World::List(world.userOut("JSMITH"), "~MAIL*.TXT");
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(ReadFile(world.userOut("JSMITH", data[0])), ReadFile(Data("scan.tif")));
}

// Refusals: what is recorded, what is returned, and that nothing is
// submitted and no file of the message is lost.
TEST(PutMessage, Refusals) {
  struct Refusal {
    const char* what;
    bool library;
    const char* keys;
    std::function<void(const World&, CMessage&)> build;
    int result;
    const char* error;
  } refusals[] = {
      {"barred sender", true, "",
       [](const World& w, CMessage& m) {
         kCases[0].build(w, m);
         m.Preview = "NO_OUT";
       },
       61528, "UNKNOWN_USER"},
      {"unknown sender", true, "",
       [](const World& w, CMessage& m) {
         kCases[0].build(w, m);
         m.Sender.Address = "stranger@example.com";
       },
       61528, "UNKNOWN_USER"},
      {"no fax recipient", false, "",
       [](const World& w, CMessage& m) {
         Base(m);
         auto* mail = new CCorrespondent;
         mail->PutCorrespondent("ann", MVIA_SMTP, "ann@x.org", "", "", "", "", "", "ann",
                                COPY_TO, "", "", "", ADRESS_PLAIN);
         m.AddRecipient(mail);
         m.AddFile(File(Body(w, "BODY.TXT", "x\r\n"), FILE_TEXT));
       },
       0, "INVALID_PARAMETERS"},
      {"no recipient", true, "",
       [](const World& w, CMessage& m) {
         Base(m);
         m.AddFile(File(Body(w, "BODY.TXT", "x\r\n"), FILE_TEXT));
       },
       0, "INVALID_PARAMETERS"},
      {"fax recipient without number", false, "",
       [](const World& w, CMessage& m) {
         kCases[0].build(w, m);
         m.AddRecipient(FaxRecipient("Nobody", ""));
       },
       0, "INVALID_PARAMETERS"},
      {"empty submit directory", false, "PathSubmit=\r\n", kCases[0].build, 0, "PATH_NOT_FOUND"},
      {"missing submit directory", false, "PathSubmit=/nonexistent-mgw-submit/\r\n",
       kCases[0].build, 0, "PATH_NOT_FOUND"},
      {"missing submit directory, mail from the journal", false,
       "PathSubmit=/nonexistent-mgw-submit/\r\n",
       [](const World& w, CMessage& m) {
         kCases[0].build(w, m);
         m.JournalEntry = "ABCDEFGH";
       },
       0, "PATH_NOT_FOUND"},
      {"empty page-copy directory", true, "PathFaxout=\r\n", kCases[1].build, 0, "PATH_NOT_FOUND"},
      {"fax user unknown to the server", true, "VerifUser=0\r\nMailProfile=NOSUCH\r\n",
       kCases[0].build, 0, "UNKNOWN_USER"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    World world("", Defaults());
    // Settings given first win over the world's own lines.
    world.WriteDriverIni(std::string(r.library ? "Api=1\r\n" : "Api=0\r\n") + r.keys);
    WriteFile(world.maillist(), kList);
    CMessage message;
    r.build(world, message);
    const auto before = World::List(world.mg());
    CViaCorv driver(&world.service, &message);
    EXPECT_EQ(driver.PutMessage(), r.result);
    EXPECT_EQ(message.Result.StatusText, r.error);
    EXPECT_EQ(World::List(world.mg()), before);
    EXPECT_TRUE(World::List(world.submit()).empty());
    EXPECT_TRUE(World::List(world.userOut("JSMITH"), "~MAIL*").empty());
  }
}

// Keeps files from growing past a size for its life, so a copy fails as on
// a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = SIG_DFL;
};

// A document that cannot be copied for the server: the fax does not go out
// without it, and the message keeps its files.  (A document in the work
// directory is linked, not copied, for the server: these lie elsewhere.)
TEST(PutMessage, ADocumentThatCannotBeCopiedAbandonsTheSubmission) {
  struct Row {
    const char* what;
    bool library;
    const Case& message;
  } rows[] = {
      {"text body into the submit directory", false, kCases[0]},
      {"TIFF page into the fax-out directory", true, kCases[1]},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    World world("", Defaults());
    world.WriteDriverIni(row.library ? "Api=1\r\n" : "Api=0\r\n");
    WriteFile(world.maillist(), kList);
    CMessage message;
    row.message.build(world, message);
    std::filesystem::create_directories(world.root("elsewhere"));
    for (const auto& item : message.Files) {
      const std::string moved = world.root("elsewhere/" + item->Name);
      std::filesystem::rename(item->Path, moved);
      item->Path = moved;
    }
    // Every document larger than the limit below.
    for (const auto& item : message.Files) WriteFile(item->Path, std::string(65536, 'x'));
    const auto before = World::List(world.mg());
    int result = -1;
    {
      FileSizeLimit limit(16384);
      CViaCorv driver(&world.service, &message);
      result = driver.PutMessage();
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(message.Result.StatusText, "CANT_SUBMIT_REQUEST");
    EXPECT_EQ(World::List(world.mg()), before);
    EXPECT_TRUE(World::List(world.submit()).empty());
    EXPECT_TRUE(World::List(world.faxout()).empty());
    EXPECT_TRUE(World::List(world.userOut("JSMITH"), "~MAIL*").empty());
    for (const auto& item : message.Files)
      EXPECT_EQ(platform::FileSize(item->Path), 65536) << item->Path;
  }
}

TEST(PutMessage, TheFirstRecordedErrorStays) {
  World world("", Defaults());
  world.WriteDriverIni("Api=0\r\n");
  CMessage message;
  kCases[0].build(world, message);
  message.Sender.Address = "stranger@example.com";
  message.Result.StatusText = "EARLIER";
  CViaCorv driver(&world.service, &message);
  EXPECT_EQ(driver.PutMessage(), 61528);
  EXPECT_EQ(message.Result.StatusText, "EARLIER");
}

TEST(PutMessage, WithoutARunningServerNothingIsSubmittedAndTheFilesStay) {
  srvtest::WorldOptions options = Defaults();
  options.startServer = false;
  World world("", options);
  WriteFile(world.maillist(), kList);
  CMessage message;
  kCases[0].build(world, message);
  CViaCorv driver(&world.service, &message);
  EXPECT_EQ(driver.PutMessage(), 0);
  EXPECT_EQ(message.Result.StatusText, "SERVER_NOT_RUNNING");
  EXPECT_EQ(World::List(world.mg()), std::vector<std::string>{"BODY.TXT"});  // no .TMP left
}

TEST(PutMessage, EmptyFilesAreLeftOutAndEveryFileHasItsDataSection) {
  World world("", Defaults());
  world.WriteDriverIni("Api=0\r\nVerifFileSubmitted=1\r\n");
  WriteFile(world.maillist(), kList);
  CMessage message;
  Base(message);
  message.CoverSheet = "FAXCOVER";
  message.AddRecipient(FaxRecipient("Jean", "01"));
  message.AddFile(File(Body(world, "BODY.TXT", "cover text\r\n"), FILE_TEXT));
  message.AddFile(File(Body(world, "EMPTY.TIF", ""), FILE_OTHER, 5));  // recorded 5, really 0
  SubmitCapture capture;
  msgkit::ScopedAlertSink sink(&capture);
  CViaCorv driver(&world.service, &message);
  ASSERT_EQ(driver.PutMessage(), 1);
  ASSERT_EQ(capture.contents.size(), 1u);
  const std::string written = Normalise(capture.contents[0], world.root());
  EXPECT_NE(written.find("\r\n%%[COVERTEXTFILE]\r\n<COPY1>\r\n\r\n%%[TEXT]\r\n"), std::string::npos)
      << written;
  EXPECT_EQ(written.find("%%[FILE]"), std::string::npos);
}

// Choosing the fax user: registration of senders found by name, and the
// registration limit measured on the whole list.
TEST(PutMessage, RegistersSendersFoundByName) {
  for (int automatic : {1, 0}) {
    SCOPED_TRACE(automatic);
    World world("", Defaults());
    world.WriteDriverIni("Api=0\r\nUserAutomaticRegistration=" + std::to_string(automatic) + "\r\n");
    WriteFile(world.userlist(), "[USER]\r\nName: JSMITH\r\nFullname: John Smith\r\n");
    CMessage message;
    kCases[0].build(world, message);
    CViaCorv driver(&world.service, &message);
    if (automatic) {
      EXPECT_EQ(driver.PutMessage(), 1);
      EXPECT_EQ(ReadFile(world.maillist()),
                "[USER]\r\nCorvName: JSMITH\r\nEmailname: smtp:john@example.com\r\n");
      const auto subs = World::List(world.submit(), "*.SUB");
      ASSERT_EQ(subs.size(), 1u);
      EXPECT_NE(ReadFile(world.submit(subs[0])).find("USER: JSMITH\r\n"), std::string::npos);
    } else {
      EXPECT_EQ(driver.PutMessage(), 61528);
      EXPECT_EQ(message.Result.StatusText, "UNKNOWN_USER");
      EXPECT_FALSE(platform::Exists(world.maillist()));
    }
  }
}

TEST(PutMessage, TheRegistrationLimitCountsTheWholeList) {
  // The sender's record names no fax user, so the sender is not listed;
  // its profile lookup stops at the first record, two more follow.
  const std::string list =
      "[USER]\r\nEmailname: ccm:carl\r\nProfile: NO\r\n"
      "[USER]\r\nCorvName: A\r\nEmailname: ccm:a\r\n"
      "[USER]\r\nCorvName: B\r\nEmailname: ccm:b\r\n";
  struct Limit {
    int crmu;
    int result;
    const char* error;
    bool registered;
  } limits[] = {{3, 61528, "UNABLE_TO_REGISTERAUTO", false},
                {2, 61528, "UNABLE_TO_REGISTERAUTO", false},
                {4, 1, "", true},
                {0, 1, "", true}};
  for (const Limit& l : limits) {
    SCOPED_TRACE(l.crmu);
    World world("", Defaults());
    world.WriteDriverIni("Api=0\r\nCrmu=" + std::to_string(l.crmu) + "\r\n");
    WriteFile(world.maillist(), list);
    CMessage message;
    kCases[0].build(world, message);
    message.Sender.PutCorrespondent("Carl", MVIA_CCMAIL, "carl", "", "", "", "", "", "Carl",
                                    COPY_TO, "", "", "", ADRESS_PLAIN);
    message.Sender.FaxUser = "CARL";
    CViaCorv driver(&world.service, &message);
    EXPECT_EQ(driver.PutMessage(), l.result);
    EXPECT_EQ(message.Result.StatusText, l.error);
    EXPECT_EQ(ReadFile(world.maillist()),
              l.registered ? list + "[USER]\r\nEmailCorvName: CARL\r\nEmailname: ccm:carl\r\n"
                                    "Profile: YES\r\nSubAddr: \r\nPrintRecd: \r\nPrintSent: \r\n"
                           : list);
  }
}

TEST(PutMessage, AListedSmtpSenderSendsAsItsListedUser) {
  World world("", Defaults());
  world.WriteDriverIni("Api=0\r\n");
  WriteFile(world.maillist(),
            "[USER]\r\nCorvName: SHARED\r\nEmailname: smtp:john@example.com\r\nProfile: YES\r\n");
  CMessage message;
  kCases[0].build(world, message);
  message.Sender.FaxUser = "JSMITH";
  CViaCorv driver(&world.service, &message);
  ASSERT_EQ(driver.PutMessage(), 1);
  const auto subs = World::List(world.submit(), "*.SUB");
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_NE(ReadFile(world.submit(subs[0])).find("USER: SHARED\r\n"), std::string::npos);
}

// A submission looks at the fax-user list once for all its lookups; the
// next submission of the same driver reads the list as it is then.
TEST(PutMessage, EachSubmissionReadsTheListAsItIsThen) {
  World world("", Defaults());
  world.WriteDriverIni("Api=0\r\n");
  auto listOf = [](const std::string& user) {
    return "[USER]\r\nCorvName: " + user + "\r\nEmailname: smtp:john@example.com\r\nProfile: YES\r\n";
  };
  WriteFile(world.maillist(), listOf("SHARED"));
  CMessage message;
  kCases[0].build(world, message);
  message.Sender.FaxUser = "JSMITH";
  CViaCorv driver(&world.service, &message);
  ASSERT_EQ(driver.PutMessage(), 1);
  WriteFile(world.maillist(), listOf("OTHERS"));  // the same size
  message.Files.clear();
  message.AddFile(File(Body(world, "BODY2.TXT", "Again\r\n"), FILE_TEXT));
  ASSERT_EQ(driver.PutMessage(), 1);
  int shared = 0, others = 0;
  for (const std::string& sub : World::List(world.submit(), "*.SUB")) {
    const std::string text = ReadFile(world.submit(sub));
    shared += text.find("USER: SHARED\r\n") != std::string::npos;
    others += text.find("USER: OTHERS\r\n") != std::string::npos;
  }
  EXPECT_EQ(shared, 1);
  EXPECT_EQ(others, 1);
}

}  // namespace
