// vim32: the messaging library libvim32.so, a small working stand-in of the
// post office that the cc:Mail connector reaches through it.
//
// A post office is a directory (see postoffice.h for its files and the C++
// seeding and test controls).  This header is the library's C interface:
// the packed records it exchanges and one function per operation.
//
// Conventions.
//   - Every function returns a VimStatus: 0 on success (only the low 16
//     bits count), otherwise one of the VIM_* codes below; VimStatusText
//     gives two texts for each.
//   - Handles (session, mailbox, message, draft, directory) are 32-bit
//     values, 0 meaning none; a handle of the wrong kind, closed or never
//     issued gives VIM_BAD_HANDLE, never a crash.  A null pointer where an
//     output or a record is needed gives VIM_BAD_PARAMETER.
//   - Positions are 32-bit, start at 0 and are advanced by the library.
//     A message position is the number of the last message returned, so a
//     removal between two calls never makes a listing skip or repeat one.
//   - "found" and "more" are 16-bit outputs: found is 1 when the call
//     returned an entry, more is 1 when another follows it.
//   - Texts are zero-terminated within their fields; a text that does not
//     fit its field is cut.
//   - A message reference is two words: the message's number and its stamp,
//     drawn when it was published; a pair whose stamp does not match (the
//     message was removed and its number is unknown, or never existed)
//     opens nothing (VIM_NO_MESSAGE).
//
// Attributes (attribute number, size in bytes):
//   messages   19 date (VimDate, 12)      34 originator (VimAddress, 2316)
//              60 new-message flag (2)    71 priority (2: 0, 1 or 2)
//              75 recipient (VimAddress)  76 reference (8: two words)
//              79 receipt request (2)     91 subject (text; listed with
//              the caller's size, set with its length)   103 class (2)
//   directory   1 address (VimDirAddress, 1028)  14 further text (text)
//              53 name to add (text)      73 listed name (text)
//              76 reference (8)           98 address character (4)
//             257 kind (4)
// A wrong size for a fixed-size attribute gives VIM_BAD_SIZE, an attribute
// the operation does not know VIM_BAD_ATTRIBUTE.
//
// Sessions.  VimSessionOpen and VimSessionOpenAs take the post-office path
// and the user's name (both may be empty: the defaults of VIM32.INI in the
// Windows directory, [VIM] PostOffice and User, apply).  A user with a
// password gets VIM_PASSWORD_NEEDED when none is given and VIM_BAD_PASSWORD
// for a wrong one.  Only a session of the second form (VimSessionOpenAs)
// may set the originator and the date of a message it sends; the first
// form is refused (VIM_NOT_ALLOWED) and its messages carry the session's
// user and the time of sending.
//
// Sending.  A draft gathers attributes, recipients and items; VimDraftSend
// delivers it to every recipient (a local user's mailbox, the mailbox a
// route names for a post office, a board for kind 276) and keeps it as
// composed in the post office's SENT directory.  A recipient is checked
// when it is added: an unknown local user, board or post office gives
// VIM_UNKNOWN_RECIPIENT.  Addresses of other mail systems (selectors 263 to
// 265) are accepted and kept with the sent copy only.  An item's file is
// copied into the draft before VimDraftAddItem returns.  VimMessageClose on
// a draft discards it.
//
// Thread safety: every function may be called from any thread; the handle
// table is guarded by a mutex, and the files of a post office by a lock
// file in its directory, so several processes may use one post office.
#pragma once

#include <cstdint>

#define VIM32_EXPORT extern "C" __attribute__((visibility("default")))

typedef std::uint32_t VimStatus;
typedef std::uint32_t VimHandle;

enum : VimStatus {
  VIM_OK = 0,
  VIM_FAILURE = 1,
  VIM_BAD_PARAMETER = 2,
  VIM_BAD_HANDLE = 3,
  VIM_NO_POST_OFFICE = 4,
  VIM_UNKNOWN_USER = 5,
  VIM_BAD_PASSWORD = 6,
  VIM_NO_MESSAGE = 7,
  VIM_BAD_ATTRIBUTE = 8,
  VIM_BAD_SIZE = 9,
  VIM_UNKNOWN_RECIPIENT = 10,
  VIM_NO_ITEM = 11,
  VIM_IO_ERROR = 12,
  VIM_NO_RECIPIENTS = 13,
  VIM_ENTRY_EXISTS = 14,
  VIM_NO_DIRECTORY = 15,
  VIM_NOT_ALLOWED = 16,
  VIM_PASSWORD_NEEDED = 23,
};

// Attribute numbers.
enum : std::int32_t {
  VIM_ATTR_DIR_ADDRESS = 1,
  VIM_ATTR_DIR_TEXT = 14,
  VIM_ATTR_DATE = 19,
  VIM_ATTR_ORIGINATOR = 34,
  VIM_ATTR_DIR_NEW_NAME = 53,
  VIM_ATTR_NEW_MESSAGE = 60,
  VIM_ATTR_PRIORITY = 71,
  VIM_ATTR_DIR_NAME = 73,
  VIM_ATTR_RECIPIENT = 75,
  VIM_ATTR_REFERENCE = 76,
  VIM_ATTR_RECEIPT = 79,
  VIM_ATTR_SUBJECT = 91,
  VIM_ATTR_DIR_CHARACTER = 98,
  VIM_ATTR_CLASS = 103,
  VIM_ATTR_DIR_KIND = 257,
};

// Recipient selectors and kinds.
enum : std::int32_t {
  VIM_TO = 97,
  VIM_CC = 10,
  VIM_BCC = 9,
  VIM_FOREIGN_TO = 263,
  VIM_FOREIGN_CC = 264,
  VIM_FOREIGN_BCC = 265,
  VIM_KIND_POSTOFFICE = 26,
  VIM_KIND_LIST = 38,
  VIM_KIND_PLAIN = 101,
  VIM_KIND_BOARD = 276,
  VIM_ITEM_FILE = 6,
  VIM_ITEM_TEXT = 62,
};

// Library values of VimGetValue.
enum : std::int32_t {
  VIM_VALUE_VERSION = 72,   // a text: the library's version
  VIM_VALUE_CODEPAGE = 106, // 4 bytes: the code page of texts, 1252
};

#pragma pack(push, 1)
// An originator or a recipient.
struct VimAddress {
  std::int32_t kind;
  std::int32_t code1;
  char name[256];
  char address[1024];   // a plain address: mailbox, board, list or number
  std::int32_t code2;
  char address2[1024];  // name " at " post office
};
static_assert(sizeof(VimAddress) == 2316);

// A date: ymd = year << 16 | month << 8 | day, hms = hour << 24 |
// minute << 16 | second << 8; local time.
struct VimDate {
  std::uint32_t tag;
  std::uint32_t ymd;
  std::uint32_t hms;
};
static_assert(sizeof(VimDate) == 12);

// One item of a message, as VimItemList gives it.
struct VimItem {
  std::int32_t itemClass;  // 6 an attached file, any other a text part
  char type[64];
  char fileName[512];
  std::int32_t size;
  std::uint32_t reference[2];
};
static_assert(sizeof(VimItem) == 592);

// The address attribute of a directory entry.
struct VimDirAddress {
  std::int32_t code;
  char text[1024];
};
static_assert(sizeof(VimDirAddress) == 1028);
#pragma pack(pop)

// One entry of an attribute list.
struct VimAttribute {
  std::int32_t attribute;
  std::int32_t size;
  void* value;
};

// A file to add or to extract into.  On extraction the library writes the
// item's size into `size`.
struct VimItemFile {
  std::int32_t size;
  std::int32_t reserved1;
  std::int32_t reserved2;
  const char* path;
};

// ---- library values and sessions
VIM32_EXPORT VimStatus VimGetValue(std::int32_t item, std::int32_t size, void* value);
VIM32_EXPORT VimStatus VimGetDefaults(std::int32_t pathSize, char* path, std::int32_t nameSize,
                                      char* name);
VIM32_EXPORT VimStatus VimSessionOpen(const char* path, const char* user, const char* password,
                                      std::int32_t codePage, std::int32_t reserved,
                                      VimHandle* session);
VIM32_EXPORT VimStatus VimSessionOpenAs(const char* path, const char* user,
                                        const char* password, std::int32_t codePage,
                                        std::int32_t reserved, VimHandle* session);
VIM32_EXPORT VimStatus VimSessionClose(VimHandle session);
VIM32_EXPORT VimStatus VimStatusText(VimHandle session, VimStatus status, std::int32_t size1,
                                     char* text1, std::int32_t size2, char* text2);

// ---- the session user's mailbox
VIM32_EXPORT VimStatus VimMailboxOpen(VimHandle session, std::int32_t reserved,
                                      VimHandle* mailbox);
VIM32_EXPORT VimStatus VimMailboxClose(VimHandle mailbox);
VIM32_EXPORT VimStatus VimMessageList(VimHandle mailbox, std::uint32_t* position,
                                      std::int32_t count, std::int32_t attributeCount,
                                      VimAttribute* attributes, std::uint16_t* found,
                                      std::int32_t selector, std::int32_t reserved,
                                      std::int32_t unreadOnly, std::uint16_t* more);
VIM32_EXPORT VimStatus VimMessageOpen(VimHandle mailbox, std::uint32_t reference1,
                                      std::uint32_t reference2, std::int32_t reserved,
                                      VimHandle* message);
VIM32_EXPORT VimStatus VimMessageGetAttributes(VimHandle message, std::int32_t attributeCount,
                                               VimAttribute* attributes);
VIM32_EXPORT VimStatus VimRecipientList(VimHandle message, std::int32_t selector,
                                        std::uint32_t* position, std::int32_t count,
                                        std::int32_t attributeCount, VimAttribute* attributes,
                                        std::uint16_t* found, std::uint16_t* more);
VIM32_EXPORT VimStatus VimItemList(VimHandle message, std::uint32_t* position,
                                   std::int32_t count, std::uint16_t* found, VimItem* item,
                                   std::int32_t selector, std::int32_t reserved,
                                   std::uint16_t* more);
VIM32_EXPORT VimStatus VimItemExtract(VimHandle message, std::uint32_t reference1,
                                      std::uint32_t reference2, const char* type,
                                      std::int32_t code, VimItemFile* file);
// Closes an opened message, or discards a draft that was not sent.
VIM32_EXPORT VimStatus VimMessageClose(VimHandle message);
VIM32_EXPORT VimStatus VimMessageRemove(VimHandle mailbox, std::uint32_t reference1,
                                        std::uint32_t reference2);
VIM32_EXPORT VimStatus VimMessageMarkRead(VimHandle mailbox, std::uint32_t reference1,
                                          std::uint32_t reference2);

// ---- directories: "" the post office's own, "VIM_PUBLIC" the public one
VIM32_EXPORT VimStatus VimDirectoryOpen(VimHandle session, const char* name,
                                        VimHandle* directory);
VIM32_EXPORT VimStatus VimDirectoryList(VimHandle directory, std::int32_t reserved1,
                                        std::int32_t reserved2, std::int32_t reserved3,
                                        std::uint32_t* position, std::int32_t count,
                                        std::int32_t attributeCount, VimAttribute* attributes,
                                        std::uint16_t* found, std::int32_t selector,
                                        std::int32_t reserved4, std::uint16_t* more);
VIM32_EXPORT VimStatus VimDirectoryEntryAttributes(VimHandle directory,
                                                   std::uint32_t reference1,
                                                   std::uint32_t reference2,
                                                   std::int32_t reserved,
                                                   std::int32_t attributeCount,
                                                   VimAttribute* attributes);
// Adds an entry (attributes 53 name, 257 kind, 14 text, 1 address); an
// entry of that name and kind exists already: VIM_ENTRY_EXISTS.
VIM32_EXPORT VimStatus VimDirectoryAdd(VimHandle directory, std::int32_t entryClass,
                                       std::int32_t attributeCount, VimAttribute* attributes);
VIM32_EXPORT VimStatus VimDirectoryClose(VimHandle directory);

// ---- composing and sending
VIM32_EXPORT VimStatus VimDraftCreate(VimHandle session, const char* type, VimHandle* draft);
VIM32_EXPORT VimStatus VimDraftSetAttribute(VimHandle draft, std::int32_t attribute,
                                            std::int32_t size, const void* value);
VIM32_EXPORT VimStatus VimDraftAddRecipient(VimHandle draft, std::int32_t selector,
                                            const VimAddress* address);
VIM32_EXPORT VimStatus VimDraftAddItem(VimHandle draft, std::int32_t itemClass,
                                       const char* type, std::int32_t code, const char* name,
                                       const VimItemFile* file);
VIM32_EXPORT VimStatus VimDraftSend(VimHandle draft, std::int32_t reserved1,
                                    std::int32_t reserved2);
