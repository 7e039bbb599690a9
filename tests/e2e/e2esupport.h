// Helpers of the end-to-end tests: one pass of the built mgw-mailpass over
// an install tree, and the values of a fax-server user's message list.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "testsupport/testsupport.h"

namespace e2e {

// Runs `mgw-mailpass --install <install> --once` with `environment` (in
// `workingDirectory` when given), its output into `output`; the activity
// lines it wrote.
inline std::string RunMailPassOnce(
    const std::string& install, const std::string& output,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::string& workingDirectory = "") {
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   "exec \"$0\" --install \"$1\" --once > \"$2\" 2>&1",
                                   std::string(MGW_BIN_DIR) + "/mgw-mailpass", install, output};
  platform::ProcessOptions options;
  options.environment = environment;
  options.workingDirectory = workingDirectory;
  int code = -1;
  std::string error;
  EXPECT_EQ(platform::RunHidden(argv, options, 60000, &code, &error),
            platform::WaitStatus::Exited)
      << error;
  EXPECT_EQ(code, 0);
  return testsupport::ReadFile(output);
}

// The values of every "<key>" line of a message list file (MSGDIR.CTL), in
// list order.
inline std::vector<std::string> MessageListValues(const std::string& listFile,
                                                  const std::string& key) {
  std::vector<std::string> values;
  const std::string list = testsupport::ReadFile(listFile);
  for (std::size_t at = 0; (at = list.find("\r\n" + key, at)) != std::string::npos;) {
    at += 2 + key.size();
    values.push_back(list.substr(at, list.find("\r\n", at) - at));
  }
  return values;
}

// The fax side's sections of a test install's Driver.ini, for a test tree
// `root` that holds the fax server stand-in's tree in faxserver/, the
// directories faxout/, faxin/, submit/ and the fax-user list MAILLIST.TXT:
// [Corvane] (with the further `corvane` lines) and [VidavadOza] ViaOut 23.
inline std::string FaxSideIni(const testsupport::TempDir& root, const std::string& iniPath,
                              const std::string& corvane) {
  return "[Corvane]\r\nDirectory=" + root.file("faxserver") + "\r\nPathFaxout=" +
         root.file("faxout") + "\r\nPathFaxin=" + root.file("faxin") + "\r\nPathSubmit=" +
         root.file("submit") + "\r\nIniPath=" + iniPath + "\r\nPathMaillist=" +
         root.file("MAILLIST.TXT") + "\r\n" + corvane +
         "[VidavadOza]\r\nViaOut=23\r\n";
}

}  // namespace e2e
