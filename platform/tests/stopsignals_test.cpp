// Stop signals become a readable descriptor, once per process.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include "platform/stopsignals.h"

namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 1000) > 0;
}

TEST(StopSignals, SigtermAndSigintMakeTheDescriptorReadableUntilDrained) {
  platform::StopSignals signals;
  std::string error;
  ASSERT_TRUE(signals.Install(&error)) << error;
  ASSERT_GE(signals.fd(), 0);
  EXPECT_FALSE(signals.Drain());  // nothing yet
  for (int number : {SIGTERM, SIGINT}) {
    ::raise(number);
    EXPECT_TRUE(Readable(signals.fd()));
    EXPECT_TRUE(signals.Drain());
    pollfd p{signals.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
  }
  // One watcher per process.
  platform::StopSignals second;
  EXPECT_FALSE(second.Install(&error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
