// Test helper: a server tree with the stand-in server running (its lock
// held by this process), an open session of SMITH that records reports,
// and a fixed clock at 2024-05-01 10:20:30 UTC.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "crmail/crmail.h"
#include "crmail/tests/server_tree.h"
#include "outside/faxserver/standin_server.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "testsupport/testsupport.h"

namespace crtest {

inline constexpr std::int64_t kFixedNow = 1714558830;  // 2024-05-01 10:20:30 UTC

class QueueFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::tzset();
    platform::SetCurrentClock(&clock_);
    ASSERT_TRUE(tree_.built());
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    ASSERT_EQ(CrxAPIInit(&session_, "smith", 0, RecordReport), 0);
    Reports().clear();
  }
  void TearDown() override {
    if (session_) CrxAPIClosedown(session_);
    platform::SetCurrentClock(nullptr);
  }
  std::string OutDir() const { return tree_.layout().UserArea("SMITH") + "C-OUT/"; }
  std::string InDir() const { return tree_.layout().UserArea("SMITH") + "C-IN/"; }
  std::string RequestArea() const { return tree_.layout().requestArea; }
  // Names of the complete and temporary request files present.
  std::vector<std::string> Requests() const {
    std::vector<platform::FileEntry> entries;
    platform::FindFiles(RequestArea(), "~RQST*.*", &entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
  }
  std::string OnlyRequestText() const {
    auto names = Requests();
    if (names.size() != 1) return "requests: " + std::to_string(names.size());
    return testsupport::ReadFile(RequestArea() + names[0]);
  }
  void ClearRequests() const {
    for (const auto& n : Requests()) platform::DeleteFile(RequestArea() + n);
  }
  std::string List() const { return testsupport::ReadFile(OutDir() + "MSGDIR.CTL"); }

  testsupport::ScopedEnv tz_{"TZ", std::string("UTC")};
  platform::FakeClock clock_{kFixedNow};
  ServerTree tree_;
  faxserver::Server server_{tree_.layout()};
  CrxSession* session_ = nullptr;
};

}  // namespace crtest
