// The messaging library stand-in over a post office in a temporary
// directory: sessions and passwords, listings, references, routing, the
// directory, and refusals of bad input.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "outside/vim/postoffice.h"
#include "outside/vim/vim32.h"
#include "platform/process.h"
#include "testsupport/testsupport.h"

namespace {

using testsupport::WriteFile;

// Gives each test a fresh post office on disk and reaches it from two sides. The vimstandin
// functions build it, post into it and read it back, while the Vim calls under test go through
// handles. A test usually opens a session, then a mailbox on it, walks the messages with ListOne
// and ends with Close. TearDown then compares the number of open handles with the number before
// the test, so a test that forgets to close one fails.
class Vim32 : public ::testing::Test {
 protected:
  // Jean Dupont has an empty password, so Open works for him without one, while FAX GATEWAY must
  // give his. Mail for any name at FAXPO goes to the mailbox of FAX GATEWAY through the route,
  // which is how the tests fill that mailbox.
  void SetUp() override {
    // The call list and the scripted statuses belong to the whole process, so what an earlier test
    // left there would otherwise show up in this one.
    vimstandin::ResetStandIn();
    vimstandin::PostOfficeLayout layout;
    layout.root = Root();
    layout.name = "PARIS";
    layout.users = {{"Jean Dupont", ""}, {"FAX GATEWAY", "s3cret"}};
    layout.boards = {"NEWS"};
    layout.routes = {{"FAXPO", "FAX GATEWAY"}};
    std::string error;
    ASSERT_TRUE(vimstandin::BuildPostOffice(layout, &error)) << error;
    // Seven bytes with the line end, the size the extraction test expects back.
    WriteFile(dir_.file("body.txt"), "Hello\r\n");
  }
  // Compares with the count taken at construction and not with zero, because ResetStandIn leaves
  // the handle table alone and a leak in one test must not fail the next.
  void TearDown() override { EXPECT_EQ(vimstandin::OpenHandleCount(), handlesBefore_); }

  std::string Root() const { return dir_.file("po"); }

  // A refused open is reported but does not stop the test. The handle is then 0, and the calls
  // that follow report a bad handle.
  VimHandle Open(const char* user, const char* password = nullptr) {
    VimHandle session = 0;
    EXPECT_EQ(VimSessionOpen(Root().c_str(), user, password, 1252, 16, &session), VIM_OK);
    return session;
  }

  // The session user's mailbox, and closing both.
  VimHandle OpenBox(VimHandle session) {
    VimHandle box = 0;
    EXPECT_EQ(VimMailboxOpen(session, 0, &box), VIM_OK);
    return box;
  }
  // The mailbox goes first. It finds its session by handle, and marking or removing messages needs
  // that session to be still open.
  void Close(VimHandle box, VimHandle session) {
    EXPECT_EQ(VimMailboxClose(box), VIM_OK);
    EXPECT_EQ(VimSessionClose(session), VIM_OK);
  }

  // Posts as another user of the post office would, without a session or a draft. A failed ASSERT
  // here leaves only this helper, not the test that called it.
  void Post(const std::string& to, const std::string& subject) {
    vimstandin::PostedMessage m;
    m.from = "Jean Dupont";
    m.recipients = {{97, to}};
    m.subject = subject;
    m.items = {{62, "VIM_TEXT", "", dir_.file("body.txt")}};
    std::string error;
    ASSERT_TRUE(vimstandin::PostMessage(Root(), m, &error)) << error;
  }

  // One listing call: the subject and reference of the message found.
  struct Listed {
    bool found = false;
    bool more = false;
    std::string subject;
    std::uint32_t ref[2] = {0, 0};
  };
  // Asks for one message with six attributes at once. The caller owns the position: 0 starts a
  // walk, and passing the same variable again continues it. A call that finds nothing still
  // returns VIM_OK, so the end shows only in the found flag.
  Listed ListOne(VimHandle box, std::uint32_t* position, int unreadOnly = 0) {
    VimAddress from;
    char subject[1024];
    Listed listed;
    std::uint16_t c103 = 0, priority = 0;
    VimDate date;
    // The sizes of the fixed attributes must match exactly, 8 for the reference pair and 2 for the
    // words. The subject alone may have a buffer of any size, and is cut to fit.
    VimAttribute attrs[] = {{34, sizeof from, &from},   {91, sizeof subject, subject},
                            {76, 8, listed.ref},        {103, 2, &c103},
                            {19, sizeof date, &date},   {71, 2, &priority}};
    std::uint16_t found = 0, more = 0;
    EXPECT_EQ(VimMessageList(box, position, 1, 6, attrs, &found, 58, 0, unreadOnly, &more),
              VIM_OK);
    listed.found = found;
    listed.more = more;
    // Without a message the buffer was never written and must not be read as text.
    if (found) listed.subject = subject;
    return listed;
  }

  testsupport::TempDir dir_;
  // Initialised when the fixture is constructed, so before SetUp and before the test opens
  // anything.
  int handlesBefore_ = vimstandin::OpenHandleCount();
};

// Walks through the ways an open can end: no password given, a wrong one, the right one, an
// unknown user and a directory without a post office. The lower-case name in the first call
// reaches the password check, so the case of a user name does not matter.
TEST_F(Vim32, PasswordIsAskedForThenChecked) {
  VimHandle session = 0;
  EXPECT_EQ(VimSessionOpen(Root().c_str(), "fax gateway", nullptr, 1252, 16, &session),
            VIM_PASSWORD_NEEDED);
  // A failed open sets the handle to 0, so it cannot be mistaken for a session.
  EXPECT_EQ(session, 0u);
  EXPECT_EQ(VimSessionOpen(Root().c_str(), "FAX GATEWAY", "wrong", 1252, 16, &session),
            VIM_BAD_PASSWORD);
  EXPECT_EQ(VimSessionOpenAs(Root().c_str(), "FAX GATEWAY", "s3cret", 1252, 16, &session), VIM_OK);
  EXPECT_NE(session, 0u);
  EXPECT_EQ(VimSessionClose(session), VIM_OK);
  // The first close took the handle out of the table, so the second finds nothing.
  EXPECT_EQ(VimSessionClose(session), VIM_BAD_HANDLE);
  EXPECT_EQ(VimSessionOpen(Root().c_str(), "Nobody", nullptr, 1252, 16, &session),
            VIM_UNKNOWN_USER);
  // The post office lies in the subdirectory po, so the temporary directory itself holds none.
  EXPECT_EQ(VimSessionOpen(dir_.path().c_str(), "Jean Dupont", nullptr, 1252, 16, &session),
            VIM_NO_POST_OFFICE);
  // The hashes are kept private, never the password itself.
  struct stat info;
  ASSERT_EQ(::stat((Root() + "/PASSWORD.DAT").c_str(), &info), 0);
  // The mask drops the file type bits from the mode and keeps the permissions: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(testsupport::ReadFile(Root() + "/PASSWORD.DAT").find("s3cret"), std::string::npos);
}

// The position is the number of the last message returned, not an index, so removing messages
// during a walk does not shift the rest.
TEST_F(Vim32, WalkSurvivesARemovalBetweenCalls) {
  for (const char* s : {"one", "two", "three"}) Post("Fax#1 at FAXPO", s);
  VimHandle session = Open("FAX GATEWAY", "s3cret");
  VimHandle box = OpenBox(session);
  std::uint32_t position = 0;
  Listed first = ListOne(box, &position);
  ASSERT_TRUE(first.found);
  EXPECT_EQ(first.subject, "one");
  EXPECT_TRUE(first.more);
  ASSERT_EQ(VimMessageRemove(box, first.ref[0], first.ref[1]), VIM_OK);
  // Message one is gone, but its number is still in the position, and the listing takes the next
  // greater number.
  Listed second = ListOne(box, &position);
  EXPECT_EQ(second.subject, "two");
  // Removing the next one before it is listed: the walk goes on with the
  // third, neither skipping nor repeating.
  ASSERT_EQ(VimMessageRemove(box, second.ref[0], second.ref[1]), VIM_OK);
  // The position holds the number of the removed message two. The walk needs only a greater
  // number, not that message itself.
  Listed third = ListOne(box, &position);
  EXPECT_EQ(third.subject, "three");
  EXPECT_FALSE(third.more);
  // Past the end the call succeeds and finds nothing, which ListOne checks through the status.
  EXPECT_FALSE(ListOne(box, &position).found);
  // A removed message's reference opens nothing.
  VimHandle message = 0;
  EXPECT_EQ(VimMessageOpen(box, first.ref[0], first.ref[1], 0, &message), VIM_NO_MESSAGE);
  EXPECT_EQ(VimMessageRemove(box, first.ref[0], first.ref[1]), VIM_NO_MESSAGE);
  Close(box, session);
}

TEST_F(Vim32, UnreadOnlyListingLeavesOutMarkedMessages) {
  Post("Fax#1 at FAXPO", "first");
  Post("Fax#2 at FAXPO", "second");
  VimHandle session = Open("FAX GATEWAY", "s3cret");
  VimHandle box = OpenBox(session);
  std::uint32_t position = 0;
  Listed first = ListOne(box, &position, 1);
  ASSERT_EQ(VimMessageMarkRead(box, first.ref[0], first.ref[1]), VIM_OK);
  // Back to 0, since the walk would otherwise go on after the first message and the filter would
  // not be tested.
  position = 0;
  EXPECT_EQ(ListOne(box, &position, 1).subject, "second");
  position = 0;
  EXPECT_EQ(ListOne(box, &position, 0).subject, "first");
  // Read from the files rather than through the session, which shows that the mark was stored.
  EXPECT_EQ(vimstandin::ListMailbox(Root(), "FAX GATEWAY")[0].read, 1);
  Close(box, session);
}

// A reference is a pair of message number and stamp, and both must match. Each wrong pair here
// changes just one half.
TEST_F(Vim32, StaleReferencePairOpensNothing) {
  Post("Fax#1 at FAXPO", "only");
  VimHandle session = Open("FAX GATEWAY", "s3cret");
  VimHandle box = OpenBox(session);
  std::uint32_t position = 0;
  Listed listed = ListOne(box, &position);
  VimHandle message = 0;
  EXPECT_EQ(VimMessageOpen(box, listed.ref[0], listed.ref[1] + 1, 0, &message), VIM_NO_MESSAGE);
  // Only one message was posted, so a number seven higher names none, although the stamp is right.
  EXPECT_EQ(VimMessageOpen(box, listed.ref[0] + 7, listed.ref[1], 0, &message), VIM_NO_MESSAGE);
  EXPECT_EQ(VimMessageMarkRead(box, listed.ref[0], listed.ref[1] ^ 1), VIM_NO_MESSAGE);
  ASSERT_EQ(VimMessageOpen(box, listed.ref[0], listed.ref[1], 0, &message), VIM_OK);
  // Its text part comes out whole; a wrong item reference does not.
  VimItem item;
  std::uint32_t itemPosition = 0;
  std::uint16_t found = 0, more = 0;
  ASSERT_EQ(VimItemList(message, &itemPosition, 1, &found, &item, 58, 0, &more), VIM_OK);
  ASSERT_EQ(found, 1);
  EXPECT_EQ(std::string(item.type), "VIM_TEXT");
  const std::string out = dir_.file("out.txt");
  VimItemFile file{0, 0, 0, out.c_str()};
  // The second half of an item reference is the stamp of its message, so one more than that
  // refuses the item.
  EXPECT_EQ(VimItemExtract(message, item.reference[0], item.reference[1] + 1, nullptr, 0, &file),
            VIM_NO_ITEM);
  ASSERT_EQ(VimItemExtract(message, item.reference[0], item.reference[1], "VIM_TEXT", 0, &file),
            VIM_OK);
  // The size was 0 on the way in and is filled in by the call: five letters, carriage return and
  // line feed.
  EXPECT_EQ(file.size, 7);
  EXPECT_EQ(testsupport::ReadFile(out), "Hello\r\n");
  EXPECT_EQ(VimMessageClose(message), VIM_OK);
  Close(box, session);
}

// Takes one draft through recipients, an attached file, attributes and sending, then looks in each
// mailbox. Of the ten addresses five are accepted, and a refused one must leave no trace in the
// draft.
TEST_F(Vim32, SendRoutesToUsersRoutesAndBoards) {
  VimHandle session = Open("FAX GATEWAY", "s3cret");
  VimHandle draft = 0;
  ASSERT_EQ(VimDraftCreate(session, "VIM_MAIL", &draft), VIM_OK);
  struct Case {
    int selector;
    int kind;
    const char* address;
    const char* address2;
    VimStatus status;
  } cases[] = {
      {97, 26, "", "Jean Dupont at PARIS", VIM_OK},   // a local user
      {10, 26, "jean dupont", "", VIM_OK},            // a local user, plain
      {97, 26, "", "Fax#9 at FAXPO", VIM_OK},         // a routed post office
      {97, 276, "NEWS", "", VIM_OK},                  // a board
      {97, 26, "", "Nobody at PARIS", VIM_UNKNOWN_RECIPIENT},
      {97, 26, "", "Jean at LONDON", VIM_UNKNOWN_RECIPIENT},
      {97, 276, "SPORTS", "", VIM_UNKNOWN_RECIPIENT},
      {263, 26, "123", "", VIM_OK},                   // another mail system
      {98, 26, "Jean Dupont", "", VIM_BAD_PARAMETER}, // no such selector
      {97, 26, "Jean\nDupont", "", VIM_BAD_PARAMETER},
  };
  for (const Case& c : cases) {
    // Zeroed first, so that the fields a case does not set read as empty text.
    VimAddress a{};
    a.kind = c.kind;
    std::strcpy(a.address, c.address);
    std::strcpy(a.address2, c.address2);
    EXPECT_EQ(VimDraftAddRecipient(draft, c.selector, &a), c.status) << c.address << c.address2;
  }
  // The length is given because the text holds a zero byte, at which a plain C string would end
  // after three characters.
  WriteFile(dir_.file("doc.tif"), std::string("II*\0tiff", 8));
  VimItemFile item{8, 0, 0, nullptr};
  const std::string doc = dir_.file("doc.tif");
  item.path = doc.c_str();
  ASSERT_EQ(VimDraftAddItem(draft, 6, nullptr, 55, "doc.tif", &item), VIM_OK);
  // Copied when added: the source may go at once.
  std::filesystem::remove(doc);
  // Priority runs from 0 to 2, so 2 is the highest accepted and 3 below is refused. The size is
  // checked before the value, so 4 bytes are refused without being read.
  std::uint16_t word = 2;
  EXPECT_EQ(VimDraftSetAttribute(draft, 71, 2, &word), VIM_OK);
  EXPECT_EQ(VimDraftSetAttribute(draft, 71, 4, &word), VIM_BAD_SIZE);
  word = 3;
  EXPECT_EQ(VimDraftSetAttribute(draft, 71, 2, &word), VIM_BAD_PARAMETER);
  EXPECT_EQ(VimDraftSetAttribute(draft, 4242, 2, &word), VIM_BAD_ATTRIBUTE);
  // The first session form may not set the originator.
  VimAddress from{};
  EXPECT_EQ(VimDraftSetAttribute(draft, 34, sizeof from, &from), VIM_NOT_ALLOWED);
  const char subject[] = "Routed";
  // Six bytes, the letters without the closing zero: the size bounds the text, which need not be
  // terminated.
  EXPECT_EQ(VimDraftSetAttribute(draft, 91, 6, subject), VIM_OK);
  ASSERT_EQ(VimDraftSend(draft, 0, 0), VIM_OK);
  EXPECT_EQ(VimMessageClose(draft), VIM_BAD_HANDLE) << "a sent draft is gone";

  // Jean once (To and Cc), the gateway's mailbox through the route, the
  // board; the sent copy keeps every recipient, the foreign one too.
  ASSERT_EQ(vimstandin::ListMailbox(Root(), "Jean Dupont").size(), 1u);
  ASSERT_EQ(vimstandin::ListMailbox(Root(), "FAX GATEWAY").size(), 1u);
  ASSERT_EQ(vimstandin::ListMailbox(Root(), "NEWS").size(), 1u);
  auto jean = vimstandin::ListMailbox(Root(), "Jean Dupont")[0];
  EXPECT_EQ(jean.subject, "Routed");
  EXPECT_EQ(jean.priority, 2);
  EXPECT_EQ(jean.originator.address2, "FAX GATEWAY at PARIS");
  EXPECT_EQ(vimstandin::ItemBytes(jean, 0), std::string("II*\0tiff", 8));
  auto sent = vimstandin::ReadSent(Root());
  ASSERT_EQ(sent.size(), 1u);
  // The five accepted addresses in the order they were added, with the foreign one last. Jean
  // Dupont counts twice here, though his mailbox got a single copy.
  EXPECT_EQ(sent[0].recipients.size(), 5u);
  EXPECT_EQ(sent[0].recipients[4].selector, 263);
  EXPECT_EQ(sent[0].sender, "FAX GATEWAY");
  VimSessionClose(session);
}

// Only a session from VimSessionOpenAs may replace the sender and the date, as a gateway does when
// it passes on mail from elsewhere.
TEST_F(Vim32, SecondSessionFormSetsOriginatorAndDate) {
  VimHandle session = 0;
  ASSERT_EQ(VimSessionOpenAs(Root().c_str(), "FAX GATEWAY", "s3cret", 1252, 16, &session), VIM_OK);
  VimHandle draft = 0;
  ASSERT_EQ(VimDraftCreate(session, "VIM_MAIL", &draft), VIM_OK);
  VimAddress from{};
  from.kind = 101;
  std::strcpy(from.address, "Fax server");
  ASSERT_EQ(VimDraftSetAttribute(draft, 34, sizeof from, &from), VIM_OK);
  // Year, month and day pack to 0x07D10305, and 14:07:09 to 0x0E070900. The lowest byte of the
  // time is not used.
  VimDate date{45, (2001u << 16) | (3u << 8) | 5u, (14u << 24) | (7u << 16) | (9u << 8)};
  ASSERT_EQ(VimDraftSetAttribute(draft, 19, sizeof date, &date), VIM_OK);
  VimAddress to{};
  std::strcpy(to.address2, "Jean Dupont at PARIS");
  ASSERT_EQ(VimDraftAddRecipient(draft, 97, &to), VIM_OK);
  ASSERT_EQ(VimDraftSend(draft, 0, 0), VIM_OK);
  auto jean = vimstandin::ListMailbox(Root(), "Jean Dupont");
  ASSERT_EQ(jean.size(), 1u);
  EXPECT_EQ(jean[0].originator.kind, 101);
  EXPECT_EQ(jean[0].originator.address, "Fax server");
  EXPECT_EQ(jean[0].year, 2001);
  EXPECT_EQ(jean[0].day, 5);
  EXPECT_EQ(jean[0].second, 9);
  VimSessionClose(session);
}

// A refused send keeps the draft open, so it can still be closed, and closing is what removes its
// directory.
TEST_F(Vim32, ClosingAnUnsentDraftDiscardsIt) {
  VimHandle session = Open("Jean Dupont");
  VimHandle draft = 0;
  ASSERT_EQ(VimDraftCreate(session, "VIM_MAIL", &draft), VIM_OK);
  EXPECT_EQ(VimDraftSend(draft, 0, 0), VIM_NO_RECIPIENTS);
  EXPECT_EQ(VimMessageClose(draft), VIM_OK);
  EXPECT_TRUE(std::filesystem::is_empty(Root() + "/DRAFTS"));
  EXPECT_TRUE(vimstandin::ReadSent(Root()).empty());
  VimHandle other = 0;
  EXPECT_EQ(VimDraftCreate(session, "VIM_NOTE", &other), VIM_BAD_PARAMETER);
  VimSessionClose(session);
}

TEST_F(Vim32, DirectoryAddTellsAnExistingEntry) {
  VimHandle session = Open("Jean Dupont");
  VimHandle dir = 0;
  ASSERT_EQ(VimDirectoryOpen(session, "", &dir), VIM_OK);
  // Nine characters, and the size given below is 9, so the closing zero is not counted. The same
  // holds for the text with size 3.
  char name[] = "Ann Smith";
  std::int32_t kind = 260;
  VimDirAddress address{11, "FAXPO"};
  char text[] = "Ann";
  VimAttribute attrs[] = {{53, 9, name}, {257, 4, &kind}, {14, 3, text},
                          {1, sizeof address, &address}};
  EXPECT_EQ(VimDirectoryAdd(dir, 26, 4, attrs), VIM_OK);
  EXPECT_EQ(VimDirectoryAdd(dir, 26, 4, attrs), VIM_ENTRY_EXISTS);
  // The size of the kind is checked before the entry is written, so this gives a bad size and not
  // an existing entry.
  attrs[1].size = 2;
  EXPECT_EQ(VimDirectoryAdd(dir, 26, 4, attrs), VIM_BAD_SIZE);
  // Listed back after the users, with its kind by reference.
  std::uint32_t position = 0;
  // Both start at 1 so that the loop below makes its first call.
  std::uint16_t found = 1, more = 1;
  char listedName[1024];
  std::uint32_t ref[2];
  VimAttribute list[] = {{73, sizeof listedName, listedName}, {76, 8, ref}};
  std::vector<std::string> names;
  while (found && more) {
    ASSERT_EQ(VimDirectoryList(dir, 0, 0, 0, &position, 1, 2, list, &found, 58, 0, &more), VIM_OK);
    if (found) names.push_back(listedName);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Jean Dupont", "FAX GATEWAY", "Ann Smith"}));
  std::int32_t listedKind = 0;
  VimAttribute kindAttr[] = {{257, 4, &listedKind}};
  // After the loop the pair still holds the reference of the last entry listed, Ann Smith.
  ASSERT_EQ(VimDirectoryEntryAttributes(dir, ref[0], ref[1], 0, 1, kindAttr), VIM_OK);
  EXPECT_EQ(listedKind, 260);
  EXPECT_EQ(VimDirectoryClose(dir), VIM_OK);
  EXPECT_EQ(VimDirectoryOpen(session, "OTHER", &dir), VIM_NO_DIRECTORY);
  VimSessionClose(session);
}

// Wrong arguments must come back as a status, not as a crash or a partial result.
TEST_F(Vim32, BadSizesAndHandlesGiveAStatus) {
  // Attributes are looked at only when there is a message to fill them from. In an empty mailbox
  // the wrong ones below would go unnoticed.
  Post("Fax#1 at FAXPO", "x");
  VimHandle session = Open("FAX GATEWAY", "s3cret");
  VimHandle box = OpenBox(session);
  std::uint32_t position = 0;
  std::uint16_t found = 0, more = 0;
  std::uint32_t ref[2];
  VimAttribute wrong[] = {{76, 4, ref}};
  EXPECT_EQ(VimMessageList(box, &position, 1, 1, wrong, &found, 58, 0, 0, &more), VIM_BAD_SIZE);
  VimAttribute unknown[] = {{4242, 4, ref}};
  EXPECT_EQ(VimMessageList(box, &position, 1, 1, unknown, &found, 58, 0, 0, &more),
            VIM_BAD_ATTRIBUTE);
  EXPECT_EQ(VimMessageList(box, nullptr, 1, 1, wrong, &found, 58, 0, 0, &more), VIM_BAD_PARAMETER);
  // A session is not a mailbox, a closed handle is nothing.
  EXPECT_EQ(VimMessageList(session, &position, 1, 0, nullptr, &found, 58, 0, 0, &more),
            VIM_BAD_HANDLE);
  EXPECT_EQ(VimMessageList(0xDEAD, &position, 1, 0, nullptr, &found, 58, 0, 0, &more),
            VIM_BAD_HANDLE);
  char small[4];
  // Four bytes hold three characters and the closing zero, so the version text is cut to its first
  // word.
  EXPECT_EQ(VimGetValue(72, sizeof small, small), VIM_OK);
  EXPECT_STREQ(small, "VIM");
  EXPECT_EQ(VimGetValue(106, 2, small), VIM_BAD_SIZE);
  // The missing item is refused before the handle is looked up, so it does not matter that this is
  // a mailbox handle.
  EXPECT_EQ(VimItemList(box, &position, 1, &found, nullptr, 58, 0, &more), VIM_BAD_PARAMETER);
  char t1[100], t2[100];
  ASSERT_EQ(VimStatusText(0, VIM_BAD_HANDLE, 100, t1, 100, t2), VIM_OK);
  EXPECT_STREQ(t1, "Bad handle");
  // Only the low 16 bits choose the text, so the extra bit above them changes nothing.
  ASSERT_EQ(VimStatusText(0, 0x10000u | VIM_PASSWORD_NEEDED, 100, t1, 100, t2), VIM_OK);
  EXPECT_STREQ(t1, "Password needed");
  Close(box, session);
}

// Skip 1 and times 1 let the first call through, fail the second and are then used up. The failed
// call is in the call list as well.
TEST_F(Vim32, ScriptedStatusesAndTheCallList) {
  vimstandin::ScriptStatus("VimGetValue", VIM_FAILURE, 1, 1);
  char text[64];
  EXPECT_EQ(VimGetValue(72, 64, text), VIM_OK);
  EXPECT_EQ(VimGetValue(72, 64, text), VIM_FAILURE);
  EXPECT_EQ(VimGetValue(72, 64, text), VIM_OK);
  EXPECT_EQ(vimstandin::Calls(),
            (std::vector<std::string>{"VimGetValue", "VimGetValue", "VimGetValue"}));
}

// Runs the posting program as a process of its own while a mailbox is open here, which shows that
// listings read the files afresh and not a copy held by the session.
TEST_F(Vim32, ProgramPostsWhileTheLibraryLists) {
  Post("Fax#1 at FAXPO", "before");
  VimHandle session = Open("FAX GATEWAY", "s3cret");
  VimHandle box = OpenBox(session);
  std::uint32_t position = 0;
  EXPECT_EQ(ListOne(box, &position).subject, "before");
  int code = -1;
  std::string error;
  ASSERT_EQ(platform::RunHidden({MGW_VIM_STANDIN, "post", Root(), "--from", "Jean Dupont", "--to",
                                 "Fax#2 at FAXPO", "--subject", "after", "--text",
                                 dir_.file("body.txt")},
                                {}, 30000, &code, &error),
            platform::WaitStatus::Exited)
      << error;
  EXPECT_EQ(code, 0);
  // The walk goes on and finds the message posted meanwhile.
  Listed next = ListOne(box, &position);
  EXPECT_EQ(next.subject, "after");
  EXPECT_EQ(platform::RunHidden({MGW_VIM_STANDIN, "post", Root(), "--from", "Jean Dupont", "--to",
                                 "Nobody at PARIS"},
                                {}, 30000, &code, &error),
            platform::WaitStatus::Exited);
  // The program ran to its end, and the unknown recipient shows only in its exit code.
  EXPECT_EQ(code, 1);
  Close(box, session);
}

}  // namespace
