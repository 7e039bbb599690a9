/*
 * Turns the request files of an output directory into updates of the fax-user list.
 * ProcessConfigRequests takes the files in SortedRequestFiles's order, reads the UserConf values
 * of each, checks address and user name, derives the rights and print fields and passes them to
 * UpdateUserList. SortedRequestFiles also serves the command files, so a change of its order
 * changes the order in which queue commands run.
 */
#include "connectors/exclink/configrequests.h"

#include <algorithm>

#include "connectors/common/faxuserlist.h"
#include "platform/profile.h"

namespace exclink {
namespace {

constexpr std::int64_t kEmptyRequestAge = 300;
constexpr std::size_t kValueBytes = 128;

}  // namespace

void AddDirEntrySorted(std::vector<platform::FileEntry>* list, const platform::FileEntry& entry) {
  // The list must already be sorted by time. The search finds the first later entry: with times
  // 10, 20 and 30, a new 20 goes before the 30, so equal times keep the order in which they were
  // added.
  const auto at = std::upper_bound(
      list->begin(), list->end(), entry,
      [](const platform::FileEntry& a, const platform::FileEntry& b) { return a.modified < b.modified; });
  list->insert(at, entry);
}

std::vector<platform::FileEntry> SortedRequestFiles(const std::string& outDirectory,
                                                    const char* pattern) {
  std::vector<platform::FileEntry> found;
  std::vector<platform::FileEntry> files;
  if (!platform::FindFiles(outDirectory, pattern, &found)) return files;
  for (const platform::FileEntry& entry : found)
    if (!entry.directory) AddDirEntrySorted(&files, entry);
  return files;
}

bool IsFaxServerUserName(const std::string& name) {
  if (name.empty() || name.size() > 8) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-';
  });
}

int ProcessConfigRequests(const std::string& outDirectory, const std::string& listPath,
                          std::int64_t now,
                          const std::function<void(const std::string&)>& report) {
  int applied = 0;
  for (const platform::FileEntry& entry : SortedRequestFiles(outDirectory, "cfg*.tmp")) {
    const std::string path = outDirectory + entry.name;
    std::string why;
    if (!platform::TrustedPeerFile(path, &why)) {
      if (report) report("configuration request passed over: " + why);
      continue;
    }
    if (entry.size == 0) {
      if (now - entry.modified > kEmptyRequestAge) platform::DeleteFile(path);
      continue;
    }
    auto text = [&](const char* key) {
      return platform::ReadProfileString(path, "UserConf", key, "", kValueBytes);
    };
    auto number = [&](const char* key) {
      return platform::ReadProfileInt(path, "UserConf", key, 0);
    };
    const std::string address = text("Address");
    std::string corvUser = text("CrId");
    // Both names start as CrId and are cleared separately: AdmCr empties corvUser, while Outgoing
    // 0 empties emailCorvname.
    std::string emailCorvname = corvUser;
    std::string didCode = text("DidCode");
    if (address.empty()) {
      if (report) report("configuration request " + entry.name + " names no user");
      platform::DeleteFile(path);
      continue;
    }
    if (!corvUser.empty() && !IsFaxServerUserName(corvUser)) {
      if (report) report("configuration request " + entry.name + " names no fax user: " + corvUser);
      platform::DeleteFile(path);
      continue;
    }
    // Settled before didCode can become "*" below, so a request without a direct-dial code leaves
    // this field empty even when IncomingP is set.
    std::string printRecd = "NO";
    if (didCode.empty())
      printRecd.clear();
    else if (number("IncomingP") != 0)
      printRecd = "YES";
    std::string printSent = "NO";
    if (number("AdmCr") != 0) {
      printSent.clear();
      corvUser.clear();
    } else {
      if (number("Outgoing") == 0) {
        emailCorvname.clear();
        if (didCode.empty()) didCode = "*";
      }
      if (number("OutgoingP") != 0) printSent = "YES";
    }
    // Only a result of 1 deletes the request. After any other result the file stays and the next
    // call tries it again.
    if (connectors::UpdateUserList(listPath, emailCorvname, corvUser, address, didCode,
                                   printRecd, printSent) == 1) {
      platform::DeleteFile(path);
      ++applied;
    }
  }
  return applied;
}

}  // namespace exclink
