// CMessage: its archive image byte for byte, the message file (also while
// another open holds it), ClearMsg and the work directories, the date texts,
// the walks and re-pointing files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/workdirs.h"
#include "platform/archive.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "testsupport/fileholder.h"
#include "testsupport/testsupport.h"

namespace {

using platform::Archive;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// 09:07:00 on 5 March 2001, UTC.
constexpr std::int64_t kMarch2001 = 983783220;
// 23:59:30 on 31 December 2005, UTC.
constexpr std::int64_t kNewYearsEve2005 = 1136073570;
// 14:25:00 on 10 June 2024, UTC.
constexpr std::int64_t kJune2024 = 1718029500;

// Runs a test in UTC on a clock that stands still.
class TzsetAfter {
 public:
  // tzset reads TZ again. Without this call the C library would go on using UTC in later tests of
  // the same process, even after the variable has its old value back.
  ~TzsetAfter() { ::tzset(); }
};

class MessageTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so TZ already says UTC when tzset reads it. The
  // date texts expected below depend on that.
  MessageTest() : clock_(kMarch2001) {
    ::tzset();
    platform::SetCurrentClock(&clock_);
    // Only work_ is registered. outside_ stays unregistered, so it can stand for places where
    // ClearMsg must not delete.
    msgkit::SetWorkDirectories({work_.path()});
  }
  // The body of a destructor runs before the members are destroyed, so the clock pointer is
  // withdrawn while clock_ still exists.
  ~MessageTest() override { platform::SetCurrentClock(nullptr); }

  // The message is not const because storing changes it: DateText and TimeText are rebuilt from
  // DateTime.
  static std::string Image(CMessage& message) {
    Archive out(Archive::Mode::kStore);
    message.Serialize(out);
    return out.bytes();
  }

  TzsetAfter tzset_;  // destroyed last, once TZ is restored
  testsupport::ScopedEnv tz_{"TZ", std::string("UTC")};
  platform::FakeClock clock_;
  TempDir work_;
  TempDir outside_;
};

// A text in the archive's short form.
std::string T(const std::string& text) {
  return std::string(1, static_cast<char>(text.size())) + text;
}
// The count is given explicitly because the images contain zero bytes, at which a string built
// from the bare pointer would end.
std::string Bytes(const char* bytes, std::size_t count) { return std::string(bytes, count); }

// The 30 bytes of a cleared address. The last 13 zeros are ten empty texts, the two bytes of
// ExtValue and the empty AddrNum.
const std::string kClearedSender =
    std::string(11, '\0') + Bytes("\x07\x00\x01\x00\x00\x00", 6) + std::string(13, '\0');
// Seven empty texts and the two-byte Code.
const std::string kClearedResult(9, '\0');

// A message with every member set to its own value: two recipients (the
// first with a 300-byte name) and one temporary file.
void Fill(CMessage& m, const std::string& filePath) {
  m.Status = 3;
  m.Priority = 2;
  // Wider than 16 bits on purpose: memory keeps 65539, while the image keeps the low word, 3.
  m.ReceiptRequest = 65536 + 3;
  // Stored as FE FF and read back as 65534, since words are loaded without a sign.
  m.Reserved = -2;
  m.DateTime = kNewYearsEve2005;
  m.OffPeak = 1;
  // Placeholders that no stored image may show. Storing replaces them with texts made from
  // DateTime, while ClearMsg leaves them alone.
  m.DateText = "stale";
  m.TimeText = "stale";
  m.MailRef = "ref";
  CCorrespondent& s = m.Sender;
  s.Extra1 = "extra1";
  s.AddrNum = "addrnum";
  s.Name = "name";
  s.Address = "address";
  s.PostOffice = "postoffice";
  s.Domain = "domain";
  s.Network = "network";
  s.Comment = "comment";
  s.CoverSheet = "coversheet";
  s.Extra2 = "extra2";
  s.FullAddress = "fulladdress";
  s.Extra3 = "extra3";
  s.Ext1 = "ext1";
  s.Ext2 = "ext2";
  s.Ext3 = "ext3";
  s.Ext4 = "ext4";
  s.Ext6 = "ext6";
  s.Ext5 = "ext5";
  s.Ext7 = "ext7";
  s.Organisation = "organisation";
  s.Ext8 = "ext8";
  s.FaxUser = "faxuser";
  s.Via = MVIA_UNKNOWN;
  s.CopyType = COPY_CC;
  s.AddressType = ADRESS_GROUP;
  s.ExtValue = 70000;
  m.Subject = "subject";
  m.RecipientName = "rcptname";
  m.SourceInfo = "source";
  m.Letterhead = "letterhead";
  m.CoverSheet = "cover";
  m.QSMessageID = "qsid";
  m.QSMessageStatus = "qsstatus";
  m.QSAddrNum = "qsaddrnum";
  m.QSAddrStatus = "qsaddrstatus";
  m.Preview = "YES";
  m.CoverIfText = "toto";
  m.FilePath = "/old/message";
  m.Reserved2 = 9;

  // The message takes over the objects passed to AddRecipient and AddFile, which is why they are
  // made with new and never deleted here.
  auto* first = new CCorrespondent;
  first->PutCorrespondent(std::string(300, 'r'), MVIA_FAXSERVER, "0123", "", "",
                          "", "", "", "", COPY_TO, "", "", "", ADRESS_PLAIN);
  // Has no place in the image, so a loaded recipient must come back with 0.
  first->Handled = 1;
  m.AddRecipient(first);
  auto* second = new CCorrespondent;
  second->PutCorrespondent("bob", MVIA_SMTP, "b", "", "example.org", "", "",
                           "", "", COPY_BCC, "", "", "", ADRESS_PLAIN);
  second->AddrNum = "2";
  m.AddRecipient(second);

  auto* file = new CFileItem;
  // The temporary flag is set, so clearing or destroying the message may delete this path if it
  // lies in a work directory. Most tests pass /w/a.doc, which lies outside work_.
  file->PutItem(filePath, "a.doc", "cover1.rtf", 65536 + 4464, FILE_RTF, 1);
  file->Mark = 18;
  m.AddFile(file);

  m.Result.PutResultInfo("0000", "remark", "555", 5, "1:02", "detail");
  m.Result.MessageClass = "IPM.NOTE";
  m.Result.Extra = "old subject";
}

// The image of Fill's message, written field by field from the format.
std::string FilledImage(const std::string& filePath) {
  // The 300-byte name needs the long length form FF 2C 01. The nine zeros after the address are
  // the empty texts from PostOffice to Extra3; then come the words Via, AddressType and CopyType.
  std::string firstRecipient =
      Bytes("\xFF\x2C\x01", 3) + std::string(300, 'r') + T("0123") +
      std::string(9, '\0') + Bytes("\x17\x00\x01\x00\x00\x00", 6) +
      std::string(10, '\0') + Bytes("\x00\x00", 2) + T("");
  std::string secondRecipient =
      T("bob") + T("b") + T("") + T("example.org") + std::string(7, '\0') +
      Bytes("\x1B\x00\x01\x00\x02\x00", 6) + std::string(10, '\0') +
      Bytes("\x00\x00", 2) + T("2");
  // The image begins with Status, Priority, ReceiptRequest and Reserved, then the date texts,
  // OffPeak and MailRef. The sender follows, then eight texts, the words Reserved2, RecipientCount
  // and FileCount, four more texts, the recipients, the files and the result. The counts stand
  // before the lists, so a reader knows how many elements to take.
  return Bytes("\x03\x00\x02\x00\x03\x00\xFE\xFF", 8) + T("31/12/05") +
         T("23:59") + Bytes("\x01\x00", 2) + T("ref") +
         // sender
         T("name") + T("address") + T("postoffice") + T("domain") + T("network") +
         T("comment") + T("extra2") + T("fulladdress") + T("extra1") +
         T("coversheet") + T("extra3") + Bytes("\xFF\xFF\x04\x00\x01\x00", 6) +
         T("ext1") + T("ext2") + T("ext3") + T("ext4") + T("ext5") + T("ext6") +
         T("ext7") + T("organisation") + T("ext8") + T("faxuser") +
         Bytes("\x70\x11", 2) + T("addrnum") +
         // texts after the sender
         T("subject") + T("rcptname") + T("source") + T("letterhead") +
         T("cover") + T("YES") + T("toto") + T("/old/message") +
         Bytes("\x09\x00\x02\x00\x01\x00", 6) + T("qsid") + T("qsstatus") +
         T("qsaddrnum") + T("qsaddrstatus") + firstRecipient + secondRecipient +
         // file
         T("cover1.rtf") + T(filePath) + T("a.doc") +
         Bytes("\x70\x11\x08\x00\x01\x00\x12\x00", 8) +
         // result
         T("0000") + Bytes("\x05\x00", 2) + T("1:02") + T("detail") +
         T("remark") + T("555") + T("IPM.NOTE") + T("old subject");
}

// The parts add up to 83 bytes: 8 for four words, 9 and 6 for the date texts, 2 for OffPeak, 1 for
// MailRef, 30 for the sender, 8 empty texts, 6 for three words, 4 empty texts and 9 for the
// result. A new message has Reserved 2 and Reserved2 1.
TEST_F(MessageTest, NewMessageImage) {
  CMessage m;
  EXPECT_EQ(m.DateTime, kMarch2001);
  const std::string expected =
      Bytes("\x00\x00\x00\x00\x00\x00\x02\x00", 8) + T("05/03/01") + T("09:07") +
      Bytes("\x00\x00", 2) + T("") + kClearedSender + std::string(8, '\0') +
      Bytes("\x01\x00\x00\x00\x00\x00", 6) + std::string(4, '\0') + kClearedResult;
  EXPECT_EQ(Image(m), expected);
  EXPECT_EQ(expected.size(), 83u);
  EXPECT_EQ(m.DateText, "05/03/01") << "storing refreshes the date texts";
  EXPECT_EQ(m.TimeText, "09:07");
}

TEST_F(MessageTest, FilledMessageImage) {
  CMessage m;
  Fill(m, "/w/a.doc");
  EXPECT_EQ(Image(m), FilledImage("/w/a.doc"));
  EXPECT_EQ(m.ReceiptRequest, 65539) << "only the image masks to 16 bits";
  // Storing reads the members without narrowing them, so the full size is still in memory although
  // the image holds only 4464.
  EXPECT_EQ(m.Files.front()->Size, 70000);
}

// A cleared message is not the same as a new one. Reserved becomes 0 instead of 2, and Preview,
// CoverIfText and Reserved2 keep their values.
TEST_F(MessageTest, ClearedMessageImageKeepsWhatClearMsgKeeps) {
  CMessage m;
  Fill(m, outside_.file("kept.doc"));
  Image(m);  // sets DateText and TimeText from DateTime
  clock_.SetNow(kJune2024);
  m.ClearMsg();
  // ClearMsg takes the current time from the clock. The date texts lag behind DateTime until the
  // next store rebuilds them.
  EXPECT_EQ(m.DateTime, kJune2024);
  EXPECT_EQ(m.DateText, "31/12/05") << "left as it was";
  // Reserved is 0 now; Preview, CoverIfText and Reserved2 are kept; the date
  // texts are rebuilt from the new DateTime.
  const std::string expected =
      Bytes("\x00\x00\x00\x00\x00\x00\x00\x00", 8) + T("10/06/24") + T("14:25") +
      Bytes("\x00\x00", 2) + T("") + kClearedSender + std::string(5, '\0') +
      T("YES") + T("toto") + T("") + Bytes("\x09\x00\x00\x00\x00\x00", 6) +
      std::string(4, '\0') + kClearedResult;
  EXPECT_EQ(Image(m), expected);
  EXPECT_TRUE(m.Recipients.empty());
  EXPECT_TRUE(m.Files.empty());
  EXPECT_EQ(m.RecipientCount, 0);
  EXPECT_EQ(m.FileCount, 0);
  // The walks must not go on from a position in the lists that were just emptied.
  EXPECT_EQ(m.GetNextFile(), nullptr);
  EXPECT_EQ(m.GetNextRecipient(), nullptr);
}

TEST_F(MessageTest, StoreAndLoadRoundTrip) {
  const std::string path = work_.file("MSG00001.MSG");
  CMessage stored;
  Fill(stored, "/w/a.doc");
  ASSERT_EQ(stored.SauvegardeMessage(path), 1);
  EXPECT_EQ(ReadFile(path), FilledImage("/w/a.doc"));
  struct stat st {};
  // Only the owner may read or write the stored file.
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "message files carry mail";

  CMessage loaded;
  ASSERT_EQ(loaded.ChargeMessage(path), 1);
  EXPECT_EQ(loaded.Status, 3);
  EXPECT_EQ(loaded.Priority, 2);
  EXPECT_EQ(loaded.ReceiptRequest, 3);
  EXPECT_EQ(loaded.Reserved, 65534);
  // The image keeps the time as 23:59 without seconds, so the 30 seconds of 23:59:30 are lost on
  // the way.
  EXPECT_EQ(loaded.DateTime, kNewYearsEve2005 - 30) << "stored to the minute";
  EXPECT_EQ(loaded.DateText, "31/12/05");
  EXPECT_EQ(loaded.TimeText, "23:59");
  EXPECT_EQ(loaded.OffPeak, 1);
  EXPECT_EQ(loaded.MailRef, "ref");
  EXPECT_EQ(loaded.Sender.Via, 65535);
  EXPECT_EQ(loaded.Sender.ExtValue, 4464);
  EXPECT_EQ(loaded.Sender.Ext6, "ext6");
  EXPECT_EQ(loaded.Subject, "subject");
  EXPECT_EQ(loaded.CoverIfText, "toto");
  // Loading first reads the stored /old/message and must then replace it with the path actually
  // opened.
  EXPECT_EQ(loaded.FilePath, path) << "the path it was loaded from";
  EXPECT_EQ(loaded.Reserved2, 9);
  EXPECT_EQ(loaded.QSAddrStatus, "qsaddrstatus");
  ASSERT_EQ(loaded.RecipientCount, 2);
  ASSERT_EQ(loaded.Recipients.size(), 2u);
  // Puts the walk at the first recipient; the third call to GetNextRecipient then finds the end of
  // the two-element list.
  loaded.SetRecipientHead();
  CCorrespondent* first = loaded.GetNextRecipient();
  CCorrespondent* second = loaded.GetNextRecipient();
  EXPECT_EQ(loaded.GetNextRecipient(), nullptr);
  EXPECT_EQ(first->Name, std::string(300, 'r'));
  EXPECT_EQ(first->Handled, 0) << "Handled is not stored";
  EXPECT_EQ(second->Name, "bob");
  EXPECT_EQ(second->AddrNum, "2");
  ASSERT_EQ(loaded.GetFileItemCount(), 1);
  loaded.SetFileItemHead();
  CFileItem* file = loaded.GetNextFile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size, 4464);
  EXPECT_EQ(file->Type, FILE_RTF);
  EXPECT_EQ(file->Temporary, 1);
  EXPECT_EQ(file->Mark, 18);
  EXPECT_EQ(loaded.Result.Code, 5);
  EXPECT_EQ(loaded.Result.Extra, "old subject");
  // What was loaded stores back to the same image, apart from the path.
  loaded.FilePath = "/old/message";
  // Works although the loaded numbers are smaller than Fill's: 70000 and 4464 share the same low
  // word, and dropping the seconds does not change the date texts.
  EXPECT_EQ(Image(loaded), FilledImage("/w/a.doc"));
}

// The target holds three recipients and one file beforehand, so loading two and one shows that the
// lists are replaced and not extended.
TEST_F(MessageTest, LoadReplacesTheListsWithoutDeletingFiles) {
  const std::string path = work_.file("two.msg");
  CMessage stored;
  Fill(stored, "/w/a.doc");
  ASSERT_EQ(stored.SauvegardeMessage(path), 1);

  CMessage target;
  const std::string tempFile = work_.file("old.tmp");
  WriteFile(tempFile, "old");
  auto* old = new CFileItem;
  // A temporary file inside the work directory is exactly what ClearMsg would delete. Loading
  // drops the item from the list but must leave the file on disk.
  old->PutItem(tempFile, "old", "", 3, FILE_TEXT, 1);
  target.AddFile(old);
  target.AddRecipient(new CCorrespondent);
  target.AddRecipient(new CCorrespondent);
  target.AddRecipient(new CCorrespondent);

  ASSERT_EQ(target.ChargeMessage(path), 1);
  EXPECT_EQ(target.RecipientCount, 2);
  EXPECT_EQ(target.Recipients.size(), 2u);
  EXPECT_EQ(target.FileCount, 1);
  EXPECT_EQ(target.Files.size(), 1u);
  EXPECT_EQ(target.Files.front()->Path, "/w/a.doc");
  EXPECT_TRUE(std::filesystem::exists(tempFile)) << "loading deletes no file";
}

// A file of at most two bytes counts as a successful load without content: the call returns 1 and
// FilePath takes the new path, while the other stored members and both lists stay.
TEST_F(MessageTest, FileOfTwoBytesOrLessReadsAsNothing) {
  for (std::size_t length : {0u, 1u, 2u}) {
    const std::string path = work_.file("short" + std::to_string(length));
    WriteFile(path, std::string(length, '\x05'));
    CMessage m;
    Fill(m, "/w/a.doc");
    const std::string before = Image(m);
    ASSERT_EQ(m.ChargeMessage(path), 1) << length;
    EXPECT_EQ(m.FilePath, path) << length;
    // FilePath is part of the image, so the old path is put back before the comparison.
    m.FilePath = "/old/message";
    EXPECT_EQ(Image(m), before) << length;
    EXPECT_EQ(m.RecipientCount, 2) << length;
  }
}

// A file that cannot be opened fails before the message is touched. This differs from a damaged
// file, whose failed load leaves the message cleared.
TEST_F(MessageTest, MissingFileFailsAndChangesNothing) {
  CMessage m;
  Fill(m, "/w/a.doc");
  const std::string before = Image(m);
  EXPECT_EQ(m.ChargeMessage(work_.file("absent.msg")), 0);
  EXPECT_EQ(m.ChargeMessage(""), 0);
  EXPECT_EQ(m.ChargeMessage(work_.path()), 0) << "a directory";
  EXPECT_EQ(Image(m), before);
}

TEST_F(MessageTest, EveryTruncationIsRefusedAndLeavesAClearedMessage) {
  // A small message: one recipient, one file.
  CMessage source;
  source.Subject = "s";
  auto* recipient = new CCorrespondent;
  recipient->Name = "r";
  source.AddRecipient(recipient);
  auto* file = new CFileItem;
  file->PutItem("/w/f", "f", "", 1, FILE_TEXT, 0);
  source.AddFile(file);
  const std::string image = Image(source);

  const std::string kept = work_.file("kept.tmp");
  WriteFile(kept, "k");
  const std::string path = work_.file("cut.msg");
  // Starts at 3 because shorter files count as successful loads. It ends one byte before the full
  // image, so each cut must be refused.
  for (std::size_t length = 3; length < image.size(); ++length) {
    WriteFile(path, image.substr(0, length));
    CMessage m;
    // Preview survives a refused load just as it survives ClearMsg, whereas Subject must end up
    // empty and not keep the old or a half-read value.
    m.Preview = "NO";
    m.Subject = "before";
    auto* temporary = new CFileItem;
    // The item is flagged temporary and its file lies in the work directory, so the file would
    // vanish if the refused load cleared the list the way ClearMsg does.
    temporary->PutItem(kept, "k", "", 1, FILE_TEXT, 1);
    m.AddFile(temporary);
    ASSERT_EQ(m.ChargeMessage(path), 0) << length;
    EXPECT_EQ(m.RecipientCount, 0) << length;
    EXPECT_TRUE(m.Recipients.empty()) << length;
    EXPECT_EQ(m.FileCount, 0) << length;
    EXPECT_TRUE(m.Files.empty()) << length;
    EXPECT_EQ(m.Subject, "") << length;
    EXPECT_EQ(m.FilePath, "") << length;
    EXPECT_EQ(m.Sender.Via, MVIA_CLEARED) << length;
    EXPECT_EQ(m.Preview, "NO") << length;
    // The value a new message starts with, kept because it was not replaced by anything from the
    // cut file.
    EXPECT_EQ(m.Reserved2, 1) << length;
    EXPECT_EQ(m.GetNextFile(), nullptr) << length;
    ASSERT_TRUE(std::filesystem::exists(kept)) << "no file deleted, " << length;
  }
  // The uncut image loads, which shows that the refusals above came from the missing bytes.
  WriteFile(path, image);
  CMessage whole;
  EXPECT_EQ(whole.ChargeMessage(path), 1);
  EXPECT_EQ(whole.Subject, "s");
}

TEST_F(MessageTest, CountLargerThanTheElementsIsRefused) {
  CMessage source;
  source.AddRecipient(new CCorrespondent);
  std::string image = Image(source);
  // Words Reserved2, RecipientCount, FileCount follow the eight texts after
  // the sender; announce 65535 recipients where one is present.
  const std::size_t countAt = 8 + 9 + 6 + 2 + 1 + 30 + 8 + 2;
  ASSERT_EQ(image.substr(countAt, 2), Bytes("\x01\x00", 2));
  // 65535 recipients of at least 30 bytes each cannot fit in an image of 113 bytes, so the load
  // runs out of data and must clear what it has read so far.
  image[countAt] = '\xFF';
  image[countAt + 1] = '\xFF';
  const std::string path = work_.file("damaged.msg");
  WriteFile(path, image);
  CMessage m;
  EXPECT_EQ(m.ChargeMessage(path), 0);
  EXPECT_EQ(m.RecipientCount, 0);
  EXPECT_TRUE(m.Recipients.empty());
}

TEST_F(MessageTest, StoreReplacesWholeFileOrNothing) {
  CMessage m;
  EXPECT_EQ(m.SauvegardeMessage(""), 0);
  EXPECT_EQ(m.SauvegardeMessage(work_.file("no/such/dir/m.msg")), 0);

  const std::string path = work_.file("m.msg");
  // The old file is longer than the 83-byte image of a new message, so overwriting it in place
  // without shortening it would leave some x bytes at the end.
  WriteFile(path, std::string(500, 'x'));
  ASSERT_EQ(m.SauvegardeMessage(path), 1);
  EXPECT_EQ(ReadFile(path), Image(m)) << "no tail of the old file is left";
  std::vector<std::string> names;
  // Lists the directory to catch a helper file that a store might leave beside the target.
  for (const auto& entry : std::filesystem::directory_iterator(work_.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"m.msg"}) << "no temporary file left";
}

// ------------------------------------------------------------------ held files

std::atomic<int> g_beeps{0};
// A plain function has no state of its own, so it counts in a variable outside any class.
void CountBeep() { ++g_beeps; }

// Counts the beeps of one test; restores the beep before.
class ScopedBeepCount {
 public:
  // SetBeepFunction returns the function it replaces, which the destructor puts back. The count
  // restarts at zero, so beeps of an earlier test do not add up.
  ScopedBeepCount() : previous_(msgkit::SetBeepFunction(&CountBeep)) { g_beeps = 0; }
  ~ScopedBeepCount() { msgkit::SetBeepFunction(previous_); }

 private:
  msgkit::BeepFunction previous_;
};

using testsupport::FileHolder;
using testsupport::ReleasingClock;

TEST_F(MessageTest, LoadWaitsForAFileAnotherOpenHoldsForTwoSeconds) {
  const std::string path = work_.file("HELD.MSG");
  {
    CMessage stored;
    Fill(stored, "/w/a.doc");
    ASSERT_EQ(stored.SauvegardeMessage(path), 1);
  }
  // Lets go of the holder after 2000 ms of sleep. Tries fall at 0, 1000 and 2000 ms, so the third
  // one succeeds.
  ReleasingClock clock(kMarch2001, 2000);
  platform::SetCurrentClock(&clock);
  ScopedBeepCount beeps;
  FileHolder holder(path);
  ASSERT_TRUE(holder.opened());
  // Set only after the holder has the file open, so that the first try surely finds it held.
  clock.SetHolder(&holder);

  CMessage loaded;
  EXPECT_EQ(loaded.ChargeMessage(path), 1);
  EXPECT_EQ(clock.SleptMillis(), 2000) << "two one-second waits, then the third try";
  // The beep marks giving up; a wait that ends in success stays silent.
  EXPECT_EQ(g_beeps, 0);
  EXPECT_EQ(loaded.FilePath, path);
  loaded.FilePath = "/old/message";
  EXPECT_EQ(Image(loaded), FilledImage("/w/a.doc"));
  // The local clock ends with this function, so the fixture's clock must be current again before
  // that.
  platform::SetCurrentClock(&clock_);
}

// A file that stays held is never read, so the message keeps all its content, FilePath included,
// and is not cleared as it would be after a damaged file.
TEST_F(MessageTest, LoadOfAFileThatStaysHeldFailsAfterTheTriesAndChangesNothing) {
  const std::string path = work_.file("held.msg");
  {
    CMessage stored;
    stored.Subject = "in the file";
    ASSERT_EQ(stored.SauvegardeMessage(path), 1);
  }
  ScopedBeepCount beeps;
  FileHolder holder(path);
  ASSERT_TRUE(holder.opened());

  CMessage m;
  Fill(m, "/w/a.doc");
  const std::string before = Image(m);
  EXPECT_EQ(m.ChargeMessage(path), 0);
  // There are waits only between tries, so 30 tries make 29 waits, or 29000 ms. They pass on the
  // fake clock, not in real time.
  EXPECT_EQ(clock_.SleptMillis(), 29 * 1000) << "30 tries, one second apart";
  EXPECT_EQ(g_beeps, 1);
  EXPECT_EQ(m.FilePath, "/old/message");
  EXPECT_EQ(m.RecipientCount, 2);
  EXPECT_EQ(Image(m), before);
}

// Storing follows the same waiting rule as loading: 29 waits and one beep while the hold lasts,
// then success after 2000 ms once the holder lets go during the waits.
TEST_F(MessageTest, StoreWaitsForAFileAnotherOpenHoldsAndGivesUpWhenItStaysHeld) {
  const std::string path = work_.file("held.msg");
  WriteFile(path, "old image");
  CMessage m;
  m.Subject = "new";
  const std::string image = Image(m);
  ScopedBeepCount beeps;
  {
    FileHolder holder(path);
    ASSERT_TRUE(holder.opened());
    EXPECT_EQ(m.SauvegardeMessage(path), 0);
    EXPECT_EQ(clock_.SleptMillis(), 29 * 1000);
    EXPECT_EQ(g_beeps, 1);
    EXPECT_EQ(ReadFile(path), "old image") << "a held file is not replaced";
  }
  // Giving up must also clear away whatever the store had prepared, so only the held file may be
  // in the directory.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(work_.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"held.msg"}) << "no temporary file left";

  ReleasingClock clock(kMarch2001, 2000);
  platform::SetCurrentClock(&clock);
  {
    FileHolder holder(path);
    ASSERT_TRUE(holder.opened());
    clock.SetHolder(&holder);
    EXPECT_EQ(m.SauvegardeMessage(path), 1);
    EXPECT_EQ(clock.SleptMillis(), 2000);
  }
  EXPECT_EQ(ReadFile(path), image);
  // The total for both halves: one beep from the store that gave up and none from the one that
  // succeeded.
  EXPECT_EQ(g_beeps, 1) << "no beep for a wait that ended";
  platform::SetCurrentClock(&clock_);
}

// Waiting makes sense only for a file that is held and may be released. A directory can be neither
// loaded nor replaced, so both calls fail at once with no sleep.
TEST_F(MessageTest, DirectoryInPlaceOfTheFileFailsWithoutWaiting) {
  CMessage m;
  Fill(m, "/w/a.doc");
  const std::string before = Image(m);
  std::filesystem::create_directory(work_.file("dir.msg"));
  EXPECT_EQ(m.ChargeMessage(work_.file("dir.msg")), 0);
  EXPECT_EQ(m.SauvegardeMessage(work_.file("dir.msg")), 0);
  EXPECT_EQ(clock_.SleptMillis(), 0);
  EXPECT_EQ(Image(m), before);
  EXPECT_TRUE(std::filesystem::is_directory(work_.file("dir.msg")));
}

// A count is stored as one 16-bit word. 65536 would be written as 0 and the files lost on loading,
// so the store is refused and the old file stays as it was. 65535 is the longest list that fits.
TEST_F(MessageTest, ListTooLongForItsCountWordIsNotStored) {
  const std::string path = work_.file("big.msg");
  WriteFile(path, "old");
  CMessage m;
  for (int i = 0; i < 65536; ++i) m.AddFile(new CFileItem);
  EXPECT_EQ(m.SauvegardeMessage(path), 0);
  EXPECT_EQ(ReadFile(path), "old");
  m.Files.pop_back();
  // The count is a member separate from the list, so code that changes Files directly must adjust
  // it too.
  --m.FileCount;
  EXPECT_EQ(m.SauvegardeMessage(path), 1);
  CMessage back;
  ASSERT_EQ(back.ChargeMessage(path), 1);
  EXPECT_EQ(back.FileCount, 65535);
}

TEST_F(MessageTest, ClearMsgDeletesTemporaryFilesOnlyInsideWorkDirectories) {
  std::filesystem::create_directory(work_.file("sub"));
  // A link inside the work directory that leads out of it, so the path of linked.tmp looks inside
  // although the file is not.
  std::filesystem::create_symlink(outside_.path(), work_.file("link"));
  WriteFile(work_.file("sub/nested.tmp"), "n");
  WriteFile(work_.file("temp.tmp"), "t");
  WriteFile(work_.file("plain.doc"), "p");
  WriteFile(outside_.file("outside.tmp"), "o");
  WriteFile(outside_.file("escaped.tmp"), "e");
  WriteFile(outside_.file("linked.tmp"), "l");
  // Begins with the text of the work directory but climbs out through the two dots, so comparing
  // only the start of the path would take it for an inside file. It relies on both temporary
  // directories having the same parent.
  const std::string escape =
      work_.path() + "/../" + std::filesystem::path(outside_.path()).filename().string() +
      "/escaped.tmp";

  const struct {
    std::string path;
    // Deletion needs both conditions: the flag must be set and the resolved path must lie in a
    // work directory. plain.doc fails the first; the outside, escaping and linked files fail the
    // second.
    int temporary;
    bool remains;  // on disk after ClearMsg
  } cases[] = {
      {work_.file("temp.tmp"), 1, false},
      {work_.file("sub/nested.tmp"), 1, false},
      {work_.file("plain.doc"), 0, true},
      {outside_.file("outside.tmp"), 1, true},
      {escape, 1, true},
      {work_.file("link/linked.tmp"), 1, true},
      {work_.file("missing.tmp"), 1, false},
  };
  CMessage m;
  for (const auto& k : cases) {
    auto* item = new CFileItem;
    item->PutItem(k.path, "n", "", 1, FILE_TEXT, k.temporary);
    m.AddFile(item);
  }
  m.FileCount = 1;  // a mis-kept count still leaves no temporary file behind
  // Clearing has to follow the list itself. Trusting the count of 1 would stop after temp.tmp and
  // leave nested.tmp on disk. The entry for missing.tmp shows that a file already gone does no
  // harm.
  m.ClearMsg();
  for (const auto& k : cases) {
    EXPECT_EQ(std::filesystem::exists(k.path), k.remains) << k.path;
  }
  EXPECT_TRUE(m.Files.empty());
  EXPECT_EQ(m.FileCount, 0);
}

// Destroying a message removes its temporary files as ClearMsg does, so a message that merely goes
// out of scope takes its files with it.
TEST_F(MessageTest, DestructorDeletesTemporaryFiles) {
  const std::string temp = work_.file("gone.tmp");
  WriteFile(temp, "t");
  {
    CMessage m;
    auto* item = new CFileItem;
    item->PutItem(temp, "gone", "", 1, FILE_TEXT, 1);
    m.AddFile(item);
  }
  EXPECT_FALSE(std::filesystem::exists(temp));
}

// Checks the members directly, because an image cannot show Sender.Handled and would have rebuilt
// the date texts. Those three survive the clearing, as do Preview, CoverIfText and Reserved2.
TEST_F(MessageTest, ClearMsgResetsTheScalarMembers) {
  CMessage m;
  Fill(m, "/w/a.doc");
  m.Sender.Handled = 4;
  clock_.SetNow(kJune2024);
  m.ClearMsg();
  EXPECT_EQ(m.Status, 0);
  EXPECT_EQ(m.Priority, 0);
  EXPECT_EQ(m.ReceiptRequest, 0);
  EXPECT_EQ(m.Reserved, 0);
  EXPECT_EQ(m.OffPeak, 0);
  EXPECT_EQ(m.DateTime, kJune2024);
  for (const std::string* text :
       {&m.MailRef, &m.Subject, &m.RecipientName, &m.SourceInfo, &m.Letterhead,
        &m.CoverSheet, &m.FilePath, &m.QSMessageID, &m.QSMessageStatus,
        &m.QSAddrNum, &m.QSAddrStatus, &m.Result.StatusText, &m.Result.Extra,
        &m.Sender.Name, &m.Sender.FaxUser}) {
    EXPECT_EQ(*text, "");
  }
  // Clearing the sender gives it the code of a new address, not zero.
  EXPECT_EQ(m.Sender.Via, MVIA_CLEARED);
  EXPECT_EQ(m.Sender.Handled, 4);
  EXPECT_EQ(m.Result.Code, 0);
  EXPECT_EQ(m.DateText, "stale");
  EXPECT_EQ(m.TimeText, "stale");
  EXPECT_EQ(m.Preview, "YES");
  EXPECT_EQ(m.CoverIfText, "toto");
  EXPECT_EQ(m.Reserved2, 9);
}

// Each field is checked on its own, and one that is out of range is taken from the current time
// while the others stay. For 15/13/99 the month 13 is replaced by June, but day 15 and year 1999
// are kept. Two-digit years from 70 on mean 19xx, lower ones 20xx; 38 is accepted as 2038, whereas
// 50 and 69 fall back to 2024. A time inside the date text wins over the separate time text.
TEST_F(MessageTest, SetDateTimeFromTexts) {
  clock_.SetNow(kJune2024);  // the current fields: 10/06/2024 14:25
  const struct {
    std::string date;
    std::string time;
    int year, month, day, hour, minute;
  } cases[] = {
      {"31/12/05", "23:59", 2005, 12, 31, 23, 59},
      {"01/02/50", "10:11", 2024, 2, 1, 10, 11},    // 2050 is out of range
      {"15/13/99", "", 1999, 6, 15, 14, 25},
      {"05/03/70", "9:07", 1970, 3, 5, 14, 25},     // a time text too short
      {"31/12/05 08:30", "23:59", 2005, 12, 31, 8, 30},
      {"00/00/69", "24:60", 2024, 6, 10, 14, 25},   // 2069; every field out
      {"", "", 2024, 6, 10, 14, 25},
      {"02/01/38", "03:04", 2038, 1, 2, 3, 4},
  };
  for (const auto& k : cases) {
    CMessage m;
    std::string date = k.date;
    std::string time = k.time;
    m.SetDateTime(date, time);
    // Converts back in the zone the fixture set, UTC, so the fields can be compared with the texts
    // directly.
    const platform::LocalTime t = platform::ToLocalTime(m.DateTime);
    EXPECT_EQ(t.year, k.year) << k.date << " " << k.time;
    EXPECT_EQ(t.month, k.month) << k.date << " " << k.time;
    EXPECT_EQ(t.day, k.day) << k.date << " " << k.time;
    EXPECT_EQ(t.hour, k.hour) << k.date << " " << k.time;
    EXPECT_EQ(t.minute, k.minute) << k.date << " " << k.time;
    EXPECT_EQ(t.second, 0) << k.date << " " << k.time;
  }
}

TEST_F(MessageTest, WalksStopAtTheEnd) {
  CMessage m;
  EXPECT_EQ(m.GetNextFile(), nullptr);
  m.SetFileItemHead();
  EXPECT_EQ(m.GetNextFile(), nullptr);
  auto* a = new CFileItem;
  auto* b = new CFileItem;
  m.AddFile(a);
  m.AddFile(b);
  // A null recipient is ignored and not counted, so a walk never meets an empty entry.
  m.AddRecipient(nullptr);
  EXPECT_EQ(m.GetFileItemCount(), 2);
  EXPECT_EQ(m.GetRecipientCount(), 0);
  m.SetFileItemHead();
  EXPECT_EQ(m.GetNextFile(), a);
  EXPECT_EQ(m.GetNextFile(), b);
  EXPECT_EQ(m.GetNextFile(), nullptr);
  // Asking again after the end keeps returning null and does not start over; only SetFileItemHead
  // restarts the walk.
  EXPECT_EQ(m.GetNextFile(), nullptr);
  // A body put at the head by the caller is found first by a new walk.
  m.Files.emplace_front(new CFileItem);
  // emplace_front goes around AddFile, which would have raised the count.
  ++m.FileCount;
  m.SetFileItemHead();
  EXPECT_EQ(m.GetNextFile(), m.Files.front().get());
  EXPECT_EQ(m.GetNextFile(), a);
}

// Each item keeps its file name, cut off after the last slash or backslash, and gets the new
// directory if the file exists there. The work stops at the first missing file: one.tif is already
// changed and stays so, while three.tif is not reached although it exists.
TEST_F(MessageTest, ModifPathForItemRepointsUntilAFileIsMissing) {
  TempDir target;
  WriteFile(target.file("one.tif"), "1");
  WriteFile(target.file("three.tif"), "3");
  CMessage m;
  for (const char* path : {"/old/dir/one.tif", "C:\\old\\two.tif", "/old/three.tif"}) {
    auto* item = new CFileItem;
    item->Path = path;
    m.AddFile(item);
  }
  EXPECT_EQ(m.ModifPathForItem(target.path()), 0);
  auto it = m.Files.begin();
  EXPECT_EQ((*it++)->Path, target.file("one.tif")) << "joined with one separator";
  EXPECT_EQ((*it++)->Path, "C:\\old\\two.tif");
  EXPECT_EQ((*it++)->Path, "/old/three.tif");

  WriteFile(target.file("two.tif"), "2");
  // With two.tif in place all three items are changed. The slash at the end of the directory must
  // not be doubled in the joined paths.
  EXPECT_EQ(m.ModifPathForItem(target.path() + "/"), 1);
  it = m.Files.begin();
  EXPECT_EQ((*it++)->Path, target.file("one.tif"));
  EXPECT_EQ((*it++)->Path, target.file("two.tif"));
  EXPECT_EQ((*it++)->Path, target.file("three.tif"));

  auto* nameless = new CFileItem;
  // The path ends in a separator, so no name remains to look for and the call fails, although the
  // three items before it are found.
  nameless->Path = "/old/dir/";
  m.AddFile(nameless);
  EXPECT_EQ(m.ModifPathForItem(target.path()), 0) << "a path without a file name";
}

}  // namespace
