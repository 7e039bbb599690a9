// mapiexport: the Exchange user export without its windows: log on to the
// messaging library, find the container to export from, walk it and
// everything below it, and write one mail-user line (tools/common/
// mailuserlist.h) per Exchange mail user.
//
//   CMapiExport exporter(mapi, ui);
//   ExportRequest request{organisation, site, outputFile, gal, chooseProfile};
//   switch (exporter.Export(request)) { ... }   // request may come back changed
//   exporter.ReleaseAll();                      // at the end of the program
//
// Export (the Export button), in order: with Exchange 5.5 chosen and the
// organisation or the site empty, the user is asked whether to export from
// the Global Address List (No ends it); the progress window opens; MAPI is
// initialised and logged on anew (MapiLogon); the organisation and then
// the site container are searched (FindContainer), else, when the user
// agrees, the Global Address List (the root's child of display type
// 0x00020000); a new file is created beside the output file, every
// qualifying user of the container and of all containers below it is
// written (ExportLevel: the container's own users first, then each child
// in hierarchy-table order, every child and up to kMaxLevels levels); only
// a complete export replaces the output file, in one rename.  Then the
// settings file's [Environment] Organisation and Site are written (empty
// after an export from the Global Address List).  Every failure leaves the
// output file and the settings file as they were, and no new file behind.
//
// A contents row qualifies when its object type is 6 (mail user), it has
// the property 0x80270102, its address type is "EX", its display name is
// not empty and the last "/" component of its address begins with "/cn=".
//
// Messages are captioned "MAPI export users" and go through ExportUi;
// progress and error texts go to the progress window.  One GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tools/mbxexpt/mapibinding.h"

// Levels of containers the export walks (the root or the site is level 0 or
// 1); a container below them is reported as a level that is not open.
inline constexpr int kMaxLevels = 64;

inline constexpr const char* kMessageCaption = "MAPI export users";

// What the export shows.  The dialog implements it with real windows;
// tests record it.
class ExportUi {
 public:
  enum class Icon { kNone, kError, kInformation };
  virtual ~ExportUi() = default;
  virtual void OpenProgress() = 0;
  virtual void CloseProgress() = 0;
  virtual void ProgressLine(const std::string& line) = 0;
  // A box captioned kMessageCaption with an OK button.
  virtual void Message(const std::string& text, Icon icon) = 0;
  // A Yes/No question with the question icon; true for Yes.
  virtual bool Ask(const std::string& text, const std::string& caption) = 0;
};

struct ExportRequest {
  std::string organisation;
  std::string site;
  std::string outputFile;
  bool globalAddressList = false;  // "Exchange 2000" chosen
  bool chooseProfile = false;      // the user picks the profile
};

enum class ExportOutcome { kCompleted, kAbandoned, kFailed };

// <windows>/Mbxexpt.ini.
std::string MbxexptIniPath();

// The MAPI objects an export holds: the session, the address book, one
// container slot and one entry identifier per level (the identifiers in
// one block of the library's memory).
struct CMapiContext {
  MapiSession* session = nullptr;
  MapiAddressBook* addressBook = nullptr;
  std::vector<MapiContainer*> containers = std::vector<MapiContainer*>(kMaxLevels + 1, nullptr);
  MapiBinary* entryIds = nullptr;  // kMaxLevels + 1 values
  bool initialised = false;
};

class CMapiExport {
 public:
  CMapiExport(const MapiLibrary& mapi, ExportUi& ui);
  ~CMapiExport();
  CMapiExport(const CMapiExport&) = delete;
  CMapiExport& operator=(const CMapiExport&) = delete;

  ExportOutcome Export(ExportRequest& request);

  bool MapiLogon(bool chooseProfile);
  // Finds the child of the container at parentLevel (-1: the root) named
  // `name` (whole, case ignored), or with the Global Address List's display
  // type when `name` is null; its identifier becomes entry parentLevel + 1.
  bool FindContainer(int parentLevel, const char* name);
  bool ExportLevel(int level);
  // Releases every object held and ends MAPI when it was initialised.
  void ReleaseAll();

  const CMapiContext& Context() const { return context_; }

 private:
  enum class Kind { kProp, kTable, kSession };
  void ReportError(MapiObject* object, Kind kind, MapiResult result);
  bool OpenInto(MapiContainer* from, int entry, int slot);
  bool CopyEntryId(int index, const MapiBinary& from);
  void ReleaseSlot(int slot);
  bool WriteContents(MapiContainer* container);

  const MapiLibrary& mapi_;
  ExportUi& ui_;
  CMapiContext context_;
  platform::File output_;
  bool writeFailed_ = false;
};
