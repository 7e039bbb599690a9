// postoffice_internal: the post office's files as the library and the
// seeding functions use them (see postoffice.h for the layout).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outside/vim/postoffice.h"

namespace vimstandin::detail {

struct Office {
  std::string root;  // without a trailing '/'
  std::string name;
};

// Reads POSTOFF.INI of `root`; false when it is not a post office.
bool OpenOffice(const std::string& root, Office* office);
// The user's canonical name and mailbox directory (names compared without
// regard to case); false for an unknown user.
bool FindUser(const Office& office, const std::string& user, std::string* canonical,
              std::string* mailbox);
bool FindBoard(const Office& office, const std::string& board, std::string* mailbox);
// The local user who takes the mail for `postOffice`; false when none.
bool FindRoute(const Office& office, const std::string& postOffice, std::string* user);
bool SameName(const std::string& a, const std::string& b);

// 1 the password matches (or the user has none and none is given),
// 0 a password is needed, -1 a wrong password.
int CheckPassword(const std::string& root, const std::string& user, const char* password);

std::string MailboxPath(const Office& office, const std::string& mailbox);
std::vector<std::uint32_t> MessageNumbers(const std::string& mailboxPath);
bool ReadStored(const std::string& mailboxPath, std::uint32_t number, StoredMessage* message);
// Rename aside and delete; false when the message is not there.
bool RemoveStored(const Office& office, const std::string& mailboxPath, std::uint32_t number);
bool MarkStoredRead(const Office& office, const std::string& mailboxPath, std::uint32_t number);

// Where one recipient's copy goes: a mailbox directory, or nowhere (an
// address of another mail system, kept with the sent copy only).
struct Destination {
  std::string mailbox;
};
// 0 or VIM_UNKNOWN_RECIPIENT / VIM_BAD_ADDRESS-like statuses.
std::uint32_t ResolveRecipient(const Office& office, const StoredAddress& recipient,
                               Destination* destination);

// Publishes `composed` (its items' files lie in `itemDirectory`) into every
// destination mailbox once, and its composed copy into SENT.  `composed`
// gets the sent copy's number.
bool Deliver(const Office& office, StoredMessage* composed, const std::string& itemDirectory,
             const std::vector<Destination>& destinations, std::string* error);

// The directory file of "" or "VIM_PUBLIC"; "" for any other name.
std::string DirectoryFile(const Office& office, const std::string& name);
std::vector<DirectoryEntry> ReadEntries(const std::string& file);
// Appends under the post office's lock: 0, or VIM_ENTRY_EXISTS, or
// VIM_IO_ERROR.
std::uint32_t AppendEntry(const Office& office, const std::string& file, DirectoryEntry entry);

// A text made safe for one field of our files: TAB, CR and LF become blanks.
std::string FieldText(const std::string& text);
bool HasLineBreak(const std::string& text);
std::uint32_t NewStamp();
// The message's date: now, in local time.
void DateNow(StoredMessage* message);

}  // namespace vimstandin::detail
