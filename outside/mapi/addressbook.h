// addressbook: the messaging stand-in's own file, <windows>/MAPI/ADDRBOOK.TXT.
// One record a line, fields separated by "|"; "%", "|", "~" and control
// characters inside a field are written %XX; a field that is "~" alone is
// a property the entry does not have (an empty field is an empty text).
//
//   profile|<name>|<1 for the default profile>
//   choose|<profile the chooser returns; empty: the user cancels>
//   container|<id>|<parent id, empty under the root>|<display name>|<display type>|<object type>
//   entry|<container id>|<surname>|<given name>|<display name>|<e-mail address>|
//        <address type>|<object type>|<Exchange entry: 1 present, 0 absent>
//   fail|<function>|<result, hex>|<calls that pass first>|<error text>|<component>|<low-level code>
//
// Containers and entries keep the order of the file (the order of their
// tables).  A "fail" line makes one call of the function (MAPIInitialize,
// MAPILogonEx, OpenAddressBook, OpenEntry, GetHierarchyTable,
// GetContentsTable, SetColumns, Restrict, QueryRows, HrQueryAllRows,
// MAPIAllocateBuffer, MAPIAllocateMore) fail with the result after the
// given number of calls passed; with an error text, GetLastError of the
// object then gives a record.  Counted per process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mapistandin {

struct Profile {
  std::string name;
  bool isDefault = false;
};

struct Container {
  std::string id;
  std::string parent;  // "" under the root
  std::string displayName;
  std::uint32_t displayType = 0;
  std::uint32_t objectType = 4;
};

struct Entry {
  std::string container;
  std::optional<std::string> surname, givenName, displayName, emailAddress, addressType;
  std::uint32_t objectType = 6;
  bool exchangeEntry = true;
};

struct Failure {
  std::string function;
  std::uint32_t result = 0x80004005u;
  int passFirst = 0;
  std::string errorText;
  std::string component;
  std::uint32_t lowLevel = 0;
};

struct AddressBook {
  std::vector<Profile> profiles;
  std::optional<std::string> chooser;  // set by a "choose" line
  std::vector<Container> containers;
  std::vector<Entry> entries;
  std::vector<Failure> failures;
};

// <windows>/MAPI/ADDRBOOK.TXT and CALLS.LOG.
std::string AddressBookPath();
std::string CallLogPath();

// False when the file cannot be read or holds a line it does not know
// (*error says which).
bool LoadAddressBook(const std::string& path, AddressBook* book, std::string* error);
// Written whole under a temporary name and renamed.
bool SaveAddressBook(const std::string& path, const AddressBook& book, std::string* error);

std::string EscapeField(const std::string& text);
std::string UnescapeField(const std::string& text);

}  // namespace mapistandin
