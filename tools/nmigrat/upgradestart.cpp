/*
 * Turns settings, resource texts and typed paths into the strings the upgrade dialog works with,
 * without opening a database. StartValues fills the four edits, using MailServerPrefix for the
 * targets and ResourcePath for the sources. BrowseStartFile keeps only the directory of what an
 * edit holds and puts the default name in it. The functions share no state, but some read
 * Notes.ini, the resource texts or the file system.
 */
#include "tools/nmigrat/upgradestart.h"

#include <vector>

#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/profile.h"
#include "platform/resources.h"

namespace nmigrat {
namespace {

std::string ModuleText(unsigned id) {
  return platform::Resources().ModuleString("nmigrat", id).value_or("");
}

std::string DirectoryPart(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  // A file directly below the root needs "/" here; an empty string would tell BrowseStartFile that
  // there is no directory.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string NotesIniPath() {
  return platform::JoinPath(platform::WindowsDirectory(), "Notes.ini");
}

std::string MailServerPrefix(const std::string& mailServer) {
  if (mailServer.empty()) return "";
  std::string server = mailServer;
  const auto cn = server.find("CN=");
  if (cn != std::string::npos) {
    // In "CN=Mail1/OU=Sales/O=Org1" the match is at 17, since "/OU=" does not contain "/O=".
    // Characters 3 to 17 give "Mail1/OU=Sales/", and "Org1" follows from 20. A name with only one
    // of the labels stays whole.
    const auto o = server.find("/O=", cn + 3);
    if (o != std::string::npos)
      server = server.substr(cn + 3, o + 1 - (cn + 3)) + server.substr(o + 3);
  }
  return server + "!!";
}

std::string ResourcePath(const std::string& directory, const std::string& text) {
  std::string path = directory;
  std::size_t start = 0;
  // For "\enu\faxnames.ntf" the parts are "", "enu" and "faxnames.ntf". Empty parts are skipped,
  // so leading or doubled separators do no harm, and start then passes the size of 17 and ends the
  // loop.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\\/", start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    if (!part.empty()) path = platform::JoinPath(path, part);
    start = end + 1;
  }
  return path;
}

UpgradePaths StartValues(const std::string& workingDirectory) {
  UpgradePaths paths;
  const std::string prefix =
      MailServerPrefix(platform::ReadProfileString(NotesIniPath(), "Notes", "MailServer", "", 128));
  paths.addressBookTarget = prefix + "PubNames.Ntf";
  paths.mailTarget = prefix + "Mail46.Ntf";
  // Only the sources are tested for existence. One that is not found starts as an empty edit,
  // which OnOK refuses until it is filled.
  auto source = [&](unsigned id) {
    const std::string path = ResourcePath(workingDirectory, ModuleText(id));
    std::string found;
    return platform::ResolveExistingPath(path, &found) ? path : std::string();
  };
  paths.addressBookSource = source(112);
  paths.mailSource = source(113);
  return paths;
}

std::string BrowseStartFile(const std::string& text, const std::string& defaultName,
                            bool isTarget, const std::string& workingDirectory,
                            const std::string& notesDataDirectory) {
  std::string start = text;
  if (isTarget && text.find("!!") != std::string::npos)
    start = notesDataDirectory.empty() ? defaultName
                                       : platform::JoinPath(notesDataDirectory, defaultName);

  std::string file;
  if (start.empty()) {
    file = platform::JoinPath(workingDirectory, defaultName);
  } else if (start.find('/') == std::string::npos) {
    // A bare name with a dot is taken for a file and one without for a directory: "names.ntf"
    // leads to the working directory itself, "templates" to the directory of that name below it.
    file = platform::JoinPath(workingDirectory, start);
    if (start.find('.') == std::string::npos) file = platform::JoinPath(file, defaultName);
  } else {
    file = start;
    if (file.back() == '/') file += defaultName;
    else if (LastComponent(file).find('.') == std::string::npos)
      file = platform::JoinPath(file, defaultName);
    // A relative path is taken from the working directory.
    if (file[0] != '/') file = platform::JoinPath(workingDirectory, file);
  }
  // The typed file name is dropped here: "/data/old.ntf" with the default "pubnames.ntf" gives
  // "/data/pubnames.ntf" if /data is a directory, else the bare default name.
  const std::string directory = DirectoryPart(file);
  if (!directory.empty() && platform::IsDirectory(directory))
    return platform::JoinPath(directory, defaultName);
  return defaultName;
}

std::string DatabaseFileName(const std::string& path) {
  // A server's name holds "/" between its components: the file's part
  // begins after the "!".
  const auto bang = path.rfind('!');
  const std::string file = bang == std::string::npos ? path : path.substr(bang + 1);
  const auto slash = file.find_last_of("/\\");
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

std::string QtFileFilter(const std::string& filter) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < filter.size()) {
    std::size_t end = filter.find('|', start);
    if (end == std::string::npos) end = filter.size();
    parts.push_back(filter.substr(start, end - start));
    start = end + 1;
  }
  std::string out;
  // Names and patterns come in twos, so a last name without a pattern is left out.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) break;  // the "||" that ends the list
    if (!out.empty()) out += ";;";
    std::string patterns = parts[i + 1];
    // Qt separates the patterns inside the brackets by blanks and keeps ";;" for the gap between
    // filters.
    for (char& c : patterns)
      if (c == ';') c = ' ';
    out += parts[i] + " (" + patterns + ")";
  }
  return out;
}

}  // namespace nmigrat
