// installedapps: the applications the gateway may print attachments with
// (the store CListeAppli, kept in <data>/CFGAPP.DAT), each a CListeExt with
// its extension lists, the fax side's lookups, and the registration of the
// print verb "FaxConvert" under HKEY_CLASSES_ROOT.
//
//   CListeAppli store;
//   if (!store.LoadApplications()) ...      // CFGAPP.DAT unreadable
//   if (store.IsAsciiFile(path)) ...        // plain text
//   if (CListeExt* app = store.FindApplicationForFile(path)) ...
//
// The extension of a file is the text after the last "." of its name (the
// part after the last '/' or '\'), in capitals; a name without a "." or
// whose only "." comes first (".profile"), or an empty extension, has none.
// Lookups compare extensions exactly (the standard lists are kept in
// capitals).
//
// CFGAPP.DAT: a 16-bit record count, then each record: signature "DF2",
// display name, definition file (texts); may-be-killed, start-hidden,
// printer-verb flags (bytes); version, family, text B, text C (texts);
// flag E (byte); the standard, then the customized extensions (a count, 16
// bits, or 0xFFFF and 32 bits from 0xFFFF on, then the texts).  A flag byte
// reads as 1 only when it is 1.  A record whose first text is not "DF2" is
// of the old form (display name, definition file, may-be-killed and
// start-hidden bytes, the two lists) and is read with signature "DEF",
// version "0.0", text C "0"; when the file held old records, loading
// converts them (ConvertOldEntries), saves the store and registers the
// verbs.  A damaged record ends the reading: the records before it are kept
// and the damage is traced to the fax trace.  A file of 2 bytes or less is
// an empty store; a missing one is created empty.
//
// Registration (RegisterPrintVerbs), for every record whose definition
// loads and whose class key K exists: K\shell\FaxConvert becomes a copy of
// K\shell\printto (printer-verb flag, when it exists) or K\shell\print; its
// "command" is the quoted program of K's open command, a blank and the
// print command ("PPRRIINNTTEERR" replaced by "Mail Rendering Subsystem"
// with the printer-verb flag), or its "ddeexec" the DDE text; and every
// extension key ".EXT" gets K as its default value.
//
// Iteration (GetNextName, GetNextStandardExtension, GetNextCustomExtension;
// 1 restarts, 2 continues, "" after the last): one position of each kind
// for the whole process, used by the configuration pages only.
//
// Threads: a store and its records belong to one thread at a time; two
// stores (the configuration's and the fax side's) share only the file and
// the registry.  Nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "router/catalogue.h"

namespace platform {
class Archive;
class RegKey;
}  // namespace platform

// One installed application.
class CListeExt {
 public:
  std::string DisplayName;
  std::string DefinitionFile;
  int StartHidden = 0;
  int MayBeKilled = 0;
  int PrinterVerb = 0;
  std::vector<std::string> StandardExtensions;
  std::vector<std::string> CustomExtensions;
  std::string Signature = "DF2";
  std::string Version;
  std::string Family;
  std::string TextB;
  std::string TextC;
  int FlagE = 0;

  // Replaces the standard list by the items of `list` split at ",", in
  // capitals (blanks kept; "" gives an empty list; a trailing "," an empty
  // item).
  void SetStandardExtensions(const std::string& list);
  void AddStandardExtension(const std::string& extension);
  void AddCustomExtension(const std::string& extension);
  void RemoveAllCustom();
  // 1 when `extension` is an item of either list (exact comparison).
  int HasExtension(const std::string& extension) const;
  std::string GetNextStandardExtension(int mode);
  std::string GetNextCustomExtension(int mode);
  // One record of CFGAPP.DAT; a damaged image throws platform::ArchiveError.
  void Serialize(platform::Archive& ar);
};

class CListeAppli {
 public:
  CListeAppli() = default;
  CListeAppli(const CListeAppli&) = delete;
  CListeAppli& operator=(const CListeAppli&) = delete;

  // <data directory>/CFGAPP.DAT.
  static std::string StoreFilePath();

  // Reads the store from CFGAPP.DAT: 1 when read or created empty, 0 when
  // it can neither be opened nor created.
  int LoadApplications();
  // Writes the whole store to CFGAPP.DAT (replaced whole): 1, or 0.
  int SaveApplications();
  // Installs the loaded definition of `definitions` whose catalogue entry
  // is `position`: 1, or 0 when that display name is installed already.
  int AddApplication(const CListRegInstalles& definitions, int position);
  // Removes the record of that display name (nothing when there is none).
  void RemoveApplication(const std::string& displayName);
  // The record of that display name, or nullptr.
  CListeExt* FindApplication(const std::string& displayName) const;
  // The first record that lists the file's extension, or nullptr.
  CListeExt* FindApplicationForFile(const std::string& path) const;
  // 1 when the record "ASCII" lists the file's extension.
  int IsAsciiFile(const std::string& path) const;
  // 1 when a record other than `except` lists the extension.
  int IsExtensionUsed(const std::string& extension, const CListeExt* except) const;
  // The first record that lists any item of the definition's extension
  // list (items as written), or nullptr.
  CListeExt* FindByExtensions(const CListRegInstalles& definition) const;
  std::string GetNextName(int mode) const;
  // Writes the print verbs and extension keys of every record: 1 when
  // every write succeeded, else 0.
  int RegisterPrintVerbs();
  // Replaces the old-form records by records of their DF2 definitions; 1.
  int ConvertOldEntries();
  void Serialize(platform::Archive& ar);

  // The records, in store order.
  const std::vector<std::unique_ptr<CListeExt>>& Applications() const {
    return applications_;
  }
  void DeleteContents() { applications_.clear(); }

 private:
  // A new record for the definition, stored under `definitionFile`.
  static std::unique_ptr<CListeExt> RecordFor(const CListRegInstalles& definition,
                                              const std::string& definitionFile);

  std::vector<std::unique_ptr<CListeExt>> applications_;
};

// Writes the quoted program of the document class `classKey` (an open key
// under HKEY_CLASSES_ROOT) followed by one blank into *command: the whole
// "protocol\StdFileEditing\server" value when the class has one, else the
// first argument of its "shell\open\command" when that is an executable
// regular file.  1, or 0 (and *command untouched) when there is none.
int GetOpenCommand(const platform::RegKey& classKey, std::string* command);

// The extension of a file name or path (see the top), "" when none.
std::string FileExtensionOf(const std::string& path);
