/*
 * Turns one PDF or PostScript job into fax pages: Ghostscript renders grey pages into a private
 * working directory, and each is reduced to black and white and written as a TIFF file or as part
 * of one DCX file. RunFaxDriver runs the steps in a fixed order (settings, output name, input,
 * rendering, page writing), so a job refused early has put nothing in the output directory. The
 * OutputTarget filled by CheckOutputName fixes directory, names and format for the rest of the
 * run. PageFiles tracks what lies on disk so that a failure can undo it, while Events reports
 * progress to the gateway.
 */
#include "rendering/faxdriver.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

#include "msgkit/inihelpers.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/spooler.h"

namespace rendering {
namespace {

namespace fs = std::filesystem;

// Returns false in every case, so a check can store its message and leave in one statement; a null
// error just drops the text.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// Changes only ASCII A to Z, independent of the locale; other bytes pass through as they are.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

bool LooksLikePrintJob(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[4] = {0, 0, 0, 0};
  in.read(head, 4);
  // A short read is no error here: gcount tells how many bytes are real. A file that cannot be
  // opened gives 0 and is refused, while two bytes are enough for the "%!" test below.
  if (in.gcount() < 2) return false;
  if (in.gcount() == 4 && std::string(head, 4) == "%PDF") return true;
  if (head[0] == '%' && head[1] == '!') return true;
  // The casts matter where char is signed: 0xC5 would otherwise be compared as a negative number
  // and never match.
  return in.gcount() == 4 && static_cast<unsigned char>(head[0]) == 0xC5 &&
         static_cast<unsigned char>(head[1]) == 0xD0 &&
         static_cast<unsigned char>(head[2]) == 0xD3 &&
         static_cast<unsigned char>(head[3]) == 0xC6;
}

namespace {

// Sends one event; a gateway that does not listen is said once.
class Events {
 public:
  // Keeps a reference, not a copy, so the function passed in must outlive this object.
  explicit Events(const std::function<void(const std::string&)>& report) : report_(report) {}
  void Post(int event, int value = 0) {
    if (!platform::PostConvMail(event, value) && !warned_) {
      warned_ = true;
      report_("no gateway receives the driver's events at " + platform::ConvMailSocketPath());
    }
  }

 private:
  const std::function<void(const std::string&)>& report_;
  bool warned_ = false;
};

// The pages of one job written so far, removed again when the job fails.
class PageFiles {
 public:
  // Drops only an unfinished temporary. Published pages stay, because a successful job ends here
  // too; a failing one must call RemoveAll first.
  ~PageFiles() { Drop(temporary_); }
  void Written(const std::string& path) { written_.push_back(path); }
  void Temporary(const std::string& path) { temporary_ = path; }
  // To be called once the rename has succeeded: the temporary name is then gone and must not be
  // deleted later.
  void Renamed() { temporary_.clear(); }
  void RemoveAll() {
    Drop(temporary_);
    temporary_.clear();
    for (const std::string& path : written_) platform::DeleteFile(path);
    written_.clear();
  }

 private:
  static void Drop(const std::string& path) {
    if (!path.empty()) platform::DeleteFile(path);
  }
  std::vector<std::string> written_;
  std::string temporary_;
};

// A temporary page file in the output directory; its name ends ".TMP", so
// no search for the job's pages ever sees it.
bool NewTemporary(const OutputTarget& target, std::string* path, std::string* error) {
  std::string name;
  if (platform::CreateUniqueFile(target.directory, ".TMP", &name) != platform::FileCause::none)
    return Fail(error, "cannot create a temporary page in " + target.directory);
  *path = platform::JoinPath(target.directory, name);
  return true;
}

// Page times must rise in page order. The caller passes pages - page, so of three pages the first
// is set 2 s back, the second 1 s and the third 0. As now is read afresh for each page, the gap is
// one second plus the time spent between the calls.
bool SetModified(const std::string& path, int secondsBeforeNow) {
  std::error_code failed;
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsBeforeNow),
                      failed);
  return !failed;
}

bool Publish(const std::string& temporary, const std::string& final, std::string* error) {
  int osError = 0;
  if (platform::RenameFile(temporary, final, &osError) != platform::FileCause::none)
    return Fail(error, "cannot publish " + final +
                           (osError == EEXIST ? ": a file of that name exists" : ""));
  return true;
}

}  // namespace

// Pads to three digits: stem ABCDE, page 7 and extension TIF give ABCDE007.TIF. RunFaxDriver
// refuses TIFF jobs above 999 pages, so the number keeps that width.
std::string OutputTarget::PagePath(int page) const {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", page);
  return platform::JoinPath(directory, stem + number + "." + extension);
}

// An empty text counts as Group 3. On false *format is left untouched.
bool PageFormatFromFileType(const std::string& fileType, PageFormat* format) {
  const std::string type = Lower(fileType);
  if (type.empty() || type == "tiff group 3") *format = PageFormat::TiffG3;
  else if (type == "tiff group 4") *format = PageFormat::TiffG4;
  else if (type == "tiff packbits") *format = PageFormat::TiffPackBits;
  else if (type == "dcx") *format = PageFormat::Dcx;
  else return false;
  return true;
}

int PageLines(PaperSize paper, int ydpi) {
  // A4 297 mm, Letter 11 in, Legal 14 in.
  switch (paper) {
    case PaperSize::Letter: return 11 * ydpi;
    case PaperSize::Legal: return 14 * ydpi;
    case PaperSize::A4: break;
  }
  // An inch is 25.4 mm, so lines = 297 * ydpi * 10 / 254 in whole numbers; adding 127, half the
  // divisor, rounds to nearest. At 196 dpi: 582247 / 254 = 2292 lines; at 98 dpi: 1146.
  return (297 * ydpi * 10 + 127) / 254;
}

bool ReadDriverSettings(DriverSettings* settings, std::string* error) {
  if (!platform::PrinterExists(kRenderingPrinter))
    return Fail(error, std::string("the printer \"") + kRenderingPrinter + "\" is not installed");
  if (platform::GetPrinterDataString(kRenderingPrinter, "Output Directory",
                                     &settings->outputDirectory) != 0 ||
      settings->outputDirectory.empty())
    return Fail(error, "the printer has no \"Output Directory\"");
  if (platform::GetPrinterDataString(kRenderingPrinter, "File Type", &settings->fileType) != 0)
    settings->fileType = "TIFF Group 3";
  std::uint32_t gray = 50;
  // The value is unsigned, so only the upper bound needs a test; 101 or more falls back to 50, as
  // a failed read does.
  if (platform::GetPrinterDataDword(kRenderingPrinter, "Gray Intensity", &gray) != 0 || gray > 100)
    gray = 50;
  settings->grayIntensity = static_cast<int>(gray);

  const std::string winIni = platform::WinIniPath();
  const std::string mgwIni = platform::MgwIniPath();
  // Not checked here: an empty name is refused later by CheckOutputName.
  settings->outputFile = platform::ReadProfileString(winIni, "TrobelFax", "File", "");
  settings->filetypeKey = platform::ReadProfileString(mgwIni, "TrobelPrinter32", "filetype", "");
  int ydpi = platform::ReadProfileInt(mgwIni, "TrobelPrinter32", "Ydpi", 0);
  // 0 stands for a missing Ydpi, so an explicit 0 in the file also falls through to WIN.INI.
  if (ydpi == 0) ydpi = platform::ReadProfileInt(winIni, kRenderingPrinter, "Y Resolution", 196);
  // Only two resolutions leave this function: 98 stays, and any other value, such as 200, becomes
  // 196.
  settings->ydpi = ydpi == 98 ? 98 : 196;
  // "Paper Size" tells the three sizes apart; form only A4 from the rest.
  switch (platform::ReadProfileInt(winIni, kRenderingPrinter, "Paper Size", 0)) {
    case 259: settings->paper = PaperSize::A4; break;
    case 260: settings->paper = PaperSize::Letter; break;
    case 261: settings->paper = PaperSize::Legal; break;
    default:
      settings->paper =
          Lower(platform::ReadProfileString(mgwIni, "TrobelPrinter32", "form", "A")) == "l"
              ? PaperSize::Letter
              : PaperSize::A4;
  }
  settings->timeoutSeconds =
      msgkit::ChildTimeOutSeconds(platform::JoinPath(platform::ProgramDirectory(), "DATA/Driver.ini"));
  return true;
}

bool CheckOutputName(const std::string& outputFile, const std::string& outputDirectory,
                     OutputTarget* target, std::string* error) {
  // Exactly twelve characters, upper case only; the fixed positions are what the substr calls
  // further down rely on. Static, so the expression is built once.
  static const std::regex kName("[A-Z_][A-Z]{4}001\\.(TIF|DCX)");
  const fs::path file(outputFile);
  const std::string name = file.filename().string();
  if (outputFile.empty()) return Fail(error, "no output file is named ([TrobelFax] File)");
  if (!file.is_absolute()) return Fail(error, "the output file " + outputFile + " is not a full path");
  if (!std::regex_match(name, kName))
    return Fail(error, "the output name " + name + " is not of the form ABCDE001.TIF or ABCDE001.DCX");

  std::string base, parent;
  if (!fs::path(outputDirectory).is_absolute() ||
      !platform::ResolveExistingPath(outputDirectory, &base) || !platform::IsDirectory(base))
    return Fail(error, "the output directory " + outputDirectory + " does not exist");
  if (!platform::ResolveExistingPath(file.parent_path().string(), &parent))
    return Fail(error, "the directory of " + outputFile + " does not exist");
  const fs::path basePath = fs::path(base).lexically_normal();
  const fs::path parentPath = fs::path(parent).lexically_normal();
  // A purely textual comparison: with base /out, /out/a gives "a", /out itself gives "." and
  // /other gives "../other". An empty result means no relative path exists.
  const fs::path inside = parentPath.lexically_relative(basePath);
  if (inside.empty() || *inside.begin() == "..")
    return Fail(error, outputFile + " lies outside the output directory " + outputDirectory);
  // No symbolic link between the output directory and the page.
  fs::path walk = basePath;
  for (const fs::path& part : inside) {
    // "." appears when the page goes straight into the output directory; there is nothing to
    // descend into.
    if (part == ".") continue;
    walk /= part;
    std::error_code failed;
    // symlink_status does not follow links, so a link to a directory shows up as a link and is
    // refused, where status would report a directory.
    fs::file_status status = fs::symlink_status(walk, failed);
    if (failed || status.type() != fs::file_type::directory)
      return Fail(error, walk.string() + " is not a plain directory");
  }
  target->directory = parentPath.string();
  // For ABCDE001.TIF: characters 0 to 4 are the stem, 5 to 7 the "001", 8 the dot and 9 to 11 the
  // extension.
  target->stem = name.substr(0, 5);
  target->extension = name.substr(9, 3);
  target->dcx = target->extension == "DCX";
  // Needs the fields set just above, so *target is already filled when this check fails. The
  // second test also catches a link whose target is missing. Only page 1 is looked at; a clash on
  // a later page surfaces in Publish.
  if (platform::Exists(target->PagePath(1)) ||
      fs::is_symlink(fs::symlink_status(target->PagePath(1))))
    return Fail(error, target->PagePath(1) + " exists already");
  return true;
}

int RunFaxDriver(const std::string& input, const std::function<void(const std::string&)>& report) {
  Events events(report);
  // Asked to end (the gateway ends a hung print's group): no half job stays.
  platform::CatchTermination();
  platform::ConvMailDriverLock mark;
  std::string error;
  // Not fatal: the job goes on without the mark.
  if (!mark.Acquire(&error)) report("the driver mark is not set: " + error);

  DriverSettings settings;
  OutputTarget target;
  PageFormat format = PageFormat::TiffG3;
  if (!ReadDriverSettings(&settings, &error) ||
      !CheckOutputName(settings.outputFile, settings.outputDirectory, &target, &error)) {
    report(error);
    events.Post(4);
    return kDriverOutputError;
  }
  // The output name outranks "File Type". With a DCX name the setting is not even parsed, so an
  // unknown text there does not stop the job.
  if (target.dcx) {
    format = PageFormat::Dcx;
  } else if (!PageFormatFromFileType(settings.fileType, &format)) {
    report("unknown \"File Type\" " + settings.fileType);
    events.Post(4);
    return kDriverOutputError;
  } else if (format == PageFormat::Dcx) {
    format = PageFormat::TiffG3;  // the name asks for TIFF pages
  }
  // Only "2" means DCX; any other non-empty value is taken as TIFF. A mismatch is reported and
  // changes nothing.
  if (!settings.filetypeKey.empty() && (settings.filetypeKey == "2") != target.dcx)
    report("[TrobelPrinter32] filetype " + settings.filetypeKey + " differs from the output name " +
           target.PagePath(1) + "; the name decides");

  // The job: a PDF or PostScript file.
  platform::FileEntry info;
  std::string job;
  if (!platform::ResolveExistingPath(input, &job) || !platform::GetFileInfo(job, &info) ||
      info.directory || !LooksLikePrintJob(job)) {
    report(input + " is not a readable PDF or PostScript file");
    events.Post(0);
    return kDriverUnreadableInput;
  }
  // Ghostscript runs with the working directory as its current one, where a relative path would no
  // longer find the job.
  job = fs::absolute(job).string();

  // Ghostscript renders grey pages into a directory of our own.
  std::string work;
  if (platform::CreatePrivateDirectory(fs::temp_directory_path().string(), "mgw-faxdrv-", &work) !=
      platform::FileCause::none) {
    report("cannot create a working directory in " + fs::temp_directory_path().string());
    events.Post(0);
    return kDriverUnreadableInput;
  }
  // Declared only once the directory exists, so every return from here on removes it with the
  // rendered pages.
  struct RemoveWork {
    std::string path;
    ~RemoveWork() { platform::RemoveDirectoryTree(path); }
  } removeWork{work};

  const int lines = PageLines(settings.paper, settings.ydpi);
  // -g with -dFIXEDMEDIA forces one bitmap size on all pages and -dFitPage scales the job into it.
  // The two AlphaBits options smooth edges into greys, which Threshold later turns into black or
  // white.
  const std::vector<std::string> gs = {
      "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-sDEVICE=pgmraw",
      "-r" + std::to_string(kFaxXdpi) + "x" + std::to_string(settings.ydpi),
      "-g" + std::to_string(kFaxWidth) + "x" + std::to_string(lines), "-dFIXEDMEDIA",
      "-dFitPage", "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
      "-sOutputFile=" + platform::JoinPath(work, "P%04d.PGM"), "-f", job};
  platform::ProcessOptions options;
  options.workingDirectory = work;
  options.sameProcessGroup = true;  // ends with us when the gateway ends our group
  // Starts as a failure value, so a code that was never set cannot pass for success.
  int code = -1;
  // The cast comes before the multiplication, so a long timeout in milliseconds cannot overflow an
  // int; 600 s becomes 600000.
  platform::WaitStatus status = platform::RunHidden(
      gs, options, static_cast<std::int64_t>(settings.timeoutSeconds) * 1000, &code, &error);
  std::vector<platform::FileEntry> rendered;
  platform::FindFiles(work, "P*.PGM", &rendered);
  // A clean exit is not enough: a run that produced no page counts as unreadable input too.
  if (status != platform::WaitStatus::Exited || code != 0 || rendered.empty()) {
    report(status == platform::WaitStatus::Failed ? error
           : status == platform::WaitStatus::TimedOut
               ? "Ghostscript did not finish " + input + " in time"
               : "Ghostscript could not read " + input);
    events.Post(0);
    return kDriverUnreadableInput;
  }
  const int pages = static_cast<int>(rendered.size());
  // TIFF pages have three digits in their names, hence 999; a DCX job has its own limit, as all
  // its pages share one file. Checked before anything is written.
  if ((target.dcx && pages > kMaxDcxPages) || (!target.dcx && pages > 999)) {
    report(input + " has more pages than the output can number");
    events.Post(4);
    return kDriverOutputError;
  }

  PageFiles files;
  // The pages are removed before event 4 goes out, so the gateway hears of the failure when the
  // files are already gone.
  auto failPage = [&](const std::string& why) {
    report(why);
    files.RemoveAll();
    events.Post(4);
    return kDriverOutputError;
  };
  DcxWriter dcx;
  std::string dcxTemporary;
  if (target.dcx) {
    if (!NewTemporary(target, &dcxTemporary, &error)) return failPage(error);
    // Registered right after creation, so that a failure in Open or in any later page removes it.
    // One temporary serves the whole DCX job, whereas TIFF output uses a new one for each page.
    files.Temporary(dcxTemporary);
    if (!dcx.Open(dcxTemporary, &error)) return failPage(error);
  }
  for (int page = 1; page <= pages; ++page) {
    // Looked at once per page, so a request arriving during the last page lets the job finish. No
    // event is posted on this way out.
    if (platform::TerminationRequested()) {
      report("asked to end; the pages written are removed");
      files.RemoveAll();
      return kDriverOutputError;
    }
    // Three pages give 5, 2 (33), 1 (page 2), 2 (66), 1 (page 3), 2 (100) and then the closing 3.
    events.Post(page == 1 ? 5 : 1, page == 1 ? 0 : page);
    GreyPage grey;
    // Page n is taken from rendered[n - 1], so the list has to be in page order; the zero-padded
    // P0001 names make name order the same as page order.
    if (!ReadPgm(platform::JoinPath(work, rendered[page - 1].name), &grey, &error))
      return failPage(error);
    BilevelPage bilevel = Threshold(grey, settings.grayIntensity);
    if (target.dcx) {
      if (!dcx.AddPage(bilevel, kFaxXdpi, settings.ydpi, &error)) return failPage(error);
    } else {
      std::string temporary;
      if (!NewTemporary(target, &temporary, &error)) return failPage(error);
      files.Temporary(temporary);
      if (!WriteTiffPage(temporary, bilevel, format, kFaxXdpi, settings.ydpi, &error))
        return failPage(error);
      // Done before the rename, so the page never appears under its final name with another time.
      SetModified(temporary, pages - page);
      if (!Publish(temporary, target.PagePath(page), &error)) return failPage(error);
      files.Renamed();
      // Recorded only after Publish has succeeded. Recorded earlier, a rename refused because the
      // name is taken would make RemoveAll delete a file that is not ours.
      files.Written(target.PagePath(page));
    }
    events.Post(2, page * 100 / pages);
  }
  if (target.dcx) {
    // Closed before the rename, so the final name only ever shows a finished file. Written is not
    // needed afterwards, since no later step can fail.
    if (!dcx.Close(&error)) return failPage(error);
    if (!Publish(dcxTemporary, target.PagePath(1), &error)) return failPage(error);
    files.Renamed();
  }
  events.Post(3);
  return kDriverDone;
}

}  // namespace rendering
