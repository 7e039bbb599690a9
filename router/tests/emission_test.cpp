/*
 * Runs outgoing fax messages through ProcessEmissionFax and checks what becomes of them: sent as
 * they are, passed on for rendering, or rejected back to the sender. The filter settings are saved
 * first because the call reads them from disk. It then checks the recipients and walks the
 * attachments, and reports its decision through the message's Status and StatusText, the service's
 * ViaOut and the activity list. Since it changes both the service and the message, tests with
 * several rows give each row its own service and clear the message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "msgkit/alarme.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "router/activity.h"
#include "router/filtre.h"
#include "router/processor.h"
#include "routertest.h"

namespace {

using routertest::RouterTest;
namespace fs = std::filesystem;

// One attachment to create. The type is a plain number that AddFile casts to FILETYPE, so a row
// can also use values without a known meaning, such as 9.
struct FileSpec {
  std::string name;  // the file's name on disk and in the message
  int type;
  std::string dir = "";  // subdirectory of MG/ the file lies in
};

class EmissionTest : public RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    mg_ = router::InstallDirectory() + "MG/";
    fs::create_directories(mg_);
    service_.ServiceName = "emission";
    // Mail comes in by SMTP and goes out to the fax server, so the three outcomes differ in
    // ViaOut: MVIA_FAXSERVER when accepted, MVIA_CONVERSION when rendering is needed, MVIA_SMTP
    // when sent back.
    service_.ViaIn = MVIA_SMTP;
    service_.ViaOut = MVIA_FAXSERVER;
    service_.OutPath = mg_;
    service_.AlwaysCover = 0;
    service_.TextCoverOnly = 0;
    message_.Sender.Address = "ann@example.org";
    message_.Sender.Via = MVIA_SMTP;
  }

  // Must run before ProcessEmissionFax: without the stored filter file the call raises an alert
  // and returns 0.
  void SaveFilter(int fileTypeFilter) {
    CFiltre filter;
    filter.FileTypeFilter = fileTypeFilter;
    ASSERT_EQ(filter.SaveFiltre(""), 1);
  }
  void AddRecipient(const std::string& address) {
    auto* to = new CCorrespondent;
    to->Name = "Bob";
    to->Address = address;
    to->Via = MVIA_FAXSERVER;
    message_.AddRecipient(to);
  }
  std::string AddFile(const FileSpec& file) {
    const std::string dir = file.dir.empty() ? mg_ : mg_ + file.dir + "/";
    fs::create_directories(dir);
    const std::string path = dir + file.name;
    testsupport::WriteFile(path, "data of " + file.name);
    auto* item = new CFileItem;
    // The size of 10 is nominal and does not match the content written above, so tests here should
    // not rely on it.
    item->PutItem(path, file.name, "", 10, static_cast<FILETYPE>(file.type), 0);
    message_.AddFile(item);
    return path;
  }
  std::vector<std::string> FileNames() const {
    std::vector<std::string> names;
    for (const auto& item : message_.Files) names.push_back(item->Name);
    return names;
  }
  // Lines are not cleared between calls, so in a loop a line from an earlier row would match too.
  // It is used only in tests with a single run.
  bool HasLine(const std::string& text) const { return routertest::HasActivityLine(list_, text); }

  std::string mg_;
  CService service_;
  CMessage message_;
  CListBoxActivity list_;
  CMessageProcessor processor_;
};

// Expected state after one run. For rejected messages kept stays empty and is not compared, while
// deleted is checked for every row.
struct Outcome {
  const char* label;
  int fileTypeFilter;
  std::vector<FileSpec> files;
  int status;                       // Status afterwards
  std::string statusText;           // StatusText afterwards
  int viaOut;                       // the service's ViaOut afterwards
  std::vector<std::string> kept;    // files in the message (not rejected)
  std::vector<std::string> deleted; // files gone from disk
};

TEST_F(EmissionTest, OutgoingMessagesAndTheirOutcome) {
  // An excluded file is deleted if another file follows, but as the last file it rejects the
  // message with 0200 and its name. So report.doc then tool.exe is rejected with both files left
  // on disk, while the reverse order deletes tool.exe and renders report.doc. Code 0201 stands for
  // a file that is not excluded but cannot be faxed. One file that needs rendering is enough to
  // give the whole message Status 3.
  const std::vector<Outcome> cases = {
      {"document then executable: the last file rejects",
       1, {{"report.doc", 7}, {"tool.exe", 7}},
       2, "0200tool.exe", MVIA_SMTP, {}, {}},
      {"executable first: removed, document rendered",
       1, {{"tool.exe", 7}, {"report.doc", 7}},
       3, "", MVIA_CONVERSION, {"report.doc"}, {"tool.exe"}},
      {"two excluded files: the first removed, the last rejects",
       1, {{"lib.DLL", 7}, {"body.txt", 1}, {"run.com", 7}},
       2, "0200run.com", MVIA_SMTP, {}, {"lib.DLL"}},
      {"text then RTF", 1, {{"body.txt", 1}, {"letter.rtf", 8}},
       3, "", MVIA_CONVERSION, {"body.txt", "letter.rtf"}, {}},
      {"RTF then text: the text does not reset rendering",
       1, {{"letter.rtf", 8}, {"body.txt", 1}},
       3, "", MVIA_CONVERSION, {"letter.rtf", "body.txt"}, {}},
      {"filter off: RTF cannot be faxed", 0, {{"letter.rtf", 8}},
       2, "0201letter.rtf", MVIA_SMTP, {}, {}},
      {"filter off: text and TIFF pages go as they are",
       0, {{"body.txt", 1}, {"page.tif", 3}},
       0, "", MVIA_FAXSERVER, {"body.txt", "page.tif"}, {}},
      {"filter on: unknown type 9", 1, {{"body.nrt", 9}},
       2, "0201body.nrt", MVIA_SMTP, {}, {}},
      {"fax server page file becomes a TIFF page", 1, {{"scan.G3F", 7}},
       0, "", MVIA_FAXSERVER, {"scan.G3F"}, {}},
      {"a name ending in a dot skips the exclusion", 1, {{"readme.", 1}},
       0, "", MVIA_FAXSERVER, {"readme."}, {}},
      // Extensions are whole words of the lists, taken from the file name.
      {"'.c' is not part of '.com'", 1, {{"main.c", 7}},
       3, "", MVIA_CONVERSION, {"main.c"}, {}},
      {"'.m' is not part of '.msm'", 1, {{"body.txt", 1}, {"plot.m", 7}},
       3, "", MVIA_CONVERSION, {"body.txt", "plot.m"}, {}},
      {"'.f' is not a page file", 1, {{"solver.f", 7}},
       3, "", MVIA_CONVERSION, {"solver.f"}, {}},
      {"a dot in a directory name is no extension",
       1, {{"tool.exe", 7, "v1.2"}, {"body.txt", 1, "v1.2"}},
       0, "", MVIA_FAXSERVER, {"body.txt"}, {"v1.2/tool.exe"}},
      {"two extensions: the last one counts", 1, {{"backup.exe.txt", 1}},
       0, "", MVIA_FAXSERVER, {"backup.exe.txt"}, {}},
  };
  for (const Outcome& c : cases) {
    SCOPED_TRACE(c.label);
    // Filled from the fixture's service through a pointer. The run changes ViaOut, and working on
    // service_ itself would start the next row with the wrong route.
    CService service;
    service = &service_;
    message_.ClearMsg();
    message_.Sender.Address = "ann@example.org";
    AddRecipient("0123456789");
    SaveFilter(c.fileTypeFilter);
    std::vector<std::string> paths;
    for (const FileSpec& f : c.files) paths.push_back(AddFile(f));

    // A rejection goes back to its origin with its notice: 1 too.
    EXPECT_EQ(processor_.ProcessEmissionFax(&list_, &service, &message_), 1);

    EXPECT_EQ(message_.Status, c.status);
    EXPECT_EQ(message_.Result.StatusText, c.statusText);
    EXPECT_EQ(service.ViaOut, c.viaOut);
    // A rejected message travels back with its notice, so its file list no longer corresponds to
    // the files of the row.
    if (c.status != 2) {
      EXPECT_EQ(FileNames(), c.kept);
      EXPECT_EQ(message_.FileCount, static_cast<int>(c.kept.size()));
    }
    for (size_t i = 0; i < c.files.size(); ++i) {
      // Built in the same form as the entries of deleted, for example "v1.2/tool.exe" for a file
      // in a subdirectory.
      const std::string shown = c.files[i].dir.empty()
                                    ? c.files[i].name
                                    : c.files[i].dir + "/" + c.files[i].name;
      const bool gone = std::find(c.deleted.begin(), c.deleted.end(), shown) !=
                        c.deleted.end();
      // Checks both directions: listed files must be gone, and files not listed must still be
      // there, even after a rejection.
      EXPECT_EQ(fs::exists(paths[i]), !gone) << shown;
    }
  }
}

TEST_F(EmissionTest, PageFileExtensionMarksTheFileAsTiffPage) {
  SaveFilter(1);
  AddRecipient("0123456789");
  // Type 7 would lead to rendering for a document such as report.doc. The extension overrides it,
  // and the small letters show that case does not matter.
  AddFile({"scan.g3n", 7});
  ASSERT_EQ(processor_.ProcessEmissionFax(&list_, &service_, &message_), 1);
  EXPECT_EQ(message_.Files.front()->Type, FILE_TIFFPAGE);
  EXPECT_TRUE(HasLine("Submitting text-only message"));
}

TEST_F(EmissionTest, RenderingIsAnnouncedAndHandedToTheConversionQueue) {
  SaveFilter(1);
  AddRecipient("0123456789");
  AddFile({"report.doc", 7});
  ASSERT_EQ(processor_.ProcessEmissionFax(&list_, &service_, &message_), 1);
  EXPECT_EQ(message_.Status, 3);
  EXPECT_EQ(service_.ViaOut, MVIA_CONVERSION);
  EXPECT_TRUE(HasLine("Message from: ann@example.org"));
  // The delivery line shows the recipient's name, while the number line shows the address.
  EXPECT_TRUE(HasLine("Message delivered to: Bob"));
  EXPECT_TRUE(HasLine("Fax Number: 0123456789"));
  EXPECT_TRUE(HasLine("Rendering attachment files"));
}

TEST_F(EmissionTest, MessageWithoutFilesKeepsItsStatusAndCode) {
  SaveFilter(1);
  AddRecipient("0123456789");
  ASSERT_EQ(processor_.ProcessEmissionFax(&list_, &service_, &message_), 1);
  EXPECT_EQ(message_.Status, 0);
  EXPECT_EQ(service_.ViaOut, MVIA_FAXSERVER);
  // Without attachments there is nothing to render, so the message takes the same path as one with
  // only text.
  EXPECT_TRUE(HasLine("Submitting text-only message"));
}

TEST_F(EmissionTest, RecipientChecksRejectBackToTheOrigin) {
  struct Case {
    const char* label;
    std::vector<std::string> recipients;
    std::string statusText;
  };
  // 0290 stands alone because there is no recipient to name; 0291 is followed by the address that
  // has no digit.
  const std::vector<Case> cases = {
      {"no recipient", {}, "0290"},
      {"the only recipient has no digit", {"office desk"}, "0291office desk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CService service;
    service = &service_;
    message_.ClearMsg();
    SaveFilter(1);
    for (const std::string& r : c.recipients) AddRecipient(r);
    // On its own this document would give Status 3, so Status 2 shows that the recipient check
    // decides first.
    const std::string doc = AddFile({"report.doc", 7});
    EXPECT_EQ(processor_.ProcessEmissionFax(&list_, &service, &message_), 1);
    EXPECT_EQ(message_.Status, 2);
    EXPECT_EQ(message_.Result.StatusText, c.statusText);
    EXPECT_EQ(service.ViaOut, MVIA_SMTP);
    EXPECT_TRUE(fs::exists(doc));  // files are not walked
  }
}

TEST_F(EmissionTest, RejectionWhoseNoticeCannotBeBuiltIsDropped) {
  SaveFilter(1);
  // No place to write the notice's report file.
  service_.InPath = router::InstallDirectory() + "missing/";
  // With no recipient the message is rejected with 0290 as above, but the notice fails and the
  // result is 0 instead of 1. Status and code are still set, so the reason for the rejection is
  // not lost.
  ASSERT_EQ(processor_.ProcessEmissionFax(&list_, &service_, &message_), 0);
  EXPECT_EQ(message_.Status, 2);
  EXPECT_EQ(message_.Result.StatusText, "0290");
}

TEST_F(EmissionTest, CoverSettingsOfTheService) {
  struct Case {
    int alwaysCover, textCoverOnly;
    std::string cover;
    std::string wantSheet, wantIfText, wantRecipientCover;
  };
  // AlwaysCover replaces the requested sheet with "toujours", and TextCoverOnly sets CoverIfText
  // to "toto"; each works without the other. The cover name is put in capitals, so "Red.Ocp"
  // becomes RED.OCP in every recipient and in the service.
  const std::vector<Case> cases = {
      {1, 1, "blue.cas", "toujours", "toto", "BLUE.CAS"},
      {0, 0, "", "asked", "", ""},
      {0, 1, "Red.Ocp", "asked", "toto", "RED.OCP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cover);
    CService service;
    service = &service_;
    service.AlwaysCover = c.alwaysCover;
    service.TextCoverOnly = c.textCoverOnly;
    service.SvcText10 = c.cover;
    message_.ClearMsg();
    // A preset value shows whether the sheet asked for by the message survives when AlwaysCover is
    // 0.
    message_.CoverSheet = "asked";
    SaveFilter(1);
    AddRecipient("0123456789");
    // A second recipient shows that the cover name is handed to all of them and not just to the
    // first.
    AddRecipient("0987654321");
    ASSERT_EQ(processor_.ProcessEmissionFax(&list_, &service, &message_), 1);
    EXPECT_EQ(message_.CoverSheet, c.wantSheet);
    EXPECT_EQ(message_.CoverIfText, c.wantIfText);
    for (const auto& r : message_.Recipients) {
      EXPECT_EQ(r->CoverSheet, c.wantRecipientCover);
    }
    EXPECT_EQ(service.SvcText10, c.wantRecipientCover);
  }
}

TEST_F(EmissionTest, SenderAndRecipientsArePrepared) {
  SaveFilter(1);
  message_.Sender.Name = "ann";
  // With an empty address, the sender's is put together from name, network and post office as
  // ann@NET/PO.
  message_.Sender.Address = "";
  message_.Sender.Via = MVIA_MSMAIL;
  message_.Sender.Network = "NET";
  message_.Sender.PostOffice = "PO";
  // The outer blanks are removed and the dashes become commas, giving 01,23,45.
  AddRecipient(" 01-23-45 ");
  ASSERT_EQ(processor_.ProcessEmissionFax(&list_, &service_, &message_), 1);
  EXPECT_EQ(message_.Sender.Address, "ann@NET/PO");
  EXPECT_EQ(message_.Recipients.front()->Address, "01,23,45");
}

TEST_F(EmissionTest, DeferredSendingAppliesToAcceptedMessages) {
  SaveFilter(1);
  AddRecipient("0123456789");
  message_.Subject = "Offer Differ: 15/12-18:30";
  ASSERT_EQ(processor_.ProcessEmissionFax(&list_, &service_, &message_), 1);
  EXPECT_EQ(message_.Subject, "Offer ");
  // The subject names no year, so 2005 comes from the test clock. The keyword and the date are cut
  // out, but the blank before them stays.
  EXPECT_EQ(message_.DateTime, platform::FromLocalTime(2005, 12, 15, 18, 30, 0));
}

TEST_F(EmissionTest, UnreadableFilterFileAlertsAndFails) {
  msgkit::RecordingAlertSink sink;
  // Alerts go to the sink while this object lives. It is declared after the sink and so is
  // destroyed before it.
  msgkit::ScopedAlertSink scoped(&sink);
  AddRecipient("0123456789");
  // No filter was saved in this test. The executable would be excluded under a filter, so its
  // presence on disk and in the message shows that the run stopped before touching any file.
  const std::string doc = AddFile({"tool.exe", 7});
  EXPECT_EQ(processor_.ProcessEmissionFax(&list_, &service_, &message_), 0);
  ASSERT_EQ(sink.shown().size(), 1u);
  EXPECT_NE(sink.shown()[0].message.find("FILTRE.DAT"), std::string::npos);
  EXPECT_TRUE(fs::exists(doc));
  EXPECT_EQ(message_.FileCount, 1);
}

}  // namespace
