/*
 * Drives the message processor's text formatting, RTF cover and mail header code on real files and
 * compares the results byte for byte. A test writes its settings to the driver INI, builds a
 * message around a body file in the work directory, calls the processor, then checks three things
 * that must agree: the files on disk, the message's file list and the return value. The fixtures
 * keep one service, message and processor per test, so a test that loops over rows must clear the
 * message and rewrite the settings itself. The escaping and address helpers are plain functions
 * and are checked without a fixture.
 */
#include "router/coverbuilders.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "msgkit/correspondent.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "platform/fs.h"
#include "router/filtre.h"
#include "router/processor.h"
#include "routertest.h"

namespace {

using routertest::RouterTest;
using testsupport::ReadFile;
using testsupport::WriteFile;

// PathCoversheet points here, and the expected results cover1.rtf and cover2.rtf are read from the
// same directory. The trailing slash lets a file name be appended directly.
const std::string kCovers = std::string(MGW_TEST_DATA_DIR) + "/covers/";

std::string Lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

// The body lies in the same directory the service uses as OutPath. New pages therefore appear
// beside the original, and a test can see from that one directory what was replaced and what was
// left.
class CptextTest : public RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    out_ = install_.path() + "/MG/";
    std::filesystem::create_directories(out_);
    service_.OutPath = out_;
    // With this route the text stays in one file; tests of the split into two files switch to
    // MVIA_FAXSERVER.
    service_.ViaOut = MVIA_SMTP;
  }
  // A message whose first file is a text of `lines` lines, followed by an
  // attachment.
  void MakeMessage(int lines) {
    body_ = out_ + "BODY.TXT";
    WriteFile(body_, Lines(1, lines));
    // The message's list holds smart pointers, so an item made with new belongs to the message
    // once it is added and must not be deleted here.
    auto* text = new CFileItem;
    text->PutItem(body_, "body.txt", "", 0, FILE_TEXT, 1);
    message_.AddFile(text);
    auto* attachment = new CFileItem;
    // ATT.DOC is an entry in the message only; no such file is written. Tests recognise it by the
    // name att.doc to see that it kept its place.
    attachment->PutItem(out_ + "ATT.DOC", "att.doc", "", 0, FILE_OTHER, 1);
    message_.AddFile(attachment);
  }
  // The index is not checked and advancing past the end is undefined, so it must be below the
  // number of files. That is why file counts are checked with ASSERT before the entries are used.
  CFileItem* Item(int index) {
    auto it = message_.Files.begin();
    std::advance(it, index);
    return it->get();
  }

  std::string out_;
  std::string body_;
  CService service_;
  CMessage message_;
  CMessageProcessor processor_;
};

TEST_F(CptextTest, WithoutLimitTheTextIsCopiedWhole) {
  // -1 switches the line limit off, so all 40 lines go into a single new file.
  WriteDriverIni("[Pelmor]\r\nCptextLgn=-1\r\n");
  MakeMessage(40);
  ASSERT_EQ(processor_.MakeCptextFormat(&service_, &message_), 1);
  ASSERT_EQ(message_.FileCount, 2);
  CFileItem* text = Item(0);
  EXPECT_NE(text->Path, body_);
  // rfind with position 0 can match only at the start, so a result of 0 means the new path begins
  // with the output directory.
  EXPECT_EQ(text->Path.rfind(out_, 0), 0u);
  EXPECT_EQ(text->Path.substr(text->Path.size() - 4), ".TXT");
  EXPECT_EQ(ReadFile(text->Path), Lines(1, 40));
  EXPECT_EQ(text->Size, static_cast<long>(Lines(1, 40).size()));
  // The item now points to the copy, so the original has to be gone or it would stay behind in the
  // work directory.
  EXPECT_FALSE(platform::Exists(body_));
}

TEST_F(CptextTest, FaxServerPagesAreSplitIntoTwoFilesWithTheSignatureOnce) {
  WriteDriverIni(
      "[Pelmor]\r\nCptextLgn=40\r\n[Corvane]\r\nSignature=Best regards\r\n");
  service_.ViaOut = MVIA_FAXSERVER;
  MakeMessage(25);
  ASSERT_EQ(processor_.FormatCptextMessage(&service_, &message_), 1);
  ASSERT_EQ(message_.FileCount, 3);
  const std::string first = Lines(1, 10) + "Best regards\r\n";
  EXPECT_EQ(ReadFile(Item(0)->Path), first);
  EXPECT_EQ(Item(0)->Size, static_cast<long>(first.size()));
  // The second part sits between the text and the attachment.
  EXPECT_EQ(Item(1)->Name, "Fax_2");
  EXPECT_EQ(Item(1)->Type, FILE_TEXT);
  EXPECT_EQ(ReadFile(Item(1)->Path), Lines(11, 25));
  EXPECT_EQ(Item(1)->Size, static_cast<long>(Lines(11, 25).size()));
  EXPECT_EQ(Item(2)->Name, "att.doc");
  EXPECT_FALSE(platform::Exists(body_));
}

TEST_F(CptextTest, ShortOrExactTextsMakeOneFile) {
  WriteDriverIni("[Corvane]\r\nSignature=Best regards\r\n");
  service_.ViaOut = MVIA_FAXSERVER;
  for (int lines : {4, 10}) {
    SCOPED_TRACE(lines);
    // Without this the second round would add to the first round's files and both the count and
    // Item(0) would be wrong.
    message_.ClearMsg();
    MakeMessage(lines);
    ASSERT_EQ(processor_.FormatCptextMessage(&service_, &message_), 1);
    // No empty second page; the fax server's footer adds no blank lines.
    ASSERT_EQ(message_.FileCount, 2);
    EXPECT_EQ(ReadFile(Item(0)->Path), Lines(1, lines) + "Best regards\r\n");
  }
}

TEST_F(CptextTest, FooterInTheMiddleWithoutSeparateFiles) {
  WriteDriverIni("[Pelmor]\r\nCptextLgn=5\r\n");
  MakeMessage(8);
  ASSERT_EQ(processor_.FormatCptextMessage(&service_, &message_), 1);
  ASSERT_EQ(message_.FileCount, 2);
  // Without an image footer the footer step writes nothing.
  EXPECT_EQ(ReadFile(Item(0)->Path), Lines(1, 8));
}

TEST_F(CptextTest, ShortPageIsFilledAndGetsTheImageFooter) {
  testsupport::TempDir faxout;
  std::filesystem::create_directories(faxout.path() + "/INI");
  WriteFile(faxout.path() + "/INI/logo.pcx", "PCX");
  WriteDriverIni("[Pelmor]\r\nCptextLgn=6\r\nFooter=logo.pcx\r\n"
                 "[Corvane]\r\nPathFaxout=" + faxout.path() + "\r\n");
  // The footer's form depends on the stored filter settings, so they are saved before the message
  // is formatted.
  ASSERT_EQ(CFiltre().SaveFiltre(""), 1);  // standard hardware
  MakeMessage(2);
  ASSERT_EQ(processor_.FormatCptextMessage(&service_, &message_), 1);
  // The page holds six lines: two of text and four blank ones to fill it. The footer follows as a
  // seventh line, with the bare name from the INI expanded to the full path under PathFaxout/INI
  // and set between @/ marks.
  const std::string expected = Lines(1, 2) + "\r\n\r\n\r\n\r\n" + "@/" +
                               faxout.path() + "/INI/logo.pcx@/\r\n";
  EXPECT_EQ(ReadFile(Item(0)->Path), expected);
  EXPECT_EQ(Item(0)->Size, static_cast<long>(expected.size()));

  // With the other hardware the footer is written as it stands.
  CFiltre cas;
  // Only the footer's form changes with this setting; the four filling lines stay the same.
  cas.StandardHardware = 0;
  ASSERT_EQ(cas.SaveFiltre(""), 1);
  message_.ClearMsg();
  MakeMessage(2);
  ASSERT_EQ(processor_.FormatCptextMessage(&service_, &message_), 1);
  EXPECT_EQ(ReadFile(Item(0)->Path),
            Lines(1, 2) + "\r\n\r\n\r\n\r\nlogo.pcx\r\n");
}

TEST_F(CptextTest, RejectedMessagesAndNonTextBodiesAreLeftAlone) {
  MakeMessage(3);
  // Status 2 marks a rejected message. The call still returns 1, since leaving such a message as
  // it is counts as success.
  message_.Status = 2;
  EXPECT_EQ(processor_.MakeCptextFormat(&service_, &message_), 1);
  EXPECT_EQ(Item(0)->Path, body_);

  // The status is put back so that the file type alone can be what stops the formatting.
  message_.Status = 0;
  Item(0)->Type = FILE_OTHER;
  EXPECT_EQ(processor_.MakeCptextFormat(&service_, &message_), 1);
  EXPECT_EQ(Item(0)->Path, body_);
  EXPECT_TRUE(platform::Exists(body_));

  // A message with no files has no body to format and gives 0, unlike the skipped messages above,
  // which give 1.
  CMessage empty;
  EXPECT_EQ(processor_.FormatCptextMessage(&service_, &empty), 0);
}

TEST_F(CptextTest, TinyBodyOfACoverOnlyMessageIsDropped) {
  MakeMessage(0);
  // Replaces the empty body with two bytes, so the text is tiny but not empty.
  WriteFile(body_, "hi");
  message_.CoverIfText = "1";
  EXPECT_EQ(processor_.FormatCptextMessage(&service_, &message_), 1);
  EXPECT_FALSE(platform::Exists(body_));
  // The body leaves the list as well as the disk, so the attachment moves up to index 0.
  ASSERT_EQ(message_.FileCount, 1);
  EXPECT_EQ(Item(0)->Name, "att.doc");
}

// Files written while this lives may not grow past `bytes`: a write
// beyond fails (EFBIG) as it would on a full disk.
class FileSizeLimit {
 public:
  // The limit holds for the whole process, so an instance should live only around the call under
  // test. SIGXFSZ must be ignored before the limit drops: its default action ends the process,
  // while an ignored signal lets the write return an error.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    // Only the soft limit is lowered. A process without privileges may raise it again up to the
    // hard limit, but could not undo a lowered hard limit.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is restored before the handler, so no write can meet the low limit while the default
  // action is back in force.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = SIG_DFL;
};

TEST_F(CptextTest, AFailedWriteKeepsTheOriginalText) {
  struct Row {
    const char* what;
    MVIA viaOut;
    const char* driverIni;
    int lines;
  } rows[] = {
      // The only output fails.
      {"one file", MVIA_SMTP, "[Pelmor]\r\nCptextLgn=-1\r\n", 40},
      // The first page is written whole; the second fails.
      {"second file", MVIA_FAXSERVER,
       "[Pelmor]\r\nCptextLgn=40\r\n[Corvane]\r\nSignature=Best regards\r\n", 25},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Pages from the previous row would otherwise show up in the directory listing at the end of
    // this one.
    for (const auto& entry : std::filesystem::directory_iterator(out_))
      std::filesystem::remove(entry.path());
    message_.ClearMsg();
    WriteDriverIni(row.driverIni);
    service_.ViaOut = row.viaOut;
    MakeMessage(row.lines);
    int result = -1;
    {
      // 100 bytes lies between the two pages. The first page has 81 bytes of text and 14 of
      // signature, 95 in all, and fits; the second has 15 lines of 9 bytes, 135, and fails. The
      // single file of the other row needs 351 bytes.
      FileSizeLimit limit(100);
      result = processor_.FormatCptextMessage(&service_, &message_);
    }
    EXPECT_EQ(result, 0);
    // The message still has its body and attachment, and the body is whole.
    ASSERT_EQ(message_.FileCount, 2);
    // FileCount is kept apart from the list, so a rollback that restored only one of them would
    // show here.
    ASSERT_EQ(message_.Files.size(), 2u);
    EXPECT_EQ(Item(0)->Path, body_);
    EXPECT_EQ(Item(1)->Name, "att.doc");
    EXPECT_EQ(ReadFile(body_), Lines(1, row.lines));
    // No half-written page is left behind.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(out_))
      left.push_back(entry.path().filename().string());
    // This also proves that the first page, though written in full, is removed again when the
    // second fails.
    EXPECT_EQ(left, std::vector<std::string>{"BODY.TXT"});
  }
}

TEST_F(CptextTest, VirudEruFooterPrefersTheServiceText) {
  WriteDriverIni("[VirudEru]\r\nFooter=Company footer\r\n");
  const std::string path = out_ + "FOOT.TXT";
  struct Row {
    MVIA viaOut;
    const char* svcText31;
    const char* footer;
  } rows[] = {
      {MVIA_SMTP, "", "Company footer"},
      {MVIA_SMTP, "Service footer", "Service footer"},
      // Exchange records hold directory settings in that text.
      {MVIA_EXCHANGE, "Recipients container", "Company footer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.footer);
    service_.ViaOut = row.viaOut;
    service_.SvcText31 = row.svcText31;
    platform::File file;
    // createAlways empties the file, so each row starts without the footer of the row before.
    ASSERT_EQ(file.Open(path, platform::FileAccess::write,
                        platform::FileShare::exclusive,
                        platform::FileCreate::createAlways),
              platform::FileCause::none);
    processor_.RajouteQuelquechoseDansFichier3(&service_, &file, 1);
    // The file was opened for exclusive use, so it is closed before ReadFile opens it again.
    file.Close();
    EXPECT_EQ(ReadFile(path), "\r\n" + std::string(row.footer) + "\r\n");
  }
}

// ---- RTF cover sheets ----

class RtfCoverTest : public RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    mg_ = install_.path() + "/MG/";
    std::filesystem::create_directories(mg_);
    WriteFile(windows_.file("WIN.INI"), "[Intl]\r\nsShortDate=dd/MM/yyyy\r\n");
    // Comes after WIN.INI is written, so that the format set here applies and not one from an
    // earlier test.
    router::ResetShortDateFormat();
    list_ = install_.file("users.lst");
    WriteFile(list_,
              "[USER]\r\n xjones@example.com\r\nCOVER=NOBODY.RTF\r\n"
              "[USER]\r\n jones@example.com\r\nName: Jo\r\n"
              "COVER = ../elsewhere/standard.rtf\r\n");
    WriteDriverIni("[VirudEru]\r\nPathMaillist=" + list_ +
                   "\r\nPathCoversheet=" + kCovers + "\r\n");
  }
  void MakeMessage() {
    message_.Sender.Ext2 = "Jo";
    message_.Sender.Ext1 = "Jones";
    message_.Sender.Address = "jones@example.com";
    // Braces and backslashes are RTF syntax. They are placed in the subject, a recipient and the
    // body, so that a field inserted without escaping would make the cover differ from the
    // expected file.
    message_.Subject = "Offer {special} \\par";
    message_.DateTime = platform::FromLocalTime(2001, 12, 17, 13, 45, 0);
    auto* smith = new CCorrespondent;
    smith->Extra1 = "Smith[Sales]";
    smith->FullAddress = "Smith [Acme Corp]";
    smith->Address = "0471";
    message_.AddRecipient(smith);
    auto* brown = new CCorrespondent;
    brown->Organisation = "Brown {and} Co";
    brown->Address = "0472";
    message_.AddRecipient(brown);
    body_ = mg_ + "BODY.TXT";
    WriteFile(body_, "Hello\r\nSecond line \\ {x}\r\nCaf\xe9\r\n");
    auto* text = new CFileItem;
    text->PutItem(body_, "body.txt", "", 0, FILE_TEXT, 1);
    message_.AddFile(text);
  }
  // The order of a directory listing is unspecified, so callers use only the number of names.
  std::vector<std::string> FilesInWorkDirectory() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mg_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::string mg_;
  std::string list_;
  std::string body_;
  CMessage message_;
  CMessageProcessor processor_;
};

TEST_F(RtfCoverTest, OneEscapedCoverPerRecipientFromTheSendersTemplate) {
  MakeMessage();
  ASSERT_EQ(processor_.MakeRtfCoverPage(&message_), 1);

  // The covers head the files in reverse order; the text body went into
  // them.
  ASSERT_EQ(message_.FileCount, 2);
  // Each cover is put at the head of the list, so the second recipient's cover comes first.
  const CFileItem& second = *message_.Files.front();
  const CFileItem& first = *message_.Files.back();
  EXPECT_EQ(first.Name, "CoverPage");
  EXPECT_EQ(first.Label, "cover1.rtf");
  EXPECT_EQ(second.Label, "cover2.rtf");
  EXPECT_EQ(first.Type, FILE_OTHER);
  EXPECT_EQ(ReadFile(first.Path), ReadFile(kCovers + "cover1.rtf"));
  EXPECT_EQ(ReadFile(second.Path), ReadFile(kCovers + "cover2.rtf"));
  EXPECT_EQ(first.Size, static_cast<long>(ReadFile(first.Path).size()));
  // Emission processing gives the same status to messages whose files need rendering.
  EXPECT_EQ(message_.Status, 3);
  // Day, month and year follow the order set in WIN.INI, but are joined by dashes.
  EXPECT_EQ(message_.DateText, "17-12-2001");
  EXPECT_EQ(message_.TimeText, "13:45");
  EXPECT_FALSE(platform::Exists(body_));
  // Only the two covers are left in the work directory.
  EXPECT_EQ(FilesInWorkDirectory().size(), 2u);
}

TEST_F(RtfCoverTest, TemplateWithoutMessageTagKeepsTheTextBody) {
  MakeMessage();
  // This sender's entry names NOBODY.RTF. Two covers and the kept body make three files, with the
  // body last because covers go in front.
  message_.Sender.Address = "xjones@example.com";
  ASSERT_EQ(processor_.MakeRtfCoverPage(&message_), 1);
  ASSERT_EQ(message_.FileCount, 3);
  EXPECT_EQ(message_.Files.back()->Path, body_);
  EXPECT_TRUE(platform::Exists(body_));
  EXPECT_EQ(ReadFile(message_.Files.front()->Path).find("MESSAGE_TAG"),
            std::string::npos);
}

TEST_F(RtfCoverTest, NoCoverForAnUnlistedSender) {
  MakeMessage();
  message_.Sender.Address = "stranger@example.com";
  EXPECT_EQ(processor_.MakeRtfCoverPage(&message_), 0);
  EXPECT_EQ(message_.FileCount, 1);
  EXPECT_NE(message_.Status, 3);
  EXPECT_EQ(FilesInWorkDirectory().size(), 1u);  // the body alone
}

TEST_F(RtfCoverTest, CoverNameFromTheMailUserList) {
  // The first entry has no COVER line before the next [USER], and the second has one without an
  // equals sign. Both must count as not found.
  WriteFile(install_.file("short.lst"),
            "[USER]\r\n nocover@example.com\r\n[USER]\r\n"
            " noequals@example.com\r\nCOVER standard\r\n");
  struct Row {
    const char* list;
    const char* address;
    int found;
    const char* name;
  } rows[] = {
      {"users.lst", "jones@example.com", 1, "STANDARD.RTF"},
      {"users.lst", "JONES@Example.COM", 1, "STANDARD.RTF"},
      {"users.lst", "xjones@example.com", 1, "NOBODY.RTF"},
      // Part of another address is not an entry.
      {"users.lst", "jones", 0, ""},
      {"users.lst", "example.com", 0, ""},
      {"users.lst", "", 0, ""},
      {"short.lst", "nocover@example.com", 0, ""},
      {"short.lst", "noequals@example.com", 0, ""},
      {"missing.lst", "jones@example.com", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.list) + " " + row.address);
    std::string name = "unchanged";
    EXPECT_EQ(router::FindCoverName(install_.file(row.list), row.address, &name),
              row.found);
    // The name is compared only on success, so these rows promise nothing about its content after
    // a failed search.
    if (row.found) {
      EXPECT_EQ(name, row.name);
    }
  }
}

TEST(RtfEscapeTest, MailTextCannotStartControlWordsOrGroups) {
  // A tab becomes the control word \tab and the blank that ends it, so the following letter is not
  // read as part of the word. Line breaks and other control characters are dropped, and bytes from
  // 0x80 up are written as \'hh.
  struct Row {
    const char* text;
    const char* escaped;
  } rows[] = {
      {"plain text", "plain text"},
      {"{\\field{\\*\\fldinst INCLUDETEXT \"/etc/passwd\"}}",
       "\\{\\\\field\\{\\\\*\\\\fldinst INCLUDETEXT \"/etc/passwd\"\\}\\}"},
      {"a\tb", "a\\tab b"},
      {"line\r\nbreak\x01", "linebreak"},
      {"Caf\xe9 \x80", "Caf\\'e9 \\'80"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(router::RtfEscape(row.text), row.escaped);
  }
}

TEST(CoverAddressTextTest, DisplayTextOfAnAddress) {
  CCorrespondent both;
  both.Ext1 = "Jones";
  both.Ext2 = "Jo";
  both.Extra1 = "extra";
  both.Address = "addr";
  EXPECT_EQ(router::CoverAddressText(both), "Jo Jones");
  CCorrespondent onlyLast = both;
  // With one half of the name missing the other half is not shown alone: the text falls back to
  // Extra1, and to Address when that is empty too.
  onlyLast.Ext2.clear();
  EXPECT_EQ(router::CoverAddressText(onlyLast), "extra");
  CCorrespondent plain;
  plain.Address = "addr";
  EXPECT_EQ(router::CoverAddressText(plain), "addr");
}

// ---- Mail header texts ----

class HeaderTest : public RouterTest {
 protected:
  CMessageProcessor processor_;
};

TEST_F(HeaderTest, GetHeaderAppendsTheFramedHeader) {
  CService service;
  service.ServiceDir = router::DataDirectory();
  CMessage message;
  message.Subject = "Offer";
  // Text already present shows that the header is appended and does not replace it.
  std::string out = "before\r\n";
  EXPECT_EQ(processor_.GetHeader(&out, &service, &message), 12);
  EXPECT_EQ(out.rfind("before\r\n" + std::string(80, '_'), 0), 0u);
  EXPECT_NE(out.find(" SUBJECT:Offer\r\n"), std::string::npos);

  // MailHeader=0 switches the header off: the result is 0 and the string stays empty.
  WriteDriverIni("[VirudEru]\r\nMailHeader=0\r\n");
  std::string none;
  EXPECT_EQ(processor_.GetHeader(&none, &service, &message), 0);
  EXPECT_EQ(none, "");
}

}  // namespace
