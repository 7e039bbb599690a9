// gatewaycommon: what the connectors that exchange text files with an
// outside mail gateway (SMTP, Exchange) share: the drop directories under
// the gateway path, unique "TGW" names in IN/, the gateway-file opener,
// the display-name split and display address of an address record, and
// the two checks every text from a gateway file passes.
//
// Drop directories.  A service's GatewayPath is the gateway's base
// directory; OUT/ (messages to us) and IN/ (messages from us) lie directly
// under it.  The path may end in '/' or '\' or in neither:
//   GatewayDirectory("/srv/smtp/", "IN")  -> "/srv/smtp/IN/"
//   GatewayDirectory("/srv/smtp", "OUT")  -> "/srv/smtp/OUT/"
// An empty GatewayPath gives "" (no gateway: callers fetch and deliver
// nothing).
//
// Names in IN/.  MakeMHSPath gives GatewayDirectory(IN) + "TGW" + five
// capitals + "." + ext (the directory forms: the given directory, and no
// "." when ext is empty, as the GroupWise gateway's API_IN/ and ATT_IN/
// names are), drawn again while a file of that name exists in any
// spelling.  The letters come from the calling thread's 15-bit generator
// (platform/random.h), which is seeded unpredictably per thread, so two
// calls in one second do not draw the same name.  An existence test alone
// cannot stop another writer taking the name a moment later, so the
// writers below never overwrite: CreateMHSFile creates the file with
// create-new and RenameToMHSPath / CopyToMHSPath refuse an existing target,
// each drawing a new name when the one drawn was taken meanwhile.
//
// The forms that take a directory work the same in any directory (a
// trailing '/' is added when missing); an empty directory fails with
// badPath.
//
// OpenWithRetry opens a gateway file for reading with the retry rules of
// OpenRead (msgkit/filehelpers.h): up to 30 tries, one second apart
// (WaitASec, through platform's clock), while the open is denied; at once
// for any other cause; one beep after the 30th denied try.  The result is
// 0 when the file is open, else the file-exception cause (2 not found,
// 5 denied, ...).  Driver.ini [Exchange] ShareExclusive chooses between
// exclusive and compatibility sharing; on this platform compatibility
// sharing is itself opened exclusive (platform/fs.h), so both settings
// open the file exclusively.
//
// Display names.  SplitDisplayName sets Ext1 (last name) and Ext2 (first
// name) of an address from its FullAddress (trailing blanks ignored; the
// record's FullAddress is not changed), split at the first ", ", else the
// first ',', else the first blank; `swap` non-zero takes the first part as
// the first name.  It returns the comma flag: 1 when the split was at a
// comma (or there was nothing to split), 0 at a blank.  With an empty
// FullAddress only Ext1 changes: it receives Name.
// MakeCorrAddress rewrites Name into the display address
// "<display form>[<old Name>]" from Ext1, Ext2 and FullAddress, by the
// driver's name-order switch (non-zero: last name first), its comma flag
// (", " or " " between the names) and [General] NoSharp (non-zero: a '#'
// in an address of the "WST0" form cuts like an at sign).
//
// Gateway texts.  GatewayLineText replaces CR, LF and NUL by blanks, so a
// text from outside written as one line of a gateway file can never start
// a line of its own (msgkit::OneLineText, msgkit/stringhelpers.h, under the
// connectors' name).  MailFileName reduces a file name that a gateway file
// names (a body or attachment) to its last component ('/' and '\' both
// separate) and refuses (false) an empty result, ".", "..", and a name
// holding NUL, any other byte below 32, '*' or '?'; the caller then uses
// the name only inside the drop directory.
// AttachmentFileType is the file type of a file that a gateway file names,
// by its name's extension, letter case ignored: "txt" 1, "fax" 2, "ps" 5,
// "pcl" 6, no extension 1, any other 7 (pcx, tif, dcx, ...).
// HasControlByte is true when a text holds any byte below 32 (a name from
// a directory listing that no line of ours may carry).  TrimBlanks is the
// text without its leading and trailing blanks (spaces only; tabs stay);
// an all-blank text gives "".
//
// Thread safety: every function may be called from any thread; a File or
// an address record belongs to one thread at a time.  Nothing here throws.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "msgkit/message_types.h"

class CCorrespondent;
class CService;
namespace platform {
class File;
}

namespace connectors {

// The drop directory `name` under a gateway path, with a trailing '/'.
std::string GatewayDirectory(const std::string& gatewayPath,
                             const std::string& name);
// The service's Driver.ini (ServiceDir + "Driver.ini"); "" without service.
std::string DriverIniPath(const CService* service);

// out = a new unused path GatewayDirectory(service.GatewayPath, "IN") +
// "TGW?????." + ext (see the top).  Nothing is created.
void MakeMHSPath(const CService& service, std::string& out,
                 const std::string& ext);
// Creates a new file under a MakeMHSPath name and opens it for exclusive
// writing; *path receives its full path.  0, or the cause of the failure
// (the IN directory is missing or cannot be written).
int CreateMHSFile(const CService& service, const std::string& ext,
                  platform::File* file, std::string* path);
// Renames `from` to a new MakeMHSPath name with `ext`, never replacing a
// file; *to receives the new path.  0, or the cause.
int RenameToMHSPath(const CService& service, const std::string& from,
                    const std::string& ext, std::string* to);
// Copies `from` to a new MakeMHSPath name with `ext` (the copy is written
// under a temporary name and appears whole), never replacing a file; *to
// receives the copy's path.  0, or the cause (2 when `from` is missing).
int CopyToMHSPath(const CService& service, const std::string& from,
                  const std::string& ext, std::string* to);

// The same in `directory`, with "." + ext only when ext is not empty.
void MakeMHSPath(const std::string& directory, std::string& out,
                 const std::string& ext);
int CreateMHSFile(const std::string& directory, const std::string& ext,
                  platform::File* file, std::string* path);
int RenameToMHSPath(const std::string& directory, const std::string& from,
                    const std::string& ext, std::string* to);
int CopyToMHSPath(const std::string& directory, const std::string& from,
                  const std::string& ext, std::string* to);

// Opens `path` for reading (see the top).  0 when open, else the cause.
int OpenWithRetry(const CService* service, platform::File* file,
                  const std::string& path);

// Sets Ext1/Ext2 from FullAddress; returns the comma flag (see the top).
int SplitDisplayName(CCorrespondent* address, int swap);
// Rewrites Name into the display address (see the top).
void MakeCorrAddress(CCorrespondent* address, int nameOrder, int commaFlag,
                     int noSharp);

// The text with CR, LF and NUL replaced by blanks.
std::string GatewayLineText(std::string_view text);
// The last component of a gateway-named file, or false (see the top).
bool MailFileName(std::string_view name, std::string* plain);
// The file type of a gateway-named file (see the top).
FILETYPE AttachmentFileType(const std::string& name);
// True when the text holds a byte below 32.
bool HasControlByte(std::string_view text);
// The text without leading and trailing blanks (see the top).
std::string TrimBlanks(std::string_view text);

// An entry of a gateway directory that is no gateway file (a link, a
// device, a pipe, a directory) is passed over by a fetch.  This reports
// it, once per process for each entry (its path and what it is), as a
// warning to the event log: "<path> is not a regular file (<what>) and is
// passed over".  False when the entry is a regular file or gone (nothing
// reported), true when it is no gateway file.
bool ReportNonRegularEntry(const std::string& path);

// The keys of warnings this process has reported, for a warning about a
// file that every poll meets again: First is true only the first time it
// is asked for a key.  Thread safety: any thread.
class ReportedOnce {
 public:
  bool First(const std::string& key);

 private:
  std::mutex mutex_;
  std::set<std::string> keys_;
};

}  // namespace connectors
