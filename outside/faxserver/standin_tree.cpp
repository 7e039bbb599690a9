// Lays out a fax server tree: areas, CORVANE.INI, SETUP.INI, USER.INI and
// the message lists.
#include "outside/faxserver/standin_tree.h"

#include "crmail/crlists.h"
#include "crmail/crsession.h"
#include "crmail/crstrings.h"
#include "crmail/crtext.h"
#include "platform/atomic_file.h"
#include "platform/dirs.h"
#include "platform/fs.h"

namespace faxserver {
namespace {

// The server's folders for converted files in a user's out directory.
constexpr const char* kConvertedFolders[] = {"BIN", "TXT", "POS", "MH",  "G3N", "G3F",
                                             "G3S", "EPN", "HP1", "HP3", "CTL", "PREVIEW"};

// An empty name stays empty: adding the slash would turn a relative path into one at the file
// system's root.
std::string Slash(std::string directory) {
  if (!directory.empty() && directory.back() != '/') directory.push_back('/');
  return directory;
}

// Creates each missing level from the left: "/a/b" is cut into "", "/a" and "/a/b", and the empty
// piece before a leading slash is skipped. A trailing slash only repeats the last level, which
// exists by then.
bool MakeDirectories(const std::string& path, std::string* error) {
  std::string sofar;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    sofar = path.substr(0, end);
    start = end + 1;
    if (sofar.empty()) continue;
    if (platform::IsDirectory(sofar)) continue;
    int osError = 0;
    // A failed create is no error when the directory is there afterwards, as when another process
    // made it between the check and the call.
    if (platform::MakeDirectory(sofar, &osError) != platform::FileCause::none &&
        !platform::IsDirectory(sofar)) {
      if (error) *error = "cannot create directory " + sofar;
      return false;
    }
  }
  return true;
}

bool Write(const std::string& path, const std::string& text, std::string* error) {
  std::string why;
  if (!platform::ReplaceFileContents(path, text, 0644, &why)) {
    if (error) *error = "cannot write " + path + ": " + why;
    return false;
  }
  return true;
}

// The client library's own rule for fax user names.
bool ValidUser(const std::string& user) {
  // c_str() ends at the first NUL, so without this test "BOB\0X" would be checked as "BOB" and
  // pass.
  return user.find('\0') == std::string::npos &&
         crmail::CheckUserName(user.c_str()) == crmail::UserNameCheck::ok;
}

}  // namespace

std::string TreeLayout::UserArea(const std::string& user) const {
  return allUserArea + crmail::UpperCase(user) + "/";
}

// Only computes names, so it also serves a tree that was built earlier, as the "run" command does.
// The slashes added here let callers append file names directly.
TreeLayout LayoutFor(const std::string& root, const std::string& iniDirectory) {
  TreeLayout layout;
  std::string top = Slash(root);
  layout.iniPath = Slash(iniDirectory.empty() ? root : iniDirectory) + "CORVANE.INI";
  layout.allUserArea = top + "USERS/";
  layout.requestArea = top + "REQUEST/";
  layout.systemArea = top + "SYSTEM/";
  layout.serverArea = top + "SERVER/";
  return layout;
}

// OneLine keeps a path with a line break in it from starting a further key line or section in the
// file.
std::string CorvaneIniText(const TreeLayout& layout, bool trace) {
  return "[SERVER]\r\n"
         "AllUserArea: " + crmail::OneLine(layout.allUserArea) + "\r\n"
         "RequestArea: " + crmail::OneLine(layout.requestArea) + "\r\n"
         "SystemArea: " + crmail::OneLine(layout.systemArea) + "\r\n"
         "ServerArea: " + crmail::OneLine(layout.serverArea) + "\r\n"
         "\r\n"
         "[API]\r\n"
         "Trace: " + (trace ? "yes" : "no") + "\r\n";
}

std::string UserIniText(const UserDefaults& d) {
  return "[OPTIONS]\r\n"
         "From: " + crmail::OneLine(d.from) + "\r\n"
         "Coversheet: " + crmail::OneLine(d.coversheet) + "\r\n"
         "Priority: " + crmail::OneLine(d.priority) + "\r\n"
         "Header: " + crmail::OneLine(d.header) + "\r\n"
         "Quality: " + crmail::OneLine(d.quality) + "\r\n";
}

std::string SetupIniText(const std::string& sysmanProgram) {
  return "[SERVER]\r\n"
         "Sysman: SYSMAN \"" + crmail::OneLine(sysmanProgram) + "\"\r\n"
         "\r\n"
         "[OPTIONS]\r\n"
         "LogFile: SERVER.LOG\r\n"
         "LogKeepDays: 7\r\n"
         "Language: ENU\r\n";
}

std::string MessageListHeader(bool sendDirectory) { return crmail::ListHeader(sendDirectory); }

// The name is checked before it becomes part of a path. Running this for an existing user replaces
// USER.INI and both message lists, which then hold nothing but their headers.
bool AddUser(const TreeLayout& layout, const std::string& user,
             const UserDefaults& defaults, std::string* error) {
  if (!ValidUser(user)) {
    if (error) *error = "invalid fax user name '" + crmail::OneLine(user) + "'";
    return false;
  }
  const std::string area = layout.UserArea(user);
  // Making C-DB first also creates the user's own area above it. The directories have to exist
  // before the files below are written into them.
  if (!MakeDirectories(area + "C-DB", error) || !MakeDirectories(area + "C-IN", error))
    return false;
  for (const char* folder : kConvertedFolders)
    if (!MakeDirectories(area + "C-OUT/" + folder, error)) return false;
  return Write(area + "C-DB/USER.INI", UserIniText(defaults), error) &&
         Write(area + "C-OUT/MSGDIR.CTL", MessageListHeader(true), error) &&
         Write(area + "C-IN/MSGDIR.CTL", MessageListHeader(false), error);
}

bool BuildServerTree(const TreeOptions& options, TreeLayout* layout, std::string* error) {
  if (options.root.empty()) {
    if (error) *error = "no root directory given";
    return false;
  }
  // Every name is checked before anything is created, so one bad name in the list leaves the disk
  // untouched. AddUser repeats the check because it can be called on its own.
  for (const auto& user : options.users) {
    if (!ValidUser(user)) {
      if (error) *error = "invalid fax user name '" + crmail::OneLine(user) + "'";
      return false;
    }
  }
  TreeLayout built = LayoutFor(options.root, options.iniDirectory);
  if (!MakeDirectories(built.allUserArea, error) ||
      !MakeDirectories(built.requestArea, error) ||
      !MakeDirectories(built.systemArea + "C-DB", error) ||
      !MakeDirectories(built.serverArea + "C-DB", error) ||
      !MakeDirectories(platform::DirectoryOf(built.iniPath), error))
    return false;
  // Unlike the other files, an existing lock file is left as it is: a running server may hold it
  // open, and a replacement would be a different file from the one it has locked.
  if (!platform::Exists(built.ServerLockPath()) && !Write(built.ServerLockPath(), "", error))
    return false;
  if (!Write(built.systemArea + "C-DB/USER.INI", UserIniText(options.systemDefaults), error) ||
      !Write(built.systemArea + "C-DB/SETUP.INI", SetupIniText(options.sysmanProgram), error))
    return false;
  for (const auto& user : options.users)
    if (!AddUser(built, user, options.userDefaults, error)) return false;
  // Written last, because this file tells clients where the areas are; on a first build it appears
  // only when the areas and users are complete.
  if (!Write(built.iniPath, CorvaneIniText(built, options.trace), error)) return false;
  // The caller's layout is set on success only, and may be null when it is not wanted.
  if (layout) *layout = built;
  return true;
}

}  // namespace faxserver
