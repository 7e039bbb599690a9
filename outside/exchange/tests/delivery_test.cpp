// The Exchange side's delivery of what the fax gateway wrote into IN/,
// and its queue command files.
#include "outside/exchange/delivery.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CrLfLines;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Gives each test a fresh site with two mailboxes in LONDON, its root and gateway path side by
// side in a temporary directory. Build writes the files and Load then reads them into site_, so a
// failure in either stops the test before its body runs.
class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    exchange::SiteOptions options;
    options.root = tmp_.file("site");
    options.gatewayPath = tmp_.file("gw");
    options.mailboxes = {{"LONDON", "JSMITH", "John", "Smith"}, {"LONDON", "EADAMS", "Eve", "Adams"}};
    std::string error;
    ASSERT_TRUE(exchange::ExchangeSite::Build(options, &error)) << error;
    ASSERT_TRUE(site_.Load(&error)) << error;
  }
  // Makes one delivery pass over the site and returns its counts. It uses EXPECT_TRUE because the
  // ASSERT macros cannot be used in a function that returns a value.
  exchange::DeliveryCount Run() {
    exchange::DeliveryCount count;
    std::string error;
    EXPECT_TRUE(exchange::Deliver(site_, &count, &error)) << error;
    return count;
  }
  std::vector<std::string> Names(const std::string& directory) const {
    return testsupport::DirectoryNames(tmp_.file(directory));
  }

  // Must stay declared before site_, whose initialiser calls tmp_.file: members are constructed in
  // the order of declaration.
  testsupport::TempDir tmp_;
  exchange::ExchangeSite site_{tmp_.file("site")};
};

// Follows one rejected-fax message from IN/ into the mailbox directory. The recipient is written
// in lower case and must still reach JSMITH, and the file has no end line, which the reader
// allows.
TEST_F(Delivery, AFileIsDeliveredFieldByField) {
  // The length is given because the content has a zero byte, at which a plain C string would end.
  // The CR LF in it shows that attachment bytes are not treated as lines.
  const std::string page("II*\0\r\n", 6);
  WriteFile(tmp_.file("gw/IN/TGWABCDE.TMP"),
            CrLfLines({"X-Tnef-Attach:", "ReturnAddr:Smith@0471", "MAIL FROM:EX:/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH",
                       "RCPT TO:/o=acme/ou=london/cn=recipients/cn=jsmith", "DATA:",
                       "X-Message-Class:IPM.NOTE.FAX.REJECTED", "Date:Tue, 25 Dec 2001 14:35:10 UT",
                       "From:EX:/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH",
                       "TO:/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH", "", "Subject:Fax rejected",
                       "Priority:Normal", "Importance:Normal", "ReadReceipt:0", "DeliveryRequest:0",
                       "QSMessageID:0001", "QSMessageStatus:31", "QSAddrNum:-1", "QSAddrStatus:20",
                       "----beginbody:6"}) +
                "0291\r\n\r\n----endbody\r\n----beginattach:C:\\X\\PAGE0001.TIF:6\r\n" + page +
                "\r\n----endattach\r\n");
  // Still being written: never taken.
  WriteFile(tmp_.file("gw/IN/TGWFGHIJ.NEW"), "X-Tnef-Attach:\r\n");
  const exchange::DeliveryCount count = Run();
  EXPECT_EQ(count.delivered, 1);
  EXPECT_EQ(count.undeliverable, 0);
  EXPECT_EQ(Names("gw/IN"), std::vector<std::string>{"TGWFGHIJ.NEW"});
  // The first message of a mailbox goes into a directory named 1.
  const std::string box = tmp_.file("site/mailboxes/JSMITH/1/");
  // The summary has its own order and choice of fields: ReturnAddr follows From although it comes
  // first in the file, and Priority is left out. The attachment is listed by its base name,
  // without "C:\X\".
  EXPECT_EQ(ReadFile(box + "message.txt"),
            CrLfLines({"Class: IPM.NOTE.FAX.REJECTED", "Date: Tue, 25 Dec 2001 14:35:10 UT",
                       "From: EX:/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH", "ReturnAddr: Smith@0471",
                       "Subject: Fax rejected", "QSMessageID: 0001", "QSMessageStatus: 31",
                       "QSAddrNum: -1", "QSAddrStatus: 20", "Attachment: PAGE0001.TIF"}));
  // The six counted bytes are "0291" and its CR LF; the second CR LF in the file only closes the
  // block and must not show up here.
  EXPECT_EQ(ReadFile(box + "body.txt"), "0291\r\n");
  EXPECT_EQ(ReadFile(box + "PAGE0001.TIF"), page);
  EXPECT_TRUE(Names("site/mailboxes/EADAMS").empty());
}

// Each case fails for a different reason, and the file must leave IN/ with its bytes unchanged
// while a fragment of the reason appears in the .why file beside it.
TEST_F(Delivery, WhatCannotBeDeliveredIsPutAsideWithItsReason) {
  const std::string head = CrLfLines({"X-Tnef-Attach:", "RCPT TO:/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH",
                                      "DATA:", "Subject:x"});
  // The first case states 500 bytes where only 22 are left after the block line. The second and
  // third parse well but have no recipient that can be found, and the last fails on its first
  // line.
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {head + "----beginattach:a.tif:500\r\nshort\r\n----endattach\r\n", "past the end"},
      {CrLfLines({"X-Tnef-Attach:", "RCPT TO:/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=NOBODY", "DATA:"}),
       "no mailbox"},
      {CrLfLines({"X-Tnef-Attach:", "DATA:", "Subject:x"}), "no RCPT TO"},
      {CrLfLines({"Hello"}), "X-TNEF"},
  };
  // Numbers the files put aside, which count on from one pass to the next: 1.msg to 4.msg. The
  // same name in IN/ can be used again because each pass has emptied the directory.
  int n = 0;
  for (const auto& c : cases) {
    WriteFile(tmp_.file("gw/IN/TGWAAAAA.TMP"), c.text);
    const exchange::DeliveryCount count = Run();
    ++n;
    EXPECT_EQ(count.undeliverable, 1) << c.reason;
    EXPECT_EQ(count.delivered, 0) << c.reason;
    EXPECT_TRUE(Names("gw/IN").empty());
    EXPECT_EQ(ReadFile(tmp_.file("site/undeliverable/" + std::to_string(n) + ".msg")), c.text);
    EXPECT_NE(ReadFile(tmp_.file("site/undeliverable/" + std::to_string(n) + ".why")).find(c.reason),
              std::string::npos)
        << c.reason;
  }
  EXPECT_TRUE(Names("site/mailboxes/JSMITH").empty());
}

// The lists lie in the gateway path itself, not in IN/. A pass moves them to the site's forms
// directory with their text unchanged.
TEST_F(Delivery, OptionListsGoToTheForms) {
  WriteFile(tmp_.file("gw/cover.ini"), "[Cover]\r\nFile1=Standard\r\n");
  WriteFile(tmp_.file("gw/userlist.ini"), "[Profile]\r\nUser1=JSMITH\r\n");
  Run();
  EXPECT_EQ(ReadFile(tmp_.file("site/forms/cover.ini")), "[Cover]\r\nFile1=Standard\r\n");
  EXPECT_EQ(ReadFile(tmp_.file("site/forms/userlist.ini")), "[Profile]\r\nUser1=JSMITH\r\n");
  EXPECT_FALSE(fs::exists(tmp_.file("gw/cover.ini")));
}

// A command file has the word in brackets, then one line for each fax in the order given, its
// three values becoming U, F and N.
TEST_F(Delivery, CommandFiles) {
  std::string written, error;
  ASSERT_TRUE(exchange::WriteCommand(site_, "HOLD", {{"SMITH", "M0001", "QM00000001"}, {"JONES", "M2", "QM2"}},
                                     &written, &error))
      << error;
  EXPECT_EQ(fs::path(written).filename().string().rfind("cmd", 0), 0u);
  EXPECT_EQ(fs::path(written).extension(), ".tmp");
  EXPECT_EQ(ReadFile(written), "[HOLD]\r\n/U=SMITH/F=M0001/N=QM00000001\r\n/U=JONES/F=M2/N=QM2\r\n");
  // A value with a line break must be refused: written out as it is, "M1\r\n/U=X" would begin a
  // second fax line.
  EXPECT_FALSE(exchange::WriteCommand(site_, "HOLD", {{"SMITH", "M1\r\n/U=X", "1"}}, &written, &error));
}

}  // namespace

namespace {

// The verbs as the end-to-end tests and the demo call them.
TEST_F(Delivery, TheVerbsOfTheCommandLine) {
  // Single quotes make the shell pass each argument unchanged; no argument used here has a quote
  // in it. Standard output and errors go to one file, overwritten by each call, and -1 stands for
  // a program that did not exit normally.
  auto run = [&](const std::vector<std::string>& args, std::string* output) {
    std::string command = std::string("'") + MGW_EXCHANGE_STANDIN + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    const int status = std::system((command + " > '" + tmp_.file("out.txt") + "' 2>&1").c_str());
    *output = ReadFile(tmp_.file("out.txt"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string output;
  const std::string root = tmp_.file("site");
  EXPECT_EQ(run({"command", root, "--word", "RUSH", "--fax", "JANE:M0001:QM1"}, &output), 0);
  ASSERT_FALSE(output.empty());
  // The output is the path of the written file and a line feed, which is cut off here. Any further
  // output would make the path wrong.
  EXPECT_EQ(ReadFile(output.substr(0, output.size() - 1)), "[RUSH]\r\n/U=JANE/F=M0001/N=QM1\r\n");
  // Without a fax the command is refused with exit code 2, whereas the unknown mailbox at the end
  // gives 1.
  EXPECT_EQ(run({"command", root, "--word", "RUSH"}, &output), 2);
  WriteFile(tmp_.file("gw/IN/TGWABCDE.TMP"),
            CrLfLines({"X-Tnef-Attach:", "RCPT TO:/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=EADAMS", "DATA:",
                       "X-Message-Class:IPM.NOTE.FAX.SENT", "Subject:Sent"}));
  // One pass delivers the file just written, so that the mailbox verb has a message to show.
  EXPECT_EQ(run({"run", root, "--once"}, &output), 0);
  // The alias is given in lower case and must still find EADAMS.
  EXPECT_EQ(run({"mailbox", root, "eadams"}, &output), 0);
  // The listing begins with the message's number, then its summary; only this beginning is
  // compared.
  EXPECT_EQ(output.rfind("== 1\nClass: IPM.NOTE.FAX.SENT\r\n", 0), 0u) << output;
  EXPECT_EQ(run({"mailbox", root, "NOBODY"}, &output), 1);
}

}  // namespace
