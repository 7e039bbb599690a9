// The install tree of the end-to-end tests: an SMTP service in
// SERVMAIL.DAT, a fax-server tree of the stand-in, the gateway's OUT/ and
// IN/, and the built mgw-mailpass run over it with the connectors of the
// program directory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include "msgkit/message.h"
#include "msgkit/service.h"
#include "outside/faxserver/standin_tree.h"
#include "platform/process.h"
#include "router/filtre.h"
#include "router/listservice.h"
#include "tests/e2e/e2esupport.h"
#include "testsupport/testsupport.h"

namespace e2e {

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
    // The fax-user list: the test sender sends as the fax user JANE.
    WriteFile(FaxUserList(), "[USER]\r\nCorvName: JANE\r\nEmailname: smtp:jane@example.org\r\n");
    SaveServices({Smtp("SMTP gateway")});
    ASSERT_EQ(CFiltre().SaveFiltre(Install("DATA")), 1);
  }

  std::string Install(const std::string& name = "") const { return root_.file("install/" + name); }
  std::string Gateway(const std::string& name = "") const { return root_.file("gateway/" + name); }
  std::string FaxUserList() const { return root_.file("MAILLIST.TXT"); }
  std::string JaneOut(const std::string& name = "") const {
    return layout_.UserArea("JANE") + "C-OUT/" + name;
  }

  // `extra`: more [General] lines; `corvane`: more [Corvane] lines.
  void WriteIni(const std::string& extra, const std::string& corvane = "") {
    WriteFile(Install("DATA/Driver.ini"),
              "[General]\r\n" + extra + "PollingSec=1\r\nFileLog=0\r\n" +
                  "[Corvane]\r\nDirectory=" + root_.file("faxserver") +
                  "\r\nPathFaxout=" + root_.file("faxout") +
                  "\r\nPathFaxin=" + root_.file("faxin") +
                  "\r\nPathSubmit=" + root_.file("submit") +
                  "\r\nIniPath=" + layout_.iniPath + "\r\nPathMaillist=" + FaxUserList() +
                  "\r\n" + corvane + "[VidavadOza]\r\nViaOut=23\r\n");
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

  // The programs' own Windows directory; the client library finds the fax
  // server's CORVANE.INI through CRVXINIT.
  std::vector<std::pair<std::string, std::string>> ProgramEnvironment() const {
    return {{"WINDIR", root_.file("windows")}, {"CRVXINIT", ServerIniDirectory()}};
  }
  std::string ServerIniDirectory() const {
    return fs::path(layout_.iniPath).parent_path().string();
  }

  // Runs mgw-mailpass over the tree; its activity lines.
  std::string RunOnce() {
    int code = -1;
    std::string lines;
    EXPECT_EQ(RunPass({}, &code, &lines), platform::WaitStatus::Exited) << lines;
    EXPECT_EQ(code, 0);
    return lines;
  }

  // Runs one pass (--once) with `wrapper` in front of the program (such as
  // strace and its options): how it ended, its code and its activity lines.
  platform::WaitStatus RunPass(const std::vector<std::string>& wrapper, int* code,
                               std::string* lines) {
    std::string output = root_.file("run.out");
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     "out=$1; shift; exec \"$@\" > \"$out\" 2>&1", "sh", output};
    argv.insert(argv.end(), wrapper.begin(), wrapper.end());
    for (const std::string& arg :
         {std::string(MGW_BIN_DIR) + "/mgw-mailpass", std::string("--install"), Install(),
          std::string("--once")})
      argv.push_back(arg);
    platform::ProcessOptions options;
    options.environment = ProgramEnvironment();
    if (!wrapper.empty()) {
      // The leak checker cannot run under ptrace: a traced sanitizer build
      // would fail at its exit for that reason alone.
      const char* asan = std::getenv("ASAN_OPTIONS");
      options.environment.emplace_back(
          "ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                              "detect_leaks=0");
    }
    std::string error;
    const platform::WaitStatus status = platform::RunHidden(argv, options, 60000, code, &error);
    *lines = error + ReadFile(output);
    return status;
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

  // The messages of JANE's send list (their names) and their statuses,
  // in list order.
  std::vector<std::string> ListValues(const std::string& key) const {
    return MessageListValues(JaneOut("MSGDIR.CTL"), key);
  }
  std::vector<std::string> ListedMessages() const {
    std::vector<std::string> names;
    for (const std::string& file : ListValues("File: "))
      names.push_back(file.substr(0, file.find('.')));
    return names;
  }
  std::vector<std::string> ListStatuses() const { return ListValues("Status: "); }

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

}  // namespace e2e
