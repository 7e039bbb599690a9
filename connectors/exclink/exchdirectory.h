// exchdirectory: reading the Exchange directory and writing fax recipients
// into it through the directory tools of the Exchange server, "dsexport"
// and "dsimport" (found on PATH).
//
// Files, all in the work directory:
//   <work file name>.out  the mailbox export; read and deleted
//   import.csv            recipients to add; deleted after the import
//   Tempo.csv             first the export of the container's remote
//                         recipients, then the container definition
//   Opmet.csv             deletion orders for those remote recipients
// Import files: the first line names the columns, separated by commas;
// each further line holds the values separated by one TAB; CR LF ends
// every line.
//
// Tools.  Every tool runs with an argument vector, never through a shell:
// "dsexport" or "dsimport", then "/file=<path>", "/DSA=<server>",
// "/basepoint=<point>" and the flags, each one argument.  A tool that
// cannot be started (beep), ends with an exit code other than 0, is ended
// by a signal, or still runs after Driver.ini [General] ChildTimeOut
// (600 seconds by default; its process group is then ended) fails the
// operation.  A configured text that goes into an argument (organisation,
// site, directory server, recipients container, the work paths) and holds
// a double quote, CR, LF or NUL is refused before any tool runs; a record
// (or configured text) that would bring a TAB, CR, LF or double quote into
// an import file fails the operation before anything is written.
//
// The operations on one work directory are serialised by the directory's
// lock (platform::DirectoryLock), since the file names are fixed.
//
// With ApiLaunch 1 (the default) a leftover export from an earlier run is
// removed before the tool writes a new one; with ApiLaunch 0 no tool runs
// and an existing export is read as it is.
//
// Export lines: TAB-separated; those that, upper-cased, begin with
// "MAILBOX" are taken: object class, first name, last name, display name
// (a leading '"' takes the text up to the next '"'), alias (quoted, or
// else the field after the next one), and the last TAB-terminated field,
// the container.  See ParseExportLine.
//
// LastError() says why the last operation failed.
//
// Thread safety: an object belongs to one thread at a time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "msgkit/movdriver.h"

namespace platform {
class File;
}

namespace exclink {

// What the directory operations read of the service and Driver.ini.
struct DirectorySettings {
  std::string workDirectory;         // the service's work directory
  std::string workFileName;          // base name of the export file
  std::string organisation;
  std::string site;                  // the service's post office
  std::string directoryServer;
  std::string recipientsContainer;
  std::string containerDisplayName;
  std::string addressQualifier;
  int apiLaunch = 1;                 // [Exchange] ApiLaunch = 1
  int lastNameFirst = 1;             // [Exchange] LastNameFirstName = 1
  int msFormat = 0;                  // [Exchange] MsFormat = 1
  int pseudoConverter = 0;           // [Exchange] PseudoConverter = 1
  int timeoutSeconds = 600;          // [General] ChildTimeOut
};

// Converts a text read from the export in place (the service's character
// conversion); may be empty for none.
using TextConversion = std::function<void(std::string*)>;

// Kinds of import lines.
inline constexpr int kRecipientLine = 1;
inline constexpr int kContainerLine = 3;

class ExchangeDirectory {
 public:
  explicit ExchangeDirectory(DirectorySettings settings, TextConversion convert = {});

  // The site's (Locale) or the organisation's (Globale) mailboxes added
  // to `list`, sorted; nullptr for none (no export could be had).
  CorrespondentList* DoGetCorrListLocale(CorrespondentList* list);
  CorrespondentList* DoGetCorrListGlobale(CorrespondentList* list);
  // Adds one fax recipient to the directory: 1 when the import ran.
  int ADERecipientInAdressBook(const CCorrespondent& record);
  // Empties and redefines the recipients container, then imports the
  // list: 1 when all of it ran, 0 otherwise (also when the reset failed).
  int ADEListRecipientInAdressBook(const CorrespondentList& list);

  // Runs dsexport for the mailboxes with `flags` after the file and base
  // point: 1 when it ran well (or ApiLaunch is not 1), else 0.
  int RunDirectoryExport(const std::vector<std::string>& flags);
  // Reads the export at `path` into `list` and deletes it; nullptr when it
  // cannot be opened.
  CorrespondentList* DoGetTheCorrList(const std::string& path, CorrespondentList* list);
  // Adds at most one address record for the line, in sorted place.
  void ParseExportLine(const std::string& line, CorrespondentList* list);
  // Deletes the container's remote recipients and defines the container
  // again: 1 when done, 0 otherwise.
  int ResetRecipientsContainer();
  // The header line (header true) or the data line of `kind` for
  // `record` (none for the container), CR LF included; "" when a value
  // would hold a TAB, CR, LF or double quote.
  std::string MakeImportLine(int kind, const CCorrespondent* record, bool header) const;
  // Reads one line of at most `maximum` characters into *buffer: TAB
  // kept, other bytes below 32 dropped, LF ends it (the rest of a longer
  // line is dropped).  The count read, -1 at the end of the file.
  static int ReadExportLine(platform::File* file, std::string* buffer, int maximum);

  const std::string& LastError() const { return error_; }

 private:
  CorrespondentList* ReadMailboxes(CorrespondentList* list, bool global);
  bool RunTool(const std::vector<std::string>& argv);
  bool ArgumentsSafe(const std::vector<std::string>& argv);
  int Import(const std::string& path, const std::string& basePoint);
  std::string Work(const std::string& name) const;
  void Convert(std::string* text) const;

  DirectorySettings settings_;
  TextConversion convert_;
  bool global_ = false;  // the scope of the last list reader
  std::string error_;
};

}  // namespace exclink
