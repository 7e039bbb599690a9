// The Exchange stand-in: its layout, the message and request files it
// writes into OUT/, and its reader of gateway files.
#include <gtest/gtest.h>

#include <filesystem>

#include "outside/exchange/exchsite.h"
#include "outside/exchange/gatewayfile.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Every test here starts from a freshly built site in its own temporary directory, with two
// mailboxes, JSMITH and EADAMS, at LONDON. Build writes the layout to disk and Load then reads it
// into site_, so the tests also cover the path through the files. Send and Config write into
// gw/OUT, and the tests compare the bytes or names found there with literal text. The reader is
// checked on Send's output and on hand-written files, which need no site.
class Standin : public ::testing::Test {
 protected:
  void SetUp() override {
    exchange::SiteOptions options;
    options.root = tmp_.file("site");
    options.gatewayPath = tmp_.file("gw");
    options.mailboxes = {{"LONDON", "JSMITH", "John", "Smith"}, {"LONDON", "EADAMS", "Eve", "Adams"}};
    std::string error;
    // Build must come first, because Load reads what Build wrote. A fatal failure in SetUp keeps
    // the test body from running, so no test works on a half-built site.
    ASSERT_TRUE(exchange::ExchangeSite::Build(options, &error)) << error;
    ASSERT_TRUE(site_.Load(&error)) << error;
  }
  std::vector<std::string> OutNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp_.file("gw/OUT")))
      names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no fixed order, so they are sorted to compare as a list.
    // The order is by byte: capitals come before small letters, and "cfg..." follows
    // "Version.dat".
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay declared before site_, whose initializer already asks it for a path.
  testsupport::TempDir tmp_;
  exchange::ExchangeSite site_{tmp_.file("site")};
};

TEST_F(Standin, BuildLaysOutTheDirectoryAndTheGatewayPath) {
  EXPECT_TRUE(fs::is_directory(tmp_.file("gw/IN")));
  EXPECT_EQ(ReadFile(tmp_.file("gw/OUT/Version.dat")), "[Exchange Version]\r\nVersion=2000\r\n");
  EXPECT_EQ(ReadFile(tmp_.file("site/directory.txt")),
            "ORGANISATION|ACME\r\nSITE|LONDON\r\nMAILBOX|LONDON|JSMITH|John|Smith\r\n"
            "MAILBOX|LONDON|EADAMS|Eve|Adams\r\n");
  // The lookup is by alias without regard to case: "jsmith" finds JSMITH.
  ASSERT_NE(site_.FindMailbox("jsmith"), nullptr);
  EXPECT_EQ(site_.DirectoryName(*site_.FindMailbox("jsmith")), "/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH");
}

TEST_F(Standin, BuildRefusesAMailboxOfAnUnknownSite) {
  exchange::SiteOptions options;
  options.root = tmp_.file("other");
  options.gatewayPath = tmp_.file("gw2");
  options.mailboxes = {{"PARIS", "X", "", ""}};
  std::string error;
  // The fixture's own site exists already, so this one has its own root and gateway path. The
  // reason must name the unknown site.
  EXPECT_FALSE(exchange::ExchangeSite::Build(options, &error));
  EXPECT_NE(error.find("PARIS"), std::string::npos);
}

TEST_F(Standin, AMessageIsWrittenWithExactByteCountsAndReadsBack) {
  // Attachment bytes that look like header lines must stay inside their block.
  const std::string binary = std::string("TO:FAX:x~1/DN=x\nFrom:.\n") + '\0' + "\r\nMAPIMAIL.DAT:";
  // The NUL is added as a char because a literal would end there. The content is 39 bytes long,
  // and only a reader that goes by the count gets past its false header lines.
  WriteFile(tmp_.file("page.tif"), binary);
  exchange::FaxSubmission fax;
  fax.from = "JSMITH";
  fax.to = {"FAX:Bob Jones~0171234567/DN=Bob Jones"};
  fax.subject = "Figures";
  fax.text = "Hello Bob.\r\n";
  fax.files = {tmp_.file("page.tif")};
  fax.options = {{"UserAccount", "JSMITH - John Smith"}, {"Importance", "High"}};
  std::string written, error;
  ASSERT_TRUE(site_.Send(fax, &written, &error)) << error;
  EXPECT_EQ(fs::path(written).filename(), "EX000001.TMP");

  const std::string bytes = ReadFile(written);
  // rfind with position 0 tests for a prefix: it gives 0 only if the file begins with this text.
  // The body count 12 is the ten characters of "Hello Bob." plus CR LF; the CR LF before the end
  // line is not counted.
  EXPECT_EQ(bytes.rfind("X-Tnef-Attach:\r\nMAIL FROM:EX:/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH\r\n"
                        "From:EX:/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH/DN=Smith, John\r\n"
                        "TO:FAX:Bob Jones~0171234567/DN=Bob Jones\r\nSubject:Figures\r\n"
                        "UserAccount:JSMITH - John Smith\r\nImportance:High\r\n"
                        "----beginbody:12\r\nHello Bob.\r\n\r\n----endbody\r\n"
                        "----beginattach:page.tif:" + std::to_string(binary.size()) + "\r\n",
                        0),
            0u);
  exchange::GatewayMessage back;
  ASSERT_TRUE(exchange::ParseGatewayMessage(bytes, &back, &error)) << error;
  EXPECT_EQ(back.Header("Subject"), "Figures");
  // The attachment also holds a "TO:" line, so a count of one shows that the reader did not take
  // it for a header.
  EXPECT_EQ(back.Headers("TO").size(), 1u);
  ASSERT_EQ(back.blocks.size(), 2u);
  EXPECT_EQ(back.blocks[0].bytes, "Hello Bob.\r\n");
  EXPECT_EQ(back.blocks[1].name, "page.tif");
  EXPECT_EQ(back.blocks[1].bytes, binary);
}

TEST_F(Standin, FilesAreNamedInWritingOrderAndNoTemporaryStays) {
  exchange::FaxSubmission fax;
  fax.from = "EADAMS";
  fax.to = {"FAX:A~1/DN=A"};
  std::string error;
  ASSERT_TRUE(site_.Send(fax, nullptr, &error)) << error;
  exchange::ConfigRequest request;
  request.alias = "EADAMS";
  request.crId = "EVE";
  std::string written;
  ASSERT_TRUE(site_.Config(request, &written, &error)) << error;
  ASSERT_TRUE(site_.Send(fax, nullptr, &error)) << error;
  // Messages and configuration requests draw on one counter, so the request between the two
  // messages takes 2 and the second message gets 3.
  EXPECT_EQ(OutNames(),
            (std::vector<std::string>{"EX000001.TMP", "EX000003.TMP", "Version.dat", "cfg000002.tmp"}));
  EXPECT_EQ(ReadFile(written),
            "[UserConf]\r\nAddress=ex:Adams, Eve[EADAMS]@/O=ACME/OU=LONDON\r\nCrId=EVE\r\nDidCode=\r\nIncomingP=0\r\nAdmCr=0\r\n"
            "Outgoing=1\r\nOutgoingP=0\r\n");
  // IN and OUT have no extension, so a temporary file with one left beside them would fail here.
  for (const auto& entry : fs::directory_iterator(tmp_.file("gw")))
    EXPECT_EQ(entry.path().extension(), "") << entry.path();
}

TEST_F(Standin, SendRefusesWhatExchangeWouldNotWrite) {
  std::string error;
  exchange::FaxSubmission fax;
  fax.from = "NOBODY";
  fax.to = {"FAX:A~1/DN=A"};
  EXPECT_FALSE(site_.Send(fax, nullptr, &error));
  fax.from = "JSMITH";
  // Each refusal has a single cause, so the sender is made valid before the recipients are
  // emptied, and the recipients are put back before the subject gets its line break.
  fax.to.clear();
  EXPECT_FALSE(site_.Send(fax, nullptr, &error));
  fax.to = {"FAX:A~1/DN=A"};
  fax.subject = "two\nlines";
  EXPECT_FALSE(site_.Send(fax, nullptr, &error));
  // A refused message must leave nothing in OUT, not even a partial file; only the file from Build
  // remains.
  EXPECT_EQ(OutNames(), (std::vector<std::string>{"Version.dat"}));
}

TEST(GatewayFileReader, RefusesBrokenFiles) {
  struct Case {
    const char* bytes;
    const char* why;
  } cases[] = {
      {"Subject:x\r\n", "first line"},
      {"X-Tnef-Attach:\r\n----beginbody:x\r\n", "byte count"},
      {"X-Tnef-Attach:\r\n----beginbody:50\r\nshort", "past the end"},
      {"X-Tnef-Attach:\r\n----beginattach:a.tif:2\r\nab\r\n----endbody\r\n", "followed by"},
  };
  // The cases are a missing first line, a count that is no number, a count of 50 with 5 bytes
  // left, and an attachment closed by a body's end line. Only part of each reason is compared, so
  // its wording may grow.
  for (const Case& c : cases) {
    exchange::GatewayMessage message;
    std::string why;
    EXPECT_FALSE(exchange::ParseGatewayMessage(c.bytes, &message, &why)) << c.bytes;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

TEST(GatewayFileReader, ReadsTheFaxGatewaysBodyFormAndTrailer) {
  // The fax gateway counts the closing CR LF into the body and writes one
  // more before the end line.
  const std::string bytes =
      "X-Tnef-Attach:\r\nSubject:Sent\r\n----beginbody:8\r\nReport\r\n\r\n----endbody\r\n"
      "Your message was read by x\r\nMAPIMAIL.DAT:\r\n";
  exchange::GatewayMessage message;
  std::string why;
  ASSERT_TRUE(exchange::ParseGatewayMessage(bytes, &message, &why)) << why;
  ASSERT_EQ(message.blocks.size(), 1u);
  // The count 8 is "Report" plus its CR LF, so the line end belongs to the body here. The
  // "MAPIMAIL.DAT:" line does not show up in the trailer.
  EXPECT_EQ(message.blocks[0].bytes, "Report\r\n");
  EXPECT_EQ(message.trailer, (std::vector<std::string>{"Your message was read by x"}));
}

}  // namespace
