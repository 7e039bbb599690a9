// mapi32: the interface of libmapi32.so, the stand-in of the messaging
// library that the Exchange user export logs on with and reads the address
// book through.  Callers open the library at run time (platform::Library)
// and bind the C functions by name; the objects they hand out are used
// through the abstract classes below.
//
//   MAPIInitialize(nullptr);
//   MapiSession* session = nullptr;
//   MAPILogonEx(0, nullptr, nullptr, kMapiLogonUseDefault | kMapiLogonAllowOthers |
//                                    kMapiLogonUi, &session);
//   MapiAddressBook* book = nullptr;
//   session->OpenAddressBook(0, 0, &book);
//   std::uint32_t type = 0;
//   MapiProp* root = nullptr;
//   book->OpenEntry(0, nullptr, kMapiInterfaceAbContainer, kMapiDeferredErrors, &type, &root);
//   ... static_cast<MapiContainer*>(root) when type is 4 or 8 ...
//   root->Release(); book->Release(); session->Logoff(0, 0); session->Release();
//   MAPIUninitialize();
//
// The address book lives in <windows>/MAPI/ADDRBOOK.TXT (outside/mapi/
// addressbook.h says its lines): profiles, containers under the root and
// under each other, and entries (mail users, custom recipients,
// distribution lists) with the columns a contents table gives.  Every
// call is written to <windows>/MAPI/CALLS.LOG, one line each, so a test of
// another process sees the logon flags and what was left open at the end.
//
// What it refuses, as the real library does: any call before
// MAPIInitialize or after the last MAPIUninitialize (kMapiNotInitialized);
// a logon without a profile to use (kMapiLogonFailed), a profile name that
// is not there, a chooser that was cancelled (kMapiUserCancel); an entry
// identifier it did not hand out (kMapiUnknownEntryId); a mail user opened
// as a container (kMapiInterfaceNotSupported); a table read before its
// columns are set, an empty column set (kMapiInvalidParameter); a
// restriction other than a content or a property comparison
// (kMapiTooComplex); HrQueryAllRows on a table of more rows than the cap
// (kMapiTableTooBig); MAPIAllocateMore on a block it did not allocate and
// MAPIFreeBuffer of a pointer that is no block head (kMapiInvalidParameter).
//
// Scripted failures (addressbook.h, "fail" lines) make the n-th call of a
// function return a chosen result, with or without an error record for
// GetLastError.
//
// Memory: every row set, row, error record and text handed out is a block
// of MAPIAllocateBuffer (texts and identifiers inside a row are allocated
// with MAPIAllocateMore on the row's block); FreeProws frees a row set.
// Objects count references; Release drops one.  One thread at a time per
// object; the library's own state is guarded by a mutex.
#pragma once

#include <cstdint>

#define MAPI32_API extern "C" __attribute__((visibility("default")))

using MapiResult = std::int32_t;
using MapiTag = std::uint32_t;

inline constexpr MapiResult kMapiOk = 0;
inline constexpr MapiResult kMapiCallFailed = static_cast<MapiResult>(0x80004005u);
inline constexpr MapiResult kMapiInterfaceNotSupported = static_cast<MapiResult>(0x80004002u);
inline constexpr MapiResult kMapiNoSupport = static_cast<MapiResult>(0x80040102u);
inline constexpr MapiResult kMapiNotFound = static_cast<MapiResult>(0x8004010Fu);
inline constexpr MapiResult kMapiLogonFailed = static_cast<MapiResult>(0x80040111u);
inline constexpr MapiResult kMapiUserCancel = static_cast<MapiResult>(0x80040113u);
inline constexpr MapiResult kMapiTooComplex = static_cast<MapiResult>(0x80040117u);
inline constexpr MapiResult kMapiUnknownEntryId = static_cast<MapiResult>(0x80040201u);
inline constexpr MapiResult kMapiTableTooBig = static_cast<MapiResult>(0x80040403u);
inline constexpr MapiResult kMapiNotInitialized = static_cast<MapiResult>(0x80040605u);
inline constexpr MapiResult kMapiNotEnoughMemory = static_cast<MapiResult>(0x8007000Eu);
inline constexpr MapiResult kMapiInvalidParameter = static_cast<MapiResult>(0x80070057u);

// Property types (the low word of a tag) and the tags the library knows.
inline constexpr std::uint32_t kMapiTypeLong = 0x0003;
inline constexpr std::uint32_t kMapiTypeError = 0x000A;
inline constexpr std::uint32_t kMapiTypeString8 = 0x001E;
inline constexpr std::uint32_t kMapiTypeBinary = 0x0102;
inline constexpr MapiTag kTagEntryId = 0x0FFF0102;
inline constexpr MapiTag kTagObjectType = 0x0FFE0003;
inline constexpr MapiTag kTagDisplayName = 0x3001001E;
inline constexpr MapiTag kTagAddressType = 0x3002001E;
inline constexpr MapiTag kTagEmailAddress = 0x3003001E;
inline constexpr MapiTag kTagDisplayType = 0x39000003;
inline constexpr MapiTag kTagGivenName = 0x3A06001E;
inline constexpr MapiTag kTagSurname = 0x3A11001E;
inline constexpr MapiTag kTagExchangeEntry = 0x80270102;
constexpr std::uint32_t MapiTagType(MapiTag tag) { return tag & 0xFFFF; }

// Object types.
inline constexpr std::uint32_t kMapiObjectAddressBook = 2;
inline constexpr std::uint32_t kMapiObjectAbContainer = 4;
inline constexpr std::uint32_t kMapiObjectMailUser = 6;
inline constexpr std::uint32_t kMapiObjectDistList = 8;
// The display type of the global address list.
inline constexpr std::uint32_t kMapiDisplayTypeGlobal = 0x00020000;

// Logon flags.
inline constexpr std::uint32_t kMapiLogonUi = 0x01;
inline constexpr std::uint32_t kMapiLogonNewSession = 0x02;
inline constexpr std::uint32_t kMapiLogonAllowOthers = 0x08;
inline constexpr std::uint32_t kMapiLogonExplicitProfile = 0x10;
inline constexpr std::uint32_t kMapiLogonUseDefault = 0x40;
// Other flags.
inline constexpr std::uint32_t kMapiDeferredErrors = 0x08;
inline constexpr std::uint32_t kMapiTableBatch = 0x02;
inline constexpr std::uint32_t kMapiFullString = 0x00000;
inline constexpr std::uint32_t kMapiSubString = 0x00001;
inline constexpr std::uint32_t kMapiPrefix = 0x00002;
inline constexpr std::uint32_t kMapiIgnoreCase = 0x10000;
inline constexpr std::uint32_t kMapiRelopEqual = 4;

// Interfaces OpenEntry may be asked for.
inline constexpr std::uint32_t kMapiInterfaceAny = 0;
inline constexpr std::uint32_t kMapiInterfaceAbContainer = 1;

struct MapiBinary {
  std::uint32_t size;
  std::uint8_t* bytes;
};

struct MapiValue {
  MapiTag tag;
  std::uint32_t reserved;
  union {
    std::int32_t number;  // kMapiTypeLong
    char* text;           // kMapiTypeString8, NUL-terminated
    MapiBinary binary;    // kMapiTypeBinary
    MapiResult error;     // kMapiTypeError: why the column has no value
  } value;
};

struct MapiRow {
  std::uint32_t reserved;
  std::uint32_t count;
  MapiValue* values;  // a block of its own
};

struct MapiRowSet {
  std::uint32_t count;
  MapiRow* rows;  // inside the row set's block
};

enum class MapiRestrictionKind : std::uint32_t { kContent = 3, kProperty = 4, kAnd = 0 };

struct MapiRestriction {
  MapiRestrictionKind kind;
  std::uint32_t how;  // content: fuzzy level flags; property: relational operator
  MapiTag tag;
  const MapiValue* value;
};

struct MapiErrorRecord {
  std::uint32_t version;
  char* error;
  char* component;
  std::uint32_t lowLevelError;
  std::uint32_t context;
};

class MapiObject {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  // The record of the last failure of this object (a block the caller
  // frees), or null (kMapiOk) when it has none.
  virtual MapiResult GetLastError(MapiResult result, std::uint32_t flags,
                                  MapiErrorRecord** record) = 0;

 protected:
  virtual ~MapiObject() = default;
};

class MapiTable : public MapiObject {
 public:
  virtual MapiResult SetColumns(const MapiTag* tags, std::uint32_t count, std::uint32_t flags) = 0;
  // Null removes the restriction.  The cursor goes back to the first row.
  virtual MapiResult Restrict(const MapiRestriction* restriction, std::uint32_t flags) = 0;
  // Up to `count` rows from the cursor, which moves past them; an empty set
  // at the end.
  virtual MapiResult QueryRows(std::int32_t count, std::uint32_t flags, MapiRowSet** rows) = 0;
  virtual MapiResult GetRowCount(std::uint32_t flags, std::uint32_t* count) = 0;
};

class MapiProp : public MapiObject {};

class MapiContainer : public MapiProp {
 public:
  // Opens the entry `entryId` (null: the root container) found in this
  // container's tables.
  virtual MapiResult OpenEntry(std::uint32_t size, const std::uint8_t* entryId,
                               std::uint32_t interfaceId, std::uint32_t flags,
                               std::uint32_t* objectType, MapiProp** object) = 0;
  virtual MapiResult GetHierarchyTable(std::uint32_t flags, MapiTable** table) = 0;
  virtual MapiResult GetContentsTable(std::uint32_t flags, MapiTable** table) = 0;
};

class MapiAddressBook : public MapiProp {
 public:
  virtual MapiResult OpenEntry(std::uint32_t size, const std::uint8_t* entryId,
                               std::uint32_t interfaceId, std::uint32_t flags,
                               std::uint32_t* objectType, MapiProp** object) = 0;
};

class MapiSession : public MapiObject {
 public:
  virtual MapiResult OpenAddressBook(std::uintptr_t window, std::uint32_t flags,
                                     MapiAddressBook** book) = 0;
  virtual MapiResult Logoff(std::uintptr_t window, std::uint32_t flags) = 0;
};

MAPI32_API MapiResult MAPIInitialize(void* options);
MAPI32_API void MAPIUninitialize();
MAPI32_API MapiResult MAPILogonEx(std::uintptr_t window, const char* profile,
                                  const char* password, std::uint32_t flags,
                                  MapiSession** session);
MAPI32_API MapiResult MAPIAllocateBuffer(std::uint32_t size, void** buffer);
MAPI32_API MapiResult MAPIAllocateMore(std::uint32_t size, void* parent, void** buffer);
MAPI32_API MapiResult MAPIFreeBuffer(void* buffer);
// Sets the columns (when given), the restriction (when given) and reads
// every row; `maxRows` 0 is no cap.
MAPI32_API MapiResult HrQueryAllRows(MapiTable* table, const MapiTag* tags,
                                     std::uint32_t tagCount, const MapiRestriction* restriction,
                                     std::uint32_t maxRows, MapiRowSet** rows);
MAPI32_API void FreeProws(MapiRowSet* rows);
// For tests: objects not yet released and blocks not yet freed.
MAPI32_API int MapiOpenObjects();
MAPI32_API int MapiOpenBuffers();

// Their types, for callers that bind them by name.
using MapiInitializeFunction = MapiResult (*)(void*);
using MapiUninitializeFunction = void (*)();
using MapiLogonExFunction = MapiResult (*)(std::uintptr_t, const char*, const char*, std::uint32_t,
                                           MapiSession**);
using MapiAllocateBufferFunction = MapiResult (*)(std::uint32_t, void**);
using MapiAllocateMoreFunction = MapiResult (*)(std::uint32_t, void*, void**);
using MapiFreeBufferFunction = MapiResult (*)(void*);
using HrQueryAllRowsFunction = MapiResult (*)(MapiTable*, const MapiTag*, std::uint32_t,
                                              const MapiRestriction*, std::uint32_t, MapiRowSet**);
using FreeProwsFunction = void (*)(MapiRowSet*);
