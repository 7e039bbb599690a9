// A work tree for the MS Mail connector's tests: the work directory (MG/)
// where the gateway programs' files lie, the service directory with its
// Driver.ini, and helpers that build exported message files with their
// group lengths computed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "connectors/msmlink/viamsm.h"
#include "msgkit/service.h"
#include "msgkit/workdirs.h"
#include "outside/msmail/postoffice.h"
#include "platform/dirs.h"
#include "platform/resources.h"
#include "testsupport/testsupport.h"

namespace mstest {

// A record "<kind>:<n>:<key>" CR LF and its n bytes; a value record's
// bytes are the value and CR LF.
inline std::string Value(const std::string& key, const std::string& value, char kind = 'A') {
  return std::string(1, kind) + ":" + std::to_string(value.size() + 2) + ":" + key + "\r\n" +
         value + "\r\n";
}
// A group line announcing `body` (its length computed) and the body.
inline std::string Group(const std::string& tag, const std::string& body) {
  return "EXT:G:" + std::to_string(body.size()) + ":" + tag + "\r\n" + body;
}
inline std::string Address(const std::string& type, const std::string& name,
                           const std::string& friendly) {
  return Value("TYPE", type) + Value("NAME", name) + Value("FRIENDLYNAME", friendly);
}

class WorkTree {
 public:
  explicit WorkTree(const std::string& driverIni = "") {
    for (const char* dir : {"MG", "DATA", "share"}) std::filesystem::create_directories(tmp_.file(dir));
    Ini(driverIni);
    service.ServiceName = "msmail";
    service.ViaIn = MVIA_MSMAIL;
    service.ViaOut = MVIA_FAXSERVER;
    service.OutPath = tmp_.file("MG") + "/";
    service.ServiceDir = tmp_.file("DATA") + "/";
    service.GatewayPath = tmp_.file("share");
    service.MailDomain = "DOM";
    service.Organisation = "ORG";
    service.Site = "NET/GATE";
    service.RecipientContainer = "NET/GATE";
    service.Account = "ADMIN";
    service.AccountPassword = "secret";
    service.ListFile = "MSWORK";
    service.SvcText10 = "cover.rtf";
    service.SvcText38 = "text38";
    msgkit::SetWorkDirectories({tmp_.file("MG")});
  }
  ~WorkTree() { msgkit::SetWorkDirectories({}); }

  void Ini(const std::string& text) { testsupport::WriteFile(tmp_.file("DATA/Driver.ini"), text); }
  std::string mg(const std::string& name = "") const { return tmp_.file("MG/" + name); }
  std::string root(const std::string& name = "") const { return tmp_.file(name); }

  CService service;

 private:
  testsupport::TempDir tmp_;
};

// The work tree, run as the router runs the programs in the install
// directory (rel is "./MG/"), with the built gateway programs and the
// stand-in's post office on the share (BuildPostOffice).
class PostOfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CViamsm::ResetProcessState();
    platform::SetProgramDirectory(MGW_BIN_DIR);
    ASSERT_TRUE(platform::Resources().IsLoaded() ||
                platform::Resources().Load(std::string(MGW_BIN_DIR) + "/libenumgw32.so"));
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(tree_.root());
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    platform::SetProgramDirectory("");
    CViamsm::ResetProcessState();
  }
  void BuildPostOffice(const std::vector<std::string>& users = {"JDOE:Doe, Jane"}) {
    msmail::BuildOptions options;
    options.share = tree_.service.GatewayPath;
    options.password = "secret";
    options.users = users;
    std::string error;
    ASSERT_TRUE(msmail::Build(options, &error)) << error;
  }
  std::string Log() const { return testsupport::ReadFile(tree_.service.GatewayPath + "/LOG.TXT"); }
  testsupport::TempDir windows_;
  testsupport::ScopedEnv env_{"WINDIR", windows_.path()};
  WorkTree tree_;
  std::filesystem::path previous_;
};

}  // namespace mstest
