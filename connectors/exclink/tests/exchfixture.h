// A gateway tree for the Exchange connector's tests: the gateway path's
// OUT/ and IN/, the work directory (MG/) that fetched copies go to, the
// service directory with its Driver.ini, the fax-user list, and a private
// Windows directory.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "msgkit/service.h"
#include "msgkit/workdirs.h"
#include "testsupport/testsupport.h"

namespace exchtest {

class GatewayTree {
 public:
  explicit GatewayTree(const std::string& driverIni = "")
      : windows_("WINDIR", tmp_.file("windows")) {
    for (const char* dir : {"gateway", "gateway/OUT", "gateway/IN", "MG", "DATA", "windows", "fax"})
      std::filesystem::create_directories(tmp_.file(dir));
    ::chmod(out().c_str(), 0755);
    testsupport::WriteFile(tmp_.file("DATA/Driver.ini"),
                           "[CORVANE]\r\nPathMaillist=" + list() + "\r\n" + driverIni);
    service.ServiceName = "emission";
    service.ViaIn = MVIA_EXCHANGE;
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
  std::string ini() const { return tmp_.file("DATA/Driver.ini"); }
  std::string list() const { return tmp_.file("fax/maillist.txt"); }

  // Writes OUT/<name> and sets its modification time (seconds since 1970).
  void Drop(const std::string& name, const std::string& bytes, long long seconds = 0) const {
    testsupport::WriteFile(out(name), bytes);
    if (seconds != 0) SetTime(out(name), seconds);
  }
  // Copies a fixture of tests/data into OUT/ under `as`.
  void DropFixture(const std::string& fixture, const std::string& as) const {
    std::filesystem::copy_file(std::string(MGW_TEST_DATA_DIR) + "/" + fixture, out(as),
                               std::filesystem::copy_options::overwrite_existing);
  }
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

// A gateway message: the first line, then `lines` (CR LF each).
inline std::string GatewayMessage(std::initializer_list<const char*> lines) {
  std::string text = "X-Tnef-Attach:\r\n";
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

// The Exchange sender's usual lines.
inline constexpr const char* kFromLine =
    "From:EX:/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH/DN=Smith, John";

}  // namespace exchtest
