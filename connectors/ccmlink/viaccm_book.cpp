// CViaccm: the address book (directory listings, entries and aliases).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "connectors/ccmlink/viaccm.h"
#include "connectors/ccmlink/vimtext.h"
#include "connectors/common/gatewaycommon.h"
#include "msgkit/correspondent.h"
#include "msgkit/stringhelpers.h"
#include "platform/profile.h"

namespace {

using ccmlink::CopyField;
using ccmlink::Failed;
using ccmlink::Field;

// SetAdrType turns kind 260 into type 3 and kind 258 into type 0. An entry listed with kind 260
// therefore passes the filter of the global listing (types 1, 3 and 4) and one with kind 258 does
// not, unless the entry's character decides the type first.
constexpr std::int32_t kEntryKind = 260;
constexpr std::int32_t kAliasKind = 258;

// The directory's own post office, or null on failure.
VimHandle OpenDirectory(VimHandle session, const std::string& name) {
  // The caller owns the handle and must close it on each way out once it is not 0.
  VimHandle directory = 0;
  if (Failed(VimDirectoryOpen(session, name.c_str(), &directory))) return 0;
  return directory;
}

// Adds one entry: 1 added or already there, 0 refused.
int AddEntry(VimHandle directory, std::vector<VimAttribute>& attributes) {
  // An entry that already exists counts as added, so adding the same address twice succeeds and
  // the caller still goes on to its alias. Only the low 16 bits are compared, as in Failed.
  VimStatus status = VimDirectoryAdd(directory, 26, static_cast<std::int32_t>(attributes.size()),
                                     attributes.data());
  return !Failed(status) || (status & 0xFFFF) == VIM_ENTRY_EXISTS ? 1 : 0;
}

}  // namespace

std::string CViaccm::DirectoryReference(std::uint32_t first, std::uint32_t second) {
  char text[64];
  // Each number is padded with zeros to five digits: 12 and 345 give "00012/00345)". A longer
  // number is written whole, not cut.
  std::snprintf(text, sizeof text, "%-5.5ld/%-5.5ld)", static_cast<long>(first),
                static_cast<long>(second));
  return text;
}

int CViaccm::SetAdrType(int kind, char character) {
  // The character wins over the kind: '&' with kind 260 gives 4, not 3. Only when it is neither
  // '&' nor ']' does the kind decide, and an unknown kind, 0 included, gives 1.
  if (character == '&') return 4;
  if (character == ']') return 2;
  switch (kind) {
    case 38:
      return 4;
    case 97:
    case 258:
    case 259:
      return 0;
    case 260:
      return 3;
    case 273:
      return 2;
    default:
      return 1;
  }
}

// Walks the directory one entry per call and adds those whose type is in `types`. False means the
// directory could not be opened or a listing call failed; entries added before the failure stay in
// the caller's list.
bool CViaccm::ListDirectory(const std::string& name, const std::vector<int>& types, bool split,
                            CorrespondentList* list) {
  const VimHandle directory = OpenDirectory(Session(), name);
  if (directory == 0) return false;
  std::uint32_t position = 0;
  std::uint16_t found = 1;
  while (found != 0) {
    // The receiving fields are declared inside the loop, so each pass starts with cleared ones and
    // a value the library does not fill is not carried over from the entry before.
    char entryName[1024] = "";
    VimDirAddress address{};
    std::uint32_t reference[2] = {0, 0};
    char text[1024] = "";
    std::int32_t character = 0;
    VimAttribute attributes[] = {
        {VIM_ATTR_DIR_NAME, sizeof entryName, entryName},
        {VIM_ATTR_DIR_ADDRESS, sizeof address, &address},
        {VIM_ATTR_REFERENCE, sizeof reference, reference},
        {VIM_ATTR_DIR_TEXT, sizeof text, text},
        {VIM_ATTR_DIR_CHARACTER, sizeof character, &character},
    };
    std::uint16_t more = 0;
    found = 0;
    // The same `position` goes into each call, so it must live outside the loop. The count 5 has
    // to match the length of `attributes`.
    if (Failed(VimDirectoryList(directory, 0, 0, 0, &position, 1, 5, attributes, &found, 58, 0,
                                &more))) {
      VimDirectoryClose(directory);
      return false;
    }
    if (found != 0) {
      std::int32_t kind = 0;
      VimAttribute kindAttribute[] = {{VIM_ATTR_DIR_KIND, sizeof kind, &kind}};
      // The kind is read by a second call, which needs the reference that the listing has just
      // filled in.
      VimDirectoryEntryAttributes(directory, reference[0], reference[1], 0, 1, kindAttribute);
      const int type = SetAdrType(kind, static_cast<char>(character));
      if (std::find(types.begin(), types.end(), type) != types.end()) {
        const std::string referenceText = DirectoryReference(reference[0], reference[1]);
        std::string listedName = Field(entryName, sizeof entryName);
        OemAnsiConvert(&listedName);
        const std::string addressText = Field(address.text, sizeof address.text);
        const std::size_t at = addressText.find(" at ");
        // Skips the four characters of " at ": "ANNA at PARIS" gives "PARIS". Without that
        // separator the post office stays empty.
        const std::string postOffice = at == std::string::npos ? "" : addressText.substr(at + 4);
        auto entry = std::make_unique<CCorrespondent>();
        entry->PutCorrespondent(listedName, MVIA_CCMAIL, addressText, postOffice, "", "", "", "",
                                listedName, COPY_TO, referenceText, Field(text, sizeof text),
                                "Directory", static_cast<ADRESSTYPE>(type));
        entry->Handled = 1;
        // Splitting comes last because it overwrites Ext1, Ext2 and possibly Name, which
        // PutCorrespondent has to set first.
        if (split) SplitName(entry.get());
        list->push_back(std::move(entry));
      }
    }
    // The end is checked after the entry was handled, so the last entry, which comes with `more`
    // at 0, is still added.
    if (more == 0) break;
  }
  VimDirectoryClose(directory);
  return true;
}

// Splits a name at its first ", ". "Smith, John" gives Ext1 "Smith" and Ext2 "John", and Name
// becomes "John Smith" when LastNameFirstName is 0; otherwise Name stays as listed. A name without
// a comma goes whole into Ext1, and Name does not change.
void CViaccm::SplitName(CCorrespondent* entry) const {
  entry->Ext1 = entry->Name;
  if (entry->Name.empty()) return;
  std::string trimmed = entry->Name;
  ClearStringSpace(trimmed);
  const std::size_t comma = trimmed.find(", ");
  if (comma != std::string::npos) {
    entry->Ext1 = trimmed.substr(0, comma);
    entry->Ext2 = trimmed.substr(comma + 2);
  } else {
    entry->Ext2.clear();
  }
  if (LastNameFirstName == 0)
    entry->Name = entry->Ext2.empty() ? entry->Ext1 : entry->Ext2 + " " + entry->Ext1;
}

CorrespondentList* CViaccm::DoGetCorrListLocale(CorrespondentList* list) {
  if (list == nullptr) return nullptr;
  // A null result tells only that the listing failed; the list still belongs to the caller and may
  // already hold entries.
  return ListDirectory("", {1}, true, list) ? list : nullptr;
}

CorrespondentList* CViaccm::DoGetCorrListGlobale(CorrespondentList* list) {
  if (list == nullptr) return nullptr;
  if (!ListDirectory("", {1, 3, 4}, true, list)) return nullptr;
  // The result of this second directory is not tested: when it cannot be listed, the entries of
  // the first one are still returned. Its names are not split, so they stay as the directory gives
  // them.
  ListDirectory("VIM_PUBLIC", {1, 3, 4}, false, list);
  return list;
}

namespace {

// The values of one entry to add, kept alive while the attribute list
// points at them.
struct EntryValues {
  std::string name;
  std::int32_t kind = 0;
  std::string text;
  VimDirAddress address{};
  std::vector<VimAttribute> attributes;
};

// The entry of an address: its mailbox as the name, its post office as the
// address, its cover sheet (its full address when that differs from its
// name: the caller's address changes) as the further text.
void FillEntry(CViaccm& driver, CCorrespondent* address, EntryValues* entry) {
  if (address->FullAddress != address->Name) address->CoverSheet = address->FullAddress;
  entry->name = address->Address;
  entry->text = address->CoverSheet;
  std::string postOffice = address->PostOffice;
  // The conversions work on the copies in `entry` and must come before the attribute list, which
  // takes the pointers and lengths of the strings. For the same reason `entry` must not be moved,
  // copied or changed between here and the AddEntry call.
  driver.OemAnsiConvert(&entry->name);
  driver.OemAnsiConvert(&entry->text);
  driver.OemAnsiConvert(&postOffice);
  entry->kind = kEntryKind;
  entry->address.code = 11;
  CopyField(entry->address.text, sizeof entry->address.text, postOffice);
  entry->attributes = {
      {VIM_ATTR_DIR_NEW_NAME, static_cast<std::int32_t>(entry->name.size()), entry->name.data()},
      {VIM_ATTR_DIR_KIND, sizeof entry->kind, &entry->kind},
      {VIM_ATTR_DIR_TEXT, static_cast<std::int32_t>(entry->text.size()), entry->text.data()},
      {VIM_ATTR_DIR_ADDRESS, sizeof entry->address, &entry->address},
  };
}

}  // namespace

int CViaccm::ADERecipientInAdressBook(CCorrespondent* address) {
  if (address == nullptr) return 0;
  // The type is set on the caller's object before anything is tried, so it stays 3 even when the
  // entry is refused.
  address->AddressType = static_cast<ADRESSTYPE>(3);
  EntryValues entry;
  FillEntry(*this, address, &entry);
  const VimHandle directory = OpenDirectory(Session(), "");
  if (directory == 0) return 0;
  const int added = AddEntry(directory, entry.attributes);
  VimDirectoryClose(directory);
  if (added == 0) return 0;
  // The alias is an extra: it is tried only once the entry itself is in, and its failure does not
  // change the result.
  if (AliasSwitch() == 1) AddAliasEntry(address);
  return 1;
}

// One directory handle serves the whole list. A refused entry turns the result to 0 but the rest
// are still tried, so 0 can also mean that some were added. An empty list gives 1.
int CViaccm::ADEListRecipientInAdressBook(CorrespondentList* list) {
  if (list == nullptr) return 0;
  const VimHandle directory = OpenDirectory(Session(), "");
  if (directory == 0) return 0;
  int result = 1;
  for (const auto& address : *list) {
    EntryValues entry;
    FillEntry(*this, address.get(), &entry);
    if (AddEntry(directory, entry.attributes) == 1) {
      if (AliasSwitch() == 1) AddAliasEntry(address.get());
    } else {
      result = 0;
    }
  }
  VimDirectoryClose(directory);
  return result;
}

// Adds an entry named "LAST, First" whose address is the mailbox, the same text under which
// FillEntry files the main entry. It opens a directory handle of its own, so callers need not pass
// theirs.
int CViaccm::AddAliasEntry(CCorrespondent* address) {
  std::string first = address->Ext2;
  std::string last = address->Ext1;
  // Without split name parts, the cover sheet is cut at its first blank. "john smith" gives
  // "SMITH, John" when PseudoConverter is 1 and "JOHN, Smith" otherwise. A cover sheet without a
  // blank leaves both parts empty.
  if (first.empty() && last.empty()) {
    std::string cover = address->CoverSheet;
    ClearStringSpace(cover);
    const std::size_t blank = cover.find(' ');
    if (blank != std::string::npos) {
      const bool firstNameFirst =
          platform::ReadProfileInt(DriverIni(), "MsMail", "PseudoConverter", 0) == 1;
      const std::string before = cover.substr(0, blank);
      const std::string after = cover.substr(blank + 1);
      first = firstNameFirst ? before : after;
      last = firstNameFirst ? after : before;
    }
  }
  first = msgkit::AnsiLower(first);
  // Only the first character is raised again after lowering the whole: "JEAN-PAUL" becomes
  // "Jean-paul". The test for empty keeps substr(1) from throwing.
  if (!first.empty()) first = msgkit::AnsiUpper(first.substr(0, 1)) + first.substr(1);
  last = msgkit::AnsiUpper(last);
  EntryValues entry;
  entry.name = last + ", " + first;
  // Both parts empty leave just the separator; the plain name is taken then, and with no name
  // either, no alias is made.
  if (entry.name == ", ") entry.name = address->Name;
  if (entry.name.empty()) return 0;
  std::string mailbox = address->Address;
  OemAnsiConvert(&entry.name);
  OemAnsiConvert(&mailbox);
  entry.kind = kAliasKind;
  entry.address.code = 11;
  CopyField(entry.address.text, sizeof entry.address.text, mailbox);
  entry.attributes = {
      {VIM_ATTR_DIR_NEW_NAME, static_cast<std::int32_t>(entry.name.size()), entry.name.data()},
      {VIM_ATTR_DIR_KIND, sizeof entry.kind, &entry.kind},
      {VIM_ATTR_DIR_ADDRESS, sizeof entry.address, &entry.address},
  };
  const VimHandle directory = OpenDirectory(Session(), "");
  if (directory == 0) return 0;
  const int added = AddEntry(directory, entry.attributes);
  VimDirectoryClose(directory);
  return added;
}
