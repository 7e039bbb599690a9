// mailuserlist: MAILUSER.DAT, the fax server's list of the mail users, and
// the per-mail-system user files it is assembled from.
//
// Every file is ANSI text, one user per line, each line ending in CR LF,
// in the fax server's "C-DB" directory.  The list is the user files of the
// installed mail systems, in the order of kMailUserFiles, copied as text
// (every line end comes out as CR LF).
//
//   std::string line = ExchangeUserLine("Smith", "John", "John Smith",
//                                       "/o=Org1/ou=Site1/cn=Recipients/cn=jsmith");
//   // "Smith John\tex:John Smith[jsmith]@/o=Org1/ou=Site1\r\n"
//
//   AssembleMailUserList(db, {27}, [](int code, const std::string& temp) {
//     return WriteUsersOf(code, temp);   // true when `temp` was written
//   });
//
// AssembleMailUserList: for each installed system in table order, the
// refresh function writes a new user file under a temporary name beside
// the old one (the extension replaced by ".tmp": EXUSER.tmp); a complete,
// non-empty result replaces the old file in one rename, a failed or empty
// one keeps the old file.  Then the list is built in memory and replaces
// MAILUSER.DAT in one rename, so the fax server never reads half a list.  Returns false when MAILUSER.DAT cannot be
// written.  No state; any thread.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mailusers {

struct UserFile {
  std::string_view name;
  int code;  // the mail-system code passed to the writer
};

inline constexpr std::array<UserFile, 6> kMailUserFiles = {{
    {"EXUSER.DAT", 10},
    {"NOUSER.DAT", 3},
    {"MSUSER.DAT", 2},
    {"CCUSER.DAT", 1},
    {"GWUSER.DAT", 4},
    {"SMUSER.DAT", 27},
}};
inline constexpr std::string_view kMailUserList = "MAILUSER.DAT";

// The user file of a mail-system code, "" for a code with none.
std::string UserFileName(int code);

// One Exchange user's line, CR LF included.  CR, LF, NUL and TAB in the
// names become blanks, so a name can neither split the line nor shift its
// fields.
std::string ExchangeUserLine(std::string_view surname, std::string_view givenName,
                             std::string_view displayName, std::string_view exchangeAddress);

// `text` with every line ending in CR LF (a last line without an end gets
// one; an empty text stays empty).
std::string WithCrLf(std::string_view text);

using RefreshUserFile = std::function<bool(int code, const std::string& temporaryPath)>;

bool AssembleMailUserList(const std::string& dbDirectory, const std::vector<int>& installedCodes,
                          const RefreshUserFile& refresh);

}  // namespace mailusers
