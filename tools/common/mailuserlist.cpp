/*
 * Formats Exchange user records and merges the per-system user files into one list.
 * AssembleMailUserList walks the fixed table and lets the caller's callback write a new file for
 * each installed system. A usable result is swapped in, then whatever stands under the final name
 * is read back and joined through WithCrLf. The steps hand their data on through files in the one
 * directory, so their order matters. ExchangeUserLine stands apart from that path and formats a
 * single record.
 */
#include "tools/common/mailuserlist.h"

#include <algorithm>

#include "platform/atomic_file.h"
#include "platform/fs.h"

namespace mailusers {

namespace {

// Replaces byte for byte, so the length stays: "Jo\r\nhn" becomes "Jo  hn" with two blanks.
std::string OneField(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\0' || c == '\t') c = ' ';
  return out;
}

// An empty directory gives the bare name, not a path at the root.
std::string Join(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + std::string(name);
}

}  // namespace

std::string UserFileName(int code) {
  for (const UserFile& file : kMailUserFiles)
    if (file.code == code) return std::string(file.name);
  return {};
}

std::string ExchangeUserLine(std::string_view surname, std::string_view givenName,
                             std::string_view displayName, std::string_view exchangeAddress) {
  // A given name without a surname is not used: the display name takes its place.
  std::string name;
  if (!surname.empty() && !givenName.empty()) {
    name = std::string(surname) + " " + std::string(givenName);
  } else if (!surname.empty()) {
    name = std::string(surname);
  } else {
    name = std::string(displayName);
  }
  // The alias follows the last "/cn="; the site is what stands before it,
  // without a "/cn=Recipients" container right before the alias.
  std::string_view alias = exchangeAddress;
  std::string_view site;
  // "/o=Org1/ou=Site1/cn=Recipients/cn=jsmith" splits into alias "jsmith" and site
  // "/o=Org1/ou=Site1/cn=Recipients", which is then cut to "/o=Org1/ou=Site1". An address without
  // "/cn=" is all alias, and the site stays empty.
  const std::size_t last = exchangeAddress.rfind("/cn=");
  if (last != std::string_view::npos) {
    alias = exchangeAddress.substr(last + 4);
    site = exchangeAddress.substr(0, last);
    const std::size_t before = site.rfind('/');
    if (before != std::string_view::npos && site.substr(before).starts_with("/cn=Recipients"))
      site = site.substr(0, before);
  }
  // Each part is cleaned on its own, so the TAB and CR LF added here are the only ones in the
  // line.
  return OneField(name) + "\tex:" + OneField(displayName) + "[" + OneField(alias) + "]@" +
         OneField(site) + "\r\n";
}

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    // This puts start past the end and stops the loop. A text ending in LF stops it too, with
    // start equal to the size, so no empty line is added.
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.append(line);
    out += "\r\n";
    start = end + 1;
  }
  return out;
}

bool AssembleMailUserList(const std::string& dbDirectory, const std::vector<int>& installedCodes,
                          const RefreshUserFile& refresh) {
  std::string list;
  for (const UserFile& file : kMailUserFiles) {
    // Looping over the table, not the installed codes, fixes the order; a code given twice adds
    // its file once and an unknown code adds nothing.
    if (std::find(installedCodes.begin(), installedCodes.end(), file.code) == installedCodes.end())
      continue;
    const std::string path = Join(dbDirectory, file.name);
    // EXUSER.DAT's temporary file is EXUSER.tmp.
    const std::string temporary = Join(dbDirectory, file.name.substr(0, file.name.rfind('.'))) + ".tmp";
    // A file left from an earlier run must not pass for a fresh result when the callback returns
    // true without writing.
    platform::DeleteFile(temporary);
    std::string fresh;
    if (refresh && refresh(file.code, temporary) && platform::ReadWholeFile(temporary, &fresh) &&
        !fresh.empty()) {
      platform::ReplaceFileContents(path, fresh);
    }
    platform::DeleteFile(temporary);
    std::string users;
    // Reading the final name, not `fresh`, keeps the old users in the list after a failed refresh.
    // A file that cannot be read adds nothing.
    if (platform::ReadWholeFile(path, &users)) list += WithCrLf(users);
  }
  return platform::ReplaceFileContents(Join(dbDirectory, kMailUserList), list);
}

}  // namespace mailusers
