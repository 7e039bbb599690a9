// A gateway tree for the GroupWise connector's tests: the API gateway's
// five directories, the out path (MG/) that fetched copies go to, the
// service directory with its Driver.ini, a private Windows directory, and
// a fake launcher (a shell script named by MGWAPI.PIF) that a test gives
// its behaviour.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "msgkit/service.h"
#include "msgkit/workdirs.h"
#include "platform/fs.h"
#include "testsupport/testsupport.h"

namespace gwtest {

class GatewayTree {
 public:
  explicit GatewayTree(const std::string& driverIni = "")
      : windows_("WINDIR", tmp_.file("windows")) {
    for (const char* dir : {"gw", "gw/API_IN", "gw/API_OUT", "gw/ATT_IN", "gw/ATT_OUT",
                            "gw/GWPROB", "MG", "DATA", "windows"})
      std::filesystem::create_directories(tmp_.file(dir));
    Ini(driverIni);
    service.ServiceName = "emission";
    service.ViaIn = MVIA_GROUPWISE;
    service.ViaOut = MVIA_FAXSERVER;
    service.GatewayPath = tmp_.file("gw") + "/";
    service.OutPath = tmp_.file("MG") + "/";
    service.ServiceDir = tmp_.file("DATA") + "/";
    service.MailDomain = "DOM1";
    service.Site = "FAXGW";
    service.Account = "DOM1.FAXGW";
    msgkit::SetWorkDirectories({tmp_.file("MG")});
  }
  ~GatewayTree() { msgkit::SetWorkDirectories({}); }

  // Replaces Driver.ini with [GrWise] lines `grwise` and more sections.
  void Ini(const std::string& text) { testsupport::WriteFile(tmp_.file("DATA/Driver.ini"), text); }

  std::string root(const std::string& name = "") const { return tmp_.file(name); }
  std::string gw(const std::string& name = "") const { return tmp_.file("gw/" + name); }
  std::string mg(const std::string& name = "") const { return tmp_.file("MG/" + name); }

  // The fake launcher: MGWAPI.PIF naming a script whose body is `script`
  // (run by /bin/sh with the launcher's arguments; $GW is the gateway
  // path).  Every run appends its arguments to runs.txt.
  void Launcher(const std::string& script) {
    const std::string path = tmp_.file("launcher.sh");
    testsupport::WriteFile(path, "#!/bin/sh\necho \"$@\" >> " + tmp_.file("runs.txt") +
                                     "\nGW=" + gw() + "\n" + script + "\n");
    ::chmod(path.c_str(), 0755);
    testsupport::WriteFile(gw("MGWAPI.PIF"), "[Program]\r\nPath=" + path + "\r\n");
  }
  int LauncherRuns() const {
    if (!std::filesystem::exists(tmp_.file("runs.txt"))) return 0;
    std::string runs = testsupport::ReadFile(tmp_.file("runs.txt"));
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
  }
  std::string LauncherArguments() const { return testsupport::ReadFile(tmp_.file("runs.txt")); }

  // The plain files of a gateway directory, by name.
  std::vector<std::string> Files(const std::string& dir) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(gw(dir)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  CService service;

 private:
  testsupport::TempDir tmp_;
  testsupport::ScopedEnv windows_;
};

}  // namespace gwtest
