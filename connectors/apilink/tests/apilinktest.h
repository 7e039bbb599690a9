// A record directory for the DOS-gateway connector's tests: the fax
// server's out directory with record files, the service directory with
// its Driver.ini, the DOS-gateway library's own directory (its spool) and
// a private Windows directory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "msgkit/service.h"
#include "outside/mgw32dll/mgw32dll.h"
#include "testsupport/testsupport.h"

namespace apilinktest {

class RecordTree {
 public:
  explicit RecordTree(const std::string& name = "cptrendu", const std::string& driverIni = "")
      : windows_("WINDIR", tmp_.file("windows")) {
    for (const char* dir : {"windows", "faxout", "DATA", "standin"})
      std::filesystem::create_directories(tmp_.file(dir));
    testsupport::WriteFile(tmp_.file("DATA/Driver.ini"), driverIni);
    service.ServiceName = name;
    service.ViaIn = MVIA_DOSGATEWAY;
    service.ViaOut = MVIA_DOSGATEWAY;
    service.InPath = tmp_.file("faxout") + "/";
    service.OutPath = service.InPath;
    service.ServiceDir = tmp_.file("DATA") + "/";
    service.TypeExtension = "TRO";
    mgw32dll::SetStandInDirectory(tmp_.file("standin"));
    mgw32dll::ResetStandIn();
  }
  ~RecordTree() {
    mgw32dll::ResetStandIn();
    mgw32dll::SetStandInDirectory("");
  }

  std::string root(const std::string& name = "") const { return tmp_.file(name); }
  std::string in(const std::string& name = "") const { return tmp_.file("faxout/" + name); }

  // Copies a fixture of tests/data into the record directory as `as`.
  void Drop(const std::string& fixture, const std::string& as) const {
    std::filesystem::copy_file(std::string(MGW_TEST_DATA_DIR) + "/" + fixture, in(as),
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
  std::vector<std::string> Records() const { return Names(in()); }
  // Full paths of the files the library stored in its spool.
  std::vector<std::string> Spooled() const {
    std::vector<std::string> paths;
    for (const std::string& name : Names(tmp_.file("standin/SPOOL")))
      paths.push_back(tmp_.file("standin/SPOOL/" + name));
    return paths;
  }

  CService service;

 private:
  testsupport::TempDir tmp_;
  testsupport::ScopedEnv windows_;
};

}  // namespace apilinktest
