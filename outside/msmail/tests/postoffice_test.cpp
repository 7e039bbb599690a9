// The MS Mail stand-in on its own: the post office it builds, and its
// gateway programs refusing what MS Mail would refuse.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "outside/msmail/postoffice.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Builds one record: a type letter, a length, a key and the value on its own line. The length
// covers the value and its closing CRLF but not the header line, so Value("TYPE", "CSI") gives
// "A:5:TYPE", then "CSI".
std::string Value(const std::string& key, const std::string& value, char kind = 'A') {
  return std::string(1, kind) + ":" + std::to_string(value.size() + 2) + ":" + key + "\r\n" +
         value + "\r\n";
}
// Wraps finished records in a group whose length is the bytes after its own header line. A body of
// Value("TYPE", "CSI") has 10 + 5 bytes and gives "EXT:G:15:...".
std::string Group(const std::string& tag, const std::string& body) {
  return "EXT:G:" + std::to_string(body.size()) + ":" + tag + "\r\n" + body;
}

// googletest makes a new fixture object for each test, so no mailbox, gateway or queued message
// carries over from one test to another. Within a test they accumulate, and later expectations
// count on that.
class PostOffice : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.file("share"));
    fs::create_directories(root_.file("windows"));
    // The programs find the share only through this table: -dM and -DM resolve here, while a
    // letter without a line, such as Q, is refused.
    WriteFile(root_.file("windows/DRIVES.INI"), "[Drives]\r\nM:=" + root_.file("share") + "\r\n");
    msmail::BuildOptions options;
    options.share = root_.file("share");
    options.password = "secret";
    // Network, post office and administrator keep their defaults, hence NET/PO1/JDOE and -aADMIN
    // in the tests. The name after the colon may contain a comma.
    options.users = {"JDOE:Doe, Jane", "ANN:Ann"};
    std::string error;
    ASSERT_TRUE(msmail::Build(options, &error)) << error;
  }
  int Run(const std::string& program, const std::vector<std::string>& args) {
    return msmail::RunProgram(program, args);
  }
  // The error file of a program run with `args` and "-bf<err>".
  std::string Error(const std::string& program, std::vector<std::string> args) {
    // A file left by an earlier run could pass for this run's answer. With it gone, "(none)" means
    // the program wrote nothing, which differs from the empty file of a success.
    fs::remove(root_.file("err"));
    args.push_back("-bf" + root_.file("err"));
    Run(program, args);
    return fs::exists(root_.file("err")) ? ReadFile(root_.file("err")) : "(none)";
  }
  std::string Put(const std::string& import) {
    WriteFile(root_.file("in.MSM"), import);
    return Error("msput", {"-aADMIN:*", root_.file("in.MSM"), "-dM", "-f2", "-j"});
  }
  static std::string Sender() {
    // This NAME value carries a CRLF of its own, which its length must include: 18 characters + 2
    // + the record's closing 2 = 22.
    return Group("P1FROM:ADDR", Value("TYPE", "2", 'I') + Value("TYPE", "CSI") +
                                    Value("NAME", "ORG/NET/GATE/ADMIN\r\n"));
  }
  // Must stay declared before windows_, whose initializer asks it for a path; members are
  // constructed in declaration order.
  testsupport::TempDir root_;
  testsupport::ScopedEnv windows_{"WINDIR", root_.file("windows")};
  testsupport::ScopedEnv password_{"MSMAIL_PASSWORD", "secret"};
};

TEST_F(PostOffice, TheAdministratorsPasswordIsHashedAndPrivate) {
  const std::string ini = ReadFile(root_.file("share/POSTOFF.INI"));
  EXPECT_EQ(ini.find("secret"), std::string::npos);
  EXPECT_NE(ini.find("AdminHash=$argon2"), std::string::npos) << ini;
  struct stat info {};
  ASSERT_EQ(::stat(root_.file("share/POSTOFF.INI").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  testsupport::ScopedEnv wrong("MSMAIL_PASSWORD", "guess");
  EXPECT_EQ(Error("mscre", {"-aADMIN:*", "-cNET/GATE", "-dM"}), "wrong password\r\n");
  // Overrides the wrong password again, so that the next two refusals can only come from the
  // account and the drive.
  testsupport::ScopedEnv right("MSMAIL_PASSWORD", "secret");
  EXPECT_EQ(Error("mscre", {"-aBOB:*", "-cNET/GATE", "-dM"}),
            "account BOB is not the administrator\r\n");
  EXPECT_EQ(Error("mscre", {"-aADMIN:*", "-cNET/GATE", "-dQ"}), "drive Q: holds no post office\r\n");
}

TEST_F(PostOffice, GatewayPostOffices) {
  EXPECT_EQ(Error("mscre", {"-aADMIN:*", "-cNET/GATE", "-dM"}), "");
  // Only the error number is compared; the text after it is left open.
  EXPECT_EQ(Error("mscre", {"-aADMIN:*", "-cNET/GATE", "-dM"}).substr(0, 3), "102");
  EXPECT_EQ(Error("mscre", {"-aADMIN:*", "-eNET/OTHER", "-dM"}), "NET/OTHER does not exist\r\n");
  EXPECT_EQ(Error("mscre", {"-aADMIN:*", "-eNET/GATE", "-dM"}), "");
  // The administrator still gets in after POSTOFF.INI was rewritten.
  EXPECT_EQ(Error("mscre", {"-aADMIN:*", "-cNET/GATE", "-dM"}), "");
}

TEST_F(PostOffice, AnImportFileIsCheckedThenDelivered) {
  WriteFile(root_.file("att"), "%PDF");
  // The two TO lines use both accepted forms, a full address and a bare mailbox name.
  const std::string good_head = "VERSION:3.00\r\nTO:NET/PO1/JDOE\r\nTO:ANN\r\nFROM:ORG/NET/GATE/ADMIN\r\n"
                                "SUBJECT:Notice\r\nPRIORITY:\r\n";
  // SIZE must equal the bytes of the file named by EXTERN, here the 4 of "%PDF". The inner group's
  // 16 is its FLAGS record: 11 bytes of header line and 5 of value.
  const std::string attachment =
      Group("P2ATT:FILE", Value("TYPE", "0", 'I') + Value("SIZE", "4", 'I') +
                              Value("EXTERN", root_.file("att")) + Value("NAME", "quote.pdf") +
                              "G:16:FNAME:ALIAS\r\n" + Value("FLAGS", "128", 'I'));
  // The tab and the trailing blanks show that the text arrives byte for byte.
  const std::string text = "Dear Jane\r\n\tTabbed  \r\n";
  const std::string good = good_head + Sender() + attachment + "EXT:I:3:HEADLEN\r\n2\r\nTEXT:" +
                           std::to_string(text.size()) + "\r\n" + text;
  // The refused rows each break one rule. The 10 in "EXT:G:10" covers just the TYPE header line,
  // so the value falls outside the group. In "A:9:TYPE" the nine bytes are there, but they don't
  // end in CRLF. HEADLEN claims 4 where "2" and its CRLF make 3.
  struct Case {
    std::string import, refusal;
  } refused[] = {
      {"TO:NET/PO1/JDOE\r\n", "no VERSION line\r\n"},
      {good_head + Sender() + "TEXT:3\r\nab\r\n", "TEXT count 3 but 4 bytes of text\r\n"},
      {good_head + "EXT:G:10:P1FROM:ADDR\r\n" + Value("TYPE", "CSI"),
       "P1FROM:ADDR: record TYPE is longer than its group\r\n"},
      {good_head + Group("P1FROM:ADDR", "A:9:TYPE\r\nCSI\r\n....") + "TEXT:0\r\n",
       "P1FROM:ADDR: record TYPE has a wrong length\r\n"},
      {good_head + Sender() + "EXT:I:4:HEADLEN\r\n2\r\nTEXT:0\r\n", "HEADLEN of a wrong length\r\n"},
      {"VERSION:3.00\r\nTO:NET/PO1/NOBODY\r\n", "unknown mailbox NET/PO1/NOBODY\r\n"},
      {"VERSION:3.00\r\nTO:OTHER/PO9/JDOE\r\n", "no route to OTHER/PO9/JDOE\r\n"},
      {"VERSION:3.00\r\nFROM:X\r\n" + Sender() + "TEXT:0\r\n", "no recipient\r\n"},
      {good_head + Sender() + "TEXT:0\r\n" + "", ""},  // delivered (twice below)
  };
  // The last row is accepted and leaves one message in both mailboxes, so the later good import is
  // the second.
  for (const Case& c : refused) EXPECT_EQ(Put(c.import), c.refusal) << c.import;
  // Six bytes against a declared SIZE of 4; the import is unchanged, so only the file's size can
  // cause the refusal.
  WriteFile(root_.file("att"), "%PDF-1");
  EXPECT_EQ(Put(good), "attachment " + root_.file("att") + " is not of its size\r\n");
  WriteFile(root_.file("att"), "%PDF");
  EXPECT_EQ(Put(good), "");
  const auto jane = msmail::Mailbox(root_.file("share"), "JDOE");
  // Exactly two messages also proves that no refused import was partly delivered.
  ASSERT_EQ(jane.size(), 2u);
  EXPECT_EQ(ReadFile(jane[1]).substr(ReadFile(jane[1]).find("\r\n\r\n") + 4), text);
  EXPECT_NE(ReadFile(jane[1]).find("Attachment: quote.pdf\r\n"), std::string::npos);
  // Dropping ".MSG" and adding ".1" gives the message's first attachment.
  EXPECT_EQ(ReadFile(jane[1].substr(0, jane[1].size() - 4) + ".1"), "%PDF");
  EXPECT_EQ(msmail::Mailbox(root_.file("share"), "ANN").size(), 2u);
}

TEST_F(PostOffice, FetchesNeedTheirGateway) {
  msmail::OutgoingMail mail;
  mail.from = "JDOE";
  mail.to = {"John@0123"};
  std::string error;
  EXPECT_FALSE(msmail::Send(root_.file("share"), mail, &error));
  EXPECT_EQ(error, "the post office has no gateway post office");
  // With no gateway for either kind yet, the to list must be emptied so that the refusal comes
  // from the fax address alone.
  mail.to.clear();
  mail.fax = {"John|0123"};
  EXPECT_FALSE(msmail::Send(root_.file("share"), mail, &error));
  EXPECT_EQ(error, "the post office has no FAX gateway");
  EXPECT_EQ(Error("msgetf", {"-aADMIN:*", root_.file("x.out"), "-dM"}), "no FAX gateway installed\r\n");
  EXPECT_EQ(Run("mscref", {"-C", "-G", "-SFAX", "-DM"}), 0);
  // This message stays queued until the successful msgetf below fetches it.
  ASSERT_TRUE(msmail::Send(root_.file("share"), mail, &error)) << error;
  mail.from = "NOBODY";
  EXPECT_FALSE(msmail::Send(root_.file("share"), mail, &error));
  EXPECT_EQ(error, "NOBODY has no mailbox");

  EXPECT_EQ(Error("msget", {"-aADMIN:*", root_.file("x.out"), "NET/GATE", "-dM"}),
            "NET/GATE is no gateway post office\r\n");
  EXPECT_EQ(Error("msgetf", {"-aADMIN:*", root_.file("x.out"), "-dM"}), "");
  const std::string exported = ReadFile(root_.file("x.out"));
  // The "|" between the fax address lines is exported as a bare CR, inside a single NAME value.
  EXPECT_NE(exported.find(Value("TYPE", "FAX") + Value("NAME", "John\r0123")), std::string::npos)
      << exported;
  // The export removed its message, and the refused mail from NOBODY left nothing behind.
  EXPECT_TRUE(fs::is_empty(root_.file("share/QUEUE")));
}

TEST_F(PostOffice, ListFilesAndAddressLists) {
  ASSERT_EQ(Error("mscre", {"-aADMIN:*", "-cNET/GATE", "-dM"}), "");
  ASSERT_TRUE(msmail::AddDirectoryEntry(root_.file("share"), "PROFS/NODE/KLAUS", "Klaus", "PROFS"));
  // Lays out one record in 42 zero bytes: the alias from offset 0, the address from offset 11. An
  // address over 31 bytes would make the record longer than 42.
  auto record = [](const std::string& alias, const std::string& address) {
    std::string r(42, '\0');
    r.replace(0, alias.size(), alias);
    r.replace(11, address.size(), address);
    return r;
  };
  const std::string list = root_.file("MSWORK.ade");
  const std::string li = "-liNET/GATE/" + list;
  struct Case {
    std::string bytes, refusal;
  } cases[] = {
      {record("WST0000000", "0123") + "x", "the list is no list of 42-byte records\r\n"},
      {record("XST0000000", "0123"), "record 0: bad alias\r\n"},
      {record("WST0000000", "0123") + record("WST0000000", "0456"),
       "record 1: alias WST0000000 twice\r\n"},
      {record("WST0000000", ""), "record 0: bad address\r\n"},
      {record("WST0000000", std::string("01\0" "9", 4)), "record 0: bytes after the address\r\n"},
      {record("WST0000000", "01\t2"), "record 0: a control byte in the address\r\n"},
      {record("WST0000000", "0123") + record("WST0000001", "Ann@0456"), ""},
  };
  // The order matters: the last case is the accepted one, and its two entries are what the address
  // lists below expect.
  for (const Case& c : cases) {
    WriteFile(list, c.bytes);
    EXPECT_EQ(Error("mscre", {"-aADMIN:*", li, "-dM"}), c.refusal);
  }
  EXPECT_EQ(Error("mscre", {"-aADMIN:*", "-liNET/NOGATE/" + list, "-dM"}),
            "NET/NOGATE is no gateway post office\r\n");

  const std::string out = root_.file("MSWORK.out");
  // Uses Run and the exit code, because these programs write no error file.
  auto import = [&](const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), {"ADMIN", "-P*", "-F" + out, "-DM"});
    return Run(program, args);
  };
  ASSERT_EQ(import("import", {"-xNET/GATE", "-y", "-n"}), 0);
  // In a list line the record's address serves as the name, and its alias becomes the mailbox part
  // after the marker.
  EXPECT_EQ(ReadFile(out), "  0123PCM:NET/GATE/WST0000000\r\n  Ann@0456PCM:NET/GATE/WST0000001\r\n");
  ASSERT_EQ(import("import", {"-x", "-y", "-n"}), 0);
  // Must follow the import run, which starts the list afresh, whereas this one appends the PROFS
  // entry to it.
  ASSERT_EQ(import("impprofs", {"-GPROFS", "-x", "-y", "-n"}), 0);
  EXPECT_EQ(ReadFile(out),
            "  Doe, JanePCM:NET/PO1/JDOE\r\n  AnnPCM:NET/PO1/ANN\r\n"
            "  0123PCM:NET/GATE/WST0000000\r\n  Ann@0456PCM:NET/GATE/WST0000001\r\n"
            "  KlausPROFS:PROFS/NODE/KLAUS\r\n");
  // Refusals write no list.
  fs::remove(out);
  EXPECT_EQ(import("import", {"-xNET/NONE", "-y", "-n"}), 1);
  EXPECT_EQ(import("impmhs", {"-x", "-y", "-n"}), 1);  // no -GMHS
  testsupport::ScopedEnv wrong("MSMAIL_PASSWORD", "guess");
  EXPECT_EQ(import("import", {"-x", "-y", "-n"}), 1);
  EXPECT_FALSE(fs::exists(out));
}

// The program's command line: a verb without its arguments, or a name that
// is no verb and no gateway program, shows the usage (exit 2) instead of
// ending silently.
TEST(StandinCommandLine, AVerbWithoutItsArgumentsShowsTheUsage) {
  testsupport::TempDir dir;
  for (const std::string args : {"", "build", "send /tmp x", "mailbox", "nosuchverb"}) {
    // The shell sends stderr to a file, as the usage is printed there and std::system returns only
    // a status.
    const std::string command =
        std::string(MGW_MSMAIL_STANDIN) + " " + args + " 2>" + dir.file("stderr.txt");
    const int status = std::system(command.c_str());
    // WEXITSTATUS has a meaning only after a normal exit, so this has to be asserted first.
    ASSERT_TRUE(WIFEXITED(status)) << args;
    EXPECT_EQ(WEXITSTATUS(status), 2) << args;
    const std::string usage = ReadFile(dir.file("stderr.txt"));
    EXPECT_NE(usage.find("build <share> <password-variable>"), std::string::npos) << args;
  }
}

}  // namespace
