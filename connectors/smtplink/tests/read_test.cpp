// Fetching: gateway files of OUT/ read into messages, the choice of the
// next file, and the files that make no message.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "connectors/smtplink/tests/smtpfixture.h"
#include "connectors/smtplink/viasmtp.h"
#include "msgkit/message.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace {

using smtptest::GatewayTree;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Reads a fixture from the test data directory itself, not from OUT/, so a fetched copy can still
// be compared with its source after the driver has consumed the dropped file.
std::string Data(const std::string& name) {
  return ReadFile(std::string(MGW_TEST_DATA_DIR) + "/read/" + name);
}

// Expected fields of one recipient. Via and CopyType are not listed because the loop below expects
// the same value for every recipient.
struct Recipient {
  const char* name;
  const char* organisation;
  const char* address;
  const char* domain;
};

// One fixture and the message it must give. An empty senderAddress switches off the check of the
// sender's Via, and an empty subject switches off the check of the sender's comment; the other
// fields are compared even when empty.
struct MailCase {
  const char* file;
  const char* senderName;
  const char* senderAddress;
  const char* senderDomain;
  const char* faxUser;
  const char* subject;
  std::vector<Recipient> recipients;
  const char* cover;
  const char* letterhead;
  const char* preview;
  int offPeak;
};

TEST(GetNextMessage, ReadsGatewayFilesMemberByMember) {
  // Declared before the table because the longline case keeps only the c_str() pointer, which is
  // valid as long as this string lives unchanged.
  const std::string longSubject(257, 's');
  const MailCase cases[] = {
      {"full.TMP", "Doe Jane[Jane Doe]", "Jane Doe <jane@example.org>", "example.org>",
       "\"Jane Doe\" <jane@example.org>", "Invoice  ",
       {{"John Smith ", "ACME", "0123456", "fax.example.org"},
        {"", "", "", "fax.example.org"},
        {"", "", "0987654", "fax.example.org"}},
       "Standard", "YES", "YES", 0},
      {"options.TMP", "Doe Jane[Jane Doe]", "jane@example.org (Jane Doe)", "example.org",
       "jane@example.org (Jane Doe)", "Later ",
       {{"", "", "5551234", "fax.example.org"}}, "", "", "NO", 1},
      {"order.TMP", "a[a]", "a@x.example", "x.example", "a@x.example", "",
       {{"", "", "111", "gw"}}, "", "", "", 0},
      {"nofrom.TMP", "", "", "", "", "no sender", {{"", "", "111", "gw"}}, "", "", "", 0},
      {"keywords.TMP", "jane[jane]", "jane@example.org", "example.org", "jane@example.org",
       "x", {{"", "", "111", "gw"}}, "", "", "", 0},
      {"longline.TMP", "jane[jane]", "jane@example.org", "example.org", "jane@example.org",
       longSubject.c_str(), {{"", "", "111", "gw"}, {"", "", "222", "gw"}}, "", "", "", 0},
  };
  // Each case gets its own tree, so a gateway file left behind by a failing case cannot be fetched
  // by the next one.
  for (const MailCase& c : cases) {
    SCOPED_TRACE(c.file);
    GatewayTree tree;
    tree.Drop(std::string("read/") + c.file);
    CMessage message;
    CViaSMTP driver(&tree.service, &message);
    // A failure here ends the whole test, so the cases after it do not run.
    ASSERT_EQ(driver.GetNextMessage(), 1);

    EXPECT_EQ(message.Priority, 1);
    const CCorrespondent& sender = message.Sender;
    // A fetched sender's name is stored last word first, with the plain name in brackets: Jane Doe
    // becomes "Doe Jane[Jane Doe]", and the single word jane becomes "jane[jane]".
    EXPECT_EQ(sender.Name, c.senderName);
    EXPECT_EQ(sender.Address, c.senderAddress);
    EXPECT_EQ(sender.Domain, c.senderDomain);
    // FaxUser keeps the quotes around the display name that Address has lost: "Jane Doe" in quotes
    // here, Jane Doe without them there.
    EXPECT_EQ(sender.FaxUser, c.faxUser);
    if (*c.senderAddress) {
      EXPECT_EQ(sender.Via, MVIA_SMTP);
    }
    // The subject, when the file has one after FROM, is also the sender's
    // comment.
    if (*c.subject) {
      EXPECT_EQ(sender.Comment, c.subject);
    }
    EXPECT_EQ(message.Subject, c.subject);
    ASSERT_EQ(message.GetRecipientCount(), static_cast<int>(c.recipients.size()));
    // Both counts must match before the loop below, which moves the iterator once for each
    // expected recipient and would otherwise run past the end of the list.
    ASSERT_EQ(message.Recipients.size(), c.recipients.size());
    auto it = message.Recipients.begin();
    for (const Recipient& r : c.recipients) {
      const CCorrespondent& to = **it++;
      EXPECT_EQ(to.Name, r.name);
      EXPECT_EQ(to.Organisation, r.organisation);
      EXPECT_EQ(to.Address, r.address);
      EXPECT_EQ(to.Domain, r.domain);
      EXPECT_EQ(to.Via, MVIA_FAXSERVER);
      EXPECT_EQ(to.CopyType, COPY_TO);  // TO, CC and BCC alike
    }
    EXPECT_EQ(message.CoverSheet, c.cover);
    EXPECT_EQ(message.Letterhead, c.letterhead);
    EXPECT_EQ(message.Preview, c.preview);
    EXPECT_EQ(message.OffPeak, c.offPeak);
    EXPECT_FALSE(platform::Exists(tree.out(c.file)));  // consumed
  }
}

TEST(GetNextMessage, SendTimeOfTheAddressIsLocalTime) {
  GatewayTree tree;
  // The clock is fixed because the expected time ends in 30 seconds, the seconds of this instant:
  // parts that a send time leaves out are filled from the current time.
  platform::FakeClock clock(platform::FromLocalTime(2024, 3, 5, 10, 20, 30));
  platform::SetCurrentClock(&clock);
  tree.Drop("read/options.TMP");
  CMessage message;
  CViaSMTP driver(&tree.service, &message);
  // EXPECT rather than ASSERT, so that a failure still reaches the last line. The clock is a local
  // object, and the global pointer to it must be cleared before it goes out of scope.
  EXPECT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message.DateTime, platform::FromLocalTime(2000, 12, 31, 23, 30, 30));
  platform::SetCurrentClock(nullptr);
}

TEST(GetNextMessage, CopiesBodyFirstAndAttachmentsWithTheirTypes) {
  GatewayTree tree;
  for (const char* f : {"full.TMP", "body1.txt", "report.doc", "notes.txt"})
    tree.Drop(std::string("read/") + f);
  CMessage message;
  CViaSMTP driver(&tree.service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1);

  ASSERT_EQ(message.GetFileItemCount(), 3);
  ASSERT_EQ(message.Files.size(), 3u);
  // The list order is part of what is checked: the body comes first, then the attachments.
  auto it = message.Files.begin();
  const CFileItem& body = **it++;
  const CFileItem& report = **it++;
  const CFileItem& notes = **it++;

  // The body as it stands up to its HTML part: tabs, trailing blanks and
  // the long line kept whole, lines ending in CR LF.
  std::string text = Data("body1.txt");
  // The copy is compared byte for byte with the fixture, so the fixture itself must have CR LF
  // line ends up to the HTML part. Were the marker absent, find would give npos and the whole text
  // would be expected.
  std::string expected = text.substr(0, text.find("<HTML>"));
  EXPECT_EQ(body.Type, FILE_TEXT);
  EXPECT_EQ(body.Name, "body1.txt");
  EXPECT_EQ(body.Label, "");
  EXPECT_EQ(body.Temporary, 0);
  EXPECT_EQ(ReadFile(body.Path), expected);
  EXPECT_EQ(body.Size, static_cast<long>(expected.size()));
  // rfind with position 0 matches only at the start, so this checks that the copy lies in MG/.
  EXPECT_EQ(body.Path.rfind(tree.mg(), 0), 0u);
  EXPECT_EQ(body.Path.substr(body.Path.size() - 4), ".txt");

  EXPECT_EQ(report.Type, FILE_OTHER);
  EXPECT_EQ(report.Name, "report.doc");
  EXPECT_EQ(ReadFile(report.Path), Data("report.doc"));
  EXPECT_EQ(report.Size, static_cast<long>(Data("report.doc").size()));
  // An attachment's copy has its extension in upper case, report.doc giving .DOC, while the body's
  // copy above ends in lower case .txt. Both comparisons are exact.
  EXPECT_EQ(report.Path.substr(report.Path.size() - 4), ".DOC");

  EXPECT_EQ(notes.Type, FILE_TEXT);
  EXPECT_EQ(ReadFile(notes.Path), "notes\n");

  // The sources and the gateway file are gone; OUT/ is empty.
  EXPECT_TRUE(GatewayTree::Names(tree.out()).empty());
}

// The extension decides the type without regard to case, as a.PCL and a.ps show. Extensions such
// as .tif and .rtf give FILE_OTHER but are kept on the copy, and a name without an extension
// counts as text and gets .TXT.
TEST(GetNextMessage, AttachmentTypesFollowTheExtension) {
  struct Case {
    const char* name;
    FILETYPE type;
    const char* copyExt;
  } cases[] = {{"a.txt", FILE_TEXT, ".TXT"},   {"a.fax", FILE_FAX, ".FAX"},
               {"a.ps", FILE_POSTSCRIPT, ".PS"}, {"a.PCL", FILE_PCL, ".PCL"},
               {"a.tif", FILE_OTHER, ".TIF"},  {"a.dcx", FILE_OTHER, ".DCX"},
               {"a.pcx", FILE_OTHER, ".PCX"},  {"a.rtf", FILE_OTHER, ".RTF"},
               {"readme", FILE_TEXT, ".TXT"}};
  for (const Case& c : cases) {
    GatewayTree tree;
    // The attachment block has no END ATTACH line: the end of the file closes it, and the entry
    // still counts. The file name is what follows the colon.
    WriteFile(tree.out("m.TMP"), std::string("FROM:j@x\nTO:1@gw\nBEGIN ATTACH\n<<l:") +
                                     c.name + ">>\n");
    WriteFile(tree.out(c.name), "data");
    CMessage message;
    CViaSMTP driver(&tree.service, &message);
    ASSERT_EQ(driver.GetNextMessage(), 1) << c.name;
    // Must be an ASSERT, since front() on an empty list is undefined.
    ASSERT_EQ(message.Files.size(), 1u) << c.name;
    const CFileItem& item = *message.Files.front();
    EXPECT_EQ(item.Type, c.type) << c.name;
    EXPECT_EQ(item.Path.substr(item.Path.size() - std::string(c.copyExt).size()), c.copyExt)
        << c.name;
  }
}

// Unlike nofrom.TMP above, which still makes a message without a sender, this mail is thrown away.
// The result is 0 as if nothing were waiting, yet the gateway file and the two parts are removed
// and will not be met again; other.doc stays.
TEST(GetNextMessage, EmptyFromDropsTheMailWithItsParts) {
  GatewayTree tree;
  tree.Drop("read/emptyfrom.TMP");
  WriteFile(tree.out("dropbody.txt"), "text\n");
  WriteFile(tree.out("dropatt.doc"), "doc");
  WriteFile(tree.out("other.doc"), "not named");
  CMessage message;
  CViaSMTP driver(&tree.service, &message);
  EXPECT_EQ(driver.GetNextMessage(), 0);
  EXPECT_EQ(GatewayTree::Names(tree.out()), std::vector<std::string>{"other.doc"});
  // Not even a JOURNAL directory appears, whereas a fetched mail leaves one in MG/.
  EXPECT_TRUE(GatewayTree::Names(tree.mg()).empty());
  EXPECT_EQ(message.GetRecipientCount(), 0);
}

// A part that cannot be used does not hold back the mail: the result is still 1, and the usable
// attachment becomes the only item.
TEST(GetNextMessage, MissingOrEmptyPartsAreSkipped) {
  GatewayTree tree;
  tree.Drop("read/parts.TMP");
  WriteFile(tree.out("empty.doc"), "");
  WriteFile(tree.out("real.pdf"), "%PDF");
  CMessage message;
  CViaSMTP driver(&tree.service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  ASSERT_EQ(message.Files.size(), 1u);
  EXPECT_EQ(message.Files.front()->Name, "real.pdf");
  EXPECT_EQ(message.Files.front()->Type, FILE_OTHER);
  // The empty file is left where it is; the used one is consumed.
  EXPECT_EQ(GatewayTree::Names(tree.out()), std::vector<std::string>{"empty.doc"});
}

// The body file is not empty in bytes, but its lines hold only blanks and tabs. It gives no item
// and is still consumed, unlike the zero-length attachment of the test before, which stays in
// OUT/.
TEST(GetNextMessage, BodyOfBlankLinesGivesNoItem) {
  GatewayTree tree;
  tree.Drop("read/blankbody.TMP");
  WriteFile(tree.out("blank.txt"), "   \r\n\t\r\n\r\n");
  CMessage message;
  CViaSMTP driver(&tree.service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message.GetFileItemCount(), 0);
  EXPECT_TRUE(GatewayTree::Names(tree.out()).empty());
  // No copy is made: the work directory holds only the journal, and the
  // journal only the entry of the mail.
  EXPECT_EQ(GatewayTree::Names(tree.mg()), std::vector<std::string>{"JOURNAL"});
  // mg() ends in a slash, so the directory name can be appended directly.
  const auto journal = GatewayTree::Names(tree.mg() + "JOURNAL");
  ASSERT_EQ(journal.size(), 1u);
  // The name of a journal file is eight characters and .JNL. The eight characters are what the
  // message carries in JournalEntry, which ties the message to its file.
  EXPECT_EQ(journal[0].substr(8), ".JNL");
  EXPECT_EQ(journal[0].substr(0, 8), message.JournalEntry);
}

TEST(GetNextMessage, NamesNeverReachOutsideOut) {
  GatewayTree tree;
  tree.Drop("read/traversal.TMP");
  // The two secrets lie one and two levels above OUT/, where names with one or two parent steps
  // would lead. Their contents are read back at the end to show that they were neither changed nor
  // consumed.
  WriteFile(tree.root("gateway/secret.txt"), "secret one");
  WriteFile(tree.root("secret.txt"), "secret two");
  WriteFile(tree.out("real.pdf"), "%PDF");
  WriteFile(tree.out("x.pdf"), "wildcard target");
  CMessage message;
  CViaSMTP driver(&tree.service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  // "sub/real.pdf" is real.pdf of OUT/; "../secret.txt" would be OUT/secret.txt,
  // which does not exist; "*.pdf" is refused.
  ASSERT_EQ(message.Files.size(), 1u);
  EXPECT_EQ(message.Files.front()->Name, "real.pdf");
  EXPECT_EQ(ReadFile(tree.root("gateway/secret.txt")), "secret one");
  EXPECT_EQ(ReadFile(tree.root("secret.txt")), "secret two");
  // x.pdf would match "*.pdf"; that it stays shows the wildcard was not expanded. real.pdf was
  // used and is gone.
  EXPECT_EQ(GatewayTree::Names(tree.out()), std::vector<std::string>{"x.pdf"});
}

// The mail is fetched without the linked body instead of being refused, and the target of the link
// keeps its content.
TEST(GetNextMessage, ASymbolicLinkInOutIsNoPart) {
  GatewayTree tree;
  WriteFile(tree.root("secret.txt"), "secret");
  std::filesystem::create_symlink(tree.root("secret.txt"), tree.out("link.txt"));
  WriteFile(tree.out("m.TMP"), "FROM:j@x\nTO:1@gw\nBEGIN BODY\n<<link.txt>>\n");
  CMessage message;
  CViaSMTP driver(&tree.service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message.GetFileItemCount(), 0);
  EXPECT_EQ(ReadFile(tree.root("secret.txt")), "secret");
}

// A body is copied line by line: CRs and NULs dropped, every line ended
// by CR LF, a last line without its end kept, a line across the copy's
// 64 KiB blocks kept whole, nothing from the HTML part on; a body named
// in another case is found all the same.  Its files leave OUT/.
TEST(GetNextMessage, BodyLinesAreCopiedWholeWithoutTheirCrsAndNuls) {
  // Longer than 65536 bytes, so wherever the line starts it must cross at least one block
  // boundary.
  const std::string longLine(70000, 'x');
  // The case with a NUL passes its length, 9, because the string would otherwise end at the NUL.
  // In the case of 65535 y's the CR is byte 65536, the last of the first block, and its LF opens
  // the second, so the pair is split between two reads.
  const struct {
    std::string body;
    std::string copy;
    // Cases that give only two strings get this default; the last one overrides it with BODY.TXT
    // to test the search without regard to case.
    const char* named = "body.txt";
  } cases[] = {
      {"one\ntwo\n", "one\r\ntwo\r\n"},
      {"one\r\ntwo", "one\r\ntwo\r\n"},
      {std::string("a\rb\0c\r\r\n\n", 9), "abc\r\n\r\n"},
      {"head\n" + longLine + "\ntail\n", "head\r\n" + longLine + "\r\ntail\r\n"},
      {std::string(65535, 'y') + "\r\nz\n", std::string(65535, 'y') + "\r\nz\r\n"},
      {"text\n<HTML>\n<p>gone</p>\n", "text\r\n"},
      {"Dear John\n", "Dear John\r\n", "BODY.TXT"},
  };
  for (const auto& c : cases) {
    GatewayTree tree;
    WriteFile(tree.out("body.txt"), c.body);
    WriteFile(tree.out("m.TMP"),
              std::string("FROM:j@x\nTO:1@gw\nBEGIN BODY\n<<") + c.named + ">>\n");
    CMessage message;
    CViaSMTP driver(&tree.service, &message);
    ASSERT_EQ(driver.GetNextMessage(), 1);
    // Only the first 20 characters are printed on failure, since some copies run to tens of
    // thousands.
    ASSERT_EQ(message.GetFileItemCount(), 1) << c.copy.substr(0, 20);
    EXPECT_EQ(ReadFile(message.Files.front()->Path), c.copy) << c.copy.substr(0, 20);
    EXPECT_EQ(message.Files.front()->Size, static_cast<long>(c.copy.size()));
    EXPECT_TRUE(GatewayTree::Names(tree.out()).empty());
  }
}

TEST(GetNextMessage, TakesTheOldestFileOnePerCycle) {
  GatewayTree tree;
  const struct {
    const char* name;
    // By time the order is b.tmp at 1000, c.TMP at 2000, a.TMP at 3000. d.txt at 500 is older but
    // has the wrong extension, while b.tmp shows that the extension matches in either case.
    long long time;
  } files[] = {{"a.TMP", 3000}, {"b.tmp", 1000}, {"c.TMP", 2000}, {"d.txt", 500}};
  for (const auto& f : files) {
    // The subject repeats the file name, so the order of fetching can be read from the messages.
    WriteFile(tree.out(f.name), std::string("FROM:j@x\nSUBJECT:") + f.name + "\n");
    GatewayTree::SetTime(tree.out(f.name), f.time);
  }
  std::filesystem::create_directory(tree.out("e.TMP"));
  // The directory is given the oldest time, so it would be chosen first if directories were
  // candidates.
  GatewayTree::SetTime(tree.out("e.TMP"), 100);
  std::vector<std::string> order;
  // One cycle more than there are gateway files, so the last one must find nothing.
  for (int cycle = 0; cycle < 4; ++cycle) {
    CMessage message;
    CViaSMTP driver(&tree.service, &message);
    if (driver.GetNextMessage() == 1) order.push_back(message.Subject);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"b.tmp", "c.TMP", "a.TMP"}));
  EXPECT_EQ(GatewayTree::Names(tree.out()), (std::vector<std::string>{"d.txt", "e.TMP"}));

  // Without a type extension every file is a gateway file.
  tree.service.TypeExtension = "";
  CMessage message;
  CViaSMTP driver(&tree.service, &message);
  // e.TMP is older than d.txt and still not chosen: a directory is passed over under this setting
  // too.
  EXPECT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message.Subject, "d.txt");
}

// Holds a file open, exclusively, in a child process until released.
class OtherProcessHolder {
 public:
  // Returns only when the child has tried to open the file. The child reports the outcome through
  // the ready pipe, then waits on the release pipe with the file still open, so the caller can
  // rely on the file being held from here on.
  explicit OtherProcessHolder(const std::string& path) {
    int ready[2];
    int release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    pid_ = ::fork();
    // The child leaves by _exit, which skips the exit handlers and buffered output inherited from
    // the test program; the system then closes the held file.
    if (pid_ == 0) {
      platform::File file;
      char c = file.Open(path, platform::FileAccess::read, platform::FileShare::exclusive) ==
                       platform::FileCause::none ? '1' : '0';
      ssize_t ignored = ::write(ready[1], &c, 1);
      // Blocks until Release() writes its byte.
      ignored = ::read(release[0], &c, 1);
      (void)ignored;
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char c = 0;
    // Blocks until the child has answered. Without this wait the test could go on before the file
    // is held.
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, '1');
    ::close(ready[0]);
    // The write end is the only pipe end the object keeps, for Release().
    release_ = release[1];
  }
  // Wakes the child and waits for it to end, so the file is closed when this returns and the next
  // fetch can open it. Does nothing after a failed fork or an earlier release.
  void Release() {
    if (pid_ <= 0) return;
    char c = 'x';
    ssize_t ignored = ::write(release_, &c, 1);
    (void)ignored;
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Makes a second call, such as the one from the destructor, return at once.
    pid_ = -1;
  }
  // Covers tests that an ASSERT leaves early: the child is still woken and waited for.
  ~OtherProcessHolder() { Release(); }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

TEST(GetNextMessage, AFileHeldOpenDoesNotBlockTheOthers) {
  GatewayTree tree;
  WriteFile(tree.out("old.TMP"), "FROM:j@x\nSUBJECT:old\n");
  GatewayTree::SetTime(tree.out("old.TMP"), 1000);
  WriteFile(tree.out("new.TMP"), "FROM:j@x\nSUBJECT:new\n");
  GatewayTree::SetTime(tree.out("new.TMP"), 2000);

  // Holds the older file, the one that would be chosen first. Declared after the tree, so the
  // holder is destroyed before it and the child has ended when the directories are removed.
  OtherProcessHolder holder(tree.out("old.TMP"));
  {
    CMessage message;
    CViaSMTP driver(&tree.service, &message);
    ASSERT_EQ(driver.GetNextMessage(), 1);
    EXPECT_EQ(message.Subject, "new");
  }
  {
    CMessage message;
    CViaSMTP driver(&tree.service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 0);  // only the held file is left
    EXPECT_TRUE(platform::Exists(tree.out("old.TMP")));
  }
  // The same file is fetched once it is free, so being passed over while held cost it nothing.
  holder.Release();
  CMessage message;
  CViaSMTP driver(&tree.service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message.Subject, "old");
}

// The copies have nowhere to go, so the fetch must undo itself: result 0, OUT/ with the same names
// as before, and the message untouched.
TEST(GetNextMessage, AFailedCopyKeepsTheWholeMailForLater) {
  GatewayTree tree;
  for (const char* f : {"full.TMP", "body1.txt", "report.doc", "notes.txt"})
    tree.Drop(std::string("read/") + f);
  const std::vector<std::string> before = GatewayTree::Names(tree.out());
  tree.service.OutPath = tree.root("no-such-dir") + "/";
  {
    CMessage message;
    // A value set beforehand shows whether a failed fetch clears or overwrites the caller's
    // message.
    message.Subject = "router's";
    CViaSMTP driver(&tree.service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 0);
    EXPECT_EQ(message.Subject, "router's");  // the message is left as it was
    EXPECT_EQ(message.GetRecipientCount(), 0);
    EXPECT_EQ(message.GetFileItemCount(), 0);
  }
  EXPECT_EQ(GatewayTree::Names(tree.out()), before);

  // With a usable out path the same mail comes through whole, body and both attachments, so the
  // failed attempt did not mark it as done.
  tree.service.OutPath = tree.mg();
  CMessage message;
  CViaSMTP driver(&tree.service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message.GetFileItemCount(), 3);
}

TEST(GetNextMessage, AKeptFileIsFetchedOnceUntilItChanges) {
  GatewayTree tree;
  // With this value set, the gateway file stays in OUT/ after it is fetched.
  tree.service.SvcValue9 = 1;
  WriteFile(tree.out("kept.TMP"), "FROM:j@x\nTO:1@gw\nSUBJECT:first\n");
  GatewayTree::SetTime(tree.out("kept.TMP"), 5000);
  // Each call builds a new driver and message, so what was already fetched has to be remembered
  // outside the driver object.
  auto fetch = [&](std::string* subject) {
    CMessage message;
    CViaSMTP driver(&tree.service, &message);
    int result = driver.GetNextMessage();
    *subject = message.Subject;
    return result;
  };
  std::string subject;
  EXPECT_EQ(fetch(&subject), 1);
  EXPECT_EQ(subject, "first");
  EXPECT_TRUE(platform::Exists(tree.out("kept.TMP")));  // the keep flag holds
  EXPECT_EQ(fetch(&subject), 0);                        // not faxed twice
  EXPECT_EQ(fetch(&subject), 0);

  // Another file still comes through while the kept one is passed over.
  WriteFile(tree.out("next.TMP"), "FROM:j@x\nTO:1@gw\nSUBJECT:next\n");
  EXPECT_EQ(fetch(&subject), 1);
  EXPECT_EQ(subject, "next");

  // A changed file is a new mail.
  WriteFile(tree.out("kept.TMP"), "FROM:j@x\nTO:1@gw\nSUBJECT:second\n");
  // Time and content both change here, from 5000 to 6000 and from "first" to "second", so the test
  // does not tell which of the two is compared.
  GatewayTree::SetTime(tree.out("kept.TMP"), 6000);
  EXPECT_EQ(fetch(&subject), 1);
  EXPECT_EQ(subject, "second");
  EXPECT_EQ(fetch(&subject), 0);
  // The record of kept files lies in the service directory, not in OUT/.
  EXPECT_TRUE(platform::Exists(tree.root("DATA/SMTPKEPT.DAT")));
}

TEST(GetTheMessage, ReadsOnlyFilesOfOut) {
  GatewayTree tree;
  // The file really exists one level above OUT/, so the 0 below means that the name did not lead
  // there.
  WriteFile(tree.root("gateway/up.TMP"), "FROM:j@x\nTO:1@gw\n");
  WriteFile(tree.out("here.TMP"), "FROM:j@x\nTO:1@gw\n");
  CMessage message;
  CViaSMTP driver(&tree.service, &message);
  EXPECT_EQ(driver.GetTheMessage(std::string("../up.TMP")), 0);
  EXPECT_EQ(message.GetRecipientCount(), 0);
  // The same driver and message still work after the refused name.
  EXPECT_EQ(driver.GetTheMessage(std::string("here.TMP")), 1);
  EXPECT_EQ(message.GetRecipientCount(), 1);
  EXPECT_TRUE(platform::Exists(tree.out("here.TMP")));  // GetNextMessage consumes, not this
}

TEST(GetNextMessage, NothingWaitingGivesZero) {
  GatewayTree tree;
  CMessage message;
  CViaSMTP driver(&tree.service, &message);
  EXPECT_EQ(driver.GetNextMessage(), 0);
  // A gateway directory that does not exist is treated like an empty one: the result is 0, not an
  // error.
  tree.service.GatewayPath = tree.root("missing") + "/";
  EXPECT_EQ(driver.GetNextMessage(), 0);
  // A driver built without service and message can still be asked, and answers 0.
  CViaSMTP noService(nullptr, nullptr);
  EXPECT_EQ(noService.GetNextMessage(), 0);
}

}  // namespace
