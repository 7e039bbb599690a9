// upgradestart: what the upgrade dialog shows when it opens and where its
// browse buttons start.
//
//   MailServerPrefix("CN=Mail1/OU=Sales/O=Org1")  -> "Mail1/OU=Sales/Org1!!"
//   StartValues(workingDirectory)                 -> the four paths
//   BrowseStartFile(text, "pubnames.ntf", true, workingDirectory, notesData)
//
// Paths are Linux paths: a text beginning with "/" is absolute and stays as
// it is; "server!!file" names a database on a server.  The resource texts
// of the template paths ("\enu\faxnames.ntf") are joined as paths below the
// working directory, component by component.  Settings come from Notes.ini
// in the Windows directory ([Notes] MailServer and Directory).  No state.
#pragma once

#include <string>

namespace nmigrat {

// The four edits of the dialog, in the order they are checked.
enum class Field { AddressBookSource, AddressBookTarget, MailSource, MailTarget };

struct UpgradePaths {
  std::string addressBookSource;
  std::string addressBookTarget;
  std::string mailSource;
  std::string mailTarget;
};

// The server prefix of the targets: "" for an empty mail server, else the
// server name (its "CN=" and "O=" labels dropped when it has both) + "!!".
std::string MailServerPrefix(const std::string& mailServer);

// A path text of the resources ("\enu\faxnames.ntf") below `directory`.
std::string ResourcePath(const std::string& directory, const std::string& text);

// The dialog's start values: the targets on the mail server of Notes.ini,
// the sources below the working directory (empty when they do not exist).
UpgradePaths StartValues(const std::string& workingDirectory);

// The file a browse button's dialog starts on (see Browse in the program's
// documentation): for a target on a server, the Notes data directory.
std::string BrowseStartFile(const std::string& text, const std::string& defaultName,
                            bool isTarget, const std::string& workingDirectory,
                            const std::string& notesDataDirectory);

// The file name of a database path: the text after the last "/" (or "\")
// of the part after the last "!" (a server's name holds "/" too).
std::string DatabaseFileName(const std::string& path);

// "Name|*.a|Other|*.b||" as a Qt name filter "Name (*.a);;Other (*.b)".
std::string QtFileFilter(const std::string& filter);

// Notes.ini in the Windows directory.
std::string NotesIniPath();

}  // namespace nmigrat
