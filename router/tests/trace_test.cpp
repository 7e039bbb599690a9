/*
 * Compares the mail trace (DEBUGTM.TXT) and the fax trace (DEBUGTF.TXT) byte for byte with the
 * expected text. Opening a trace starts its file afresh with a banner; after that, lines, values
 * and message dumps are added behind it. The stamps are the constant 09:30:05 of 14 March 2005, so
 * the tests hold only under a fixed clock. Both traces are shared objects that outlast a single
 * test, which is why the fixture resets them at both ends.
 */
#include "router/trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "msgkit/message.h"
#include "routertest.h"

namespace {

using routertest::RouterTest;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The exact bytes at the head of an opened trace. The title is centred under the 78 stars: 34
// spaces, 10 characters, and 34 columns left over.
const std::string kBanner =
    std::string(78, '*') + "\r\n\r\n" + std::string(34, ' ') + "DEBUG FILE\r\n\r\n" +
    "   Application :  E-Mail Gateway 99\r\n"
    "   Date        :  03/14/2005\r\n"
    "   Time        :  09:30:05\r\n"
    "\r\n" +
    std::string(78, '*') + "\r\n\r\n\r\n";

class TraceTest : public RouterTest {
 protected:
  // A trace left open by an earlier test would make the test of the unopened trace fail, so both
  // are reset before the test body runs.
  void SetUp() override {
    RouterTest::SetUp();
    MailTrace().Reset();
    FaxTrace().Reset();
  }
  // The traces are reset while the base fixture still stands, in the reverse order of SetUp.
  void TearDown() override {
    MailTrace().Reset();
    FaxTrace().Reset();
    RouterTest::TearDown();
  }
};

// Before it is opened, a trace neither touches a file that is there nor creates one that is
// missing.
TEST_F(TraceTest, NothingIsWrittenUntilTheTraceIsOpened) {
  WriteFile(Data("DEBUGTM.TXT"), "earlier run\r\n");
  CMessage message;
  TraceMailLine("x", "y");
  TraceMailValue("x", 1);
  TraceMailMessage(message);
  TraceFaxLine("x");
  EXPECT_EQ(ReadFile(Data("DEBUGTM.TXT")), "earlier run\r\n");
  EXPECT_FALSE(std::filesystem::exists(Data("DEBUGTF.TXT")));
}

TEST_F(TraceTest, OpenReplacesTheFileWithTheBanner) {
  WriteFile(Data("DEBUGTM.TXT"), "earlier run\r\n");
  OpenMailTrace();
  EXPECT_EQ(ReadFile(Data("DEBUGTM.TXT")), kBanner);
  // The two traces open separately: the mail trace leaves the fax file uncreated.
  EXPECT_FALSE(std::filesystem::exists(Data("DEBUGTF.TXT")));
  OpenFaxTrace();
  EXPECT_EQ(ReadFile(Data("DEBUGTF.TXT")), kBanner);
}

// A first argument that isn't empty puts the time stamp in front of the line; an empty one leaves
// the line bare, as in "abc" and "5". The other texts are joined on without a separator, so a
// caller who wants a space puts it into the label.
TEST_F(TraceTest, LineForms) {
  OpenMailTrace();
  TraceMailLine("ProcessAccuseRecept ", "corvane", "", "");
  TraceMailLine("", "a", "b", "c");
  TraceMailValue("x", -1);
  TraceMailValue("ProcessStatusBackForTFax : change via du service :", 27);
  TraceMailValue("", 5);
  // CR and LF each become one space, so the forged stamp stays inside its line after two spaces.
  // The NUL also becomes a space, seen at the end of the line; it needs the length 1, as a plain
  // literal would end before it.
  TraceMailLine("evil\r\n09:00:00 : forged", std::string("\0", 1), "", "");
  EXPECT_EQ(ReadFile(Data("DEBUGTM.TXT")),
            kBanner +
                "09:30:05 : ProcessAccuseRecept corvane\r\n"
                "abc\r\n"
                "09:30:05 : x-1\r\n"
                "09:30:05 : ProcessStatusBackForTFax : change via du service :27\r\n"
                "5\r\n"
                "09:30:05 : evil  09:00:00 : forged \r\n");
}

// The labels are right-aligned to 11 characters behind an indent of 15, and the rows below them
// are indented by 24. A correspondent's row ends with its route, 27 for MVIA_SMTP and 23 for
// MVIA_FAXSERVER. The file's size, 10, does not appear.
TEST_F(TraceTest, MessageDump) {
  CMessage message;
  message.Status = 0;
  message.DateTime = platform::FromLocalTime(2005, 3, 14, 9, 30, 5);
  message.Subject = "Offer";
  message.Sender.PutCorrespondent("Jones", MVIA_SMTP, "jones@example.com", "", "", "", "", "",
                                  "", COPY_TO, "", "", "", ADRESS_PLAIN);
  auto* file = new CFileItem;
  file->PutItem("/srv/mgw/DATA/ABCDEFGH.txt", "Receipt", "", 10, FILE_TEXT, 0);
  message.AddFile(file);
  auto* recipient = new CCorrespondent;
  recipient->PutCorrespondent("Smith", MVIA_FAXSERVER, "0471", "", "", "", "", "", "", COPY_TO,
                              "", "", "", ADRESS_PLAIN);
  message.AddRecipient(recipient);
  const std::string indent(15, ' ');
  const std::string item(24, ' ');
  const std::string expected = "\r\n     Message : \r\n" + indent + "Send status : 0\r\n" +
                               indent + "       Date : 03/14/2005\r\n" + indent +
                               "       Time : 09:30:05\r\n" + indent + "    Subject : Offer\r\n" +
                               indent + "     Sender : \r\n" + item +
                               "Jones|jones@example.com||||27\r\n" + indent +
                               "   FileItem : 1\r\n" + item +
                               "Receipt|/srv/mgw/DATA/ABCDEFGH.txt|1\r\n" + indent +
                               "  Recipient : 1\r\n" + item + "Smith|0471||||23\r\n\r\n";
  EXPECT_EQ(router::TraceMessageDump(message), expected);

  // With no files and no recipients the counts are 0 and no rows follow; the closing blank line is
  // still there.
  CMessage empty;
  empty.DateTime = message.DateTime;
  const std::string dump = router::TraceMessageDump(empty);
  EXPECT_NE(dump.find(indent + "   FileItem : 0\r\n" + indent + "  Recipient : 0\r\n\r\n"),
            std::string::npos);

  FaxTrace().Open();
  TraceFaxMessage(message);
  // A dump goes into the file as it is, without a time stamp in front.
  EXPECT_EQ(ReadFile(Data("DEBUGTF.TXT")), kBanner + expected);
}

// The bar separates the columns of a row and CR LF ends it, so inside a field each of these
// characters is turned into a space.
TEST_F(TraceTest, DumpFieldsCannotForgeSeparatorsOrLines) {
  CMessage message;
  message.Subject = "Hi\r\nthere";
  message.Sender.Name = "A|B";
  const std::string dump = router::TraceMessageDump(message);
  EXPECT_NE(dump.find("    Subject : Hi  there\r\n"), std::string::npos);
  EXPECT_NE(dump.find(std::string(24, ' ') + "A B|"), std::string::npos);
}

// A time of -1 gives an error text instead of a date. The month comes first: 7 December 2001 is
// 12/07/2001.
TEST_F(TraceTest, DateTexts) {
  EXPECT_EQ(router::TraceDateText(-1), "** DATE/TIME ERROR **");
  EXPECT_EQ(router::TraceDateText(platform::FromLocalTime(2001, 12, 7, 0, 0, 0)), "12/07/2001");
  EXPECT_EQ(router::TraceTimeText(platform::FromLocalTime(2001, 12, 7, 8, 5, 3)), "08:05:03");
}

// A dump has many lines. If a writer could get in between them, a stamped line would split a dump,
// the search below would miss it and the count would fall short of 50.
TEST_F(TraceTest, LinesOfManyThreadsStayWhole) {
  OpenMailTrace();
  CMessage message;
  const std::string dump = router::TraceMessageDump(message);
  std::thread dumper([&] {
    for (int i = 0; i < 50; ++i) TraceMailMessage(message);
  });
  std::thread liner([&] {
    for (int i = 0; i < 200; ++i) TraceMailLine("line ", std::to_string(i));
  });
  // Both writers must have ended before the file is read and counted.
  dumper.join();
  liner.join();
  std::string text = ReadFile(Data("DEBUGTM.TXT")).substr(kBanner.size());
  int dumps = 0;
  // Cuts out one whole dump per round and searches again from the start of the shortened text, so
  // stamped lines between dumps close up.
  for (std::string::size_type at; (at = text.find(dump)) != std::string::npos; ++dumps) {
    text.erase(at, dump.size());
  }
  EXPECT_EQ(dumps, 50);
  // What is left is exactly the 200 stamped lines.
  int lines = 0;
  for (std::string::size_type at = 0; at < text.size(); ++lines) {
    const std::string::size_type end = text.find("\r\n", at);
    // Stops the test here, since npos + 2 would wrap round to 1 and send the loop back to the
    // start of the text.
    ASSERT_NE(end, std::string::npos);
    // The 16 characters are the stamp (8), " : " (3) and "line " (5).
    EXPECT_EQ(text.compare(at, 16, "09:30:05 : line "), 0);
    at = end + 2;
  }
  EXPECT_EQ(lines, 200);
}

}  // namespace
