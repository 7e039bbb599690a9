/*
 * Walks an Exchange address book over MAPI and writes its mail users to a file. Export drives the
 * run: MapiLogon fills the shared context_, FindContainer locates the starting point, and
 * ExportLevel recurses through the tree while WriteContents filters rows and appends lines to
 * output_. They share one rule: entry identifier n names a child of the container in slot n, and
 * opening it for the walk fills slot n + 1. A search therefore needs a successful logon, and a
 * walk needs a successful search. Objects stay held after Export returns, until ReleaseAll, the
 * next logon or the destructor frees them.
 */
#include "tools/mbxexpt/mapiexport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/dirs.h"
#include "platform/profile.h"
#include "tools/common/mailuserlist.h"

namespace {

constexpr std::uint32_t kHierarchyRows = 100;
constexpr std::int32_t kContentsBatch = 50;

constexpr MapiTag kHierarchyColumns[] = {kTagEntryId, kTagDisplayName, kTagDisplayType};
// In this order; the row's values are read by these positions.
constexpr MapiTag kContentsColumns[] = {kTagSurname,     kTagGivenName,  kTagEmailAddress,
                                        kTagAddressType, kTagDisplayName, kTagObjectType,
                                        kTagExchangeEntry};
enum ContentsColumn { kSurname, kGivenName, kEmail, kAddressType, kDisplayName, kObjectType, kEntry };

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // vsnprintf cuts longer text to 1023 characters plus the terminating null, so a long path
  // shortens the message and cannot overrun the buffer.
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// MAPI marks a column the row lacks by returning an error type in its tag, so comparing the whole
// tag checks both the property and the type of the value about to be read.
bool Has(const MapiValue& value, MapiTag tag) { return value.tag == tag; }

const char* Text(const MapiRow& row, int column) {
  const MapiValue& v = row.values[column];
  return Has(v, kContentsColumns[column]) && v.value.text ? v.value.text : nullptr;
}

// Whether a contents row is an Exchange mail user to list.
bool Qualifies(const MapiRow& row) {
  // Guards the column positions used below and in WriteContents, which reads a row only after it
  // has passed here.
  if (row.count < std::size(kContentsColumns)) return false;
  const MapiValue& type = row.values[kObjectType];
  if (!Has(type, kTagObjectType) || type.value.number != static_cast<std::int32_t>(kMapiObjectMailUser))
    return false;
  if (!Has(row.values[kEntry], kTagExchangeEntry)) return false;
  const char* addressType = Text(row, kAddressType);
  if (!addressType || std::strcmp(addressType, "EX") != 0) return false;
  const char* display = Text(row, kDisplayName);
  if (!display || !*display) return false;
  const char* address = Text(row, kEmail);
  if (!address) return false;
  // Only the last component decides, and case counts: "/o=Org/ou=Site/cn=Recipients/cn=user1"
  // yields "/cn=user1" and passes, while an ending of "/CN=user1" or an address without a slash is
  // refused.
  const char* last = std::strrchr(address, '/');
  return last && std::strncmp(last, "/cn=", 4) == 0;
}

}  // namespace

std::string MbxexptIniPath() { return platform::JoinPath(platform::WindowsDirectory(), "Mbxexpt.ini"); }

CMapiExport::CMapiExport(const MapiLibrary& mapi, ExportUi& ui) : mapi_(mapi), ui_(ui) {}

CMapiExport::~CMapiExport() { ReleaseAll(); }

// Prefers the library's own description of `result`; `kind` only selects the fallback text when
// the object supplies no error record. `object` must be the one whose call returned `result`,
// since MAPI keeps the last error per object.
void CMapiExport::ReportError(MapiObject* object, Kind kind, MapiResult result) {
  MapiErrorRecord* record = nullptr;
  if (object && object->GetLastError(result, 0, &record) == kMapiOk && record) {
    ui_.ProgressLine(Format("MAPI component %s failure %s (low level %ld)",
                            record->component ? record->component : "",
                            record->error ? record->error : "",
                            static_cast<long>(record->lowLevelError)));
    mapi_.FreeBuffer(record);
    return;
  }
  const long code = static_cast<long>(result);
  switch (kind) {
    case Kind::kProp:
      ui_.ProgressLine(Format("Component derived from MAPI PROP failed with error %ld", code));
      break;
    case Kind::kTable:
      ui_.ProgressLine(Format("MAPI Table failed with error %ld", code));
      break;
    case Kind::kSession:
      ui_.ProgressLine(Format("MAPI Session failed with error %ld", code));
      break;
  }
}

void CMapiExport::ReleaseSlot(int slot) {
  if (context_.containers[slot]) {
    context_.containers[slot]->Release();
    context_.containers[slot] = nullptr;
  }
}

// Containers and address book go before the session they came from, and Uninitialize comes last
// because the identifier block belongs to the library's allocator. Pointers are cleared on the
// way, so a second call, such as the destructor's after an explicit one, finds nothing left to
// release.
void CMapiExport::ReleaseAll() {
  for (int slot = 0; slot <= kMaxLevels; ++slot) ReleaseSlot(slot);
  if (context_.entryIds) {
    mapi_.FreeBuffer(context_.entryIds);
    context_.entryIds = nullptr;
  }
  if (context_.addressBook) {
    context_.addressBook->Release();
    context_.addressBook = nullptr;
  }
  if (context_.session) {
    context_.session->Logoff(0, 0);
    context_.session->Release();
    context_.session = nullptr;
  }
  if (context_.initialised) {
    mapi_.Uninitialize();
    context_.initialised = false;
  }
}

bool CMapiExport::MapiLogon(bool chooseProfile) {
  // An earlier export that failed may still hold its objects.
  ReleaseAll();
  bool ok = false;
  // The body runs once; a break leads to the common message below, and what was obtained until
  // then stays in context_ for a later ReleaseAll.
  do {
    const MapiResult init = mapi_.Initialize(nullptr);
    if (init != kMapiOk) {
      ui_.Message(Format("MAPIInitialize failure %d", static_cast<int>(init)), ExportUi::Icon::kNone);
      break;
    }
    context_.initialised = true;
    ui_.ProgressLine(chooseProfile ? "Please select a MAPI profile and wait until the logon completes"
                                   : "Logging on to MAPI - please wait");
    const std::uint32_t flags =
        chooseProfile ? kMapiLogonExplicitProfile | kMapiLogonAllowOthers | kMapiLogonNewSession | kMapiLogonUi
                      : kMapiLogonUseDefault | kMapiLogonAllowOthers | kMapiLogonUi;
    const MapiResult logon = mapi_.LogonEx(0, nullptr, nullptr, flags, &context_.session);
    if (logon != kMapiOk) {
      context_.session = nullptr;
      ui_.Message(Format("MAPILogonEx failure %d", static_cast<int>(logon)), ExportUi::Icon::kNone);
      break;
    }
    ui_.ProgressLine("Opening the address book");
    const MapiResult book = context_.session->OpenAddressBook(0, 0, &context_.addressBook);
    if (book != kMapiOk) {
      context_.addressBook = nullptr;
      ReportError(context_.session, Kind::kSession, book);
      break;
    }
    void* block = nullptr;
    // Levels 0 to 64 need 65 identifiers. This is the parent block to which CopyEntryId attaches
    // the identifier bytes; zeroing it makes an unset entry an empty identifier with a null
    // pointer.
    if (mapi_.AllocateBuffer(sizeof(MapiBinary) * (kMaxLevels + 1), &block) != kMapiOk) break;
    std::memset(block, 0, sizeof(MapiBinary) * (kMaxLevels + 1));
    context_.entryIds = static_cast<MapiBinary*>(block);
    ok = true;
  } while (false);
  if (!ok) ui_.Message("MAPI initialisation failure", ExportUi::Icon::kError);
  return ok;
}

// Makes a copy that outlives the row set it came from. AllocateMore ties the bytes to the entryIds
// block, so freeing that block in ReleaseAll frees them too; the old bytes of an overwritten entry
// also stay allocated until then.
bool CMapiExport::CopyEntryId(int index, const MapiBinary& from) {
  void* bytes = nullptr;
  if (mapi_.AllocateMore(from.size ? from.size : 1, context_.entryIds, &bytes) != kMapiOk) {
    ui_.ProgressLine("CopySBinary failed ");
    return false;
  }
  if (from.size) std::memcpy(bytes, from.bytes, from.size);
  context_.entryIds[index].size = from.size;
  context_.entryIds[index].bytes = static_cast<std::uint8_t*>(bytes);
  return true;
}

// Opens entry identifier `entry` (-1: the root) from `from` (null: the
// address book) into container slot `slot`.
bool CMapiExport::OpenInto(MapiContainer* from, int entry, int slot) {
  // `from` must not be the container in `slot`, because that one is released before the open.
  // After a failure the slot stays null.
  ReleaseSlot(slot);
  std::uint32_t size = 0;
  const std::uint8_t* id = nullptr;
  if (entry >= 0) {
    size = context_.entryIds[entry].size;
    id = context_.entryIds[entry].bytes;
  }
  std::uint32_t type = 0;
  MapiProp* object = nullptr;
  // Deferred errors let the library report success before the container is really reachable, so a
  // failure can surface later, in the first call on the opened container.
  const MapiResult result =
      from ? from->OpenEntry(size, id, kMapiInterfaceAbContainer, kMapiDeferredErrors, &type, &object)
           : context_.addressBook->OpenEntry(size, id, kMapiInterfaceAbContainer, kMapiDeferredErrors,
                                             &type, &object);
  if (result != kMapiOk) {
    if (from) ReportError(from, Kind::kProp, result);
    else ReportError(context_.addressBook, Kind::kProp, result);
    return false;
  }
  // The cast below is valid only for an address book container, so an object of another type is
  // released and not stored.
  if (type != kMapiObjectAbContainer) {
    object->Release();
    ui_.ProgressLine("OpenEntry failed to return an address book container");
    return false;
  }
  context_.containers[slot] = static_cast<MapiContainer*>(object);
  return true;
}

bool CMapiExport::FindContainer(int parentLevel, const char* name) {
  // The search opens the parent itself: -1 puts the root in slot 0, and parent level 0 opens entry
  // 0 from slot 0 into slot 1. Searching the organisation and then the site thus leaves the
  // organisation's container in slot 1 and the site's identifier in entry 1.
  const int slot = parentLevel + 1 <= 0 ? 0 : parentLevel + 1;
  if (parentLevel + 1 > kMaxLevels - 1) {
    ui_.ProgressLine(Format("Attempt to use a container at level %d which is not open", parentLevel));
    return false;
  }
  if (parentLevel < 0) {
    if (!OpenInto(nullptr, -1, 0)) return false;
  } else {
    if (!context_.containers[parentLevel]) {
      ui_.ProgressLine(Format("Attempt to use a container at level %d which is not open", parentLevel));
      return false;
    }
    if (!OpenInto(context_.containers[parentLevel], parentLevel, slot)) return false;
  }
  MapiContainer* container = context_.containers[slot];
  MapiTable* table = nullptr;
  MapiResult result = container->GetHierarchyTable(kMapiDeferredErrors, &table);
  if (result != kMapiOk) {
    ReportError(container, Kind::kProp, result);
    return false;
  }
  MapiValue value{};
  MapiRestriction restriction{};
  if (name) {
    value.tag = kTagDisplayName;
    value.value.text = const_cast<char*>(name);
    restriction = {MapiRestrictionKind::kContent, kMapiFullString | kMapiIgnoreCase, kTagDisplayName, &value};
  } else {
    value.tag = kTagDisplayType;
    value.value.number = static_cast<std::int32_t>(kMapiDisplayTypeGlobal);
    restriction = {MapiRestrictionKind::kProperty, kMapiRelopEqual, kTagDisplayType, &value};
  }
  bool found = false;
  MapiRowSet* rows = nullptr;
  // The chain stops at the first failing call, so `result` holds that call's code. The column
  // order set here puts the entry identifier at position 0 of the row.
  if ((result = table->SetColumns(kHierarchyColumns, std::size(kHierarchyColumns), kMapiTableBatch)) != kMapiOk ||
      (result = table->Restrict(&restriction, 0)) != kMapiOk ||
      (result = table->QueryRows(kHierarchyRows, 0, &rows)) != kMapiOk) {
    ReportError(table, Kind::kTable, result);
  } else if (rows->count > 0 && Has(rows->rows[0].values[0], kTagEntryId)) {
    // Of several matches the first in table order wins. The identifier is copied before FreeRows
    // because its bytes belong to the row set.
    found = CopyEntryId(parentLevel + 1, rows->rows[0].values[0].value.binary);
  }
  if (rows) mapi_.FreeRows(rows);
  table->Release();
  return found;
}

bool CMapiExport::WriteContents(MapiContainer* container) {
  MapiTable* table = nullptr;
  MapiResult result = container->GetContentsTable(kMapiDeferredErrors, &table);
  if (result != kMapiOk) {
    ReportError(container, Kind::kProp, result);
    return false;
  }
  bool ok = true;
  if ((result = table->SetColumns(kContentsColumns, std::size(kContentsColumns), kMapiTableBatch)) != kMapiOk ||
      (result = table->Restrict(nullptr, 0)) != kMapiOk) {
    ReportError(table, Kind::kTable, result);
    ok = false;
  }
  // Reads until a batch has fewer than 50 rows: 120 rows arrive as 50, 50 and 20, while 100 rows
  // need a third, empty batch to end the loop.
  while (ok) {
    MapiRowSet* rows = nullptr;
    result = table->QueryRows(kContentsBatch, 0, &rows);
    if (result != kMapiOk) {
      ReportError(table, Kind::kTable, result);
      ok = false;
      break;
    }
    std::string lines;
    for (std::uint32_t i = 0; i < rows->count; ++i) {
      const MapiRow& row = rows->rows[i];
      if (!Qualifies(row)) continue;
      const char* surname = Text(row, kSurname);
      const char* given = Text(row, kGivenName);
      // Surname and given name may be absent and become empty strings; Qualifies has already
      // ensured that the display name and address are not null.
      lines += mailusers::ExchangeUserLine(surname ? surname : "", given ? given : "",
                                           Text(row, kDisplayName), Text(row, kEmail));
    }
    const bool last = rows->count < static_cast<std::uint32_t>(kContentsBatch);
    mapi_.FreeRows(rows);
    if (!lines.empty() && !output_.Write(lines)) {
      writeFailed_ = true;
      ok = false;
    }
    if (last) break;
  }
  table->Release();
  return ok;
}

bool CMapiExport::ExportLevel(int level) {
  // Also ends the recursion in a tree that is too deep: level 63 fills slot 64, the highest of the
  // 65. A child of that container arrives here as level 64, and its failure fails the whole
  // export, so no branch is left out silently.
  if (level < 0 || level >= kMaxLevels || !context_.containers[level]) {
    ui_.ProgressLine(Format("Attempt to browse container at level %d which is not open", level));
    return false;
  }
  // The container named by entry `level`, opened from slot `level`, goes
  // into slot level + 1: its users, then its children.
  if (!OpenInto(context_.containers[level], level, level + 1)) return false;
  // This pointer stays valid through the recursion, since deeper calls replace only slots from
  // level + 2 upwards.
  MapiContainer* container = context_.containers[level + 1];
  if (!WriteContents(container)) {
    ReleaseSlot(level + 1);
    return false;
  }
  MapiTable* hierarchy = nullptr;
  MapiResult result = container->GetHierarchyTable(kMapiDeferredErrors, &hierarchy);
  if (result != kMapiOk) {
    ReportError(container, Kind::kProp, result);
    ReleaseSlot(level + 1);
    return false;
  }
  MapiRowSet* children = nullptr;
  result = mapi_.QueryAllRows(hierarchy, kHierarchyColumns, std::size(kHierarchyColumns), nullptr, 0, &children);
  bool ok = result == kMapiOk;
  if (!ok) ui_.ProgressLine(Format("HrQueryAllRows failure - error %ld", static_cast<long>(result)));
  // `ok` is tested before `children`, which may be null after a failed query, and stops the walk
  // at the first child that fails. Siblings reuse entry level + 1, which is free again once the
  // previous child's subtree is finished.
  for (std::uint32_t i = 0; ok && i < children->count; ++i) {
    const MapiValue& id = children->rows[i].values[0];
    if (!Has(id, kTagEntryId)) continue;
    ok = CopyEntryId(level + 1, id.value.binary) && ExportLevel(level + 1);
  }
  if (children) mapi_.FreeRows(children);
  hierarchy->Release();
  ReleaseSlot(level + 1);
  return ok;
}

ExportOutcome CMapiExport::Export(ExportRequest& request) {
  if (!request.globalAddressList && (request.organisation.empty() || request.site.empty())) {
    if (!ui_.Ask("Export from Global Address List?", "Export from GAL?")) return ExportOutcome::kAbandoned;
    request.globalAddressList = true;
  }
  ui_.OpenProgress();
  if (!MapiLogon(request.chooseProfile)) return ExportOutcome::kFailed;

  // The level whose entry identifier names the container to export, or -1 until one is found: 1
  // for a site, 0 for the Global Address List.
  int start = -1;
  if (!request.globalAddressList) {
    ui_.ProgressLine(Format("Searching for the %s container", request.organisation.c_str()));
    std::string searched = request.organisation;
    bool found = FindContainer(-1, request.organisation.c_str());
    if (found) {
      ui_.ProgressLine(Format("Searching for the %s container", request.site.c_str()));
      searched = request.site;
      // Relies on the search just above, which left the root in slot 0 and the organisation's
      // identifier in entry 0.
      found = FindContainer(0, request.site.c_str());
    }
    if (found) {
      start = 1;
    } else {
      if (!ui_.Ask(Format("Could not find the container %s.", searched.c_str()) + " " +
                       "Export from Global Address List?",
                   "Export from GAL?"))
        return ExportOutcome::kAbandoned;
      request.globalAddressList = true;
    }
  }
  if (start < 0) {
    ui_.ProgressLine("Searching for the Global Address List container");
    if (!FindContainer(-1, nullptr)) {
      ui_.Message("Could not find the Global Address List container", ExportUi::Icon::kError);
      ui_.Message("Export of mail users failed", ExportUi::Icon::kInformation);
      return ExportOutcome::kFailed;
    }
    start = 0;
  }

  // A new file beside the output file, renamed over it once complete.
  ui_.ProgressLine(Format("Creating export file %s", request.outputFile.c_str()));
  std::string target;
  platform::ResolveExistingPath(request.outputFile, &target);
  std::string name;
  // The temporary file goes into the resolved target's own directory, so the final rename stays
  // within one file system.
  const std::string directory = platform::DirectoryOf(target);
  platform::FileCause cause = platform::CreateUniqueFile(directory, ".TMP", &name);
  const std::string temporary = platform::JoinPath(directory, name);
  if (cause == platform::FileCause::none)
    cause = output_.Open(temporary, platform::FileAccess::write, platform::FileShare::exclusive,
                         platform::FileCreate::createAlways);
  if (cause != platform::FileCause::none) {
    if (!name.empty()) platform::DeleteFile(temporary);
    ui_.Message(Format("Can't open file %s, error = %u\n", request.outputFile.c_str(),
                       static_cast<unsigned>(cause)),
                ExportUi::Icon::kError);
    ui_.CloseProgress();
    return ExportOutcome::kFailed;
  }
  // One exporter can run several exports, so an earlier write error must not carry over.
  writeFailed_ = false;
  bool ok = ExportLevel(start);
  if (ok) ui_.ProgressLine("Export completed");
  // Flush and Close stand first so that they are attempted after a failed walk too, and because a
  // delayed write error may appear only there. The rename below needs a complete, closed file.
  ok = output_.Flush() && output_.Close() == platform::FileCause::none && ok && !writeFailed_;
  if (ok) ok = platform::RenameOver(temporary, target);
  if (!ok) {
    // A failed Flush skips the Close above, so the file is closed here before it is deleted.
    output_.Close();
    platform::DeleteFile(temporary);
    ui_.Message("Export of mail users failed", ExportUi::Icon::kInformation);
    return ExportOutcome::kFailed;
  }
  ui_.Message("Export of mail users complete", ExportUi::Icon::kInformation);
  // Clearing the request empties the settings written below and hands the same empty names back to
  // the caller.
  if (request.globalAddressList) {
    request.organisation.clear();
    request.site.clear();
  }
  platform::WriteProfileString(MbxexptIniPath(), "Environment", "Organisation", request.organisation);
  platform::WriteProfileString(MbxexptIniPath(), "Environment", "Site", request.site);
  return ExportOutcome::kCompleted;
}
