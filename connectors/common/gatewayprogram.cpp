/*
 * Starts the program named by a PIF, waits for it and turns the outcome into a GatewayRun, and
 * separately reads length-limited lines from gateway files. RunGatewayProgram checks the PIF
 * before it reads it, and the program before it builds the argument vector. ReadGatewayLine works
 * on the file's own position and steps back a byte to learn whether a line was cut, while
 * GatewayLineReader::Next takes bytes from the block that Get refills.
 */
#include "connectors/common/gatewayprogram.h"

#include "msgkit/filehelpers.h"
#include "msgkit/inihelpers.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/profile.h"

namespace connectors {

namespace {

GatewayRun NotStarted(std::string* reason, const std::string& text) {
  if (reason != nullptr) *reason = text;
  msgkit::MessageBeep();
  return GatewayRun::kNotStarted;
}

// True when the last line read was cut at the limit and its rest follows.
bool LineContinues(platform::File* file) {
  // Reading back the byte just before the position leaves the position where it was, so the next
  // ReadaLine goes on with the rest of the line.
  long long position = file->Position();
  if (position <= 0 || position >= file->Length()) return false;
  char last = 0;
  if (file->Seek(position - 1) < 0 || file->Read(&last, 1) != 1) return false;
  return last != '\n';
}

}  // namespace

GatewayRun RunGatewayProgram(const std::string& pif,
                             const std::vector<std::string>& arguments,
                             const std::string& workingDirectory,
                             const std::string& driverIni, std::string* reason,
                             const std::vector<std::pair<std::string, std::string>>&
                                 environment) {
  std::string pifPath;
  if (!platform::ResolveExistingPath(pif, &pifPath) || platform::IsDirectory(pifPath))
    return NotStarted(reason, pif + ": no such file");
  std::string why;
  if (!platform::TrustedLocation(pifPath, &why)) return NotStarted(reason, why);
  platform::File probe;
  // Without this probe an unreadable PIF would give the empty default below and be reported as
  // naming no program.
  if (probe.Open(pifPath, platform::FileAccess::read, platform::FileShare::denyNone) !=
      platform::FileCause::none)
    return NotStarted(reason, pifPath + ": cannot be read");
  probe.Close();

  std::string program = platform::ReadProfileString(pifPath, "Program", "Path", "", 1024);
  if (program.empty()) return NotStarted(reason, pifPath + ": names no program");
  if (program.front() != '/') program = platform::JoinPath(platform::ProgramDirectory(), program);
  std::string programPath;
  if (!platform::ResolveExistingPath(program, &programPath) || platform::IsDirectory(programPath))
    return NotStarted(reason, program + ": no such program");
  if (!platform::TrustedLocation(programPath, &why)) return NotStarted(reason, why);

  std::vector<std::string> argv;
  const std::string pifArguments =
      platform::ReadProfileString(pifPath, "Program", "Arguments", "", 1024);
  if (!pifArguments.empty()) {
    // The program's place is taken by a dummy so that the arguments are
    // split by the rules of the arguments after it.
    platform::SplitCommandTemplate("program " + pifArguments, "", &argv);
    if (!argv.empty()) argv.erase(argv.begin());
  }
  // The path goes in after the split and the caller's arguments are added whole, so blanks in them
  // split nothing: Arguments=launch with caller argument "a b" gives [programPath, "launch", "a
  // b"].
  argv.insert(argv.begin(), programPath);
  argv.insert(argv.end(), arguments.begin(), arguments.end());

  platform::ProcessOptions options;
  options.workingDirectory = workingDirectory;
  options.environment = environment;
  // Widened before the multiplication, since 3,000,000 seconds in milliseconds no longer fit 32
  // bits.
  const std::int64_t timeout = static_cast<std::int64_t>(msgkit::ChildTimeOutSeconds(driverIni)) * 1000;
  std::string error;
  platform::WaitStatus status = platform::RunHidden(argv, options, timeout, nullptr, &error);
  if (status == platform::WaitStatus::Failed) return NotStarted(reason, programPath + ": " + error);
  if (status == platform::WaitStatus::TimedOut) {
    if (reason != nullptr) *reason = programPath + ": still running at the time-out, ended";
    return GatewayRun::kTimedOut;
  }
  return GatewayRun::kEnded;
}

int ReadGatewayLine(platform::File* file, std::string& line, int limit) {
  int stored = ReadaLine(file, line, limit);
  // With limit 4, "ABCDEFGHIJ" returns "ABCD"; the loop drops "EFGH", then "IJ", whose 2 bytes are
  // below the limit and end it.
  if (stored >= limit && LineContinues(file)) {
    std::string rest;
    int more;
    do {
      more = ReadaLine(file, rest, limit);
    } while (more >= limit && LineContinues(file));
  }
  return stored;
}

int GatewayLineReader::Get() {
  if (at_ == block_.size()) {
    if (ended_ || file_ == nullptr || !file_->IsOpen()) return -1;
    block_.resize(blockBytes_);
    // A read error counts as a short block too, so ended_ is set and later calls return -1 without
    // reading again.
    const long long got = file_->Read(block_.data(), block_.size());
    // File::Read fills the block unless the file ends first: a short
    // block is the last, so no further read is needed to see the end.
    if (got < static_cast<long long>(blockBytes_)) ended_ = true;
    block_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    at_ = 0;
    if (block_.empty()) return -1;
  }
  // Without the unsigned cast a byte above 127 could come out negative and pass for the end of the
  // file.
  return static_cast<unsigned char>(block_[at_++]);
}

int GatewayLineReader::Next(std::string& line, int limit) {
  // ReadaLine's rules (msgkit/filehelpers.h), then ReadGatewayLine's drop
  // of the rest of a line cut at the limit.
  line.clear();
  if (file_ == nullptr || !file_->IsOpen()) return -1;
  const std::size_t max = limit > 0 ? static_cast<std::size_t>(limit) : 0;
  std::size_t stored = 0;
  bool lineEnded = false;
  bool fileEnded = false;
  while (!(max > 0 && stored == max)) {
    const int c = Get();
    if (c < 0) {
      fileEnded = true;
      break;
    }
    if (c == '\n') {
      lineEnded = true;
      break;
    }
    // Control bytes, CR and tab among them, are skipped and do not count towards the limit.
    if (c >= 32 && max > 0) {
      line.push_back(static_cast<char>(c));
      ++stored;
    }
  }
  // A last line without a newline is still returned; only when nothing was stored does the end
  // show as -1.
  if (fileEnded && stored == 0) return -1;
  if (max > 0 && stored == max && !lineEnded)
    for (int c = Get(); c >= 0 && c != '\n'; c = Get()) {
    }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // The count is taken before trailing blanks are cut: "AB" plus two blanks returns 4 with line
  // "AB", and an empty line returns 0.
  return static_cast<int>(stored);
}

}  // namespace connectors
