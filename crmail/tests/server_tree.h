// Test helper: a fax server tree in a temporary directory, found through
// CRVXINIT, with a private Windows directory, and a report recorder.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "crmail/crmail.h"
#include "outside/faxserver/standin_tree.h"
#include "testsupport/testsupport.h"

namespace crtest {

// Texts the library reported through RecordReport.
inline std::vector<std::string>& Reports() {
  // An inline function's static is one object for the whole program, so every test source shares
  // this list. It keeps its entries until someone clears it.
  static std::vector<std::string> reports;
  return reports;
}
// The text is copied into a string, so the caller's buffer need not outlive the call.
inline void RecordReport(const char* text) { Reports().push_back(text); }

// Create this before CrxAPIInit and keep it while the session is open, since the paths and
// variables last only as long as the object. Check built() first: a failed build does not throw.
class ServerTree {
 public:
  explicit ServerTree(std::vector<std::string> users = {"SMITH"},
                      faxserver::UserDefaults userDefaults = {}) {
    windows_ = dir_.file("windows");
    ::mkdir(windows_.c_str(), 0700);
    faxserver::TreeOptions options;
    options.root = dir_.file("srv");
    options.iniDirectory = dir_.file("ini");
    options.users = std::move(users);
    options.userDefaults = std::move(userDefaults);
    std::string error;
    built_ = faxserver::BuildServerTree(options, &layout_, &error);
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("WINDIR", windows_));
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("CRVXINIT", dir_.file("ini")));
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("USERPROFILE", std::nullopt));
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("INIT", std::nullopt));
    // Also drops what was recorded under another tree that is still alive.
    Reports().clear();
  }
  bool built() const { return built_; }
  const faxserver::TreeLayout& layout() const { return layout_; }
  const std::string& windows() const { return windows_; }
  std::string path(const std::string& name) const { return dir_.file(name); }
  // Replaces CORVANE.INI with other text.
  void WriteIni(const std::string& text) const { testsupport::WriteFile(layout_.iniPath, text); }

 private:
  // Declared first and so destroyed last: the variables in env_ are released before the directory
  // they point into.
  testsupport::TempDir dir_;
  std::string windows_;
  faxserver::TreeLayout layout_;
  bool built_ = false;
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> env_;
};

}  // namespace crtest
