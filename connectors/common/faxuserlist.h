// faxuserlist: the fax server's list of e-mail users who may send and
// receive faxes, shared by the fax server, the Exchange and Notes
// connectors (writers) and the fax-server connector (reader).
//
// Format.  A text file of CR LF lines.  Records begin at a line "[USER]"
// (letter case ignored; the first record at a line that is exactly that,
// later ones at any line that begins with it).  Inside a record a line
// that, upper-cased, begins with one of the seven keys gives that key's
// value: the text after its first ": ", or after its first ":" when it has
// none; a key given twice keeps its last value, a missing one reads empty.
//   [USER]
//   Corvname: JSMITH
//   Emailname: ex:/o=acme/ou=site/cn=recipients/cn=jsmith
//   EmailCorvname: JSMITH
//   Profile: YES
//   SubAddr: 12
//   PrintRecd: NO
//   PrintSent: NO
// The e-mail address identifies a record; addresses compare without regard
// to letter case.
//
// Rewrite.  Every writer builds the new list in a ".NEW" file beside the
// old one (the list's own directory, its name upper-cased and cut at its
// first ".", + ".NEW") and renames it over the old list only when it is
// whole, so a reader always finds either list, never none.  Writers hold
// the directory lock of the list's directory around reading and renaming,
// so two writers in any processes lose no update.  Lines before the first
// record and lines of a record that hold no key are carried over as they
// stand (the fax server may keep more than the seven keys); no line is cut.
//
// Writers' rules are given to RewriteUserList as a FaxUserListRewrite:
// what to write for each record of the old list, and what to add after
// the last one.  UpdateUserList and UpdateMailList are the Exchange
// connector's writers; a connector with other rules (Notes) passes its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace connectors {

// One record, its values by key.  `otherLines` holds the record's lines
// that carry none of the keys, in their order.
struct FaxUserRecord {
  std::string Corvname;
  std::string Emailname;
  std::string EmailCorvname;
  std::string Profile;
  std::string SubAddr;
  std::string PrintRecd;
  std::string PrintSent;
  std::vector<std::string> otherLines;
};

// A list read whole, handed out line by line.
class FaxUserListFile {
 public:
  FaxUserListFile() = default;
  explicit FaxUserListFile(std::string text)
      : text_(std::make_shared<const std::string>(std::move(text))) {}
  // Over a list's bytes already read (shared, not copied).
  explicit FaxUserListFile(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}
  // Reads the list at `path`; false when it cannot be read.  A list that
  // has not changed since it was last read is not read from disk again.
  bool Open(const std::string& path);
  // The next line without its CR LF; false at the end.
  bool NextLine(std::string* line);
  // The next line without taking it; false at the end.
  bool PeekLine(std::string* line) const;

 private:
  std::shared_ptr<const std::string> text_ = std::make_shared<const std::string>();
  std::size_t position_ = 0;
};

// Reads the lines before the first record into *lines (they may be null).
// True when a record follows.
bool ReadListPreamble(FaxUserListFile* list, std::vector<std::string>* lines);

// Reads one record: its "[USER]" line (when the next line is one) and the
// lines up to the next record or the end.  The record's values are set
// afresh, Profile to `profileDefault`.  1 when it stopped at the next
// record's first line (not taken), 0 at the end of the file.
int ReadUserRecord(FaxUserListFile* list, FaxUserRecord* record,
                   std::string_view profileDefault = "");

// Key lines as written, in the list's order.
inline constexpr std::string_view kCorvnameKey = "Corvname: ";
inline constexpr std::string_view kEmailnameKey = "Emailname: ";
inline constexpr std::string_view kEmailCorvnameKey = "EmailCorvname: ";
inline constexpr std::string_view kProfileKey = "Profile: ";
inline constexpr std::string_view kSubAddrKey = "SubAddr: ";
inline constexpr std::string_view kPrintRecdKey = "PrintRecd: ";
inline constexpr std::string_view kPrintSentKey = "PrintSent: ";

// Appends key + value to *lines, when the value is not empty or `evenEmpty`.
void AddKeyLine(std::vector<std::string>* lines, std::string_view key,
                const std::string& value, bool evenEmpty = false);
// The record's keys in written form: "[USER]", then the key lines with a
// value in the list's order (RewriteUserList adds the other lines).
std::vector<std::string> WrittenRecord(const FaxUserRecord& record);

// A writer's rules for RewriteUserList.
struct FaxUserListRewrite {
  // The lines written for one record of the old list; none drops it.
  // Other lines of the record are added after them unless it is dropped.
  std::function<std::vector<std::string>(const FaxUserRecord&)> record;
  // The lines written after the last record; `listWasNew` when there was
  // no list before.
  std::function<std::vector<std::string>(bool listWasNew)> after;
  // Profile value of a record without a profile line.
  std::string profileDefault;
};

// Rewrites the list at `path` through its ".NEW" file by `rules`.  1 when
// the list was rewritten; 0 when the path is empty, the list exists but
// cannot be read, or the new list cannot be written or put in place (the
// old list then stays as it was).
int RewriteUserList(const std::string& path, const FaxUserListRewrite& rules);

// The ".NEW" path of a list path.
std::string NewListPath(const std::string& path);

// Sets one e-mail user's fax settings: e-mail fax-server name E, fax-server
// user F, address A, direct-dial code D ("*": remove), print received PR,
// print sent PS.  The update is a removal when D is "*" or F is empty.
// 1 when the list was rewritten, else 0.
int UpdateUserList(const std::string& path, const std::string& emailCorvname,
                   const std::string& corvUser, const std::string& address,
                   const std::string& didCode, const std::string& printRecd,
                   const std::string& printSent);

// How a writer's UpdateUserList differs: whether an empty fax-server user
// makes the update a removal (the Exchange rule; the Notes connector's is
// only "*"), and the profile of a record read without one (Notes: "NO").
struct UserListUpdateRules {
  bool emptyUserRemoves = true;
  std::string profileDefault;
};
int UpdateUserList(const std::string& path, const std::string& emailCorvname,
                   const std::string& corvUser, const std::string& address,
                   const std::string& didCode, const std::string& printRecd,
                   const std::string& printSent, const UserListUpdateRules& update);

// Registers the sender "ex:" + address of an Exchange 2000 message with the
// fax account `account` (may be empty).  1 when rewritten, else 0.
int UpdateMailList(const std::string& path, const std::string& account,
                   const std::string& address);

// The fax-server user of the e-mail address `address` (compared without
// regard to case): the record's Corvname, else its EmailCorvname; "" when
// the list has no such record or cannot be read.
std::string FaxUserOfAddress(const std::string& path, const std::string& address);

}  // namespace connectors
