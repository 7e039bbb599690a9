/*
 * Carries one print from start to end: it checks the document, the printer and the driver program,
 * converts the document to PDF through LibreOffice when asked, then runs the driver on the result
 * and returns its exit code. Children run one after the other in this process's own group, with
 * their temporary files in a job directory that a destructor removes on return. A time-out or a
 * request to end leads to EndEverything instead, which never returns and so removes the directory
 * itself before killing the group.
 */
#include "rendering/printwrapper.h"

#include <filesystem>
#include <vector>

#include "msgkit/inihelpers.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/spooler.h"
#include "rendering/faxdriver.h"

namespace rendering {
namespace {

namespace fs = std::filesystem;

constexpr char kSettingsFile[] = "registrymodifications.xcu";
constexpr char kScripting[] = "/org.openoffice.Office.Common/Security/Scripting";
// How long the rest of the group gets to end after it was asked to.
constexpr std::int64_t kGraceMillis = 5000;

// EnsureLibreOfficeProfile searches the settings for this exact text, so any change to it makes
// existing profiles count as incomplete and be rewritten. Name and value go in unescaped and must
// hold no XML special characters.
std::string MacroItem(const std::string& name, const std::string& value) {
  return std::string("<item oor:path=\"") + kScripting + "\"><prop oor:name=\"" + name +
         "\" oor:op=\"fuse\"><value>" + value + "</value></prop></item>";
}

const std::vector<std::string>& MacroItems() {
  static const std::vector<std::string> items = {MacroItem("MacroSecurityLevel", "3"),
                                                 MacroItem("DisableMacrosExecution", "true")};
  return items;
}

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

bool PlainDirectory(const fs::path& path) {
  std::error_code failed;
  // symlink_status does not follow links, so a link to a directory is refused, as is a path that
  // is missing or cannot be examined.
  return fs::symlink_status(path, failed).type() == fs::file_type::directory;
}

// The program the printer names, when it may be run: a full path to an
// executable regular file no other user can change.
bool TrustedDriver(const std::string& program, std::string* error) {
  // An empty name also stands for printer data that could not be read, since RunPrint clears it
  // then. The checks go from the name to the file behind it, and the error tells the first rule
  // broken.
  if (program.empty()) return Fail(error, "the printer names no \"Fax Dialog Loc\" program");
  if (!fs::path(program).is_absolute())
    return Fail(error, "\"Fax Dialog Loc\" " + program + " is not a full path");
  if (!platform::IsExecutableFile(program))
    return Fail(error, "\"Fax Dialog Loc\" " + program + " is not an executable program file");
  std::string reason;
  if (!platform::TrustedLocation(program, &reason))
    return Fail(error, "\"Fax Dialog Loc\" refused: " + reason);
  return true;
}

// The job's private directory, removed when the print ends.
struct JobDirectory {
  std::string path;
  // An empty path means that no directory was made or that EndEverything has already removed it.
  // Pass the struct by reference: a copy would remove the directory when it goes out of scope.
  ~JobDirectory() {
    if (!path.empty()) platform::RemoveDirectoryTree(path);
  }
};

enum class Outcome { Ended, TimedOut, Stopped };

// Waits for a child of our group, watching the time-out and requests to end.
Outcome WaitChild(platform::Process& child, std::int64_t timeoutMillis, int* code,
                  platform::WaitStatus* status) {
  // The monotonic clock keeps a change of the system time from stretching or cutting the time-out.
  platform::Clock& clock = platform::CurrentClock();
  const std::int64_t start = clock.MonotonicMillis();
  for (;;) {
    *status = child.Wait(100, code);
    // Waiting in slices of 100 ms lets a request to end be noticed soon. Any status but TimedOut
    // counts as ended, a failed wait included, so the caller must still look at the status.
    if (*status != platform::WaitStatus::TimedOut) return Outcome::Ended;
    if (platform::TerminationRequested()) return Outcome::Stopped;
    if (clock.MonotonicMillis() - start >= timeoutMillis) return Outcome::TimedOut;
  }
}

// Asks the group's other members to end, gives the child the grace,
// removes the job directory, then kills the group, ourselves included, so
// that nothing the child started (LibreOffice's own processes) outlives it.
[[noreturn]] void EndEverything(platform::Process& child, JobDirectory& job) {
  platform::TerminateOwnProcessGroup();
  // Only the direct child is waited for; whatever it started and left running is ended by the kill
  // below.
  child.Wait(kGraceMillis);
  // The kill takes this process too, so no destructor would run after it; the directory has to go
  // now.
  platform::RemoveDirectoryTree(job.path);
  job.path.clear();
  platform::KillOwnProcessGroup();
}

// Runs one child of the job in our group: true with its status when it
// ended; false with the exit code in *result when it could not start.  A
// time-out or a request to end ends the whole group here.
bool RunInGroup(const std::vector<std::string>& argv, const std::string& what,
                std::int64_t timeoutMillis, JobDirectory& job,
                const std::function<void(const std::string&)>& report, int* code,
                platform::WaitStatus* status, int* result) {
  platform::ProcessOptions options;
  // Without this the child would be out of reach when EndEverything ends the group.
  options.sameProcessGroup = true;
  // Temporary files of the child go with the job directory.
  options.environment = {{"TMPDIR", job.path}};
  platform::Process child;
  std::string error;
  if (!platform::Process::Start(argv, options, &child, &error)) {
    report(error);
    *result = kPrintConversionFailed;
    return false;
  }
  Outcome outcome = WaitChild(child, timeoutMillis, code, status);
  // Ended does not mean succeeded: a crash or a non-zero code also returns true, and the caller
  // judges by status and code.
  if (outcome == Outcome::Ended) return true;
  report(outcome == Outcome::TimedOut ? what + " did not end in time and was ended"
                                      : "asked to end; " + what + " was ended");
  EndEverything(child, job);
}

}  // namespace

std::string FileUrl(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 15]);
    }
  }
  return url;
}

bool EnsureLibreOfficeProfile(const std::string& profile, std::string* error) {
  const fs::path root(profile);
  const fs::path user = root / "user";
  std::error_code failed;
  // The root comes first because user is created inside it.
  for (const fs::path& dir : {root, user}) {
    // Looks at the link itself, so a dangling link counts as present and is refused below rather
    // than created over.
    if (!fs::exists(fs::symlink_status(dir, failed))) {
      if (platform::MakeDirectory(dir.string()) != platform::FileCause::none)
        return Fail(error, "cannot create the LibreOffice profile " + dir.string());
      // Only a directory made here gets its permissions set; an existing one keeps what it has.
      fs::permissions(dir, fs::perms::owner_all, failed);
    }
    if (!PlainDirectory(dir)) return Fail(error, dir.string() + " is not a plain directory");
  }
  std::string reason;
  if (!platform::TrustedLocation(user.string(), &reason))
    return Fail(error, "the LibreOffice profile is refused: " + reason);

  const std::string settings = (user / kSettingsFile).string();
  std::string text;
  // A missing settings file is no error: the text stays empty and a new file is written below.
  if (fs::exists(fs::symlink_status(settings, failed)) && !platform::ReadWholeFile(settings, &text))
    return Fail(error, "cannot read " + settings);
  bool complete = !text.empty();
  for (const std::string& item : MacroItems())
    if (text.find(item) == std::string::npos) complete = false;
  // Settings already in order are left untouched, so most of the work below is for new or changed
  // profiles.
  if (complete) return true;

  // Keep what LibreOffice stored, less any other value of the two settings.
  std::string kept;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The line keeps its newline, and a last line without one is taken to the end of the text.
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    start = end == std::string::npos ? text.size() : end + 1;
    // Both the path and one of the two names must match, so other scripting settings stay.
    bool macroLine = line.find(kScripting) != std::string::npos &&
                     (line.find("\"MacroSecurityLevel\"") != std::string::npos ||
                      line.find("\"DisableMacrosExecution\"") != std::string::npos);
    if (!macroLine) kept += line;
  }
  std::size_t close = kept.rfind("</oor:items>");
  // Without a closing tag, as in an empty or truncated file, the kept text is dropped and a new
  // document begun.
  if (close == std::string::npos) {
    kept =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
        "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    // Noted before the closing tag is added, so the items are inserted in front of it.
    close = kept.size();
    kept += "</oor:items>\n";
  }
  std::string items;
  for (const std::string& item : MacroItems()) items += item + "\n";
  kept.insert(close, items);
  if (!platform::ReplaceFileContents(settings, kept, 0600, &reason))
    return Fail(error, "cannot write " + settings + ": " + reason);
  return true;
}

int RunPrint(PrintVia via, const std::string& file,
             const std::function<void(const std::string&)>& report) {
  // Must come before any child starts, since the children join this group and ending it must not
  // reach the process that called us.
  platform::LeadOwnProcessGroup();
  platform::CatchTermination();

  std::string document;
  platform::FileEntry info;
  if (!platform::ResolveExistingPath(file, &document) || !platform::GetFileInfo(document, &info) ||
      info.directory) {
    report(file + " is not a document that can be read");
    return kPrintUsage;
  }
  // The children get a full path, which also begins with a slash and so cannot be mistaken for an
  // option.
  document = fs::absolute(document).lexically_normal().string();

  if (!platform::PrinterExists(kRenderingPrinter)) {
    report(std::string("the printer \"") + kRenderingPrinter + "\" is not installed");
    return kPrintNoPrinter;
  }
  std::string driver, error;
  if (platform::GetPrinterDataString(kRenderingPrinter, "Fax Dialog Loc", &driver) != 0)
    driver.clear();
  if (!TrustedDriver(driver, &error)) {
    report(error);
    return kPrintDriverRefused;
  }
  const std::string data = platform::JoinPath(platform::ProgramDirectory(), "DATA");
  const std::int64_t timeoutMillis =
      static_cast<std::int64_t>(msgkit::ChildTimeOutSeconds(platform::JoinPath(data, "Driver.ini"))) * 1000;

  // Declared ahead of the children's runs, so each return below removes the directory with its
  // contents.
  JobDirectory job;
  if (platform::CreatePrivateDirectory(fs::temp_directory_path().string(), "mgw-print-",
                                       &job.path) != platform::FileCause::none) {
    report("cannot create a job directory in " + fs::temp_directory_path().string());
    return kPrintConversionFailed;
  }
  int code = -1;
  int result = 0;
  platform::WaitStatus status = platform::WaitStatus::Failed;

  std::string printable = document;
  if (via == PrintVia::LibreOffice) {
    const std::string profile = platform::JoinPath(data, "LOPROFILE");
    if (!EnsureLibreOfficeProfile(profile, &error)) {
      report(error);
      return kPrintConversionFailed;
    }
    const std::vector<std::string> soffice = {
        "soffice", "--headless", "--invisible", "--norestore", "--nologo", "--nolockcheck",
        "-env:UserInstallation=" + FileUrl(profile), "--convert-to", "pdf", "--outdir", job.path,
        document};
    if (!RunInGroup(soffice, "LibreOffice", timeoutMillis, job, report, &code, &status, &result))
      return result;
    std::vector<platform::FileEntry> pdfs;
    platform::FindFiles(job.path, "*.pdf", &pdfs);
    // An exit code of 0 is not enough: exactly one PDF must lie in the job directory, which was
    // newly made for this print. Its name is taken from the search, not worked out from the
    // document's.
    if (status != platform::WaitStatus::Exited || code != 0 || pdfs.size() != 1) {
      report("LibreOffice could not convert " + document);
      return kPrintConversionFailed;
    }
    printable = platform::JoinPath(job.path, pdfs[0].name);
  }

  // The time-out starts afresh for the driver, so a converted document may take up to twice the
  // set time.
  if (!RunInGroup({driver, printable}, "the driver", timeoutMillis, job, report, &code, &status,
                  &result))
    return result;
  // Follows the shell's convention for a program ended by a signal: signal 9 gives 137.
  if (status == platform::WaitStatus::Signalled) return 128 + code;
  if (status != platform::WaitStatus::Exited) return kPrintConversionFailed;
  return code;
}

}  // namespace rendering
