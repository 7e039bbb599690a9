// A gateway tree for the SMTP connector's tests: the gateway's OUT/ and
// IN/ directories, the out path (MG/) that fetched copies go to, the
// service directory with its Driver.ini, and a private Windows directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgkit/service.h"
#include "msgkit/workdirs.h"
#include "platform/fs.h"
#include "testsupport/testsupport.h"

namespace smtptest {

// The aliases the connector list writes into an empty [SMTP fields].
inline constexpr const char kDefaultFields[] =
    "[SMTP fields]\r\ncov=cover\r\ncoversheet=cover\r\nlet=letter\r\n"
    "letterhead=letter\r\ntime=after\r\n";

class GatewayTree {
 public:
  explicit GatewayTree(const std::string& driverIni = kDefaultFields)
      : windows_("WINDIR", tmp_.file("windows")) {
    for (const char* dir : {"gateway", "gateway/OUT", "gateway/IN", "MG", "DATA", "windows"})
      std::filesystem::create_directories(tmp_.file(dir));
    testsupport::WriteFile(tmp_.file("DATA/Driver.ini"), driverIni);
    service.ServiceName = "emission";
    service.ViaIn = MVIA_SMTP;
    service.ViaOut = MVIA_FAXSERVER;
    service.GatewayPath = tmp_.file("gateway") + "/";
    service.OutPath = tmp_.file("MG") + "/";
    service.ServiceDir = tmp_.file("DATA") + "/";
    service.TypeExtension = "TMP";
    msgkit::SetWorkDirectories({tmp_.file("MG")});
  }
  ~GatewayTree() { msgkit::SetWorkDirectories({}); }

  std::string root(const std::string& name = "") const { return tmp_.file(name); }
  std::string out(const std::string& name = "") const { return tmp_.file("gateway/OUT/" + name); }
  std::string in(const std::string& name = "") const { return tmp_.file("gateway/IN/" + name); }
  std::string mg(const std::string& name = "") const { return tmp_.file("MG/" + name); }

  // Copies a fixture of tests/data into OUT/ (under `as`, or its own name).
  void Drop(const std::string& fixture, const std::string& as = "") const {
    std::filesystem::copy_file(std::string(MGW_TEST_DATA_DIR) + "/" + fixture,
                               out(as.empty() ? std::filesystem::path(fixture).filename().string() : as),
                               std::filesystem::copy_options::overwrite_existing);
  }
  // Sets a file's modification time to `seconds` since 1970.
  static void SetTime(const std::string& path, long long seconds) {
    testsupport::SetModifiedTime(path, seconds);
  }
  // Names in a directory, sorted.
  static std::vector<std::string> Names(const std::string& dir) {
    return testsupport::DirectoryNames(dir);
  }

  CService service;

 private:
  testsupport::TempDir tmp_;
  testsupport::ScopedEnv windows_;
};

}  // namespace smtptest
