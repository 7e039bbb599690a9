// A post office of the messaging library stand-in for the cc:Mail
// connector's tests: PARIS with Jean Dupont, Ann Smith and the gateway's
// user FAX GATEWAY (password), a route FAXPO to the gateway's mailbox, a
// board NEWS; the service directory with its Driver.ini, the out path
// (MG/) and a private Windows directory.  Alerts are recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "connectors/ccmlink/viaccm.h"
#include "msgkit/alarme.h"
#include "msgkit/message.h"
#include "msgkit/passjournal.h"
#include "msgkit/service.h"
#include "msgkit/workdirs.h"
#include "outside/vim/postoffice.h"
#include "platform/profile.h"
#include "testsupport/testsupport.h"

namespace ccmtest {

class PostOfficeTest : public ::testing::Test {
 protected:
  PostOfficeTest() : windows_("WINDIR", tmp_.file("windows")), alerts_(&sink_) {}

  void SetUp() override {
    for (const char* dir : {"MG", "DATA", "windows", "files"})
      std::filesystem::create_directories(tmp_.file(dir));
    vimstandin::PostOfficeLayout layout;
    layout.root = PostOffice();
    layout.name = "PARIS";
    layout.users = {{"Jean Dupont", ""}, {"Ann Smith", ""}, {"FAX GATEWAY", "secret"}};
    layout.boards = {"NEWS"};
    layout.routes = {{"FAXPO", "FAX GATEWAY"}};
    std::string error;
    ASSERT_TRUE(vimstandin::BuildPostOffice(layout, &error)) << error;
    WriteIni("");
    service.ServiceName = "emission";
    service.ViaIn = MVIA_CCMAIL;
    service.ViaOut = MVIA_FAXSERVER;
    service.GatewayPath = PostOffice();
    service.Account = "FAX GATEWAY";
    service.AccountPassword = "secret";
    service.SvcValue8 = 0;
    service.RecipientContainer = "FAXPO";
    service.OutPath = tmp_.file("MG") + "/";
    service.ServiceDir = tmp_.file("DATA") + "/";
    service.SvcText10 = "recipient cover";
    service.SvcText38 = "sender cover";
    service.Organisation = "ACME";
    service.MailDomain = "acme.example";
    msgkit::SetWorkDirectories({tmp_.file("MG")});
    vimstandin::ResetStandIn();
    handles_ = vimstandin::OpenHandleCount();
  }
  void TearDown() override {
    msgkit::SetWorkDirectories({});
    vimstandin::ResetStandIn();
    EXPECT_EQ(vimstandin::OpenHandleCount(), handles_) << "a handle was left open";
  }

  std::string PostOffice() const { return tmp_.file("po"); }
  std::string Mg(const std::string& name = "") const { return tmp_.file("MG/" + name); }
  std::string File(const std::string& name) const { return tmp_.file("files/" + name); }

  // Driver.ini of the service directory: [Ccmail] and [General] lines.
  void WriteIni(const std::string& ccmail, const std::string& general = "") {
    testsupport::WriteFile(tmp_.file("DATA/Driver.ini"),
                           "[Ccmail]\r\n" + ccmail + "[General]\r\n" + general);
    platform::FlushProfileCache();
  }

  // Jean posts a message to the gateway (through the route).
  void Post(const std::string& subject, const std::vector<vimstandin::PostedItem>& items = {},
            const std::string& to = "Fax#5551234 at FAXPO") {
    vimstandin::PostedMessage m;
    m.from = "Jean Dupont";
    m.recipients = {{97, to}};
    m.subject = subject;
    m.items = items;
    std::string error;
    ASSERT_TRUE(vimstandin::PostMessage(PostOffice(), m, &error)) << error;
  }
  vimstandin::PostedItem TextPart(const std::string& text) {
    const std::string path = File("part" + std::to_string(++files_) + ".txt");
    testsupport::WriteFile(path, text);
    return {62, "VIM_TEXT", "", path};
  }
  vimstandin::PostedItem Attached(const std::string& name, const std::string& bytes) {
    const std::string path = File(std::to_string(++files_) + name);
    testsupport::WriteFile(path, bytes);
    return {6, "", name, path};
  }

  std::vector<vimstandin::StoredMessage> Gateway() const {
    return vimstandin::ListMailbox(PostOffice(), "FAX GATEWAY");
  }

  std::vector<std::string> MgFiles() const {
    std::vector<std::string> names;
    // The pass journal's directory is no work file.
    for (const auto& entry : std::filesystem::directory_iterator(tmp_.file("MG")))
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    return names;
  }

  // The alert texts shown so far.
  std::vector<std::string> Alerts() const {
    std::vector<std::string> texts;
    for (const auto& shown : sink_.shown()) texts.push_back(shown.message);
    return texts;
  }

  testsupport::TempDir tmp_;
  testsupport::ScopedEnv windows_;
  msgkit::RecordingAlertSink sink_;
  msgkit::ScopedAlertSink alerts_;
  CService service;
  int handles_ = 0;
  int files_ = 0;
};

}  // namespace ccmtest
