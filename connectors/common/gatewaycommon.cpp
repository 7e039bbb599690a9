/*
 * Helpers for connectors that exchange files with a gateway directory: they build its paths, claim
 * unused file names in it, form display names for correspondents and vet file names and directory
 * entries. Names are claimed in two steps: MakeMHSPath draws a random name that does not exist
 * yet, and WithFreshMHSName tries the create, rename or copy on it, drawing again when the name
 * was taken in between. The overloads that take a service work in the "IN" directory below its
 * gateway path. SplitDisplayName and MakeCorrAddress both work on a correspondent's Ext1 and Ext2,
 * the two halves of a display name.
 */
#include "connectors/common/gatewaycommon.h"

#include <cerrno>
#include <filesystem>

#include "msgkit/alarme.h"
#include "msgkit/correspondent.h"
#include "msgkit/filehelpers.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/eventlog.h"
#include "platform/fs.h"
#include "platform/random.h"

namespace connectors {

namespace {

using platform::FileCause;

// Draws per name before giving up: only a directory that is full of TGW
// names (26^5 of them) or refuses every name gets this far.
constexpr int kNameDraws = 1000;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A taken name: the target exists (rename and copy refuse it with EEXIST,
// create-new likewise).
bool NameTaken(FileCause cause, int osError) {
  // Other refusals, such as missing rights, must not count as taken, or the caller would go on
  // drawing names in vain.
  return cause == FileCause::accessDenied && osError == EEXIST;
}

}  // namespace

std::string GatewayDirectory(const std::string& gatewayPath,
                             const std::string& name) {
  // Stays empty instead of becoming "/IN/" at the root; WithFreshMHSName answers an empty
  // directory with badPath.
  if (gatewayPath.empty()) return "";
  // Trailing separators are cut so that one is added back: "/gw//" with "IN" gives "/gw/IN/". A
  // lone "/" is kept, giving "/IN/".
  std::string dir = gatewayPath;
  while (dir.size() > 1 && IsSeparator(dir.back())) dir.pop_back();
  if (dir != "/") dir += '/';
  return dir + name + "/";
}

std::string DriverIniPath(const CService* service) {
  if (service == nullptr) return "";
  std::string dir = service->ServiceDir;
  if (dir.empty()) return "Driver.ini";
  while (dir.size() > 1 && IsSeparator(dir.back())) dir.pop_back();
  if (dir != "/") dir += '/';
  return dir + "Driver.ini";
}

// Only looks for an unused name and does not reserve it, so another process may take it before the
// caller does. When every draw hits an existing name, the last one drawn is returned. The
// extension is given without its dot.
void MakeMHSPath(const std::string& directory, std::string& out,
                 const std::string& ext) {
  std::string dir = directory;
  if (!dir.empty() && !IsSeparator(dir.back())) dir += '/';
  const std::string suffix = ext.empty() ? "" : "." + ext;
  std::string path;
  for (int draw = 0; draw < kNameDraws; ++draw) {
    path = dir + "TGW" + platform::RandomCapitals(5) + suffix;
    if (!platform::Exists(path)) break;
  }
  out = path;
}

void MakeMHSPath(const CService& service, std::string& out,
                 const std::string& ext) {
  MakeMHSPath(GatewayDirectory(service.GatewayPath, "IN"), out, ext);
}

namespace {

// Draws gateway names for `ext` and runs `attempt(candidate, &osError)` on
// each until one is free: 0 and *chosen set, or the cause of the first
// failure that is not a taken name.
template <class Attempt>
int WithFreshMHSName(const std::string& directory, const std::string& ext,
                     std::string* chosen, Attempt attempt) {
  // *chosen is written only on success, so after a failure the caller's string is as it was.
  if (chosen == nullptr) return static_cast<int>(FileCause::generic);
  if (directory.empty()) return static_cast<int>(FileCause::badPath);
  FileCause cause = FileCause::generic;
  for (int draw = 0; draw < kNameDraws; ++draw) {
    std::string candidate;
    MakeMHSPath(directory, candidate, ext);
    int osError = 0;
    // The attempt itself must refuse an existing target, since the existence test in MakeMHSPath
    // may be out of date by now.
    cause = attempt(candidate, &osError);
    if (cause == FileCause::none) {
      *chosen = candidate;
      return 0;
    }
    if (!NameTaken(cause, osError)) break;
  }
  return static_cast<int>(cause);
}

}  // namespace

int CreateMHSFile(const std::string& directory, const std::string& ext,
                  platform::File* file, std::string* path) {
  // Checked here because the attempt below uses the pointer.
  if (file == nullptr) return static_cast<int>(FileCause::generic);
  return WithFreshMHSName(directory, ext, path, [&](const std::string& candidate, int* osError) {
    return file->Open(candidate, platform::FileAccess::write,
                      platform::FileShare::exclusive,
                      platform::FileCreate::createNew, osError);
  });
}

int RenameToMHSPath(const std::string& directory, const std::string& from,
                    const std::string& ext, std::string* to) {
  return WithFreshMHSName(directory, ext, to, [&](const std::string& candidate, int* osError) {
    return platform::RenameFile(from, candidate, osError);
  });
}

int CopyToMHSPath(const std::string& directory, const std::string& from,
                  const std::string& ext, std::string* to) {
  return WithFreshMHSName(directory, ext, to, [&](const std::string& candidate, int* osError) {
    return platform::CopyFile(from, candidate, /*failIfExists=*/true, osError);
  });
}

int CreateMHSFile(const CService& service, const std::string& ext,
                  platform::File* file, std::string* path) {
  return CreateMHSFile(GatewayDirectory(service.GatewayPath, "IN"), ext, file, path);
}

int RenameToMHSPath(const CService& service, const std::string& from,
                    const std::string& ext, std::string* to) {
  return RenameToMHSPath(GatewayDirectory(service.GatewayPath, "IN"), from, ext, to);
}

int CopyToMHSPath(const CService& service, const std::string& from,
                  const std::string& ext, std::string* to) {
  return CopyToMHSPath(GatewayDirectory(service.GatewayPath, "IN"), from, ext, to);
}

int OpenWithRetry(const CService* service, platform::File* file,
                  const std::string& path) {
  // Exclusive and compatibility sharing open alike here (see the header),
  // so [Exchange] ShareExclusive needs no reading: OpenRead is the open
  // with this retry rule.
  (void)service;
  return OpenRead(file, path);
}

// Splits the display name at its first separator into Ext1 and Ext2. Returns 0 when the name holds
// no comma, else 1, also when there is no display name. "Smith, John" gives Ext1 "Smith" and Ext2
// "John", or the reverse with swap.
int SplitDisplayName(CCorrespondent* address, int swap) {
  if (address == nullptr) return 1;
  // Stands as the result when the display name is blank; Ext2 is then left alone.
  address->Ext1 = address->Name;
  std::string name = address->FullAddress;
  ClearStringSpace(name);
  if (name.empty() || name.find_first_not_of(' ') == std::string::npos) return 1;

  int comma = 1;
  // A comma with a blank is preferred even when a bare comma comes earlier: "A,B, C" splits into
  // "A,B" and "C".
  std::size_t at = name.find(", ");
  std::size_t width = 2;
  if (at == std::string::npos) {
    at = name.find(',');
    width = 1;
  }
  if (at == std::string::npos) {
    at = name.find(' ');
    width = 1;
    comma = 0;
  }
  // A single word goes whole into Ext1, and swap has no effect.
  if (at == std::string::npos) {
    address->Ext1 = name;
    address->Ext2.clear();
    return comma;
  }
  std::string before = name.substr(0, at);
  std::string after = name.substr(at + width);
  if (swap != 0) {
    address->Ext2 = before;
    address->Ext1 = after;
  } else {
    address->Ext1 = before;
    address->Ext2 = after;
  }
  return comma;
}

// Rewrites Name as a display form followed by the old Name in brackets. A second call would put
// the already bracketed form into new brackets, so call it once per address.
void MakeCorrAddress(CCorrespondent* address, int nameOrder, int commaFlag,
                     int noSharp) {
  if (address == nullptr) return;
  const std::string old = address->Name;
  const std::string bracket = "[" + old + "]";

  if (old.find("WST0") != std::string::npos) {
    // A workstation address: the part of a name from its '#' (with NoSharp)
    // or its '@' on is a suffix that follows the display form.
    std::string suffix;
    // With noSharp, "Doe#12@x" becomes "Doe" and the suffix "#12@x"; without it, "Doe#12" and
    // "@x". The text passed in is shortened for good.
    auto cut = [&](std::string& text) {
      std::size_t at = std::string::npos;
      if (noSharp != 0) at = text.find('#');
      if (at == std::string::npos) at = text.find('@');
      if (at == std::string::npos) return false;
      suffix = text.substr(at);
      text.erase(at);
      return true;
    };
    // Ext1 is cut only when Ext2 holds no suffix, so one suffix at most is carried over.
    if (!cut(address->Ext2)) cut(address->Ext1);
    std::string display = address->FullAddress;
    ClearStringSpace(display);
    if (!display.empty() && display.find_first_not_of(' ') != std::string::npos)
      address->Name = display + bracket;
    // Two filled halves win over the full address set just above. nameOrder and commaFlag play no
    // part for workstation addresses.
    if (!address->Ext1.empty() && !address->Ext2.empty())
      address->Name = address->Ext2 + " " + address->Ext1 + suffix + bracket;
    return;
  }

  // Without both halves the full address serves as the display form; if that is empty too, Name
  // stays unchanged.
  if (address->Ext1.empty() || address->Ext2.empty()) {
    if (!address->FullAddress.empty()) address->Name = address->FullAddress + bracket;
    return;
  }
  // With Ext1 "Smith", Ext2 "John" and old name "JS", both flags set give "Smith, John[JS]", and
  // both zero give "John Smith[JS]".
  const std::string separator = commaFlag != 0 ? ", " : " ";
  if (nameOrder != 0)
    address->Name = address->Ext1 + separator + address->Ext2 + bracket;
  else
    address->Name = address->Ext2 + separator + address->Ext1 + bracket;
}

std::string GatewayLineText(std::string_view text) { return msgkit::OneLineText(text); }

// Reduces a name to its last path component, so "a\b/c.txt" gives "c.txt" and a name ending in a
// separator is refused. *plain is set only on success.
bool MailFileName(std::string_view name, std::string* plain) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (IsSeparator(name[i])) start = i + 1;
  std::string_view last = name.substr(start);
  if (last.empty() || last == "." || last == "..") return false;
  // Control bytes are refused anywhere in the name, wildcards only in the part that is kept.
  for (char c : name)
    if (static_cast<unsigned char>(c) < 32) return false;
  for (char c : last)
    if (c == '*' || c == '?') return false;
  if (plain != nullptr) *plain = std::string(last);
  return true;
}

FILETYPE AttachmentFileType(const std::string& name) {
  std::string ext;
  // A name for which GetExtension returns null counts as text, while an extension not listed below
  // is FILE_OTHER.
  if (GetExtension(name, ext) == nullptr) return FILE_TEXT;
  if (ext == "TXT") return FILE_TEXT;
  if (ext == "FAX") return FILE_FAX;
  if (ext == "PS") return FILE_POSTSCRIPT;
  if (ext == "PCL") return FILE_PCL;
  return FILE_OTHER;
}

bool HasControlByte(std::string_view text) {
  // Without the cast, bytes from 128 up would be negative where char is signed and would count as
  // control bytes.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 32) return true;
  return false;
}

// True tells the caller to pass the entry over. A missing entry, or one whose status cannot be
// read, gives false and no report.
bool ReportNonRegularEntry(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The link itself is examined, not its target, so a link to a regular file is reported too.
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || !fs::exists(status) || fs::is_regular_file(status)) return false;
  const char* what = fs::is_symlink(status)     ? "a link"
                     : fs::is_directory(status) ? "a directory"
                     : fs::is_fifo(status)      ? "a pipe"
                     : fs::is_socket(status)    ? "a socket"
                                                : "a device";
  static ReportedOnce reported;
  // The kind is part of the key, so a path that was a pipe and later is a link is reported again.
  // A repeat skips only the event, not the true result.
  if (!reported.First(path + "|" + what)) return true;
  platform::ReportEvent(msgkit::ApplicationName(), platform::EventType::Warning, 0, 0,
                        {path + " is not a regular file (" + what + ") and is passed over"});
  return true;
}

bool ReportedOnce::First(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  // insert tells in one step under the lock whether the key was new, so of several threads with
  // the same key just one gets true.
  return keys_.insert(key).second;
}

std::string TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  // Text of blanks alone must leave here, as substr throws when its start is npos.
  if (first == std::string_view::npos) return "";
  // Only blanks are cut, tabs stay. For "  a b " the first is 2 and the last 4, so 3 characters
  // are kept.
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace connectors
