// The cc:Mail connector's delivering side: messages composed through the
// stand-in and read back from its SENT copies and the mailboxes.
#include <filesystem>

#include "connectors/ccmlink/tests/ccmfixture.h"
#include "platform/clock.h"

namespace {

using ccmtest::PostOfficeTest;

// Sends messages through CViaccm::PutMessage into a post office built afresh for each test, then
// checks what arrived and what was left behind. Fill gives a message its sender, one recipient and
// one text file; AddRecipient and AddFile extend it; Put builds a driver on the fixture's service
// record and sends. The outcome is read from the return value, the stored copy in SENT or a
// mailbox, the Handled and Mark codes written back into the message, and the work files in MG.
// Changes to the service or Driver.ini must come before Put, since the driver is constructed
// inside it.
class Deliver : public PostOfficeTest {
 protected:
  // A reply for Jean with one text file.
  void Fill(CMessage* message, const std::string& text = "Your fax was sent.\r\n") {
    message->Subject = "Fax sent";
    message->Priority = 1;
    message->Sender.PutCorrespondent("Fax server", MVIA_FAXSERVER, "Fax server", "", "", "", "",
                                     "", "Fax server", COPY_TO, "", "", "", ADRESS_PLAIN);
    AddRecipient(message, MVIA_CCMAIL, "Jean Dupont", "PARIS");
    AddFile(message, text, FILE_TEXT, "report.txt");
  }
  // The address text serves as name, address and full address alike. Tests read Handled through
  // the returned pointer after the send, so the record must stay alive as long as the message
  // does.
  CCorrespondent* AddRecipient(CMessage* message, MVIA via, const std::string& address,
                               const std::string& postOffice, COPYTYPE copy = COPY_TO,
                               ADRESSTYPE type = ADRESS_PLAIN) {
    auto* r = new CCorrespondent;
    r->PutCorrespondent(address, via, address, postOffice, "", "", "", "", address, copy, "", "",
                        "", type);
    message->AddRecipient(r);
    return r;
  }
  // The fixture's files_ counter keeps the paths apart within a test: F1.DAT, F2.DAT and so on,
  // whatever display name the item carries. The size is taken from the bytes, so an empty string
  // makes an item of size 0.
  CFileItem* AddFile(CMessage* message, const std::string& bytes, FILETYPE type,
                     const std::string& name) {
    const std::string path = Mg("F" + std::to_string(++files_) + ".DAT");
    testsupport::WriteFile(path, bytes);
    auto* item = new CFileItem;
    item->PutItem(path, name, "", static_cast<long>(bytes.size()), type, 0);
    message->AddFile(item);
    return item;
  }
  int Put(CMessage* message) {
    CViaccm driver(&service, message);
    // EXPECT and not ASSERT: the fatal macros return without a value and do not compile in a
    // function that returns int.
    EXPECT_EQ(driver.TestLiaison(), 1);
    return driver.PutMessage();
  }
  vimstandin::StoredMessage LastSent() {
    auto sent = vimstandin::ReadSent(PostOffice());
    EXPECT_FALSE(sent.empty());
    // back() on an empty vector is undefined, so a missing copy yields a blank record and the
    // caller's own checks fail as well.
    return sent.empty() ? vimstandin::StoredMessage{} : sent.back();
  }
};

TEST_F(Deliver, ReplyReachesJeansMailbox) {
  CMessage message;
  Fill(&message);
  ASSERT_EQ(Put(&message), 1);
  auto jean = vimstandin::ListMailbox(PostOffice(), "Jean Dupont");
  ASSERT_EQ(jean.size(), 1u);
  EXPECT_EQ(jean[0].subject, "Fax sent");
  EXPECT_EQ(jean[0].originator.address2, "FAX GATEWAY at PARIS") << "the session's user";
  ASSERT_EQ(jean[0].items.size(), 1u);
  EXPECT_EQ(jean[0].items[0].itemClass, 62);
  EXPECT_EQ(jean[0].items[0].type, "VIM_TEXT");
  EXPECT_EQ(jean[0].items[0].name, "report.txt");
  EXPECT_EQ(vimstandin::ItemBytes(jean[0], 0), "Your fax was sent.\r\n");
  // 1 is the code for an accepted recipient and for an attached file; the failure tests below find
  // 19 and 18 in the same two fields.
  EXPECT_EQ(message.Recipients.front()->Handled, 1);
  EXPECT_EQ(message.Files.front()->Mark, 1);
  EXPECT_TRUE(MgFiles().empty()) << "the files go once the message is sent";
}

TEST_F(Deliver, PrioritiesAndReceipts) {
  // Priorities 0, 1 and 2 go out as they are and 4 goes out as 2, while 3 and 9 come out as 1. The
  // receipt is a plain switch: requests of 1, 2 and 3 are all sent as 1.
  struct Case {
    int priority;
    int receiptRequest;
    int sentPriority;
    int sentReceipt;
  } cases[] = {{0, 0, 0, 0}, {1, 2, 1, 1}, {2, 3, 2, 1}, {4, 0, 2, 0}, {3, 0, 1, 0}, {9, 1, 1, 1}};
  for (const Case& c : cases) {
    CMessage message;
    Fill(&message);
    message.Priority = c.priority;
    message.ReceiptRequest = c.receiptRequest;
    ASSERT_EQ(Put(&message), 1);
    const auto sent = LastSent();
    EXPECT_EQ(sent.priority, c.sentPriority) << c.priority;
    EXPECT_EQ(sent.receipt, c.sentReceipt) << c.receiptRequest;
  }
}

// An overlong subject is shortened and the message still goes, unlike an overlong address, which
// gets its recipient refused.
TEST_F(Deliver, LongSubjectIsCutTo127) {
  CMessage message;
  Fill(&message);
  message.Subject = std::string(200, 's');
  ASSERT_EQ(Put(&message), 1);
  EXPECT_EQ(LastSent().subject, std::string(127, 's'));
}

TEST_F(Deliver, ItemClassesBySizeAndType) {
  CMessage message;
  // The two texts sit on either side of the limit: 9999 bytes go out as class 62 and 10000 bytes
  // as class 6, both typed VIM_TEXT. Size is not the only test, since the four bytes of PostScript
  // are sent as class 6 too.
  Fill(&message, std::string(9999, 'a'));
  AddFile(&message, std::string(10000, 'b'), FILE_TEXT, "big.txt");
  AddFile(&message, "fax", FILE_FAX, "page.fax");
  AddFile(&message, "%!PS", FILE_POSTSCRIPT, "offer.ps");
  CFileItem* empty = AddFile(&message, "", FILE_OTHER, "empty.doc");
  ASSERT_EQ(Put(&message), 1);
  const auto sent = LastSent();
  ASSERT_EQ(sent.items.size(), 4u) << "the empty file is left out";
  EXPECT_EQ(sent.items[0].itemClass, 62);
  EXPECT_EQ(sent.items[1].itemClass, 6);
  EXPECT_EQ(sent.items[1].type, "VIM_TEXT");
  EXPECT_EQ(sent.items[2].itemClass, 62);
  EXPECT_EQ(sent.items[2].type, "VIM_FAX");
  EXPECT_EQ(sent.items[3].itemClass, 6);
  EXPECT_EQ(sent.items[3].type, "");
  EXPECT_EQ(vimstandin::ItemBytes(sent, 1), std::string(10000, 'b'));
  // Leaving the empty item out of the message does not exempt its work file from the clean-up
  // after a successful send.
  EXPECT_FALSE(std::filesystem::exists(empty->Path));
  EXPECT_TRUE(MgFiles().empty());
}

TEST_F(Deliver, RecipientForms) {
  CMessage message;
  Fill(&message);
  message.Recipients.clear();
  // The count is a field of its own beside the container, so both have to be reset to drop the
  // recipient that Fill added.
  message.RecipientCount = 0;
  AddRecipient(&message, MVIA_CCMAIL, "Ann Smith at PARIS", "LONDON");  // " at " wins
  AddRecipient(&message, MVIA_CCMAIL, "Jean Dupont", "", COPY_CC);       // plain
  AddRecipient(&message, MVIA_CCMAIL, "Ann Smith", "", COPY_BCC, ADRESS_GROUP);
  AddRecipient(&message, MVIA_FAXSERVER, "1,2,3", "");
  AddRecipient(&message, MVIA_FAXSERVER, "4,5", "", COPY_CC);
  AddRecipient(&message, MVIA_SMTP, "x@y", "", COPY_BCC);
  ASSERT_EQ(Put(&message), 1);
  const auto sent = LastSent();
  ASSERT_EQ(sent.recipients.size(), 6u);
  // For cc:Mail recipients the selectors 97, 10 and 9 stand for to, copy and blind copy; other
  // routes use 263, 264 and 265. An address with a post office goes into address2, one without
  // into address. The group gets kind 38 in place of 26, and commas are dropped, so "1,2,3"
  // becomes "123".
  struct Expected {
    int selector;
    int kind;
    const char* address;
    const char* address2;
  } expected[] = {
      {97, 26, "", "Ann Smith at PARIS"}, {10, 26, "Jean Dupont", ""}, {9, 38, "Ann Smith", ""},
      {263, 26, "123", ""},               {264, 26, "45", ""},         {265, 26, "x@y", ""},
  };
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(sent.recipients[i].selector, expected[i].selector) << i;
    EXPECT_EQ(sent.recipients[i].kind, expected[i].kind) << i;
    EXPECT_EQ(sent.recipients[i].address, expected[i].address) << i;
    EXPECT_EQ(sent.recipients[i].address2, expected[i].address2) << i;
    EXPECT_TRUE(sent.recipients[i].name.empty());
  }
  for (const auto& r : message.Recipients) EXPECT_EQ(r->Handled, 1);
}

TEST_F(Deliver, BoardGetsACopyOfEveryMessage) {
  // Fill names only Jean, so the second recipient found below can come from nothing but this
  // setting.
  WriteIni("BulletinBoardName=NEWS\r\n");
  CMessage message;
  Fill(&message);
  ASSERT_EQ(Put(&message), 1);
  const auto sent = LastSent();
  ASSERT_EQ(sent.recipients.size(), 2u);
  EXPECT_EQ(sent.recipients[1].selector, 97);
  EXPECT_EQ(sent.recipients[1].kind, 276);
  EXPECT_EQ(sent.recipients[1].address, "NEWS");
  EXPECT_EQ(vimstandin::ListMailbox(PostOffice(), "NEWS").size(), 1u);
}

TEST_F(Deliver, OriginatorAndDateOnlyWithTheSecondSessionForm) {
  for (int form : {0, 1}) {
    service.SvcValue8 = form;
    for (const char* postOffice : {"", "LYON"}) {
      CMessage message;
      Fill(&message);
      // Fill leaves the sender's post office empty, so it is set afterwards. Each round adds
      // another copy to SENT, and LastSent picks the newest.
      message.Sender.PostOffice = postOffice;
      message.DateTime = platform::FromLocalTime(2001, 3, 5, 14, 7, 9);
      ASSERT_EQ(Put(&message), 1);
      const auto sent = LastSent();
      // With form 0 the session's user is the originator and the message's own date is not used;
      // with form 1 both the sender and the date of the message go out.
      if (form == 0) {
        EXPECT_EQ(sent.originator.address2, "FAX GATEWAY at PARIS");
        EXPECT_NE(sent.year, 2001);
        continue;
      }
      EXPECT_EQ(sent.year, 2001);
      EXPECT_EQ(sent.month, 3);
      EXPECT_EQ(sent.second, 9);
      // With a post office the name and office are joined in address2 under kind 26; without one
      // the bare name goes into address under kind 101.
      if (*postOffice) {
        EXPECT_EQ(sent.originator.kind, 26);
        EXPECT_EQ(sent.originator.address2, "Fax server at LYON");
        EXPECT_EQ(sent.originator.address, "");
      } else {
        EXPECT_EQ(sent.originator.kind, 101);
        EXPECT_EQ(sent.originator.address, "Fax server");
        EXPECT_EQ(sent.originator.address2, "");
      }
    }
  }
}

TEST_F(Deliver, DateRecordOfAMessage) {
  CMessage message;
  message.DateTime = platform::FromLocalTime(2026, 12, 19, 6, 5, 4);
  VimDate date;
  CViaccm::GetVimDate(message, &date);
  EXPECT_EQ(date.tag, 45u);
  // The year fills the upper 16 bits, the month and day one byte each: 2026, 12 and 19 give
  // 132779027. The time is packed from the top byte down and leaves the lowest byte zero. Fetch's
  // DateRecords test unpacks the same layout.
  EXPECT_EQ(date.ymd, 2026u * 65536 + 12 * 256 + 19);
  EXPECT_EQ(date.hms, 6u * 16777216 + 5 * 65536 + 4 * 256);
}

TEST_F(Deliver, RefusedRecipientDoesNotStopTheOthers) {
  CMessage message;
  Fill(&message);
  CCorrespondent* nobody = AddRecipient(&message, MVIA_CCMAIL, "Nobody", "PARIS");
  CCorrespondent* huge = AddRecipient(&message, MVIA_CCMAIL, std::string(1100, 'x'), "");
  ASSERT_EQ(Put(&message), 1);
  EXPECT_EQ(message.Recipients.front()->Handled, 1);
  EXPECT_EQ(nobody->Handled, 19);
  EXPECT_EQ(huge->Handled, 19) << "an address cut to its field is never sent";
  EXPECT_EQ(LastSent().recipients.size(), 1u);
}

TEST_F(Deliver, NoAcceptedRecipientIsNotADelivery) {
  // The board is configured to show that it does not count as a recipient: when everyone named in
  // the message is refused, the board gets no copy either.
  WriteIni("BulletinBoardName=NEWS\r\n");
  CMessage message;
  Fill(&message);
  message.Recipients.front()->Address = "Nobody";
  ASSERT_EQ(Put(&message), 0);
  EXPECT_TRUE(vimstandin::ReadSent(PostOffice()).empty());
  EXPECT_TRUE(vimstandin::ListMailbox(PostOffice(), "NEWS").empty());
  EXPECT_EQ(MgFiles().size(), 1u) << "the files stay for the router";
  EXPECT_TRUE(std::filesystem::is_empty(PostOffice() + "/DRAFTS")) << "the draft is discarded";
}

TEST_F(Deliver, FailedStepsSendNothingAndKeepTheFiles) {
  // skip is the number of calls let through before the one that fails, so the three
  // VimDraftSetAttribute rows hit three successive attributes.
  struct Case {
    const char* call;
    int skip;
  } cases[] = {
      {"VimDraftCreate", 0},
      {"VimDraftSetAttribute", 0},  // the new-message flag
      {"VimDraftSetAttribute", 1},  // the receipt request
      {"VimDraftSetAttribute", 2},  // the priority
      {"VimDraftAddItem", 1},       // the second item
      {"VimDraftSend", 0},
  };
  for (const Case& c : cases) {
    vimstandin::ResetStandIn();
    vimstandin::ScriptStatus(c.call, VIM_FAILURE, 1, c.skip);
    CMessage message;
    Fill(&message);
    message.ReceiptRequest = 2;
    CFileItem* second = AddFile(&message, "second", FILE_OTHER, "b.doc");
    EXPECT_EQ(Put(&message), 0) << c.call << " " << c.skip;
    EXPECT_TRUE(vimstandin::ReadSent(PostOffice()).empty()) << c.call;
    EXPECT_TRUE(std::filesystem::is_empty(PostOffice() + "/DRAFTS")) << c.call;
    for (const auto& item : message.Files)
      EXPECT_TRUE(std::filesystem::exists(item->Path)) << c.call << ": " << item->Name;
    // Files are attached in order, so the first item already has its success code when the second
    // is refused and gets 18.
    if (std::string(c.call) == "VimDraftAddItem") {
      EXPECT_EQ(message.Files.front()->Mark, 1);
      EXPECT_EQ(second->Mark, 18);
    }
    // A failed send leaves its work files in place, so each round clears its own away.
    for (const auto& item : message.Files) std::filesystem::remove(item->Path);
  }
  EXPECT_TRUE(Alerts().empty()) << "delivery shows no box";
}

TEST_F(Deliver, TextThatCannotBeConvertedWholeSendsNothing) {
  CMessage message;
  Fill(&message);
  CFileItem* lost = AddFile(&message, "second text\r\n", FILE_TEXT, "b.txt");
  // The file vanishes after it was listed, so reading it fails in the middle of composing, behind
  // a text that is still good.
  std::filesystem::remove(lost->Path);
  EXPECT_EQ(Put(&message), 0);
  EXPECT_EQ(lost->Mark, 18);
  EXPECT_TRUE(vimstandin::ReadSent(PostOffice()).empty());
  EXPECT_EQ(MgFiles().size(), 1u) << "the first text is kept, no temporary copy is left";
  // The work file must keep its original bytes: conversion for the library may not be done in
  // place, or a failed send would leave altered text behind.
  EXPECT_EQ(testsupport::ReadFile(message.Files.front()->Path), "Your fax was sent.\r\n");
}

TEST_F(Deliver, WithoutSessionNothingIsComposed) {
  service.AccountPassword = "wrong";
  CMessage message;
  Fill(&message);
  // Built directly and not through Put, which expects the link to be up.
  CViaccm driver(&service, &message);
  EXPECT_EQ(driver.PutMessage(), 0);
  EXPECT_EQ(MgFiles().size(), 1u);
}

}  // namespace
