// A fax-server connector's world for the tests: a private Windows
// directory, the gateway's out directory (MG/, a work directory) and data
// directory (DATA/ with Driver.ini), the fax server's page-copy and submit
// directories, the fax-user lists, and a running stand-in fax server with
// its tree (found by the client library through CRVXINIT).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "msgkit/alarme.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/workdirs.h"
#include "outside/faxserver/standin_server.h"
#include "outside/faxserver/standin_tree.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "testsupport/testsupport.h"

namespace srvtest {

struct WorldOptions {
  std::vector<std::string> users = {"JSMITH", "MAILUSER"};
  faxserver::UserDefaults userDefaults;
  bool startServer = true;
};

inline WorldOptions NoServer() {
  WorldOptions options;
  options.startServer = false;
  return options;
}

class World {
 public:
  explicit World(const std::string& corvaneKeys = "", WorldOptions options = {})
      : windows_("WINDIR", tmp_.file("windows")),
        crvxinit_("CRVXINIT", tmp_.file("ini")),
        profile_("USERPROFILE", std::nullopt),
        init_("INIT", std::nullopt) {
    for (const char* dir : {"windows", "ini", "MG", "DATA", "faxout", "submit", "lists"})
      std::filesystem::create_directories(tmp_.file(dir));
    WriteDriverIni(corvaneKeys);
    service.ServiceName = "conversion";
    service.ViaIn = MVIA_CONVERSION;
    service.ViaOut = MVIA_FAXSERVER;
    service.OutPath = mg();
    service.ServiceDir = tmp_.file("DATA") + "/";
    msgkit::SetWorkDirectories({tmp_.file("MG")});

    faxserver::TreeOptions tree;
    tree.root = tmp_.file("srv");
    tree.iniDirectory = tmp_.file("ini");
    tree.users = options.users;
    tree.userDefaults = options.userDefaults;
    std::string error;
    EXPECT_TRUE(faxserver::BuildServerTree(tree, &layout_, &error)) << error;
    if (options.startServer) {
      server_ = std::make_unique<faxserver::Server>(layout_);
      EXPECT_TRUE(server_->Start(&error)) << error;
    }
  }
  ~World() {
    server_.reset();
    msgkit::SetWorkDirectories({});
  }

  // Driver.ini with the lists and directories of this world, then `keys`
  // (lines of [Corvane], CR LF each), then `more` (whole sections).
  void WriteDriverIni(const std::string& keys, const std::string& more = "") const {
    testsupport::WriteFile(tmp_.file("DATA/Driver.ini"),
                           "[Via]\r\n27=smtp\r\nsmtp=27\r\n[Corvane]\r\n" + keys +
                               "PathMaillist=" + maillist() + "\r\nPathUserlist=" + userlist() +
                               "\r\nPathFaxout=" + faxout() + "\r\nPathSubmit=" + submit() +
                               "\r\n" + more);
  }

  std::string root(const std::string& name = "") const { return tmp_.file(name); }
  std::string mg(const std::string& name = "") const { return tmp_.file("MG/" + name); }
  std::string faxout(const std::string& name = "") const { return tmp_.file("faxout/" + name); }
  std::string submit(const std::string& name = "") const { return tmp_.file("submit/" + name); }
  std::string maillist() const { return tmp_.file("lists/MAILLIST.TXT"); }
  std::string userlist() const { return tmp_.file("lists/USERLIST.TXT"); }
  std::string userOut(const std::string& user, const std::string& name = "") const {
    return layout_.UserArea(user) + "C-OUT/" + name;
  }
  const faxserver::TreeLayout& layout() const { return layout_; }

  // Names of the directory's entries matching a pattern.
  static std::vector<std::string> List(const std::string& directory,
                                       const std::string& pattern = "*") {
    std::vector<platform::FileEntry> entries;
    platform::FindFiles(directory, pattern, &entries);
    std::vector<std::string> names;
    for (const auto& entry : entries)
      if (!entry.directory) names.push_back(entry.name);
    return names;
  }

  CService service;

 private:
  testsupport::TempDir tmp_;
  testsupport::ScopedEnv windows_;
  testsupport::ScopedEnv crvxinit_;
  testsupport::ScopedEnv profile_;
  testsupport::ScopedEnv init_;
  faxserver::TreeLayout layout_;
  std::unique_ptr<faxserver::Server> server_;
};

// Builds messages for the submission tests.
inline CCorrespondent* FaxRecipient(const std::string& name, const std::string& number,
                                    const std::string& fullAddress = "") {
  auto* to = new CCorrespondent;
  to->PutCorrespondent(name, MVIA_FAXSERVER, number, "", "", "", "", "",
                       fullAddress.empty() ? name : fullAddress, COPY_TO, "", "", "",
                       ADRESS_PLAIN);
  return to;
}

inline void SmtpSender(CMessage& message, const std::string& name, const std::string& address) {
  message.Sender.PutCorrespondent(name, MVIA_SMTP, address, "", "", "", "", "", name, COPY_TO,
                                  "", "", "", ADRESS_PLAIN);
}

inline CFileItem* File(const std::string& path, FILETYPE type, long recordedSize = -1) {
  auto* item = new CFileItem;
  long size = recordedSize >= 0 ? recordedSize : static_cast<long>(platform::FileSize(path));
  item->PutItem(path, std::filesystem::path(path).filename().string(), "", size, type, 1);
  return item;
}

// An alert sink that keeps the content of the file each alert names (the
// submit file that VerifFileSubmitted shows), and the alerts themselves.
class SubmitCapture : public msgkit::AlertSink {
 public:
  int Show(const CAlarme& alert) override {
    alerts.push_back(alert.Caption + "|" + alert.Message);
    if (alert.Caption == "Corvane") contents.push_back(testsupport::ReadFile(alert.Message));
    return 1;
  }
  std::vector<std::string> alerts;
  std::vector<std::string> contents;
};

// The text with the world's root written as <ROOT> and every copy name
// (8 capitals, a dot, an extension of copies) as <COPY1>, <COPY2>, ... in
// the order they first appear.
inline std::string Normalise(std::string text, const std::string& root) {
  for (std::size_t at; (at = text.find(root)) != std::string::npos;)
    text.replace(at, root.size(), "<ROOT>");
  static const std::regex copy("[A-Z]{8}\\.(G3N|G3F|TXT|Fine)");
  std::vector<std::string> seen;
  std::string out;
  auto begin = std::sregex_iterator(text.begin(), text.end(), copy);
  std::size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::string name = it->str();
    std::size_t index = 0;
    while (index < seen.size() && seen[index] != name) ++index;
    if (index == seen.size()) seen.push_back(name);
    out += text.substr(last, it->position() - last) + "<COPY" + std::to_string(index + 1) + ">";
    last = it->position() + it->length();
  }
  return out + text.substr(last);
}

// Sets a file's modification time to `seconds` since 1970.
inline void SetFileTime(const std::string& path, long long seconds) {
  testsupport::SetModifiedTime(path, seconds);
}

inline std::string Golden(const std::string& name) {
  return testsupport::ReadFile(std::string(MGW_TEST_DATA_DIR) + "/" + name);
}

}  // namespace srvtest
