// Crash points: the built mgw-mailpass is killed with SIGKILL inside its
// N-th rename, unlink or fsync call (strace fault injection), for every N
// that a road makes, and then a clean pass runs.  Every mail must then be
// exactly one submission (or one receipt), every result record spooled
// once, and no temporary file of ours left behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "outside/faxserver/standin_server.h"
#include "tests/e2e/mailroadfixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr int kMails = 3;

// The system calls killed in, by group: each group's calls are counted
// together.
const std::vector<std::pair<std::string, std::string>> kCallGroups = {
    {"rename", "rename,renameat,renameat2"},
    {"unlink", "unlink,unlinkat"},
    {"fsync", "fsync,fdatasync"},
};

class CrashPoints : public e2e::MailRoad {
 protected:
  // A fresh tree for the next run.
  void Reset() {
    for (const auto& entry : fs::directory_iterator(root_.file("")))
      fs::remove_all(entry.path());
    SetUp();
  }

  // Every regular file under `dir`, relative, sorted.
  std::vector<std::string> Tree(const std::string& dir) const {
    std::vector<std::string> names;
    if (!fs::is_directory(dir)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Listing() const {
    std::string text;
    for (const char* dir : {"install", "gateway", "submit", "windows/MGW32DLL", "faxout"})
      for (const std::string& name : Tree(root_.file(dir))) text += std::string(dir) + "/" + name + "\n";
    for (const std::string& name : Tree(JaneOut())) text += "C-OUT/" + name + "\n";
    for (const std::string& name : Tree(layout_.requestArea)) text += "REQUEST/" + name + "\n";
    return text;
  }

  // Files of ours that no pass may leave behind.
  void ExpectNoTemporaries() {
    for (const std::string& name : Tree(root_.file(""))) {
      const std::string base = fs::path(name).filename().string();
      const bool hidden = !base.empty() && base[0] == '.';
      const std::string ext = fs::path(name).extension().string();
      EXPECT_FALSE(hidden && ext == ".tmp") << name;
      EXPECT_FALSE(ext == ".NEW" || ext == ".JNW" || ext == ".JNL" || ext == ".BAD") << name;
      if (name.rfind("submit/", 0) == 0) EXPECT_NE(ext, ".TMP") << name;
      // The work directory holds nothing once every mail is settled: no
      // connector copy, report text, journal file or owner lock.
      EXPECT_NE(name.rfind("install/MG/", 0), 0u) << name;
      if (name.rfind("faxserver/", 0) == 0) EXPECT_NE(ext, ".TMP") << name;
    }
  }

  // Runs the road once per crash point of every call group: `prepare`
  // lays out a fresh road, `check` accounts for everything after the
  // killed pass and a clean one.
  void EveryCrashPoint(const std::function<void()>& prepare, const std::function<void()>& check,
                       const std::set<std::string>& skipped = {}) {
    for (const auto& [group, calls] : kCallGroups) {
      if (skipped.count(group)) continue;
      bool roadEnded = false;
      for (int n = 1; n <= 400 && !roadEnded; ++n) {
        SCOPED_TRACE(group + " call " + std::to_string(n));
        Reset();
        prepare();
        int code = -1;
        std::string lines;
        const platform::WaitStatus status = RunPass(
            {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + calls, "-e",
             "inject=" + calls + ":signal=KILL:when=" + std::to_string(n)},
            &code, &lines);
        if (status == platform::WaitStatus::Exited) {
          // The road made fewer than n such calls: it was not killed.
          ASSERT_EQ(code, 0) << lines;
          roadEnded = true;
        } else {
          ASSERT_EQ(status, platform::WaitStatus::Signalled) << lines;
          ASSERT_EQ(code, SIGKILL) << lines;
          RunOnce();
        }
        check();
        ExpectNoTemporaries();
        if (HasFailure()) {
          ADD_FAILURE() << "after the kill at " << group << " call " << n << ":\n" << Listing();
          return;
        }
      }
      EXPECT_TRUE(roadEnded) << group;
    }
  }

  void DropMails() {
    for (int k = 1; k <= kMails; ++k) {
      const std::string name = "mail" + std::to_string(k);
      DropMail(name, "John <0123456@fax.example.org>", "Mail " + std::to_string(k) + "\n");
      GatewaySetTime(name, k);
    }
  }
  // Oldest first: mail1, mail2, ...
  void GatewaySetTime(const std::string& name, int order) {
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(1) +
                      std::chrono::seconds(order);
    fs::last_write_time(Gateway("OUT/" + name + ".TMP"), when);
  }

  void ExpectOutEmpty() { EXPECT_TRUE(Tree(Gateway("OUT")).empty()); }
};

TEST_F(CrashPoints, SubmitDirectoryModeSubmitsEachMailOnce) {
  EveryCrashPoint(
      [&] {
        WriteIni("", "Api=0\r\n");
        DropMails();
      },
      [&] {
        ExpectOutEmpty();
        const auto submits = Files(root_.file("submit"), ".SUB");
        std::multiset<std::string> bodies;
        std::set<std::string> named;
        for (const std::string& submit : submits) {
          const std::string text = ReadFile(submit);
          const std::size_t file = text.find("%%[FILE]\r\n");
          ASSERT_NE(file, std::string::npos) << text;
          const std::size_t start = file + 10;
          const std::string copy = text.substr(start, text.find("\r\n", start) - start);
          named.insert(copy);
          bodies.insert(ReadFile(root_.file("submit/" + copy)));
        }
        std::multiset<std::string> expected;
        for (int k = 1; k <= kMails; ++k) expected.insert("Mail " + std::to_string(k) + "\r\n");
        EXPECT_EQ(bodies, expected);
        // Nothing else in the submit directory but the submissions and
        // the copies they name.
        EXPECT_EQ(Files(root_.file("submit")).size(), submits.size() + named.size());
        EXPECT_TRUE(Files(Gateway("IN")).empty());
      });
}

TEST_F(CrashPoints, ReceiptRoadReturnsEachRejectionOnce) {
  const std::string numbers[kMails] = {"nodigitsa", "nodigitsb", "nodigitsc"};
  EveryCrashPoint(
      [&] {
        for (int k = 0; k < kMails; ++k) {
          const std::string name = "reject" + std::to_string(k);
          DropMail(name, "John <" + numbers[k] + "@fax.example.org>", "Mail\n");
          GatewaySetTime(name, k);
        }
      },
      [&] {
        ExpectOutEmpty();
        std::multiset<std::string> rejected;
        std::size_t attachments = 0;
        for (const std::string& receipt : Files(Gateway("IN"), ".TMP")) {
          const std::string text = ReadFile(receipt);
          const std::size_t at = text.find("bad fax number ");
          ASSERT_NE(at, std::string::npos) << text;
          rejected.insert(text.substr(at + 15, text.find("\r\n", at) - at - 15));
          // Each attachment it names is beside it.
          for (std::size_t open = text.find("<<"); open != std::string::npos;
               open = text.find("<<", open + 2)) {
            const std::size_t colon = text.find(':', open);
            const std::size_t close = text.find(">>", open);
            ASSERT_TRUE(colon != std::string::npos && close != std::string::npos) << text;
            EXPECT_TRUE(fs::exists(Gateway("IN/" + text.substr(colon + 1, close - colon - 1))))
                << text;
            ++attachments;
          }
        }
        EXPECT_EQ(rejected, std::multiset<std::string>(numbers, numbers + kMails));
        EXPECT_EQ(Files(Gateway("IN")).size(), kMails + attachments);
      });
}

TEST_F(CrashPoints, LibraryModeListsEachMailOnceWithItsRequest) {
  std::unique_ptr<faxserver::Server> server;
  EveryCrashPoint(
      [&] {
        WriteIni("", "Api=1\r\n");
        server = std::make_unique<faxserver::Server>(layout_);
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        DropMails();
      },
      [&] {
        ExpectOutEmpty();
        EXPECT_TRUE(Files(Gateway("IN")).empty());
        const std::vector<std::string> names = ListedMessages();
        std::multiset<std::string> bodies;
        for (const std::string& name : names) bodies.insert(ReadFile(JaneOut(name + ".TXT")));
        std::multiset<std::string> expected;
        for (int k = 1; k <= kMails; ++k) expected.insert("Mail " + std::to_string(k) + "\r\n");
        EXPECT_EQ(bodies, expected);
        EXPECT_EQ(ListStatuses(), std::vector<std::string>(kMails, "Su"));
        // One send request per listed message, and no control file that
        // the list does not name.
        std::size_t requests = 0;
        for (const std::string& file : Files(layout_.requestArea))
          if (fs::path(file).filename() != "CORVANE.LOK") ++requests;
        EXPECT_EQ(requests, names.size());
        std::set<std::string> listed(names.begin(), names.end());
        for (const std::string& file : Files(JaneOut(), ".CTL")) {
          const std::string base = fs::path(file).stem().string();
          if (base == "MSGDIR") continue;
          EXPECT_TRUE(listed.count(base)) << file;
        }
        server.reset();
      });
}

TEST_F(CrashPoints, ResultRoadSpoolsEachRecordOnce) {
  EveryCrashPoint(
      [&] {
        for (int k = 1; k <= 2; ++k)
          WriteFile(root_.file("faxout/R000" + std::to_string(k) + ".TRO"),
                    "2001-03-05 14:07:00\r\nJANE\r\n0\r\nJohn\r\njane@example.org\r\n3\r\n1\r\n"
                    "95\r\n1\r\n0123456\r\n+33 1 23 45 67 89\r\nRoad test " +
                        std::to_string(k) + "\r\n4711\r\nMSG0004" + std::to_string(k) +
                        "\r\nSENT\r\n1\r\nOK\r\n");
      },
      [&] {
        std::multiset<std::string> ids;
        const std::string spool = root_.file("windows/MGW32DLL/SPOOL");
        if (fs::is_directory(spool))
          for (const std::string& record : Files(spool)) {
            CMessage stored;
            ASSERT_EQ(stored.ChargeMessage(record), 1) << record;
            ids.insert(stored.QSMessageID);
          }
        EXPECT_EQ(ids, (std::multiset<std::string>{"MSG00041", "MSG00042"}));
        EXPECT_TRUE(Files(root_.file("faxout")).empty());
      });
}

}  // namespace
