// The conversion queue: whole messages stored and handed out once, oldest
// first, to one taker only, and nothing lost or half-read across crashes.
#include "connectors/msglink/msglink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "msgkit/connectorloader.h"
#include "msgkit/correspondent.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"
#include "msgkit/passjournal.h"
#include "msgkit/service.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// The tests share one store below a temporary directory. Put and Next build a new service, message
// and driver on each call, so what passes between two calls is the files in the store and what the
// process itself remembers. This also lets threads call them at the same time without sharing an
// object.
class MsgLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash is needed: the tests build file names as store_ + name, with nothing put
    // in between.
    store_ = tmp_.path() + "/MG/";
    fs::create_directories(store_);
  }

  // A service of the store with the given type.
  std::unique_ptr<CService> Service(const std::string& type) {
    auto service = std::make_unique<CService>();
    service->ServiceName = "conversion";
    service->ViaIn = MVIA_CONVERSION;
    service->ViaOut = MVIA_CONVERSION;
    service->OutPath = store_;
    service->TypeExtension = type;
    return service;
  }

  // Stores a message that has only a subject, and returns PutMessage's own result, 1 when stored.
  // The subject is the mark by which the tests recognise the message when Next hands it out.
  int Put(const std::string& type, const std::string& subject) {
    auto service = Service(type);
    CMessage message;
    message.Subject = subject;
    CViaMsgLink driver(service.get(), &message);
    return driver.PutMessage();
  }

  // The subject of the next message of `type`, or "" when none waits.
  std::string Next(const std::string& type) {
    auto service = Service(type);
    CMessage message;
    CViaMsgLink driver(service.get(), &message);
    // The path left in SvcText33 is dropped here and the claimed file is not deleted. It stays in
    // the store under this running process's claim, so a later Next must pass over it. An empty
    // subject would look like an empty queue, which is why stored messages are given one.
    return driver.GetNextMessage() == 1 ? message.Subject : "";
  }

  // Names in the store, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(store_)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory listing comes in no defined order; sorting gives the callers a stable list to
    // compare.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> NamesEndingIn(const std::string& suffix) const {
    std::vector<std::string> found;
    for (const std::string& name : Names()) {
      // The length test comes first because the subtraction below is unsigned and would wrap for a
      // name shorter than the suffix. With "$CV" the match covers waiting messages only: a name
      // ending in "$CV.~t" or in a claim does not count.
      if (name.size() >= suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        found.push_back(name);
      }
    }
    return found;
  }

  TempDir tmp_;
  std::string store_;
};

TEST_F(MsgLinkTest, StoredMessageComesBackWholeAndOnlyOnce) {
  const std::string attachment = tmp_.file("report.doc");
  testsupport::WriteFile(attachment, "document");

  auto service = Service("$CV");
  CMessage sent;
  sent.Status = 3;
  sent.Priority = 2;
  sent.Subject = "Quarterly figures";
  sent.CoverSheet = "toujours";
  sent.Sender.Name = "Ann Smith";
  sent.Sender.Address = "ann@example.com";
  sent.Sender.Via = MVIA_SMTP;
  for (const char* number : {"0471 11 22 33", "0471 44 55 66"}) {
    auto* recipient = new CCorrespondent;
    recipient->Name = std::string("Fax ") + number;
    recipient->Address = number;
    recipient->Via = MVIA_FAXSERVER;
    sent.AddRecipient(recipient);
  }
  auto* file = new CFileItem;
  file->PutItem(attachment, "report.doc", "", 8, FILE_OTHER, 1);
  sent.AddFile(file);
  sent.Result.StatusText = "0000";
  sent.Result.FaxNumber = "0471 11 22 33";

  CViaMsgLink out(service.get(), &sent);
  ASSERT_EQ(out.PutMessage(), 1);
  // The attachment now belongs to the stored message: destroying the sent
  // one must not delete it under the fax side.
  EXPECT_EQ(sent.Files.front()->Temporary, 0);

  // An empty message and a second service take the fetch, so the values checked below can only
  // have come out of the store.
  CMessage got;
  auto fetching = Service("$CV");
  CViaMsgLink in(fetching.get(), &got);
  ASSERT_EQ(in.GetNextMessage(), 1);
  EXPECT_EQ(got.Status, 3);
  EXPECT_EQ(got.Priority, 2);
  EXPECT_EQ(got.Subject, "Quarterly figures");
  EXPECT_EQ(got.CoverSheet, "toujours");
  EXPECT_EQ(got.Sender.Name, "Ann Smith");
  EXPECT_EQ(got.Sender.Address, "ann@example.com");
  EXPECT_EQ(got.Sender.Via, MVIA_SMTP);
  ASSERT_EQ(got.RecipientCount, 2);
  EXPECT_EQ(got.Recipients.back()->Address, "0471 44 55 66");
  ASSERT_EQ(got.FileCount, 1);
  // The record carries the attachment's path and not its contents, so the fetched item points at
  // the very file the sender named.
  EXPECT_EQ(got.Files.front()->Path, attachment);
  EXPECT_EQ(got.Files.front()->Name, "report.doc");
  EXPECT_EQ(got.Files.front()->Type, FILE_OTHER);
  // The sender's item lost its mark above while the fetched one has it: the duty to delete the
  // file moves over with the message.
  EXPECT_EQ(got.Files.front()->Temporary, 1);
  EXPECT_EQ(got.Result.StatusText, "0000");
  EXPECT_EQ(got.Result.FaxNumber, "0471 11 22 33");
  EXPECT_EQ(testsupport::ReadFile(attachment), "document");

  // The claimed record is the service's fetched backup file, which the
  // router deletes at the end of the cycle; until then it is not handed
  // out again.
  ASSERT_FALSE(fetching->SvcText33.empty());
  // The record still exists, but under a claim of this running process, so the first Next finds
  // nothing. The second one, after the deletion, shows that no other copy was left waiting.
  EXPECT_TRUE(fs::exists(fetching->SvcText33));
  EXPECT_EQ(Next("$CV"), "");
  platform::DeleteFile(fetching->SvcText33);
  EXPECT_EQ(Next("$CV"), "");
  EXPECT_TRUE(NamesEndingIn("$CV").empty());
}

// The three messages may well be stored within one second, and then the sequence number in the
// name decides the order, not the time. The "$CP" message in the middle must neither be handed out
// as "$CV" nor hold up the second "$CV" one.
TEST_F(MsgLinkTest, MessagesAreHandedOutOldestFirstAndByType) {
  ASSERT_EQ(Put("$CV", "first"), 1);
  ASSERT_EQ(Put("$CP", "returned"), 1);
  ASSERT_EQ(Put("$CV", "second"), 1);

  EXPECT_EQ(Next("$CV"), "first");
  EXPECT_EQ(Next("$CV"), "second");
  EXPECT_EQ(Next("$CV"), "");
  // The type is a kind of message, compared without regard to case.
  EXPECT_EQ(Next("$cp"), "returned");
  // The lower-case fetch took the same file, so nothing is left under the upper-case spelling.
  EXPECT_EQ(Next("$CP"), "");
}

// Within a pass a queue found empty is not listed again until this
// process publishes into it; what another process dropped meanwhile waits
// for the next pass, and outside a pass every call looks.
TEST_F(MsgLinkTest, AQueueFoundEmptyInAPassIsLookedAtAgainOnlyAfterAPublication) {
  // A second store in the same temporary directory. Publishing there does not count as a
  // publication into store_, and a rename from there brings the record in whole, as another
  // process would.
  const std::string other = tmp_.path() + "/OTHER/";
  fs::create_directories(other);
  auto dropFromOutside = [&](const std::string& subject) {
    auto service = Service("$CV");
    service->OutPath = other;
    CMessage message;
    message.Subject = subject;
    CViaMsgLink driver(service.get(), &message);
    ASSERT_EQ(driver.PutMessage(), 1);
    // The other store also holds this process's owner file. It is left where it is, since it
    // speaks for that store and moving it could replace the one in store_.
    for (const auto& entry : fs::directory_iterator(other))
      if (entry.path().filename().string().rfind("~msglink-", 0) != 0)
        fs::rename(entry.path(), store_ + entry.path().filename().string());
  };
  {
    // The pass lasts as long as this object, that is, to the end of the block.
    msgkit::PassJournal::LookScope pass;
    EXPECT_EQ(Next("$CV"), "");
    dropFromOutside("from outside");
    EXPECT_EQ(Next("$CV"), "");         // this pass found the queue empty
    EXPECT_EQ(Next("$CP"), "");         // another type is its own queue
    ASSERT_EQ(Put("$CV", "ours"), 1);   // a publication of this process
    // The publication makes the queue worth listing again, and that listing also finds the message
    // dropped earlier. Its name is the older one, so it comes out before "ours".
    EXPECT_EQ(Next("$CV"), "from outside");
    EXPECT_EQ(Next("$CV"), "ours");
    // This call finds the queue empty once more, which is why the message dropped next stays
    // unseen for the rest of the pass.
    EXPECT_EQ(Next("$CV"), "");
    dropFromOutside("later");
    EXPECT_EQ(Next("$CV"), "");
  }
  {
    // A new pass starts without the earlier finding, so its first call lists the store.
    msgkit::PassJournal::LookScope next;
    EXPECT_EQ(Next("$CV"), "later");
  }
  dropFromOutside("no pass");
  EXPECT_EQ(Next("$CV"), "no pass");
  dropFromOutside("no pass again");
  EXPECT_EQ(Next("$CV"), "no pass again");
}

TEST_F(MsgLinkTest, UnusableTypeOrStoreStoresAndFetchesNothing) {
  // Each text breaks the rule for types in its own way: empty, a path, a slash, a dot, two dots,
  // 17 letters where 16 are allowed, and a blank.
  for (const std::string type :
       {"", "../x", "a/b", "CV.TMP", "..", "ABCDEFGHIJKLMNOPQ", "C V"}) {
    SCOPED_TRACE("type \"" + type + "\"");
    EXPECT_EQ(Put(type, "x"), 0);
    EXPECT_EQ(Next(type), "");
  }
  // Not even an owner file may appear, so the type has to be refused before the store is touched.
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(Names().empty()) << Names().front();

  auto service = Service("$CV");
  service->OutPath = tmp_.file("missing/");
  CMessage message;
  CViaMsgLink driver(service.get(), &message);
  EXPECT_EQ(driver.PutMessage(), 0);
  EXPECT_EQ(driver.GetNextMessage(), 0);
  // A missing store is an error result; neither call may create the directory.
  EXPECT_FALSE(fs::exists(tmp_.file("missing")));

  // Without a service and a message both calls must answer 0 instead of following a null pointer.
  CViaMsgLink bare(nullptr, nullptr);
  EXPECT_EQ(bare.PutMessage(), 0);
  EXPECT_EQ(bare.GetNextMessage(), 0);
  EXPECT_NE(bare.TestLiaison(), 0);
}

TEST_F(MsgLinkTest, TwoFetchersRacingForOneMessageOnlyOneGetsIt) {
  for (int round = 0; round < 40; ++round) {
    ASSERT_EQ(Put("$CV", "only"), 1);
    std::atomic<int> ready{0};
    std::atomic<int> got{0};
    auto fetch = [&] {
      ++ready;
      // Each thread counts itself in and spins until both have arrived, so the two fetches start
      // as close together as possible. The 2 must match the number of threads, or the loop does
      // not end.
      while (ready.load() < 2) {
      }
      if (!Next("$CV").empty()) ++got;
    };
    std::thread a(fetch);
    std::thread b(fetch);
    a.join();
    b.join();
    // A count of 2 would mean the message was handed out twice, 0 that it was lost. The test stops
    // at the first bad round, since a leftover message would spoil the next one.
    ASSERT_EQ(got.load(), 1) << "round " << round;
  }
}

TEST_F(MsgLinkTest, ConcurrentStoresAndFetchesHandEachMessageOutExactlyOnce) {
  constexpr int kWriters = 3;
  constexpr int kPerWriter = 40;
  constexpr int kTotal = kWriters * kPerWriter;
  std::atomic<int> stored{0};
  std::atomic<bool> writersDone{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kPerWriter; ++i) {
        // Subjects such as "1-17" are unique across the writers, so a message handed out twice
        // shows up as a duplicate. Successes are counted here and checked after the joins.
        if (Put("$CV", std::to_string(w) + "-" + std::to_string(i)) == 1) ++stored;
      }
    });
  }
  std::mutex seenMutex;
  std::vector<std::string> seen;
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      for (;;) {
        // The flag must be read before the fetch. An empty answer then proves that nothing was
        // left after the last store; read afterwards, a message stored in between could be left
        // behind.
        const bool done = writersDone.load();
        std::string subject = Next("$CV");
        if (subject.empty()) {
          if (done) return;
          std::this_thread::yield();
          continue;
        }
        // The lock covers only the list, so the fetches themselves still run against each other.
        std::lock_guard<std::mutex> lock(seenMutex);
        seen.push_back(subject);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  // Set only after every writer has been joined, because the readers take it to mean that no more
  // messages will come.
  writersDone = true;
  for (auto& reader : readers) reader.join();

  ASSERT_EQ(stored.load(), kTotal);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kTotal));
  std::set<std::string> distinct(seen.begin(), seen.end());
  // Together with the size check this excludes both faults: 120 entries mean that none is missing,
  // and 120 different ones that none came twice.
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kTotal));
  EXPECT_TRUE(NamesEndingIn("$CV").empty());
}

TEST_F(MsgLinkTest, MessageCaughtBetweenWriteAndRenameIsNeverHandedOut) {
  // A crash after the record was written under its temporary name and
  // before it was published leaves this behind.
  CMessage half;
  half.Subject = "unpublished";
  // The image is complete and could be loaded, and its time part makes it the oldest in the store.
  // Only the ending of its name keeps it from being handed out first.
  ASSERT_EQ(half.SauvegardeMessage(store_ +
                                   "000000000001_0000000001_QWERTYUI.$CV.~t"),
            1);
  EXPECT_EQ(Next("$CV"), "");

  ASSERT_EQ(Put("$CV", "published"), 1);
  EXPECT_EQ(Next("$CV"), "published");
  EXPECT_EQ(Next("$CV"), "");
}

TEST_F(MsgLinkTest, ClaimLeftByAnEndedProcessIsHandedOutAgainOldestFirst) {
  // Claims of two other processes: one that ended (no owner file), one
  // that still runs (its owner file held open).
  CMessage stale;
  stale.Subject = "claimed before the crash";
  // Times 5 and 1 sort before any message stored now. The dead process's claim must therefore come
  // out ahead of the new message, and the live one, though oldest of all, must be passed over.
  ASSERT_EQ(stale.SauvegardeMessage(store_ +
                                    "000000000005_0000000001_DEADPROC.$CV.~DEADPROC"),
            1);
  CMessage busy;
  busy.Subject = "being handled elsewhere";
  ASSERT_EQ(busy.SauvegardeMessage(store_ +
                                   "000000000001_0000000001_LIVEPROC.$CV.~LIVEPROC"),
            1);
  platform::File owner;
  // This open handle plays the running process: while it is held, the exclusive open that tests
  // the owner must fail.
  ASSERT_EQ(owner.Open(store_ + "~msglink-LIVEPROC.lck",
                       platform::FileAccess::readWrite,
                       platform::FileShare::exclusive,
                       platform::FileCreate::createNew),
            platform::FileCause::none);

  ASSERT_EQ(Put("$CV", "stored after the crash"), 1);

  EXPECT_EQ(Next("$CV"), "claimed before the crash");
  EXPECT_EQ(Next("$CV"), "stored after the crash");
  EXPECT_EQ(Next("$CV"), "");

  // Once that process is gone, its claim waits again.
  owner.Close();
  // Closing the handle is enough; the test does not delete the owner file. A claim is stale as
  // soon as that file can be opened.
  EXPECT_EQ(Next("$CV"), "being handled elsewhere");
  EXPECT_EQ(Next("$CV"), "");
}

TEST_F(MsgLinkTest, FirstUseRemovesOwnerFilesAndLeftoversOfEndedProcesses) {
  // Two hours back makes a planted owner file old enough to be taken for that of an ended process.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  auto plant = [&](const std::string& name, bool aged) {
    testsupport::WriteFile(store_ + name, "x");
    if (aged) fs::last_write_time(store_ + name, old);
  };
  plant("~msglink-ENDEDAAA.lck", true);
  // This leftover is new, yet it must go: it is removed because its owner has ended, not because
  // of its own age.
  plant("000000000001_0000000001_ENDEDAAA.$CV.~t", false);
  plant("~msglink-JUSTMADE.lck", false);  // a process just starting
  plant("~msglink-RUNNINGX.lck", true);
  platform::File running;
  ASSERT_EQ(running.Open(store_ + "~msglink-RUNNINGX.lck",
                         platform::FileAccess::readWrite,
                         platform::FileShare::exclusive),
            platform::FileCause::none);

  // The store is new to this process, so this first use is what sets off the clean-up.
  ASSERT_EQ(Put("$CV", "first use"), 1);

  EXPECT_FALSE(fs::exists(store_ + "~msglink-ENDEDAAA.lck"));
  EXPECT_FALSE(fs::exists(store_ + "000000000001_0000000001_ENDEDAAA.$CV.~t"));
  // Nobody holds this file either; its recent time alone protects it. The next one is old and
  // survives because it is held open.
  EXPECT_TRUE(fs::exists(store_ + "~msglink-JUSTMADE.lck"));
  EXPECT_TRUE(fs::exists(store_ + "~msglink-RUNNINGX.lck"));
  EXPECT_EQ(Next("$CV"), "first use");
}

TEST_F(MsgLinkTest, DamagedRecordIsSetAsideAndTheNextOneHandedOut) {
  // The length 3 is given because the bytes contain a zero, at which a string built from the bare
  // pointer would end.
  testsupport::WriteFile(store_ + "000000000001_0000000001_BROKENAA.$CV",
                         std::string("\x05\x00\x01", 3) + "garbage");
  ASSERT_EQ(Put("$CV", "good"), 1);

  EXPECT_EQ(Next("$CV"), "good");
  EXPECT_EQ(Next("$CV"), "");
  // The original name is kept in front of the ending, and the whole list is compared, so exactly
  // one file may have been set aside.
  EXPECT_EQ(NamesEndingIn(".~bad"),
            std::vector<std::string>{"000000000001_0000000001_BROKENAA.$CV.~bad"});
}

TEST_F(MsgLinkTest, ConnectorLibraryBuildsTheQueueDriver) {
  platform::SetProgramDirectory(MGW_BIN_DIR);
  auto service = Service("$CP");
  CMessage message;
  message.Subject = "through the library";
  msgkit::ConnectorStatus status = msgkit::ConnectorStatus::kMissing;
  std::unique_ptr<CMovDriver> driver(msgkit::CreateConnectorDriver(
      "libmsglink.so", service.get(), &message, &status));
  // Put back before the first ASSERT, because a failing one leaves the test at once and later
  // tests would still see this directory.
  platform::SetProgramDirectory("");
  ASSERT_TRUE(driver) << msgkit::ConnectorStatusText(status);
  EXPECT_NE(driver->TestLiaison(), 0);
  EXPECT_EQ(driver->PutMessage(), 1);
  driver.reset();
  // Fetched by a driver built into the test program, which shows that the library uses the same
  // names and record format.
  EXPECT_EQ(Next("$CP"), "through the library");
}

}  // namespace
