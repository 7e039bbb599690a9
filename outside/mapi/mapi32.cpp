// libmapi32.so: the messaging library stand-in over the address book file
// of addressbook.h.  See mapi32.h for what it offers and refuses.
#include "outside/mapi/mapi32.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "outside/mapi/addressbook.h"
#include "platform/atomic_file.h"

namespace {

using mapistandin::AddressBook;
using mapistandin::Failure;

// The prefix of an entry identifier tells OpenAny how to read the rest: the container's id after
// this one, an index into the book's entries after the other. The table builders and OpenAny must
// agree on both.
const std::string kContainerPrefix = "MAPISTANDIN-C:";
const std::string kEntryPrefix = "MAPISTANDIN-E:";

// The process-wide state behind the C functions and the objects. The mutex is not recursive, so
// code that holds it must not call Initialised, Scripted, AllocateHead or AllocateInside, which
// lock it themselves.
struct State {
  std::mutex mutex;
  // Counts nested MAPIInitialize calls; the library counts as initialised while this is above
  // zero.
  int initialised = 0;
  // Replaced only by a MAPIInitialize that finds the count at zero. Failure pointers returned by
  // Scripted point into it and die with that replacement.
  AddressBook book;
  std::string loadedText;
  std::vector<bool> fired;          // one per failure line
  std::map<std::string, int> calls;  // per scripted function
  std::map<void*, std::vector<void*>> blocks;  // head -> its MAPIAllocateMore blocks
  // Atomic because constructors and destructors change it without the mutex, and OpenAny
  // constructs objects while already holding it.
  std::atomic<int> objects{0};
};

State& S() {
  static State* state = new State;  // outlives every object of the caller
  return *state;
}

// Opens, appends and closes for each line, so a line is in the file when the call returns. A log
// that can't be opened is ignored and never fails the caller. It doesn't touch the shared state,
// so it may run with the mutex held.
void Log(const std::string& line) {
  const std::string path = mapistandin::CallLogPath();
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  if (std::FILE* f = std::fopen(path.c_str(), "ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Pads to eight digits, so logon flags of 0x49 are logged as 0x00000049; with the prefix and the
// terminator that takes 11 of the 16 bytes.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Takes and drops the mutex, so the answer is a snapshot; callers ask before they lock anything
// themselves.
bool Initialised() {
  std::lock_guard lock(S().mutex);
  return S().initialised > 0;
}

// The scripted result of this call of `function`, or null when it passes.
const Failure* Scripted(const char* function) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  // Takes the number of earlier calls and counts this one, whether it fails or not. With passFirst
  // 2 the calls numbered 0 and 1 pass and the third one fails.
  const int passed = s.calls[function]++;
  for (std::size_t i = 0; i < s.book.failures.size(); ++i) {
    const Failure& f = s.book.failures[i];
    if (!s.fired[i] && f.function == function && f.passFirst == passed) {
      s.fired[i] = true;
      return &f;
    }
  }
  return nullptr;
}

// Allocates a zeroed block and registers it as a head, which is what lets it be freed by
// MAPIFreeBuffer and own further blocks. Size 0 still gets one byte, so null means only that
// memory ran out.
void* AllocateHead(std::size_t size) {
  void* p = std::calloc(1, size ? size : 1);
  if (!p) return nullptr;
  std::lock_guard lock(S().mutex);
  // The bare lookup inserts an empty list under the new pointer; without it the block would be
  // unknown to AllocateInside and MAPIFreeBuffer.
  S().blocks[p];
  return p;
}

// Ties a new zeroed block to the head `parent`, with which it is freed. Null comes back when
// memory is out or `parent` is not a head; a block made here is not one, so these blocks don't
// nest.
void* AllocateInside(std::size_t size, void* parent) {
  std::lock_guard lock(S().mutex);
  auto it = S().blocks.find(parent);
  if (it == S().blocks.end()) return nullptr;
  void* p = std::calloc(1, size ? size : 1);
  if (p) it->second.push_back(p);
  return p;
}

// Copies the text with its terminator into a block owned by `parent`, so freeing the parent frees
// the text too.
char* CopyText(const std::string& text, void* parent) {
  char* p = static_cast<char*>(AllocateInside(text.size() + 1, parent));
  if (p) std::memcpy(p, text.c_str(), text.size() + 1);
  return p;
}

// One property of a row as the library keeps it.
using Value = std::variant<std::int32_t, std::string, std::vector<std::uint8_t>>;
using Properties = std::map<MapiTag, Value>;

// Entry identifiers are binary properties, so their text goes into the row as bytes without a
// terminator.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The caller must hold the mutex for as long as it uses the result, which points into the loaded
// book.
const mapistandin::Container* FindContainer(const std::string& id) {
  for (const auto& c : S().book.containers)
    if (c.id == id) return &c;
  return nullptr;
}

// Gives each interface its reference count, its last scripted failure and its place in the open
// object count. A new object starts with one reference, which belongs to the caller that receives
// it.
template <typename Interface>
class Object : public Interface {
 public:
  Object() { ++S().objects; }
  std::uint32_t AddRef() override { return ++references_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --references_;
    // The last Release destroys the object, so neither the caller nor this method may touch a
    // member afterwards; that is why the count was copied to a local first.
    if (left == 0) delete this;
    return left;
  }
  MapiResult GetLastError(MapiResult, std::uint32_t, MapiErrorRecord** record) override {
    if (!record) return kMapiInvalidParameter;
    *record = nullptr;
    if (!Initialised()) return kMapiNotInitialized;
    // Only scripted failures are remembered, so an error such as a bad parameter leaves no record
    // of its own. A later success doesn't clear the remembered one.
    if (last_.errorText.empty()) return kMapiOk;
    auto* r = static_cast<MapiErrorRecord*>(AllocateHead(sizeof(MapiErrorRecord)));
    if (!r) return kMapiNotEnoughMemory;
    r->version = 0;
    // Both texts hang on the record's block, so one MAPIFreeBuffer of the record releases all
    // three.
    r->error = CopyText(last_.errorText, r);
    r->component = CopyText(last_.component, r);
    r->lowLevelError = last_.lowLevel;
    *record = r;
    return kMapiOk;
  }

 protected:
  ~Object() override { --S().objects; }
  // The scripted failure of this call, remembered for GetLastError.
  const Failure* Fail(const char* function) {
    const Failure* f = Scripted(function);
    // Copied rather than pointed to, so the record can still be built after the book has been
    // replaced.
    if (f) last_ = *f;
    return f;
  }

 private:
  std::uint32_t references_ = 1;
  Failure last_;
};

// Decides whether a row passes a restriction that Table::Restrict has already checked, so
// `r.value` is not null. The row is looked up by the full tag, and a row without that property
// never matches.
bool Matches(const Properties& row, const MapiRestriction& r) {
  auto it = row.find(r.tag);
  if (it == row.end()) return false;
  if (r.kind == MapiRestrictionKind::kContent) {
    const auto* text = std::get_if<std::string>(&it->second);
    if (!text) return false;
    std::string have = *text, want = r.value->value.text ? r.value->value.text : "";
    // Lowers both sides byte by byte, on copies, so the stored row keeps its case.
    if (r.how & kMapiIgnoreCase) {
      for (char& c : have) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The low 16 bits hold the kind of match and the ignore-case flag lies above them. A `how` of
    // 0x10002 is thus a prefix match without case, where "smi" finds "Smith". An empty wanted text
    // matches any text as a prefix or a substring.
    switch (r.how & 0xFFFF) {
      case kMapiSubString: return have.find(want) != std::string::npos;
      case kMapiPrefix: return have.starts_with(want);
      default: return have == want;
    }
  }
  // A property comparison is plain equality: numbers by value, texts with case. A binary property
  // falls through to no match.
  if (const auto* n = std::get_if<std::int32_t>(&it->second)) return *n == r.value->value.number;
  if (const auto* t = std::get_if<std::string>(&it->second))
    return r.value->value.text && *t == r.value->value.text;
  return false;
}

// A snapshot of rows with a view over it. `selected_` holds the indexes of the rows that pass the
// restriction and `cursor_` is a position in `selected_`, not in `rows_`. The rows are copies, so
// the table doesn't need the mutex to read them.
class Table final : public Object<MapiTable> {
 public:
  explicit Table(std::vector<Properties> rows) : rows_(std::move(rows)) { Select(); }

  MapiResult SetColumns(const MapiTag* tags, std::uint32_t count, std::uint32_t) override {
    if (!Initialised()) return kMapiNotInitialized;
    if (!tags || count == 0) return kMapiInvalidParameter;
    if (const Failure* f = Fail("SetColumns")) return static_cast<MapiResult>(f->result);
    // Copies the tags, so the caller's array may go away. The cursor stays where it is; only the
    // shape of rows read later changes.
    columns_.assign(tags, tags + count);
    return kMapiOk;
  }

  MapiResult Restrict(const MapiRestriction* restriction, std::uint32_t) override {
    if (!Initialised()) return kMapiNotInitialized;
    if (const Failure* f = Fail("Restrict")) return static_cast<MapiResult>(f->result);
    if (restriction) {
      const bool content = restriction->kind == MapiRestrictionKind::kContent;
      const bool property = restriction->kind == MapiRestrictionKind::kProperty &&
                            restriction->how == kMapiRelopEqual;
      // All checks come before the first assignment, so a refused restriction leaves the previous
      // one and the cursor as they were.
      if (!content && !property) return kMapiTooComplex;
      if (!restriction->value || restriction->value->tag != restriction->tag) return kMapiInvalidParameter;
      if (content && MapiTagType(restriction->tag) != kMapiTypeString8) return kMapiTooComplex;
      // The caller may free its restriction after the call, so the value and its text are copied
      // into the table and the pointers are turned to those copies. Without this, a later Select
      // would read the caller's memory.
      restriction_ = *restriction;
      value_ = *restriction->value;
      if (MapiTagType(value_.tag) == kMapiTypeString8) {
        text_ = restriction->value->value.text ? restriction->value->value.text : "";
        value_.value.text = text_.data();
      }
      restriction_.value = &value_;
      restricted_ = true;
    } else {
      restricted_ = false;
    }
    // Runs for a removed restriction as well, so both cases rebuild the selection and return the
    // cursor to the first row.
    Select();
    return kMapiOk;
  }

  MapiResult QueryRows(std::int32_t count, std::uint32_t, MapiRowSet** rows) override {
    if (!Initialised()) return kMapiNotInitialized;
    if (!rows || count <= 0) return kMapiInvalidParameter;
    *rows = nullptr;
    if (const Failure* f = Fail("QueryRows")) return static_cast<MapiResult>(f->result);
    // Clips the request to what is left: with 20 selected rows and the cursor at 15, a request for
    // 50 reads 5. At the end this is 0 and Build returns an empty set. A negative count was
    // refused above, since it would turn into a huge unsigned number here.
    const std::size_t n = std::min<std::size_t>(count, selected_.size() - cursor_);
    return Build(n, rows);
  }

  // Counts the rows from the cursor on, not the whole selection: after 15 of 20 rows have been
  // read it gives 5.
  MapiResult GetRowCount(std::uint32_t, std::uint32_t* count) override {
    if (!Initialised()) return kMapiNotInitialized;
    if (!count) return kMapiInvalidParameter;
    *count = static_cast<std::uint32_t>(selected_.size() - cursor_);
    return kMapiOk;
  }

  // HrQueryAllRows's scripted failure is its own.
  const Failure* FailWhole() { return Fail("HrQueryAllRows"); }
  std::size_t Remaining() const { return selected_.size() - cursor_; }

 private:
  // Keeps the order of `rows_`. The cursor must be reset along with the list, because an old
  // position could lie past the end of a shorter selection.
  void Select() {
    selected_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (!restricted_ || Matches(rows_[i], restriction_)) selected_.push_back(i);
    cursor_ = 0;
  }

  // Copies `n` rows from the cursor into blocks the caller owns. The caller of this method ensures
  // that `n` does not exceed the rows left. The cursor moves only once the whole set is built, so
  // a set that fails for lack of memory can be asked for again.
  MapiResult Build(std::size_t n, MapiRowSet** out) {
    // One block holds the header and, right behind it, the array of rows; the values of each row
    // are a separate head, as FreeProws expects.
    auto* set = static_cast<MapiRowSet*>(AllocateHead(sizeof(MapiRowSet) + n * sizeof(MapiRow)));
    if (!set) return kMapiNotEnoughMemory;
    set->rows = reinterpret_cast<MapiRow*>(set + 1);
    for (std::size_t k = 0; k < n; ++k) {
      const Properties& props = rows_[selected_[cursor_ + k]];
      std::vector<MapiTag> tags = columns_;
      // Without chosen columns a row shows the properties it has, in tag order, so rows of one set
      // can differ in width.
      if (tags.empty())
        for (const auto& [tag, value] : props) tags.push_back(tag);
      auto* values = static_cast<MapiValue*>(AllocateHead(tags.size() * sizeof(MapiValue)));
      if (!values) {
        FreeProws(set);
        return kMapiNotEnoughMemory;
      }
      set->rows[k].count = static_cast<std::uint32_t>(tags.size());
      set->rows[k].values = values;
      // Raised only after the row has its values, so the FreeProws call on the failure path above
      // visits just the finished rows.
      set->count = static_cast<std::uint32_t>(k + 1);
      for (std::size_t c = 0; c < tags.size(); ++c) {
        MapiValue& v = values[c];
        auto it = props.find(tags[c]);
        if (it == props.end()) {
          // A missing property keeps its column but has its type swapped for the error type: the
          // surname tag 0x3A11001E becomes 0x3A11000A. Callers must check the tag before they read
          // the union.
          v.tag = (tags[c] & 0xFFFF0000u) | kMapiTypeError;
          v.value.error = kMapiNotFound;
        } else if (const auto* number = std::get_if<std::int32_t>(&it->second)) {
          v.tag = tags[c];
          v.value.number = *number;
        } else if (const auto* text = std::get_if<std::string>(&it->second)) {
          v.tag = tags[c];
          v.value.text = CopyText(*text, values);
        } else {
          const auto& bytes = std::get<std::vector<std::uint8_t>>(it->second);
          v.tag = tags[c];
          v.value.binary.size = static_cast<std::uint32_t>(bytes.size());
          // Texts and bytes belong to the row's values block, not to the set, so they live and die
          // with their row.
          v.value.binary.bytes = static_cast<std::uint8_t*>(AllocateInside(bytes.size(), values));
          if (!bytes.empty()) std::memcpy(v.value.binary.bytes, bytes.data(), bytes.size());
        }
      }
    }
    cursor_ += n;
    *out = set;
    return kMapiOk;
  }

  std::vector<Properties> rows_;
  std::vector<std::size_t> selected_;
  std::size_t cursor_ = 0;
  std::vector<MapiTag> columns_;
  bool restricted_ = false;
  MapiRestriction restriction_{};
  MapiValue value_{};
  std::string text_;
};

// What OpenAny gives for every address book entry, distribution lists included. It offers only the
// reference count and the error record of Object.
class MailUser final : public Object<MapiProp> {};

class Container;

// OpenEntry of the address book and of every container: the identifier
// names a container or an entry that the library handed out.
MapiResult OpenAny(std::uint32_t size, const std::uint8_t* id,
                   std::uint32_t interfaceId, std::uint32_t* objectType, MapiProp** object,
                   const Failure* scripted);

// Holds just the container's id and reads the book afresh for each table, so tables already handed
// out don't depend on this object.
class Container final : public Object<MapiContainer> {
 public:
  explicit Container(std::string id) : id_(std::move(id)) {}

  MapiResult OpenEntry(std::uint32_t size, const std::uint8_t* entryId, std::uint32_t interfaceId,
                       std::uint32_t, std::uint32_t* objectType, MapiProp** object) override {
    // The scripted failure is looked up here, before OpenAny runs, because OpenAny takes the mutex
    // that the lookup needs. The failure is also remembered on this object, where GetLastError
    // will find it.
    return OpenAny(size, entryId, interfaceId, objectType, object, Fail("OpenEntry"));
  }

  MapiResult GetHierarchyTable(std::uint32_t, MapiTable** table) override {
    if (!Initialised()) return kMapiNotInitialized;
    if (!table) return kMapiInvalidParameter;
    *table = nullptr;
    if (const Failure* f = Fail("GetHierarchyTable")) return static_cast<MapiResult>(f->result);
    std::vector<Properties> rows;
    {
      // Held only while the rows are copied from the book; the table is created after the lock is
      // dropped.
      std::lock_guard lock(S().mutex);
      for (const auto& c : S().book.containers) {
        // Lists direct children only; deeper levels are reached by opening a child and asking for
        // its own table.
        if (c.parent != id_) continue;
        rows.push_back({{kTagEntryId, Bytes(kContainerPrefix + c.id)},
                        {kTagDisplayName, c.displayName},
                        {kTagDisplayType, static_cast<std::int32_t>(c.displayType)},
                        {kTagObjectType, static_cast<std::int32_t>(c.objectType)}});
      }
    }
    *table = new Table(std::move(rows));
    return kMapiOk;
  }

  MapiResult GetContentsTable(std::uint32_t, MapiTable** table) override {
    if (!Initialised()) return kMapiNotInitialized;
    if (!table) return kMapiInvalidParameter;
    *table = nullptr;
    if (const Failure* f = Fail("GetContentsTable")) return static_cast<MapiResult>(f->result);
    std::vector<Properties> rows;
    {
      std::lock_guard lock(S().mutex);
      const auto& entries = S().book.entries;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (e.container != id_) continue;
        // The identifier carries the entry's position in the whole book, not in this container. It
        // is good only while the same book is loaded.
        Properties p{{kTagEntryId, Bytes(kEntryPrefix + std::to_string(i))},
                     {kTagObjectType, static_cast<std::int32_t>(e.objectType)}};
        // Optional fields the entry lacks are left out instead of stored empty, so Build reports
        // them as not found when their column is asked for.
        if (e.surname) p[kTagSurname] = *e.surname;
        if (e.givenName) p[kTagGivenName] = *e.givenName;
        if (e.displayName) p[kTagDisplayName] = *e.displayName;
        if (e.emailAddress) p[kTagEmailAddress] = *e.emailAddress;
        if (e.addressType) p[kTagAddressType] = *e.addressType;
        if (e.exchangeEntry) p[kTagExchangeEntry] = Bytes("ENTRY" + std::to_string(i));
        rows.push_back(std::move(p));
      }
    }
    *table = new Table(std::move(rows));
    return kMapiOk;
  }

 private:
  std::string id_;  // "" for the root
};

MapiResult OpenAny(std::uint32_t size, const std::uint8_t* id,
                   std::uint32_t interfaceId, std::uint32_t* objectType, MapiProp** object,
                   const Failure* scripted) {
  if (!Initialised()) return kMapiNotInitialized;
  // A length without a pointer is refused, while length 0 means the root container whatever the
  // pointer is.
  if (!objectType || !object || (size && !id)) return kMapiInvalidParameter;
  *object = nullptr;
  if (scripted) return static_cast<MapiResult>(scripted->result);
  if (size == 0) {
    *objectType = kMapiObjectAbContainer;
    *object = new Container("");
    return kMapiOk;
  }
  const std::string text(reinterpret_cast<const char*>(id), size);
  // From here on the lock covers both the lookup and the use of what it finds, since those
  // references point into the book.
  std::lock_guard lock(S().mutex);
  if (text.starts_with(kContainerPrefix)) {
    const auto* c = FindContainer(text.substr(kContainerPrefix.size()));
    if (!c) return kMapiUnknownEntryId;
    *objectType = c->objectType;
    *object = new Container(c->id);
    return kMapiOk;
  }
  if (text.starts_with(kEntryPrefix)) {
    const std::string number = text.substr(kEntryPrefix.size());
    char* end = nullptr;
    const unsigned long index = std::strtoul(number.c_str(), &end, 10);
    // The rest of the identifier must be a whole number within the book: with 3 entries "2" opens
    // the last one, while "3", "2x" and an empty rest are unknown.
    if (number.empty() || *end || index >= S().book.entries.size()) return kMapiUnknownEntryId;
    // Refused before anything is created. The requested interface matters only here; a container
    // opens under any value.
    if (interfaceId == kMapiInterfaceAbContainer) return kMapiInterfaceNotSupported;
    *objectType = S().book.entries[index].objectType;
    *object = new MailUser;
    return kMapiOk;
  }
  return kMapiUnknownEntryId;
}

class Book final : public Object<MapiAddressBook> {
 public:
  MapiResult OpenEntry(std::uint32_t size, const std::uint8_t* entryId, std::uint32_t interfaceId,
                       std::uint32_t, std::uint32_t* objectType, MapiProp** object) override {
    return OpenAny(size, entryId, interfaceId, objectType, object, Fail("OpenEntry"));
  }
};

class Session final : public Object<MapiSession> {
 public:
  MapiResult OpenAddressBook(std::uintptr_t, std::uint32_t, MapiAddressBook** book) override {
    if (!Initialised()) return kMapiNotInitialized;
    if (!book) return kMapiInvalidParameter;
    *book = nullptr;
    // Logging off ends the session's use but not the object, which still has to be released.
    // Address books opened earlier keep working.
    if (loggedOff_) return kMapiCallFailed;
    if (const Failure* f = Fail("OpenAddressBook")) return static_cast<MapiResult>(f->result);
    *book = new Book;
    return kMapiOk;
  }
  MapiResult Logoff(std::uintptr_t, std::uint32_t) override {
    loggedOff_ = true;
    Log("Logoff");
    return kMapiOk;
  }

 private:
  bool loggedOff_ = false;
};

// Picks the profile in falling order: the given name, the default if flagged, then the chooser if
// allowed. Returns an empty string with `*result` set on failure. The caller holds the mutex while
// the book is read.
std::string ChooseProfile(const AddressBook& book, const char* name, std::uint32_t flags,
                          MapiResult* result) {
  *result = kMapiOk;
  if (name && *name) {
    for (const auto& p : book.profiles)
      if (p.name == name) return p.name;
    *result = kMapiLogonFailed;
    return {};
  }
  if (flags & kMapiLogonUseDefault)
    for (const auto& p : book.profiles)
      if (p.isDefault) return p.name;
  // Reached also when the default was asked for but no profile is marked as such, so flags 0x41
  // then go on to the chooser and 0x40 alone fails.
  if (!(flags & kMapiLogonUi)) {
    *result = kMapiLogonFailed;
    return {};
  }
  // The profile chooser: what the user picks, else the default profile.
  if (book.chooser) {
    // An empty choice stands for a cancelled chooser. A choice that names no profile is treated as
    // no choice and falls through to the default, then to the first profile.
    if (book.chooser->empty()) {
      *result = kMapiUserCancel;
      return {};
    }
    for (const auto& p : book.profiles)
      if (p.name == *book.chooser) return p.name;
  }
  for (const auto& p : book.profiles)
    if (p.isDefault) return p.name;
  if (!book.profiles.empty()) return book.profiles.front().name;
  *result = kMapiLogonFailed;
  return {};
}

}  // namespace

// The first call loads the book, later ones only raise the count, and each success needs its own
// MAPIUninitialize. Any failure leaves the count at zero, so the caller must not pair it with one.
MAPI32_API MapiResult MAPIInitialize(void*) {
  State& s = S();
  {
    std::lock_guard lock(s.mutex);
    if (s.initialised > 0) {
      ++s.initialised;
      return kMapiOk;
    }
    AddressBook book;
    std::string error;
    const std::string path = mapistandin::AddressBookPath();
    // A missing file is no error and gives an empty book, with which a logon finds no profile; a
    // file that exists but doesn't load refuses the call.
    if (std::filesystem::exists(path) && !mapistandin::LoadAddressBook(path, &book, &error)) {
      Log("MAPIInitialize refused: " + error);
      return kMapiCallFailed;
    }
    // The scripted failures count calls per process; a changed file starts
    // them again.
    std::string text;
    platform::ReadWholeFile(path, &text);
    // An unchanged file keeps its counters across a full uninitialise and initialise, so a failure
    // set for a later call can span both rounds. `fired` must have one flag per failure line,
    // because Scripted indexes the two together.
    if (text != s.loadedText || s.fired.size() != book.failures.size()) {
      s.fired.assign(book.failures.size(), false);
      s.calls.clear();
      s.loadedText = text;
    }
    s.book = std::move(book);
  }
  Log("MAPIInitialize");
  // Asked outside the lock, which Scripted takes itself, and only after the book is in place, so
  // this function's failure lines come from the file just read.
  if (const Failure* f = Scripted("MAPIInitialize")) return static_cast<MapiResult>(f->result);
  std::lock_guard lock(s.mutex);
  ++s.initialised;
  return kMapiOk;
}

MAPI32_API void MAPIUninitialize() {
  State& s = S();
  int objects = 0, buffers = 0;
  {
    std::lock_guard lock(s.mutex);
    // A call without a matching MAPIInitialize is ignored and writes no log line; nested calls
    // return silently too, until the last one.
    if (s.initialised == 0) return;
    if (--s.initialised > 0) return;
    // Only counted, not freed: blocks and objects still open at this point stay valid and can be
    // released afterwards.
    objects = s.objects;
    buffers = static_cast<int>(s.blocks.size());
  }
  Log("MAPIUninitialize objects=" + std::to_string(objects) + " buffers=" + std::to_string(buffers));
}

MAPI32_API MapiResult MAPILogonEx(std::uintptr_t, const char* profile, const char*,
                                  std::uint32_t flags, MapiSession** session) {
  if (!Initialised()) return kMapiNotInitialized;
  if (!session) return kMapiInvalidParameter;
  *session = nullptr;
  Log("MAPILogonEx flags=" + Hex(flags));
  if (const Failure* f = Scripted("MAPILogonEx")) return static_cast<MapiResult>(f->result);
  MapiResult result = kMapiOk;
  std::string chosen;
  {
    std::lock_guard lock(S().mutex);
    // The name is copied out under the lock, so the log lines below don't need the book.
    chosen = ChooseProfile(S().book, profile, flags, &result);
  }
  if (result != kMapiOk) {
    Log("MAPILogonEx refused " + Hex(static_cast<std::uint32_t>(result)));
    return result;
  }
  Log("MAPILogonEx profile=" + chosen);
  *session = new Session;
  return kMapiOk;
}

MAPI32_API MapiResult MAPIAllocateBuffer(std::uint32_t size, void** buffer) {
  if (!buffer) return kMapiInvalidParameter;
  *buffer = nullptr;
  if (!Initialised()) return kMapiNotInitialized;
  // The scripted result value is not used here; a scripted failure of either allocator is reported
  // as lack of memory.
  if (Scripted("MAPIAllocateBuffer")) return kMapiNotEnoughMemory;
  *buffer = AllocateHead(size);
  return *buffer ? kMapiOk : kMapiNotEnoughMemory;
}

MAPI32_API MapiResult MAPIAllocateMore(std::uint32_t size, void* parent, void** buffer) {
  if (!buffer) return kMapiInvalidParameter;
  *buffer = nullptr;
  if (!Initialised()) return kMapiNotInitialized;
  {
    std::lock_guard lock(S().mutex);
    // Checked before Scripted, so a wrong parent doesn't use up a scripted call. AllocateInside
    // looks it up again because the lock is dropped in between.
    if (!S().blocks.count(parent)) return kMapiInvalidParameter;
  }
  if (Scripted("MAPIAllocateMore")) return kMapiNotEnoughMemory;
  *buffer = AllocateInside(size, parent);
  return *buffer ? kMapiOk : kMapiNotEnoughMemory;
}

// Needs no initialised library, so buffers can be given back after the last MAPIUninitialize. Null
// is accepted and does nothing.
MAPI32_API MapiResult MAPIFreeBuffer(void* buffer) {
  if (!buffer) return kMapiOk;
  std::vector<void*> inside;
  {
    std::lock_guard lock(S().mutex);
    auto it = S().blocks.find(buffer);
    if (it == S().blocks.end()) {
      Log("MAPIFreeBuffer refused: not a block");
      return kMapiInvalidParameter;
    }
    // The list is moved out and the entry erased under the lock, so a second free of the same
    // pointer no longer finds a block and is refused; the memory itself is released after the lock
    // is dropped.
    inside = std::move(it->second);
    S().blocks.erase(it);
  }
  for (void* p : inside) std::free(p);
  std::free(buffer);
  return kMapiOk;
}

MAPI32_API MapiResult HrQueryAllRows(MapiTable* table, const MapiTag* tags, std::uint32_t tagCount,
                                     const MapiRestriction* restriction, std::uint32_t maxRows,
                                     MapiRowSet** rows) {
  if (!Initialised()) return kMapiNotInitialized;
  if (!table || !rows) return kMapiInvalidParameter;
  *rows = nullptr;
  // Every table must come from this library, since the cast is not checked.
  auto* own = static_cast<Table*>(table);
  if (const Failure* f = own->FailWhole()) return static_cast<MapiResult>(f->result);
  if (tags) {
    // This and Restrict below count as calls of their own for scripted failures, so either can
    // fail here after the whole-read check has passed.
    if (MapiResult r = table->SetColumns(tags, tagCount, 0); r != kMapiOk) return r;
  }
  // A null restriction leaves an earlier one in force and the cursor where it is, unlike Restrict
  // with null. The rows read are then those still ahead of the cursor.
  if (restriction) {
    if (MapiResult r = table->Restrict(restriction, 0); r != kMapiOk) return r;
  }
  const std::size_t remaining = own->Remaining();
  // Counted after the restriction is applied, so the cap concerns matching rows: with a cap of 10,
  // ten rows pass and eleven are refused before any is copied.
  if (maxRows && remaining > maxRows) return kMapiTableTooBig;
  // QueryRows refuses a count of 0, so the empty result is built here: a zeroed set with no rows,
  // which the caller frees like any other.
  if (remaining == 0) {
    auto* set = static_cast<MapiRowSet*>(AllocateHead(sizeof(MapiRowSet)));
    if (!set) return kMapiNotEnoughMemory;
    *rows = set;
    return kMapiOk;
  }
  return table->QueryRows(static_cast<std::int32_t>(remaining), 0, rows);
}

MAPI32_API void FreeProws(MapiRowSet* rows) {
  if (!rows) return;
  // The values go first, because the row array that points to them lies inside the set's own
  // block.
  for (std::uint32_t i = 0; i < rows->count; ++i) MAPIFreeBuffer(rows->rows[i].values);
  MAPIFreeBuffer(rows);
}

MAPI32_API int MapiOpenObjects() {
  return S().objects;
}

MAPI32_API int MapiOpenBuffers() {
  std::lock_guard lock(S().mutex);
  // Counts heads only; blocks from MAPIAllocateMore are part of their parent and don't add to the
  // number.
  return static_cast<int>(S().blocks.size());
}
