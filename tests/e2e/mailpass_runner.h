// The end-to-end tests' way of running one pass of the built mail side.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "testsupport/testsupport.h"

namespace e2e {

// Runs mgw-mailpass --once over the install tree `install` with the
// variables `environment`, its output going to `output`; returns the
// output (the activity lines).  A run that does not end within
// `timeoutMillis`, or ends with another exit code than 0, fails the test.
inline std::string RunMailPassOnce(
    const std::string& install, const std::string& output,
    const std::vector<std::pair<std::string, std::string>>& environment,
    std::int64_t timeoutMillis = 60000) {
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   "exec \"$0\" --install \"$1\" --once > \"$2\" 2>&1",
                                   std::string(MGW_BIN_DIR) + "/mgw-mailpass", install, output};
  platform::ProcessOptions options;
  options.environment = environment;
  int code = -1;
  std::string error;
  EXPECT_EQ(platform::RunHidden(argv, options, timeoutMillis, &code, &error),
            platform::WaitStatus::Exited)
      << error;
  EXPECT_EQ(code, 0);
  return testsupport::ReadFile(output);
}

}  // namespace e2e
