// Entries of OUT/ that are no gateway file, or that name themselves or one
// file twice: each is handled in bounded time and the good mail beside it
// is still fetched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "connectors/smtplink/tests/smtpfixture.h"
#include "connectors/smtplink/viasmtp.h"
#include "msgkit/message.h"
#include "platform/eventlog.h"

namespace {

namespace fs = std::filesystem;
using smtptest::GatewayTree;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr const char kGood[] =
    "FROM:jane@example.org\nTO:0123456@fax\nSUBJECT:good\nBEGIN BODY\n<<good.txt>>\nEND BODY\n";

struct HostileCase {
  const char* what;
  std::function<void(const GatewayTree&)> plant;
  // Subjects of the mails fetched, in order, by calls until none is left.
  std::vector<std::string> fetched;
  // Files (name, count) of the mail with subject "hostile", when fetched.
  std::vector<std::string> itemNames;
  // Warnings that the entry was passed over (once, however often fetched).
  std::size_t reports = 0;
};

TEST(HostileOutEntries, EachIsHandledInBoundedTime) {
  const std::vector<HostileCase> cases = {
      {"link to /dev/zero",
       [](const GatewayTree& t) { fs::create_symlink("/dev/zero", t.out("zero.TMP")); },
       {"good"},
       {},
       1},
      {"link to a gateway file outside OUT",
       [](const GatewayTree& t) {
         WriteFile(t.root("outside.TMP"),
                   "FROM:eve@example.org\nTO:0999@fax\nSUBJECT:hostile\n");
         fs::create_symlink(t.root("outside.TMP"), t.out("outside.TMP"));
       },
       {"good"},
       {},
       1},
      {"FIFO", [](const GatewayTree& t) { ASSERT_EQ(::mkfifo(t.out("pipe.TMP").c_str(), 0600), 0); },
       {"good"},
       {},
       1},
      {"directory", [](const GatewayTree& t) { fs::create_directory(t.out("dir.TMP")); },
       {"good"},
       {},
       1},
      {"body naming the gateway file itself",
       [](const GatewayTree& t) {
         WriteFile(t.out("self.TMP"),
                   "FROM:eve@example.org\nTO:0999@fax\nSUBJECT:hostile\nBEGIN BODY\n"
                   "<<self.TMP>>\nEND BODY\nBEGIN ATTACH\n<<a:self.TMP>>\nEND ATTACH\n");
       },
       {"good", "hostile"},
       {}},
      {"one attachment named twice",
       [](const GatewayTree& t) {
         WriteFile(t.out("twice.pdf"), "%PDF-1.4");
         WriteFile(t.out("twice.TMP"),
                   "FROM:eve@example.org\nTO:0999@fax\nSUBJECT:hostile\nBEGIN ATTACH\n"
                   "<<a:twice.pdf>>\n<<b:twice.pdf>>\n<<c:TWICE.PDF>>\nEND ATTACH\n");
       },
       {"good", "hostile"},
       {"twice.pdf"}},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    GatewayTree tree;
    WriteFile(tree.out("good.txt"), "Dear John\n");
    WriteFile(tree.out("good.TMP"), kGood);
    GatewayTree::SetTime(tree.out("good.TMP"), 1000000000);
    c.plant(tree);
    std::vector<std::string> subjects;
    platform::RecordingEventSink events;
    platform::EventSink* before = platform::SetEventSink(&events);
    // A case that loops or blocks ends the test program here.
    ::alarm(20);
    // Calls after the last mail list OUT/ again: an entry passed over is
    // reported at its first visit only.
    for (int call = 0; call < 5; ++call) {
      CMessage message;
      CViaSMTP driver(&tree.service, &message);
      if (driver.GetNextMessage() != 1) break;
      subjects.push_back(message.Subject);
      if (message.Subject == "hostile") {
        std::vector<std::string> names;
        for (auto& file : message.Files) names.push_back(file->Name);
        EXPECT_EQ(names, c.itemNames);
      }
    }
    ::alarm(0);
    platform::SetEventSink(before);
    EXPECT_EQ(subjects, c.fetched);
    EXPECT_EQ(events.records().size(), c.reports);
    for (const platform::EventRecord& record : events.records())
      EXPECT_EQ(record.type, platform::EventType::Warning);
    // Nothing outside OUT/ was touched.
    if (fs::exists(tree.root("outside.TMP")))
      EXPECT_NE(ReadFile(tree.root("outside.TMP")).find("hostile"), std::string::npos);
  }
}

}  // namespace
