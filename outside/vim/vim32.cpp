// The C interface of libvim32.so over the post office's files.
#include "outside/vim/vim32.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "outside/vim/postoffice.h"
#include "outside/vim/postoffice_internal.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/profile.h"
#include "platform/random.h"

namespace fs = std::filesystem;
using namespace vimstandin;
using namespace vimstandin::detail;

namespace {

constexpr const char* kVersion = "VIM stand-in 1.0";
constexpr std::int32_t kCodePage = 1252;

// One open session. Mailboxes, directories and drafts keep its handle and not a pointer, and look
// it up on each call that needs it, so closing it early gives them a bad handle instead of a
// dangling reference.
struct Session {
  Office office;
  std::string user;
  std::string mailbox;
  // 1 from VimSessionOpen, 2 from VimSessionOpenAs. Only form 2 may set the originator and the
  // date of a draft.
  int form = 1;
};
struct Mailbox {
  VimHandle session;
  std::string path;
};
// A message as it was when opened. Later marking or removal in the mailbox does not change this
// copy, but the item files are still read from the message's directory.
struct OpenMessage {
  VimHandle mailbox;
  StoredMessage message;
};
// A message being written. Its item files gather in a directory of its own until VimDraftSend has
// delivered them or VimMessageClose discards them.
struct Draft {
  VimHandle session;
  std::string directory;
  StoredMessage message;
  // One for each recipient in the message and in the same order, since VimDraftAddRecipient adds
  // to both lists together.
  std::vector<Destination> destinations;
  bool originatorSet = false;
  // Unless set, VimDraftSend stamps the draft with the current time.
  bool dateSet = false;
};
struct Directory {
  VimHandle session;
  std::string file;
};
using Object = std::variant<Session, Mailbox, OpenMessage, Draft, Directory>;

// A status to be returned in place of real work: the first skip calls of that name pass, the next
// times calls get the status.
struct Script {
  std::string name;
  VimStatus status;
  int times;
  int skip;
};

// What the library shares across the process. The mutex guards all the other members, and it is
// not recursive, so code that holds it must not call Enter, Insert or the handle helpers.
struct State {
  std::mutex mutex;
  std::map<VimHandle, Object> handles;
  // Counts up and is not wound back when handles close, so a closed handle does not soon come to
  // mean another object. Starting above 0 leaves 0 free to mean no handle.
  VimHandle next = 0x100;
  std::vector<std::string> calls;
  std::vector<Script> scripts;
};

// A local static is built on first use, safely even when several threads arrive at once.
State& Global() {
  static State state;
  return state;
}

// Records the call; a scripted status when one applies.
std::optional<VimStatus> Enter(const char* name) {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.calls.push_back(name);
  // The first script of that name decides the call, even if only by counting down its skip. A
  // second script for the same name therefore starts counting once the first is used up. With skip
  // 1 and times 1, call one passes, call two gets the status and the script is erased, and call
  // three passes.
  for (auto it = s.scripts.begin(); it != s.scripts.end(); ++it) {
    if (it->name != name) continue;
    if (it->skip > 0) {
      --it->skip;
      return std::nullopt;
    }
    VimStatus status = it->status;
    // Nothing may touch the iterator after the erase, so the status was copied before it.
    if (--it->times <= 0) s.scripts.erase(it);
    return status;
  }
  return std::nullopt;
}

// Stands first in each library function, where __func__ gives the name to record. What counts is
// whether a status is present, not its value, so a scripted VIM_OK also ends the call early. In
// that case the function has not yet touched its output parameters.
#define VIM_ENTER()                                     \
  if (std::optional<VimStatus> scripted = Enter(__func__)) \
  return *scripted

// Stores the object and returns its new handle. The caller must have finished setting it up,
// because later changes to its own copy do not reach the table.
VimHandle Insert(Object object) {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  VimHandle handle = s.next++;
  s.handles.emplace(handle, std::move(object));
  return handle;
}

// Runs `act` on the object of that handle and kind under the table's
// lock; nullopt when there is none.
template <typename T, typename Act>
auto WithObject(VimHandle handle, Act act) -> std::optional<decltype(act(
    std::declval<std::map<VimHandle, Object>::iterator>()))> {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.handles.find(handle);
  // The kind is checked along with the handle, so a session handle passed as a mailbox is refused
  // just like a closed one.
  if (it == s.handles.end() || !std::holds_alternative<T>(it->second)) return std::nullopt;
  return act(it);
}

// A copy of the object of that handle and kind.
template <typename T>
std::optional<T> Get(VimHandle handle) {
  // Handing out a copy lets callers read and write files without holding the lock. Changes to the
  // copy count only after Put.
  return WithObject<T>(handle, [](auto it) { return std::get<T>(it->second); });
}

// Writes a changed copy back. If the handle was closed in the meantime it returns false and does
// not bring the object back.
template <typename T>
bool Put(VimHandle handle, const T& object) {
  return WithObject<T>(handle, [&](auto it) {
           it->second = object;
           return true;
         }).has_value();
}

// The object, removed from the table.
template <typename T>
std::optional<T> Take(VimHandle handle) {
  // Looking up and removing happen under one lock, so of two closes of the same handle only one
  // succeeds. The object is copied out first, as erasing destroys it.
  return WithObject<T>(handle, [](auto it) {
    T object = std::get<T>(it->second);
    Global().handles.erase(it);
    return object;
  });
}

// Cuts the text to the field and closes it with a zero. A field of 4 bytes takes 3 characters, so
// the version text becomes "VIM". The cut counts bytes.
void CopyText(char* field, std::size_t size, const std::string& text) {
  if (size == 0) return;
  std::size_t n = std::min(size - 1, text.size());
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Reads a fixed field that may be filled to its last byte without a closing zero, so the search
// for the end stops at the field's size.
std::string FieldString(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

void FillAddress(VimAddress* out, const StoredAddress& a) {
  // Clears the whole structure first, so that no old bytes of the caller's remain behind the
  // texts.
  std::memset(out, 0, sizeof *out);
  out->kind = a.kind;
  out->code1 = 55;
  out->code2 = 55;
  CopyText(out->name, sizeof out->name, a.name);
  CopyText(out->address, sizeof out->address, a.address);
  CopyText(out->address2, sizeof out->address2, a.address2);
}

// The reverse of FillAddress for the kind and the three texts. The two codes are not kept, and the
// selector is left for the caller to set.
StoredAddress ReadAddress(const VimAddress& in) {
  StoredAddress a;
  a.kind = in.kind;
  a.name = FieldString(in.name, sizeof in.name);
  a.address = FieldString(in.address, sizeof in.address);
  a.address2 = FieldString(in.address2, sizeof in.address2);
  return a;
}

// Packs the date into two words: year in the upper half, then month and day, and hour, minute and
// second from the top byte down with the lowest byte 0. 5 March 2001, 14:07:09 gives 0x07D10305
// and 0x0E070900. VimDraftSetAttribute takes the same form apart.
VimDate DateOf(const StoredMessage& m) {
  VimDate d;
  d.tag = 45;
  d.ymd = (static_cast<std::uint32_t>(m.year) << 16) | ((m.month & 0xFF) << 8) | (m.day & 0xFF);
  d.hms = (static_cast<std::uint32_t>(m.hour & 0xFF) << 24) | ((m.minute & 0xFF) << 16) |
          ((m.second & 0xFF) << 8);
  return d;
}

// Writes one message attribute into its entry.
VimStatus FillMessageAttribute(const StoredMessage& m, VimAttribute& a) {
  if (a.value == nullptr || a.size <= 0) return VIM_BAD_PARAMETER;
  auto fixed = [&](std::int32_t size) { return a.size == size; };
  switch (a.attribute) {
    case VIM_ATTR_ORIGINATOR:
      if (!fixed(sizeof(VimAddress))) return VIM_BAD_SIZE;
      FillAddress(static_cast<VimAddress*>(a.value), m.originator);
      return VIM_OK;
    case VIM_ATTR_SUBJECT:
      CopyText(static_cast<char*>(a.value), static_cast<std::size_t>(a.size), m.subject);
      return VIM_OK;
    case VIM_ATTR_REFERENCE: {
      if (!fixed(8)) return VIM_BAD_SIZE;
      // Message number and stamp together. VimMessageOpen, VimMessageRemove and VimMessageMarkRead
      // want both back unchanged.
      std::uint32_t ref[2] = {m.number, m.stamp};
      std::memcpy(a.value, ref, 8);
      return VIM_OK;
    }
    case VIM_ATTR_DATE: {
      if (!fixed(sizeof(VimDate))) return VIM_BAD_SIZE;
      VimDate d = DateOf(m);
      std::memcpy(a.value, &d, sizeof d);
      return VIM_OK;
    }
    case VIM_ATTR_PRIORITY:
    case VIM_ATTR_RECEIPT:
    case VIM_ATTR_CLASS: {
      if (!fixed(2)) return VIM_BAD_SIZE;
      std::uint16_t v = static_cast<std::uint16_t>(a.attribute == VIM_ATTR_PRIORITY ? m.priority
                                                   : a.attribute == VIM_ATTR_RECEIPT
                                                       ? m.receipt
                                                       : m.messageClass);
      std::memcpy(a.value, &v, 2);
      return VIM_OK;
    }
    default:
      return VIM_BAD_ATTRIBUTE;
  }
}

// Stops at the first entry that fails. Entries before it have been written by then, so a caller
// should use none of them after an error.
VimStatus FillMessageAttributes(const StoredMessage& m, std::int32_t count, VimAttribute* list) {
  if (count < 0 || (count > 0 && list == nullptr)) return VIM_BAD_PARAMETER;
  for (std::int32_t i = 0; i < count; ++i)
    if (VimStatus s = FillMessageAttribute(m, list[i]); s != VIM_OK) return s;
  return VIM_OK;
}

// Serves both forms of opening a session. The checks run from the outside in, post office, then
// user, then password, and the first failure gives the status. The handle is set to 0 before them
// and replaced only on success.
VimStatus OpenSession(const char* path, const char* user, const char* password, int form,
                      VimHandle* session) {
  if (session == nullptr) return VIM_BAD_PARAMETER;
  *session = 0;
  // Both start out empty because the status of the next call is not looked at: a scripted failure
  // there leaves them as they are. That call also goes through VIM_ENTER, so each open that gets
  // this far adds VimGetDefaults to the call list.
  char defaultPath[256] = "", defaultUser[256] = "";
  VimGetDefaults(sizeof defaultPath, defaultPath, sizeof defaultUser, defaultUser);
  // A null and an empty text both mean that the default from the settings is used.
  std::string root = path && *path ? path : defaultPath;
  std::string name = user && *user ? user : defaultUser;
  Session s;
  if (!OpenOffice(root, &s.office)) return VIM_NO_POST_OFFICE;
  if (!FindUser(s.office, name, &s.user, &s.mailbox)) return VIM_UNKNOWN_USER;
  // Three outcomes: 0 when a password is needed and none was given, below 0 when it is wrong,
  // above 0 when the session may open.
  int check = CheckPassword(s.office.root, s.user, password);
  if (check == 0) return VIM_PASSWORD_NEEDED;
  if (check < 0) return VIM_BAD_PASSWORD;
  s.form = form;
  *session = Insert(s);
  return VIM_OK;
}

struct StatusTexts {
  VimStatus status;
  const char* first;
  const char* second;
};
// Searched by status, so the order of the rows does not matter.
constexpr StatusTexts kTexts[] = {
    {VIM_OK, "Success", "The operation succeeded"},
    {VIM_FAILURE, "Failure", "The operation failed"},
    {VIM_BAD_PARAMETER, "Bad parameter", "A value or a pointer given to the library is not valid"},
    {VIM_BAD_HANDLE, "Bad handle", "The handle is not open or of another kind"},
    {VIM_NO_POST_OFFICE, "No post office", "The path does not hold a post office"},
    {VIM_UNKNOWN_USER, "Unknown user", "The user is not a user of this post office"},
    {VIM_BAD_PASSWORD, "Bad password", "The password does not match"},
    {VIM_NO_MESSAGE, "No such message", "The message was removed or never existed"},
    {VIM_BAD_ATTRIBUTE, "Bad attribute", "The attribute is not known for this operation"},
    {VIM_BAD_SIZE, "Bad size", "The attribute's size is wrong"},
    {VIM_UNKNOWN_RECIPIENT, "Unknown recipient", "No user, board or route has this address"},
    {VIM_NO_ITEM, "No such item", "The message has no item of this reference"},
    {VIM_IO_ERROR, "File error", "A file of the post office cannot be read or written"},
    {VIM_NO_RECIPIENTS, "No recipients", "The message has no recipient"},
    {VIM_ENTRY_EXISTS, "Entry exists", "The directory holds an entry of that name"},
    {VIM_NO_DIRECTORY, "No such directory", "The post office has no directory of that name"},
    {VIM_NOT_ALLOWED, "Not allowed", "This session may not set that value"},
    {VIM_PASSWORD_NEEDED, "Password needed", "The user has a password"},
};

}  // namespace

// ---------------------------------------------------------------- sessions

VimStatus VimGetValue(std::int32_t item, std::int32_t size, void* value) {
  // Returns here with the scripted status, if there is one, before any argument is checked.
  VIM_ENTER();
  if (value == nullptr || size <= 0) return VIM_BAD_PARAMETER;
  if (item == VIM_VALUE_VERSION) {
    CopyText(static_cast<char*>(value), static_cast<std::size_t>(size), kVersion);
    return VIM_OK;
  }
  if (item == VIM_VALUE_CODEPAGE) {
    // The code page is a 32-bit number, so unlike the version text it cannot be cut to a smaller
    // buffer.
    if (size != 4) return VIM_BAD_SIZE;
    std::memcpy(value, &kCodePage, 4);
    return VIM_OK;
  }
  return VIM_BAD_ATTRIBUTE;
}

VimStatus VimGetDefaults(std::int32_t pathSize, char* path, std::int32_t nameSize, char* name) {
  VIM_ENTER();
  if (path == nullptr || name == nullptr || pathSize <= 0 || nameSize <= 0)
    return VIM_BAD_PARAMETER;
  // Read from the settings file on each call, so a change takes effect at the next open. A missing
  // entry gives an empty text and still VIM_OK.
  const std::string ini = platform::JoinPath(platform::WindowsDirectory(), "VIM32.INI");
  CopyText(path, static_cast<std::size_t>(pathSize),
           platform::ReadProfileString(ini, "VIM", "PostOffice", ""));
  CopyText(name, static_cast<std::size_t>(nameSize),
           platform::ReadProfileString(ini, "VIM", "User", ""));
  return VIM_OK;
}

// Opens a session of the first form, whose drafts always carry its own user as the originator. The
// code page and the reserved value have no effect.
VimStatus VimSessionOpen(const char* path, const char* user, const char* password,
                         std::int32_t codePage, std::int32_t reserved, VimHandle* session) {
  VIM_ENTER();
  return OpenSession(path, user, password, 1, session);
}

// Opens a session of the second form, which may also set the originator and the date of its
// drafts. The checks are the same as for the first form.
VimStatus VimSessionOpenAs(const char* path, const char* user, const char* password,
                           std::int32_t codePage, std::int32_t reserved, VimHandle* session) {
  VIM_ENTER();
  return OpenSession(path, user, password, 2, session);
}

// Removes only the session. Mailboxes and drafts opened from it keep their own handles and must be
// closed separately. Such a mailbox can still be listed, but marking or removing its messages
// gives a bad handle.
VimStatus VimSessionClose(VimHandle session) {
  VIM_ENTER();
  return Take<Session>(session) ? VIM_OK : VIM_BAD_HANDLE;
}

VimStatus VimStatusText(VimHandle session, VimStatus status, std::int32_t size1, char* text1,
                        std::int32_t size2, char* text2) {
  VIM_ENTER();
  if (text1 == nullptr || text2 == nullptr || size1 <= 0 || size2 <= 0) return VIM_BAD_PARAMETER;
  const StatusTexts* found = nullptr;
  // Only the low 16 bits name the status, so 0x10000 added to a known one still finds its text. An
  // unknown status gets a general text and VIM_OK. The session handle is not looked at.
  for (const StatusTexts& t : kTexts)
    if (t.status == (status & 0xFFFF)) found = &t;
  CopyText(text1, static_cast<std::size_t>(size1), found ? found->first : "Unknown status");
  CopyText(text2, static_cast<std::size_t>(size2),
           found ? found->second : "The library does not know this status");
  return VIM_OK;
}

// ----------------------------------------------------------------- mailbox

VimStatus VimMailboxOpen(VimHandle session, std::int32_t reserved, VimHandle* mailbox) {
  VIM_ENTER();
  if (mailbox == nullptr) return VIM_BAD_PARAMETER;
  *mailbox = 0;
  std::optional<Session> s = Get<Session>(session);
  if (!s) return VIM_BAD_HANDLE;
  const std::string path = MailboxPath(s->office, s->mailbox);
  std::error_code ec;
  // The directory may not exist before the first message arrives. Passing ec keeps the call from
  // throwing through the C interface.
  fs::create_directories(path, ec);
  *mailbox = Insert(Mailbox{session, path});
  return VIM_OK;
}

VimStatus VimMailboxClose(VimHandle mailbox) {
  VIM_ENTER();
  return Take<Mailbox>(mailbox) ? VIM_OK : VIM_BAD_HANDLE;
}

// Returns the next message after the position, which is the number of the last one returned and 0
// at the start. Since it is a number and not an index, removals do not disturb the walk: after
// message 1, with 2 gone, the next is 3. This relies on MessageNumbers giving the numbers in
// ascending order. The files are read again on each call, so new messages turn up too.
VimStatus VimMessageList(VimHandle mailbox, std::uint32_t* position, std::int32_t count,
                         std::int32_t attributeCount, VimAttribute* attributes,
                         std::uint16_t* found, std::int32_t selector, std::int32_t reserved,
                         std::int32_t unreadOnly, std::uint16_t* more) {
  VIM_ENTER();
  if (position == nullptr || found == nullptr || more == nullptr || count != 1)
    return VIM_BAD_PARAMETER;
  *found = 0;
  *more = 0;
  std::optional<Mailbox> box = Get<Mailbox>(mailbox);
  if (!box) return VIM_BAD_HANDLE;
  bool returned = false;
  for (std::uint32_t number : MessageNumbers(box->path)) {
    if (number <= *position) continue;
    StoredMessage m;
    if (!ReadStored(box->path, number, &m)) continue;  // being removed, or not ours
    if (unreadOnly && m.read) continue;
    // One message has been returned already, so this one is only proof that another follows. It
    // has passed the same checks, so with unreadOnly set the flag speaks of unread messages only.
    if (returned) {
      *more = 1;
      break;
    }
    // Comes before the position moves. After a wrong attribute the caller can correct it and get
    // the same message again.
    if (VimStatus s = FillMessageAttributes(m, attributeCount, attributes); s != VIM_OK) return s;
    *position = number;
    *found = 1;
    returned = true;
  }
  return VIM_OK;
}

VimStatus VimMessageOpen(VimHandle mailbox, std::uint32_t reference1, std::uint32_t reference2,
                         std::int32_t reserved, VimHandle* message) {
  VIM_ENTER();
  if (message == nullptr) return VIM_BAD_PARAMETER;
  *message = 0;
  std::optional<Mailbox> box = Get<Mailbox>(mailbox);
  if (!box) return VIM_BAD_HANDLE;
  // Read once here and then kept with the handle, so attributes, recipients and items all come
  // from the same state of the message.
  OpenMessage open;
  open.mailbox = mailbox;
  // The number finds the file and the stamp proves that it is still the message that was listed.
  if (!ReadStored(box->path, reference1, &open.message) || open.message.stamp != reference2)
    return VIM_NO_MESSAGE;
  *message = Insert(open);
  return VIM_OK;
}

VimStatus VimMessageGetAttributes(VimHandle message, std::int32_t attributeCount,
                                  VimAttribute* attributes) {
  VIM_ENTER();
  std::optional<OpenMessage> open = Get<OpenMessage>(message);
  if (!open) return VIM_BAD_HANDLE;
  return FillMessageAttributes(open->message, attributeCount, attributes);
}

// Lists the recipients of one selector, one per call. The position counts only those: with
// selectors 97, 10, 97 and a request for 97, position 0 gives the first and sets more, and
// position 1 gives the third.
VimStatus VimRecipientList(VimHandle message, std::int32_t selector, std::uint32_t* position,
                           std::int32_t count, std::int32_t attributeCount,
                           VimAttribute* attributes, std::uint16_t* found, std::uint16_t* more) {
  VIM_ENTER();
  if (position == nullptr || found == nullptr || more == nullptr || count != 1 ||
      attributeCount != 1 || attributes == nullptr || attributes[0].value == nullptr)
    return VIM_BAD_PARAMETER;
  *found = 0;
  *more = 0;
  std::optional<OpenMessage> open = Get<OpenMessage>(message);
  if (!open) return VIM_BAD_HANDLE;
  if (attributes[0].attribute != VIM_ATTR_RECIPIENT) return VIM_BAD_ATTRIBUTE;
  if (attributes[0].size != static_cast<std::int32_t>(sizeof(VimAddress))) return VIM_BAD_SIZE;
  // Points into the copy held by open, which lives until the function returns.
  std::vector<const StoredAddress*> chosen;
  for (const StoredAddress& r : open->message.recipients)
    if (r.selector == selector) chosen.push_back(&r);
  // A position at or past the end is no error: the call returns VIM_OK with found left at 0.
  if (*position < chosen.size()) {
    FillAddress(static_cast<VimAddress*>(attributes[0].value), *chosen[*position]);
    ++*position;
    *found = 1;
    *more = *position < chosen.size() ? 1 : 0;
  }
  return VIM_OK;
}

// Lists the parts of an opened message by index. The index is dependable because the handle holds
// its own copy of the list, which does not change while the message is open.
VimStatus VimItemList(VimHandle message, std::uint32_t* position, std::int32_t count,
                      std::uint16_t* found, VimItem* item, std::int32_t selector,
                      std::int32_t reserved, std::uint16_t* more) {
  VIM_ENTER();
  if (position == nullptr || found == nullptr || more == nullptr || item == nullptr || count != 1)
    return VIM_BAD_PARAMETER;
  *found = 0;
  *more = 0;
  std::optional<OpenMessage> open = Get<OpenMessage>(message);
  if (!open) return VIM_BAD_HANDLE;
  const std::vector<StoredItem>& items = open->message.items;
  if (*position < items.size()) {
    const StoredItem& i = items[*position];
    std::memset(item, 0, sizeof *item);
    item->itemClass = i.itemClass;
    CopyText(item->type, sizeof item->type, i.type);
    CopyText(item->fileName, sizeof item->fileName, i.name);
    std::error_code ec;
    auto size = fs::file_size(open->message.directory + "/" + i.file, ec);
    // An item whose file cannot be measured is still listed, with size 0.
    item->size = ec ? 0 : static_cast<std::int32_t>(size);
    // Index plus one, so that 0 is never a valid reference, followed by the stamp of the message.
    // VimItemExtract subtracts the one again.
    item->reference[0] = *position + 1;
    item->reference[1] = open->message.stamp;
    ++*position;
    *found = 1;
    *more = *position < items.size() ? 1 : 0;
  }
  return VIM_OK;
}

// Copies one part to the caller's path, replacing a file already there, and reports its size in
// the same structure. A null type accepts any item, while a given one must match exactly.
VimStatus VimItemExtract(VimHandle message, std::uint32_t reference1, std::uint32_t reference2,
                         const char* type, std::int32_t code, VimItemFile* file) {
  VIM_ENTER();
  if (file == nullptr || file->path == nullptr || *file->path == '\0') return VIM_BAD_PARAMETER;
  std::optional<OpenMessage> open = Get<OpenMessage>(message);
  if (!open) return VIM_BAD_HANDLE;
  const std::vector<StoredItem>& items = open->message.items;
  // The 0 must be refused before the subtraction below, where the unsigned value would wrap round
  // to a huge index.
  if (reference2 != open->message.stamp || reference1 == 0 || reference1 > items.size())
    return VIM_NO_ITEM;
  const StoredItem& item = items[reference1 - 1];
  if (type != nullptr && item.type != type) return VIM_NO_ITEM;
  std::error_code ec;
  const std::string source = open->message.directory + "/" + item.file;
  fs::copy_file(source, file->path, fs::copy_options::overwrite_existing, ec);
  if (ec) return VIM_IO_ERROR;
  file->size = static_cast<std::int32_t>(fs::file_size(file->path, ec));
  return ec ? VIM_IO_ERROR : VIM_OK;
}

// Closes received messages and drafts alike. For a draft this means giving it up: its directory
// goes, with the files copied into it. A draft already sent has no handle left and gives a bad
// handle.
VimStatus VimMessageClose(VimHandle message) {
  VIM_ENTER();
  if (Take<OpenMessage>(message)) return VIM_OK;
  if (std::optional<Draft> draft = Take<Draft>(message)) {
    std::error_code ec;
    fs::remove_all(draft->directory, ec);
    return VIM_OK;
  }
  return VIM_BAD_HANDLE;
}

namespace {
// The common part of removing and marking as read. It needs the session as well as the mailbox,
// because the change is made through the session's post office.
VimStatus ChangeMessage(VimHandle mailbox, std::uint32_t reference1, std::uint32_t reference2,
                        bool remove) {
  std::optional<Mailbox> box = Get<Mailbox>(mailbox);
  if (!box) return VIM_BAD_HANDLE;
  std::optional<Session> s = Get<Session>(box->session);
  if (!s) return VIM_BAD_HANDLE;
  StoredMessage m;
  // Read from disk again rather than trusting the earlier listing, since another program may have
  // removed the message since then.
  if (!ReadStored(box->path, reference1, &m) || m.stamp != reference2) return VIM_NO_MESSAGE;
  bool ok = remove ? RemoveStored(s->office, box->path, reference1)
                   : MarkStoredRead(s->office, box->path, reference1);
  return ok ? VIM_OK : VIM_IO_ERROR;
}
}  // namespace

VimStatus VimMessageRemove(VimHandle mailbox, std::uint32_t reference1, std::uint32_t reference2) {
  VIM_ENTER();
  return ChangeMessage(mailbox, reference1, reference2, true);
}

VimStatus VimMessageMarkRead(VimHandle mailbox, std::uint32_t reference1,
                             std::uint32_t reference2) {
  VIM_ENTER();
  return ChangeMessage(mailbox, reference1, reference2, false);
}

// ------------------------------------------------------------- directories

VimStatus VimDirectoryOpen(VimHandle session, const char* name, VimHandle* directory) {
  VIM_ENTER();
  if (directory == nullptr || name == nullptr) return VIM_BAD_PARAMETER;
  *directory = 0;
  std::optional<Session> s = Get<Session>(session);
  if (!s) return VIM_BAD_HANDLE;
  std::string file = DirectoryFile(s->office, name);
  // An empty file name is how DirectoryFile says that there is no such directory.
  if (file.empty()) return VIM_NO_DIRECTORY;
  *directory = Insert(Directory{session, file});
  return VIM_OK;
}

namespace {
// The counterpart of FillMessageAttribute for directory entries: texts are cut to fit, all else
// needs its exact size.
VimStatus FillEntryAttribute(const DirectoryEntry& e, VimAttribute& a) {
  if (a.value == nullptr || a.size <= 0) return VIM_BAD_PARAMETER;
  switch (a.attribute) {
    case VIM_ATTR_DIR_NAME:
      CopyText(static_cast<char*>(a.value), static_cast<std::size_t>(a.size), e.name);
      return VIM_OK;
    case VIM_ATTR_DIR_TEXT:
      CopyText(static_cast<char*>(a.value), static_cast<std::size_t>(a.size), e.text);
      return VIM_OK;
    case VIM_ATTR_DIR_ADDRESS: {
      if (a.size != static_cast<std::int32_t>(sizeof(VimDirAddress))) return VIM_BAD_SIZE;
      auto* out = static_cast<VimDirAddress*>(a.value);
      out->code = 11;
      CopyText(out->text, sizeof out->text, e.address);
      return VIM_OK;
    }
    case VIM_ATTR_REFERENCE: {
      if (a.size != 8) return VIM_BAD_SIZE;
      // The second half is always 1 for entries, and VimDirectoryEntryAttributes refuses any other
      // value.
      std::uint32_t ref[2] = {e.reference, 1};
      std::memcpy(a.value, ref, 8);
      return VIM_OK;
    }
    case VIM_ATTR_DIR_CHARACTER:
    case VIM_ATTR_DIR_KIND: {
      if (a.size != 4) return VIM_BAD_SIZE;
      // Goes through unsigned char so that a character above 127 stays positive: the byte 0xE9
      // gives 233 and not -23.
      std::int32_t v = a.attribute == VIM_ATTR_DIR_KIND ? e.kind
                                                         : static_cast<unsigned char>(e.character);
      std::memcpy(a.value, &v, 4);
      return VIM_OK;
    }
    default:
      return VIM_BAD_ATTRIBUTE;
  }
}
}  // namespace

// Here the position is an index into the entries, unlike in VimMessageList. The file is read on
// each call, so an entry appended during a walk is still reached.
VimStatus VimDirectoryList(VimHandle directory, std::int32_t, std::int32_t, std::int32_t,
                           std::uint32_t* position, std::int32_t count,
                           std::int32_t attributeCount, VimAttribute* attributes,
                           std::uint16_t* found, std::int32_t selector, std::int32_t,
                           std::uint16_t* more) {
  VIM_ENTER();
  if (position == nullptr || found == nullptr || more == nullptr || count != 1 ||
      attributeCount < 0 || (attributeCount > 0 && attributes == nullptr))
    return VIM_BAD_PARAMETER;
  *found = 0;
  *more = 0;
  std::optional<Directory> dir = Get<Directory>(directory);
  if (!dir) return VIM_BAD_HANDLE;
  std::vector<DirectoryEntry> entries = ReadEntries(dir->file);
  if (*position < entries.size()) {
    // All attributes are filled before the position moves, so an error leaves the walk on the same
    // entry.
    for (std::int32_t i = 0; i < attributeCount; ++i)
      if (VimStatus s = FillEntryAttribute(entries[*position], attributes[i]); s != VIM_OK)
        return s;
    ++*position;
    *found = 1;
    *more = *position < entries.size() ? 1 : 0;
  }
  return VIM_OK;
}

// Looks an entry up by the reference a listing gave, not by its position. If no entry has it, the
// status is VIM_NO_MESSAGE, the same as for messages.
VimStatus VimDirectoryEntryAttributes(VimHandle directory, std::uint32_t reference1,
                                      std::uint32_t reference2, std::int32_t,
                                      std::int32_t attributeCount, VimAttribute* attributes) {
  VIM_ENTER();
  if (attributeCount < 0 || (attributeCount > 0 && attributes == nullptr))
    return VIM_BAD_PARAMETER;
  std::optional<Directory> dir = Get<Directory>(directory);
  if (!dir) return VIM_BAD_HANDLE;
  for (const DirectoryEntry& e : ReadEntries(dir->file)) {
    if (e.reference != reference1 || reference2 != 1) continue;
    for (std::int32_t i = 0; i < attributeCount; ++i)
      if (VimStatus s = FillEntryAttribute(e, attributes[i]); s != VIM_OK) return s;
    return VIM_OK;
  }
  return VIM_NO_MESSAGE;
}

// Gathers the attributes into one entry and appends it only when all of them have been accepted,
// so a bad one leaves the directory as it was. A name must be among them. An entry that already
// exists is reported through the status of AppendEntry.
VimStatus VimDirectoryAdd(VimHandle directory, std::int32_t entryClass,
                          std::int32_t attributeCount, VimAttribute* attributes) {
  VIM_ENTER();
  if (attributeCount <= 0 || attributes == nullptr) return VIM_BAD_PARAMETER;
  std::optional<Directory> dir = Get<Directory>(directory);
  if (!dir) return VIM_BAD_HANDLE;
  std::optional<Session> s = Get<Session>(dir->session);
  if (!s) return VIM_BAD_HANDLE;
  DirectoryEntry entry;
  bool named = false;
  for (std::int32_t i = 0; i < attributeCount; ++i) {
    const VimAttribute& a = attributes[i];
    if (a.value == nullptr || a.size < 0) return VIM_BAD_PARAMETER;
    const char* bytes = static_cast<const char*>(a.value);
    switch (a.attribute) {
      case VIM_ATTR_DIR_NEW_NAME:
        // The size bounds the text and a zero byte ends it sooner, so callers may count the
        // closing zero or leave it out.
        entry.name = std::string(bytes, strnlen(bytes, static_cast<std::size_t>(a.size)));
        named = true;
        break;
      case VIM_ATTR_DIR_TEXT:
        entry.text = std::string(bytes, strnlen(bytes, static_cast<std::size_t>(a.size)));
        break;
      case VIM_ATTR_DIR_KIND:
        if (a.size != 4) return VIM_BAD_SIZE;
        std::memcpy(&entry.kind, a.value, 4);
        break;
      case VIM_ATTR_DIR_ADDRESS: {
        if (a.size != static_cast<std::int32_t>(sizeof(VimDirAddress))) return VIM_BAD_SIZE;
        const auto* in = static_cast<const VimDirAddress*>(a.value);
        entry.address = FieldString(in->text, sizeof in->text);
        break;
      }
      default:
        return VIM_BAD_ATTRIBUTE;
    }
  }
  // A size of 0 gives an empty name, which is refused as if no name had come at all.
  if (!named || entry.name.empty() || HasLineBreak(entry.name) || HasLineBreak(entry.address))
    return VIM_BAD_PARAMETER;
  return AppendEntry(s->office, dir->file, entry);
}

VimStatus VimDirectoryClose(VimHandle directory) {
  VIM_ENTER();
  return Take<Directory>(directory) ? VIM_OK : VIM_BAD_HANDLE;
}

// ---------------------------------------------------------------- drafts

VimStatus VimDraftCreate(VimHandle session, const char* type, VimHandle* draft) {
  VIM_ENTER();
  if (draft == nullptr || type == nullptr) return VIM_BAD_PARAMETER;
  *draft = 0;
  std::optional<Session> s = Get<Session>(session);
  if (!s) return VIM_BAD_HANDLE;
  if (std::strcmp(type, "VIM_MAIL") != 0) return VIM_BAD_PARAMETER;
  Draft d;
  d.session = session;
  // Random letters keep drafts of several programs in the same post office apart.
  d.directory = s->office.root + "/DRAFTS/D" + platform::RandomCapitals(8);
  std::error_code ec;
  // Also false when the directory already exists, so two drafts cannot end up sharing one.
  if (!fs::create_directories(d.directory, ec)) return VIM_IO_ERROR;
  d.message.type = type;
  d.message.sender = s->user;
  d.message.form = s->form;
  // The sender unless a second form session replaces it. For FAX GATEWAY in PARIS the second
  // address reads "FAX GATEWAY at PARIS".
  d.message.originator.kind = VIM_KIND_POSTOFFICE;
  d.message.originator.address = s->user;
  d.message.originator.address2 = s->user + " at " + s->office.name;
  *draft = Insert(d);
  return VIM_OK;
}

// Changes a copy of the draft and puts it back at the end, so each early return leaves the draft
// as it was.
VimStatus VimDraftSetAttribute(VimHandle draft, std::int32_t attribute, std::int32_t size,
                               const void* value) {
  VIM_ENTER();
  if (value == nullptr || size < 0) return VIM_BAD_PARAMETER;
  std::optional<Draft> d = Get<Draft>(draft);
  if (!d) return VIM_BAD_HANDLE;
  std::optional<Session> s = Get<Session>(d->session);
  if (!s) return VIM_BAD_HANDLE;
  std::uint16_t word = 0;
  switch (attribute) {
    // Accepted with the right size, but its value is not stored.
    case VIM_ATTR_NEW_MESSAGE:
    case VIM_ATTR_RECEIPT:
    case VIM_ATTR_PRIORITY:
    case VIM_ATTR_CLASS:
      if (size != 2) return VIM_BAD_SIZE;
      std::memcpy(&word, value, 2);
      if (attribute == VIM_ATTR_PRIORITY) {
        if (word > 2) return VIM_BAD_PARAMETER;
        d->message.priority = word;
      } else if (attribute == VIM_ATTR_RECEIPT) {
        d->message.receipt = word;
      } else if (attribute == VIM_ATTR_CLASS) {
        d->message.messageClass = word;
      }
      break;
    case VIM_ATTR_SUBJECT: {
      const char* bytes = static_cast<const char*>(value);
      d->message.subject =
          FieldText(std::string(bytes, strnlen(bytes, static_cast<std::size_t>(size))));
      break;
    }
    case VIM_ATTR_ORIGINATOR: {
      if (size != static_cast<std::int32_t>(sizeof(VimAddress))) return VIM_BAD_SIZE;
      // Checked after the size, so a first form session gets VIM_BAD_SIZE for a wrong size and
      // VIM_NOT_ALLOWED only for a right one.
      if (s->form != 2) return VIM_NOT_ALLOWED;
      StoredAddress a = ReadAddress(*static_cast<const VimAddress*>(value));
      if (HasLineBreak(a.name) || HasLineBreak(a.address) || HasLineBreak(a.address2))
        return VIM_BAD_PARAMETER;
      d->message.originator = a;
      d->originatorSet = true;
      break;
    }
    case VIM_ATTR_DATE: {
      if (size != static_cast<std::int32_t>(sizeof(VimDate))) return VIM_BAD_SIZE;
      if (s->form != 2) return VIM_NOT_ALLOWED;
      VimDate date;
      std::memcpy(&date, value, sizeof date);
      // Takes apart what DateOf packs: 0x07D10305 gives year 2001, month 3 and day 5.
      d->message.year = static_cast<int>(date.ymd >> 16);
      d->message.month = static_cast<int>((date.ymd >> 8) & 0xFF);
      d->message.day = static_cast<int>(date.ymd & 0xFF);
      d->message.hour = static_cast<int>(date.hms >> 24);
      d->message.minute = static_cast<int>((date.hms >> 16) & 0xFF);
      d->message.second = static_cast<int>((date.hms >> 8) & 0xFF);
      d->dateSet = true;
      break;
    }
    default:
      return VIM_BAD_ATTRIBUTE;
  }
  Put(draft, *d);
  return VIM_OK;
}

// Resolves the address at once, so an unknown recipient is reported here and not when the draft is
// sent. A refused address is not added, and the draft can still be sent to the others.
VimStatus VimDraftAddRecipient(VimHandle draft, std::int32_t selector, const VimAddress* address) {
  VIM_ENTER();
  if (address == nullptr) return VIM_BAD_PARAMETER;
  std::optional<Draft> d = Get<Draft>(draft);
  if (!d) return VIM_BAD_HANDLE;
  std::optional<Session> s = Get<Session>(d->session);
  if (!s) return VIM_BAD_HANDLE;
  const std::int32_t selectors[] = {VIM_TO,         VIM_CC,         VIM_BCC,
                                    VIM_FOREIGN_TO, VIM_FOREIGN_CC, VIM_FOREIGN_BCC};
  if (std::find(std::begin(selectors), std::end(selectors), selector) == std::end(selectors))
    return VIM_BAD_PARAMETER;
  StoredAddress recipient = ReadAddress(*address);
  recipient.selector = selector;
  Destination destination;
  if (VimStatus status = ResolveRecipient(s->office, recipient, &destination); status != VIM_OK)
    return status;
  d->message.recipients.push_back(recipient);
  d->destinations.push_back(destination);
  Put(draft, *d);
  return VIM_OK;
}

// Copies the file into the draft's directory right away, so the caller may delete or change its
// own file before sending. The name is required, the type may be null.
VimStatus VimDraftAddItem(VimHandle draft, std::int32_t itemClass, const char* type,
                          std::int32_t code, const char* name, const VimItemFile* file) {
  VIM_ENTER();
  if (name == nullptr || file == nullptr || file->path == nullptr || file->size < 0)
    return VIM_BAD_PARAMETER;
  std::optional<Draft> d = Get<Draft>(draft);
  if (!d) return VIM_BAD_HANDLE;
  StoredItem item;
  item.itemClass = itemClass;
  item.type = type ? type : "";
  item.name = FieldText(name);
  // Numbered by the count of items so far: the first is ITEM1.DAT, the second ITEM2.DAT. Items
  // cannot be taken out of a draft, so a number does not come twice.
  item.file = "ITEM" + std::to_string(d->message.items.size() + 1) + ".DAT";
  std::error_code ec;
  // Turns away directories and missing files before anything is copied.
  if (!fs::is_regular_file(file->path, ec)) return VIM_IO_ERROR;
  fs::copy_file(file->path, d->directory + "/" + item.file, ec);
  if (ec) return VIM_IO_ERROR;
  d->message.items.push_back(item);
  Put(draft, *d);
  return VIM_OK;
}

// Delivers the draft and then ends it. After a failure the handle and the directory remain, so the
// caller can try again or close it with VimMessageClose.
VimStatus VimDraftSend(VimHandle draft, std::int32_t, std::int32_t) {
  VIM_ENTER();
  std::optional<Draft> d = Get<Draft>(draft);
  if (!d) return VIM_BAD_HANDLE;
  std::optional<Session> s = Get<Session>(d->session);
  if (!s) return VIM_BAD_HANDLE;
  if (d->message.recipients.empty()) return VIM_NO_RECIPIENTS;
  if (!d->dateSet) DateNow(&d->message);
  std::string error;
  if (!Deliver(s->office, &d->message, d->directory, d->destinations, &error))
    return VIM_IO_ERROR;
  // Only after delivery, since Deliver still needs the item files in the draft's directory.
  Take<Draft>(draft);
  std::error_code ec;
  fs::remove_all(d->directory, ec);
  return VIM_OK;
}

// ------------------------------------------------------------ test controls

namespace vimstandin {

// Scripts for the same name are used in the order they were added. Even with times 0 the status is
// given once, as the count is checked after use.
void ScriptStatus(const std::string& name, std::uint32_t status, int times, int skip) {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.scripts.push_back(Script{name, status, times, skip});
}

// Returns a copy, so the caller can look through it while other threads go on making calls.
std::vector<std::string> Calls() {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.calls;
}

// Clears the call list and the scripts but not the handles, which stay open and countable.
void ResetStandIn() {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.calls.clear();
  s.scripts.clear();
}

// Counts handles of all kinds together, so a difference shows that something was left open but not
// what.
int OpenHandleCount() {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<int>(s.handles.size());
}

}  // namespace vimstandin
