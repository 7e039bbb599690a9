// postoffice: the files of a post office of the messaging library
// stand-in (libvim32.so), the C++ functions that lay one out and seed it,
// and the test controls of the library.
//
// Layout of a post office directory <root>:
//   POSTOFF.INI   [PostOffice] Name=PARIS
//                 [Users]  <user name>=<mailbox directory>
//                 [Boards] <board name>=<mailbox directory>
//                 [Routes] <post office>=<local user whose mailbox takes
//                          the mail for that post office>
//   PASSWORD.DAT  mode 0600: "<user>\t<libsodium password hash>" lines
//   COUNTER.DAT   the number of the last message published
//   POSTOFF.LCK   taken (flock) around counters, renames and rewrites
//   DIRECTORY.TXT the post office's directory, PUBLIC.TXT "VIM_PUBLIC":
//                 "Entry: <ref>\t<kind>\t<char>\t<name>\t<address>\t<text>"
//   MBOX/<mailbox>/<number, 8 digits>/  one directory per message:
//                 MESSAGE.TXT (header, flags, recipients, items, below)
//                 and ITEM<n>.DAT, the items' contents
//   SENT/<number>/ every message sent, as composed, with "Sender:" and
//                 "Form:" lines and every recipient (also those of other
//                 mail systems)
//   DRAFTS/<id>/  drafts being composed (items copied in when added)
//
// MESSAGE.TXT holds "Key: value" lines: Stamp, Type, From (kind TAB name
// TAB address TAB address2), Subject, Date (year month day hour minute
// second), Priority, Receipt, Class, Read, then "Recipient: selector TAB
// kind TAB name TAB address TAB address2" and "Item: class TAB type TAB
// name TAB file" lines.  Texts never hold TAB, CR or LF (addresses holding
// one are refused, subjects and names have them made blanks).
//
// A message is published whole: built in a directory ".new-*" beside the
// messages and renamed in; marked read by an atomic rewrite of MESSAGE.TXT;
// removed by a rename to ".del-*" and then deleted.  Readers see a message
// either whole or not at all.
//
// Thread safety: every function may be called from any thread and process.
// Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#define VIM32_CXX_EXPORT __attribute__((visibility("default")))

namespace vimstandin {

struct StoredAddress {
  int selector = 97;  // recipients only
  int kind = 26;
  std::string name;
  std::string address;
  std::string address2;
};

struct StoredItem {
  int itemClass = 6;
  std::string type;
  std::string name;
  std::string file;  // the content's file name inside the message directory
};

struct StoredMessage {
  std::uint32_t number = 0;
  std::uint32_t stamp = 0;
  std::string type = "VIM_MAIL";
  StoredAddress originator;
  std::string subject;
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int priority = 1;
  int receipt = 0;
  int messageClass = 0;
  int read = 0;
  std::vector<StoredAddress> recipients;
  std::vector<StoredItem> items;
  std::string sender;  // SENT copies: the session's user
  int form = 0;        // SENT copies: 1 or 2, the session form
  std::string directory;  // where it was read from
};

// The text of MESSAGE.TXT, and back; false for a damaged text.
VIM32_CXX_EXPORT std::string FormatMessage(const StoredMessage& message);
VIM32_CXX_EXPORT bool ParseMessage(const std::string& text, StoredMessage* message);

// ---- laying out and seeding

struct PostOfficeLayout {
  std::string root;
  std::string name;
  // user name and password ("" for none)
  std::vector<std::pair<std::string, std::string>> users;
  std::vector<std::string> boards;
  // post office and the local user who takes its mail
  std::vector<std::pair<std::string, std::string>> routes;
};
// Lays out a new post office (the directory may exist; a post office in it
// is refused).  Every user gets a directory entry of kind 0 with the
// address "<user> at <post office>".
VIM32_CXX_EXPORT bool BuildPostOffice(const PostOfficeLayout& layout, std::string* error);
// Sets (or with "" removes) a user's password.
VIM32_CXX_EXPORT bool SetPassword(const std::string& root, const std::string& user,
                                  const std::string& password);

// A directory entry to seed (DIRECTORY.TXT or PUBLIC.TXT).
struct DirectoryEntry {
  std::uint32_t reference = 0;  // given by AddDirectoryEntry
  int kind = 0;
  char character = ' ';
  std::string name;
  std::string address;
  std::string text;
};
// Appends an entry unless one of that name and kind exists (false,
// *exists true).  `directory` is "" or "VIM_PUBLIC".
VIM32_CXX_EXPORT bool AddDirectoryEntry(const std::string& root, const std::string& directory,
                                        const DirectoryEntry& entry, bool* exists = nullptr);
VIM32_CXX_EXPORT std::vector<DirectoryEntry> ReadDirectory(const std::string& root,
                                                           const std::string& directory);

// A message as a user of the post office posts it.
struct PostedItem {
  int itemClass = 6;
  std::string type;
  std::string name;
  std::string source;  // the file whose bytes the item carries
};
struct PostedMessage {
  std::string from;  // a local user
  // selector and "name at post office" (or a local user's name)
  std::vector<std::pair<int, std::string>> recipients;
  std::string subject;
  int priority = 1;
  int receipt = 0;
  std::vector<PostedItem> items;
};
// Delivers a message as the library's send does; the numbers of the
// messages published (one per destination mailbox).
VIM32_CXX_EXPORT bool PostMessage(const std::string& root, const PostedMessage& message,
                                  std::string* error);

// Every message of a user's (or a board's) mailbox, in number order.
VIM32_CXX_EXPORT std::vector<StoredMessage> ListMailbox(const std::string& root,
                                                        const std::string& user);
// Every sent copy, in number order.
VIM32_CXX_EXPORT std::vector<StoredMessage> ReadSent(const std::string& root);
// The bytes of an item of a stored message.
VIM32_CXX_EXPORT std::string ItemBytes(const StoredMessage& message, std::size_t index);

// ---- test controls of the library

// The next `times` calls of the function `name` ("VimMessageOpen", ...)
// after `skip` further calls return `status` without doing their work.
VIM32_CXX_EXPORT void ScriptStatus(const std::string& name, std::uint32_t status,
                                   int times = 1, int skip = 0);
// Every call made since ResetStandIn(): its function's name.
VIM32_CXX_EXPORT std::vector<std::string> Calls();
// Drops the scripts and the call list; handles stay valid.
VIM32_CXX_EXPORT void ResetStandIn();
// How many handles are open (sessions, mailboxes, messages, drafts,
// directories): a test shows that nothing was left open.
VIM32_CXX_EXPORT int OpenHandleCount();

}  // namespace vimstandin
