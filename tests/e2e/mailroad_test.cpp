// The mail road end to end: a temporary install tree with an SMTP service
// in SERVMAIL.DAT and a fax-server tree of the stand-in; the built
// mgw-mailpass runs passes over it (one pass per run, --once, or passes on
// its timers until SIGTERM), with the built connectors of the program
// directory.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "msgkit/service.h"
#include "outside/faxserver/standin_tree.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/process.h"
#include "router/filtre.h"
#include "router/listservice.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

class MailRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"install/DATA", "install/MG", "gateway/OUT", "gateway/IN",
                            "windows", "faxserver"})
      fs::create_directories(root_.file(dir));
    faxserver::TreeOptions tree;
    tree.root = root_.file("faxserver");
    tree.users = {"JANE"};
    std::string error;
    ASSERT_TRUE(faxserver::BuildServerTree(tree, &layout_, &error)) << error;
    fs::create_directories(root_.file("faxout"));
    fs::create_directories(root_.file("faxin"));
    fs::create_directories(root_.file("submit"));
    // An installed copy has its message tables beside the program.
    for (const char* table : {"TABLEENU.MSG", "TABLEFRA.MSG"})
      fs::copy_file(std::string(MGW_BIN_DIR) + "/" + table, Install(table));
    WriteIni("");
    SaveServices({Smtp("SMTP gateway")});
    ASSERT_EQ(CFiltre().SaveFiltre(Install("DATA")), 1);
  }

  std::string Install(const std::string& name = "") const { return root_.file("install/" + name); }
  std::string Gateway(const std::string& name = "") const { return root_.file("gateway/" + name); }

  void WriteIni(const std::string& extra) {
    WriteFile(Install("DATA/Driver.ini"),
              "[General]\r\n" + extra + "PollingSec=1\r\nFileLog=0\r\n" +
                  "[Corvane]\r\nDirectory=" + root_.file("faxserver") +
                  "\r\nPathFaxout=" + root_.file("faxout") +
                  "\r\nPathFaxin=" + root_.file("faxin") +
                  "\r\nPathSubmit=" + root_.file("submit") +
                  "\r\nIniPath=" + layout_.iniPath + "\r\n[VidavadOza]\r\nViaOut=23\r\n");
  }

  CService* Smtp(const std::string& description) {
    auto* service = new CService;
    service->ServiceName = "emission";
    service->Description = description;
    service->ViaIn = MVIA_SMTP;
    service->ViaOut = MVIA_FAXSERVER;
    service->GatewayPath = Gateway();
    service->InPath = Install("MG/");
    service->OutPath = Install("MG/");
    service->TypeExtension = "TMP";
    return service;
  }
  void SaveServices(const std::vector<CService*>& services) {
    CListService list;
    for (auto* service : services) list.AddServiceList(service);
    ASSERT_EQ(list.SaveService(Install("DATA/SERVMAIL.DAT")), 1);
  }

  // Runs mgw-mailpass over the tree; its activity lines.
  std::string RunOnce() {
    std::string output = root_.file("run.out");
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     "exec \"$0\" --install \"$1\" --once > \"$2\" 2>&1",
                                     std::string(MGW_BIN_DIR) + "/mgw-mailpass", Install(),
                                     output};
    platform::ProcessOptions options;
    options.environment = {{"WINDIR", root_.file("windows")}};
    int code = -1;
    std::string error;
    EXPECT_EQ(platform::RunHidden(argv, options, 60000, &code, &error),
              platform::WaitStatus::Exited)
        << error;
    EXPECT_EQ(code, 0);
    return ReadFile(output);
  }

  std::vector<std::string> Files(const std::string& dir, const std::string& ext = "") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      if (!ext.empty() && entry.path().extension() != ext) continue;
      names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void DropMail(const std::string& name, const std::string& to, const std::string& body,
                const std::string& attachment = "") {
    std::string file = "FROM:jane@example.org\nTO:" + to + "\nSUBJECT:Road test\nBEGIN BODY\n<<" +
                       name + ".txt>>\nEND BODY\n";
    if (!attachment.empty())
      file += "BEGIN ATTACH\n<<Doc:" + attachment + ">>\nEND ATTACH\n";
    WriteFile(Gateway("OUT/" + name + ".txt"), body);
    WriteFile(Gateway("OUT/" + name + ".TMP"), file);
  }

  testsupport::TempDir root_;
  faxserver::TreeLayout layout_;
};

TEST_F(MailRoad, RecipientWithoutDigitComesBackAsReceiptInIn) {
  DropMail("nodigit", "John <nodigits@fax.example.org>", "Dear John\n");
  const std::string lines = RunOnce();
  EXPECT_TRUE(Files(Gateway("OUT"), ".TMP").empty()) << lines;
  const auto replies = Files(Gateway("IN"), ".TMP");
  ASSERT_EQ(replies.size(), 1u) << lines;
  // The receipt goes to the sender and carries the rejection's code.
  const std::string receipt = ReadFile(replies[0]);
  EXPECT_NE(receipt.find("TO:<jane@example.org>"), std::string::npos) << receipt;
  // The "0291" entry of the message table: its subject and its text.
  EXPECT_NE(receipt.find("SUBJECT:Fax to ??? rejected: bad fax number nodigits\r\n"),
            std::string::npos)
      << receipt;
  EXPECT_NE(receipt.find("The fax number of the recipient is not valid:nodigits"),
            std::string::npos)
      << receipt;
  EXPECT_NE(receipt.find("Original Fax Subject : Road test"), std::string::npos) << receipt;
  EXPECT_FALSE(fs::exists(Install("DATA/HELD"))) << "nothing was held";
}

TEST_F(MailRoad, AttachmentToRenderIsQueuedForConversion) {
  WriteFile(Gateway("OUT/offer.doc"), "not a fax image");
  DropMail("render", "John <0123456@fax.example.org>", "See the offer\n", "offer.doc");
  const std::string lines = RunOnce();
  EXPECT_TRUE(Files(Gateway("OUT"), ".TMP").empty()) << lines;
  // Stored in the conversion queue under the "$CV" type.
  std::vector<std::string> queued;
  for (const auto& file : Files(Install("MG")))
    if (file.size() > 4 && file.substr(file.size() - 4) == ".$CV") queued.push_back(file);
  EXPECT_EQ(queued.size(), 1u) << lines;
}

TEST_F(MailRoad, ConfigChangedMakesTheNextCycleReloadTheServiceList) {
  // Continuous cycling: one pass that never ends by itself, so only the
  // configuration change can bring the new service list into it.
  WriteIni("PollingSec=0\r\n");
  CService* off = Smtp("old gateway");
  off->SvcValue10 = 0;
  SaveServices({off});
  DropMail("later", "John <nodigits@fax.example.org>", "Dear John\n");

  platform::ProcessOptions options;
  options.environment = {{"WINDIR", root_.file("windows")}};
  platform::Process runner;
  std::string error;
  ASSERT_TRUE(platform::Process::Start(
      {"/bin/sh", "-c", "exec \"$0\" --install \"$1\" > \"$2\" 2>&1",
       std::string(MGW_BIN_DIR) + "/mgw-mailpass", Install(), root_.file("run.out")},
      options, &runner, &error))
      << error;
  auto waitFor = [](const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) platform::SystemClock().Sleep(50);
    return done();
  };
  const std::string lines = root_.file("run.out");
  // The pass is cycling over the disabled service.
  ASSERT_TRUE(waitFor([&] { return ReadFile(lines).find("old gateway") != std::string::npos; }))
      << ReadFile(lines);
  EXPECT_EQ(Files(Gateway("OUT"), ".TMP").size(), 1u);

  SaveServices({Smtp("new gateway")});
  ASSERT_TRUE(platform::WriteProfileString(Install("DATA/Driver.ini"), "General",
                                          "ConfigChanged", std::string("1")));
  EXPECT_TRUE(waitFor([&] { return Files(Gateway("IN"), ".TMP").size() == 1; }))
      << ReadFile(lines);
  EXPECT_TRUE(Files(Gateway("OUT"), ".TMP").empty());

  ASSERT_EQ(::kill(runner.pid(), SIGTERM), 0);
  int code = -1;
  EXPECT_EQ(runner.Wait(20000, &code), platform::WaitStatus::Exited);
  EXPECT_EQ(code, 0) << ReadFile(lines);
}

}  // namespace
