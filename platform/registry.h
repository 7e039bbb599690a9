// registry: the hives HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and
// HKEY_CLASSES_ROOT, kept in files under WindowsDirectory() + "/registry/"
// ("HKLM.hive", "HKCU.hive", "HKCR.hive"; a line-oriented text form in
// which every name and every byte of data is escaped, so any bytes round
// trip).
//
// Keys.  A key path is a text of key names separated by backslashes
// ("Software\Microsoft\Windows NT\CurrentVersion\Windows"); empty names
// (leading, trailing or doubled backslashes) are skipped; "" is the hive's
// root.  Key and value names are compared without regard to ASCII letter
// case and keep the spelling they were created with.  RegKey::Open opens an
// existing key only (a reader never creates a key); RegKey::Create opens it
// or creates it with every missing parent.  A RegKey is a light handle
// (hive and path): every call sees the hive as it is now, so a key deleted
// by anyone after it was opened answers NotFound.
//
// Values.  A value has a name ("" is the key's default value), a type and
// bytes, as on Windows: strings (kRegSz, kRegExpandSz) are stored with their
// terminating NUL, a double word as 4 little-endian bytes, a multi-string as
// each string with its NUL and one final NUL, binary as it is.  The typed
// getters check the type (WrongType otherwise); QueryValue gives any value
// raw.  Sub-keys are enumerated in the order of their names without regard
// to case (upper-cased, as Windows sorts them), values in the order they
// were first written.
//
// Storage.  Readers never write.  A writer holds the registry directory's
// DirectoryLock around read-modify-write and replaces the hive file
// atomically (ReplaceFileContents), so neither a thread nor another process
// ever loses a change or sees half a hive.  A hive file is parsed again only
// when its identity, size or modification time changed.  A hive file that
// cannot be read or parsed gives IoError or Corrupt, and is never
// overwritten by a writer (nothing in it is lost).
//
// Results: RegResult; Ok is success.  Thread safety: every function and
// every RegKey method is safe from any thread and any process; a RegKey
// object itself may be shared between threads for reading.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegRoot { LocalMachine, CurrentUser, ClassesRoot };

enum class RegResult {
  Ok = 0,
  NotFound,         // the key or the value does not exist
  WrongType,        // the value exists with another type (or size)
  InvalidArgument,  // a key that is not open, an empty key path where a
                    // key is required, a multi-string with an empty item
  Corrupt,          // the hive file cannot be parsed
  IoError,          // the hive file or its directory cannot be read/written
};

// Readable name of a result, for traces ("not found").
const char* RegResultText(RegResult result);

// Value types, with Windows' numbers.
enum : std::uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7,
};

struct RegValue {
  std::string name;
  std::uint32_t type = kRegNone;
  std::string data;  // the value's bytes
};

class RegKey {
 public:
  RegKey() = default;  // not open

  // Opens an existing key of a hive.
  static RegResult Open(RegRoot root, std::string_view path, RegKey* key);
  // Opens a key, creating it and its missing parents; `className` is kept
  // as the class of every key this call creates.
  static RegResult Create(RegRoot root, std::string_view path, RegKey* key,
                          std::string_view className = {});

  bool is_open() const { return open_; }
  RegRoot root() const { return root_; }
  // The key's path from its hive's root, in the spelling it was created with.
  std::string path() const;

  // Sub-keys, relative to this key.
  RegResult OpenSubKey(std::string_view subPath, RegKey* key) const;
  RegResult CreateSubKey(std::string_view subPath, RegKey* key,
                         std::string_view className = {}) const;
  // Deletes the sub-key and everything below it (subPath must not be empty).
  RegResult DeleteTree(std::string_view subPath) const;
  // Names of the direct sub-keys.
  RegResult EnumSubKeys(std::vector<std::string>* names) const;
  // Class name given when the key was created ("" when none).
  RegResult ClassName(std::string* className) const;

  // Values.
  RegResult QueryValue(std::string_view name, RegValue* value) const;
  RegResult EnumValues(std::vector<RegValue>* values) const;
  // kRegSz or kRegExpandSz; the text up to the first NUL.
  RegResult GetString(std::string_view name, std::string* text) const;
  // kRegDword of 4 bytes.
  RegResult GetDword(std::string_view name, std::uint32_t* number) const;
  // kRegMultiSz; the strings up to the first empty one.
  RegResult GetMultiString(std::string_view name,
                           std::vector<std::string>* texts) const;
  // kRegBinary.
  RegResult GetBinary(std::string_view name, std::string* bytes) const;

  // Writes a value of any type with these bytes (created or replaced; a
  // replaced value keeps its place in the enumeration).
  RegResult SetValue(std::string_view name, std::uint32_t type,
                     std::string_view data) const;
  // type is kRegSz or kRegExpandSz; written with its terminator.
  RegResult SetString(std::string_view name, std::string_view text,
                      std::uint32_t type = kRegSz) const;
  RegResult SetDword(std::string_view name, std::uint32_t number) const;
  // Refuses (InvalidArgument) an empty string inside the list, which the
  // stored form cannot tell from the list's end.
  RegResult SetMultiString(std::string_view name,
                           const std::vector<std::string>& texts) const;
  RegResult SetBinary(std::string_view name, std::string_view bytes) const;
  RegResult DeleteValue(std::string_view name) const;

 private:
  RegRoot root_ = RegRoot::LocalMachine;
  std::vector<std::string> names_;  // path from the root, stored spelling
  bool open_ = false;
};

// Copies the key sourcePath of sourceRoot, with all its sub-keys and values
// (names, types, data, classes), under destinationPath of destinationRoot,
// creating the destination (with `className` when it is created) and
// merging into what is there.  The source is read as one snapshot, so a
// destination inside the source copies the source as it was.  NotFound when
// the source key does not exist.  One replacement of the destination hive.
RegResult CopyKeyTree(RegRoot sourceRoot, std::string_view sourcePath,
                      RegRoot destinationRoot, std::string_view destinationPath,
                      std::string_view className = {});

// How many times this process has parsed a hive file (for tests and
// diagnostics of the cache).
std::uint64_t RegistryParseCount();

}  // namespace platform
