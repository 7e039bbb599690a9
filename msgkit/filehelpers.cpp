#include "msgkit/filehelpers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include <unistd.h>

#include "msgkit/stringhelpers.h"
#include "platform/clock.h"

using platform::File;
using platform::FileCause;

namespace {

// ------------------------------------------------------------------ beep

void DefaultBeep() {
  if (::isatty(STDERR_FILENO) == 1) {
    ssize_t ignored = ::write(STDERR_FILENO, "\a", 1);
    (void)ignored;
  }
}

std::atomic<msgkit::BeepFunction> g_beep{nullptr};

using msgkit::MessageBeep;

// ------------------------------------------------------------------ opening

constexpr int kOpenTries = 30;

int OpenWithRetry(File* file, const std::string& path, platform::FileAccess access,
                  platform::FileCreate create) {
  if (file == nullptr) return static_cast<int>(FileCause::generic);
  for (int attempt = 1;; ++attempt) {
    FileCause cause = file->Open(path, access, platform::FileShare::exclusive, create);
    if (cause == FileCause::none) return 0;
    // Only a denied open is worth waiting for; a missing file, a bad path or
    // any other failure will not mend itself within 30 seconds.
    if (cause != FileCause::accessDenied) return static_cast<int>(cause);
    if (attempt == kOpenTries) break;
    WaitASec();
  }
  MessageBeep();
  return static_cast<int>(FileCause::accessDenied);
}

// ------------------------------------------------------------------ RTF scan

// Reads a file in large blocks and hands it out byte by byte.
class ByteReader {
 public:
  explicit ByteReader(File& file) : file_(file) {}
  // Next byte without taking it, or -1 at the end (or on a read error).
  int Peek() {
    if (pos_ == len_ && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  int Get() {
    int c = Peek();
    if (c >= 0) ++pos_;
    return c;
  }

 private:
  bool Fill() {
    if (ended_) return false;
    long long got = file_.Read(buffer_.data(), buffer_.size());
    if (got <= 0) {
      ended_ = true;
      return false;
    }
    pos_ = 0;
    len_ = static_cast<std::size_t>(got);
    return true;
  }

  File& file_;
  std::vector<char> buffer_ = std::vector<char>(65536);  // on the heap: callers may be threads
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool ended_ = false;
};

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

bool EndsControlWord(int c, bool digitsEnd) {
  switch (c) {
    case -1:
    case '\\':
    case '{':
    case '}':
    case ';':
    case ' ':
    case '(':
    case ')':
    case '\r':
    case '\n':
      return true;
    default:
      return digitsEnd && IsDigit(c);
  }
}

// The control word after a backslash; the delimiter is left unread (a
// backslash begins the next word).
std::string ReadControlWord(ByteReader& in, bool digitsEnd) {
  std::string word;
  while (!EndsControlWord(in.Peek(), digitsEnd)) word.push_back(static_cast<char>(in.Get()));
  return word;
}

// The decimal number right after a control word, leading zeros dropped
// (no digits reads as 0, as the C library's atoi reads it).
std::string ReadParameter(ByteReader& in) {
  std::string digits;
  while (IsDigit(in.Peek())) {
    char c = static_cast<char>(in.Get());
    if (!(digits.empty() && c == '0')) digits.push_back(c);
  }
  return digits.empty() ? "0" : digits;
}

// Control words that plain paragraphs may use.
constexpr std::string_view kPlainWords[] = {
    "par",      "pard",      "plain",     "li",       "fi",          "ri",
    "sl",       "sb",        "sa",        "cf",       "tab",         "lang",
    "widctlpar", "nowidctlpar", "adjustright", "cgrid", "rquote",     "lquote",
    "'a",       "'b",        "'c",        "'d",       "'e",          "'f",
    "wmetafile", "picw",     "pich",      "picwGoal", "pichGoal",    "objattph",
    "'",        "ulnone"};

bool IsPlainWord(std::string_view word) {
  return std::find(std::begin(kPlainWords), std::end(kPlainWords), word) !=
         std::end(kPlainWords);
}

int ScanRtf(ByteReader& in, int pictures) {
  // Up to the paragraph-defaults word: only there does the body begin.
  for (;;) {
    int c = in.Get();
    if (c < 0) return 0;
    if (c != '\\') continue;
    if (ReadControlWord(in, false).find("pard") != std::string::npos) break;
  }
  std::string font, fontSize;  // parameters of the first \f and \fs
  for (;;) {
    int c = in.Get();
    if (c < 0) return 0;
    if (c != '\\') continue;
    std::string word = ReadControlWord(in, true);
    if (word.empty() || word[0] == '\'') continue;
    if (word == "f" || word == "fs") {
      std::string& first = word == "f" ? font : fontSize;
      std::string value = ReadParameter(in);
      if (first.empty()) first = value;
      else if (first != value) return 1;
      continue;
    }
    if (word == "pict") {
      if (--pictures < 0) return 1;
      continue;
    }
    if (!IsPlainWord(word)) return 1;
  }
}

// ------------------------------------------------------------------ names

// The directory for the name builders: a trailing '\' stands for '/'.
std::string NameDirectory(const std::string& dir) {
  if (!dir.empty() && dir.back() == '\\') return dir.substr(0, dir.size() - 1) + "/";
  return dir;
}

// Creates a new empty file dir/8CAPITALS+extension; its name, or "".
std::string ReserveUniqueName(const std::string& dir, const std::string& extension) {
  std::string name;
  if (platform::CreateUniqueFile(NameDirectory(dir), extension, &name) != FileCause::none)
    return std::string();
  return name;
}

}  // namespace

// ------------------------------------------------------------------ opening

int OpenRead(File* file, const std::string& path) {
  return OpenWithRetry(file, path, platform::FileAccess::read,
                       platform::FileCreate::openExisting);
}

int OpenWrite(File* file, const std::string& path) {
  return OpenWithRetry(file, path, platform::FileAccess::write,
                       platform::FileCreate::createAlways);
}

void WaitASec() {
  // Sleep in short steps until the seconds value moves on; the step bounds
  // how late we notice, the total bounds a clock that never moves.
  constexpr std::int64_t kStepMillis = 20;
  platform::Clock& clock = platform::CurrentClock();
  const std::int64_t start = clock.Now();
  for (std::int64_t slept = 0; slept < 1000 && clock.Now() == start; slept += kStepMillis)
    clock.Sleep(kStepMillis);
}

// ------------------------------------------------------------------ lines

int ReadaLine(File* file, std::string& line, int max) {
  line.clear();
  if (file == nullptr || !file->IsOpen()) return -1;
  const std::size_t limit = max > 0 ? static_cast<std::size_t>(max) : 0;
  std::size_t stored = 0;
  bool lineEnded = false;
  bool fileEnded = false;
  char buffer[512];
  while (!lineEnded && !(limit > 0 && stored == limit)) {
    long long got = file->Read(buffer, sizeof buffer);
    if (got <= 0) {  // end of file, or a read error: nothing more comes
      fileEnded = true;
      break;
    }
    long long used = 0;
    while (used < got) {
      if (limit > 0 && stored == limit) break;  // the rest stays for the next call
      unsigned char c = static_cast<unsigned char>(buffer[used++]);
      if (c == '\n') {
        lineEnded = true;
        break;
      }
      if (c >= 32 && limit > 0) {
        line.push_back(static_cast<char>(c));
        ++stored;
      }
    }
    // Give back what this line did not use, so the next read starts there.
    if (used < got) file->Seek(used - got, File::From::current);
  }
  if (fileEnded && stored == 0) return -1;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return static_cast<int>(stored);
}

bool fputline(std::string_view line, File* file) {
  if (file == nullptr) return false;
  std::string bytes;
  bytes.reserve(line.size() + 2);
  bytes.append(line);
  bytes.append("\r\n");
  return file->Write(bytes);
}

// ------------------------------------------------------------------ sizes, copies

long GetSizeFile(const std::string& path) {
  std::string name = FindFileName(path);
  if (name.find_first_of("*?") == std::string::npos) {
    platform::FileEntry info;
    return platform::GetFileInfo(path, &info) ? static_cast<long>(info.size) : 0;
  }
  std::vector<platform::FileEntry> entries;
  if (!platform::FindFiles(path, &entries) || entries.empty()) return 0;
  return static_cast<long>(entries.front().size);
}

long CopyFileA(const std::string& src, const std::string& dst) {
  File in;
  if (OpenRead(&in, src) != 0) return 0;
  File out;
  if (OpenWrite(&out, dst) != 0) {
    in.Close();
    return 0;
  }
  std::vector<char> buffer(65536);
  long total = 0;
  bool failed = false;
  for (;;) {
    long long got = in.Read(buffer.data(), buffer.size());
    if (got < 0) {
      failed = true;
      break;
    }
    if (got == 0) break;
    if (!out.Write(buffer.data(), static_cast<std::size_t>(got))) {
      failed = true;
      break;
    }
    total += static_cast<long>(got);
  }
  in.Close();
  const std::string written = out.Path();
  if (out.Close() != FileCause::none) failed = true;
  if (failed) {
    // A half copy must not pass for the file.
    platform::DeleteFile(written);
    return 0;
  }
  return total;
}

// ------------------------------------------------------------------ RTF

int Is_Rtf_Format(const std::string& path, int pictures) {
  File file;
  if (OpenRead(&file, path) != 0) return 0;
  ByteReader in(file);
  return ScanRtf(in, pictures);
}

// ------------------------------------------------------------------ names

std::string MakeUniqueTxtName(const std::string& dir) {
  return msgkit::AnsiLower(ReserveUniqueName(dir, ".TXT"));
}

std::string MakeUniqueFileName(const std::string& dir, const std::string& ext) {
  return msgkit::AnsiLower(ReserveUniqueName(dir, ext));
}

std::string MakeUniqueBaseName(const std::string& dir) {
  std::string name = ReserveUniqueName(dir, ".TXT");
  return msgkit::AnsiLower(name.substr(0, std::min<std::size_t>(name.size(), 8)));
}

namespace {

// dir (as MakeFileName takes it) joined with a drawn name.
std::string PathInNameDirectory(const std::string& dir, const std::string& name) {
  std::string directory = NameDirectory(dir);
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory + name;
}

}  // namespace

bool MakeFileName(const std::string& dir, std::string& out, const std::string& ext) {
  out.clear();
  std::string name = ReserveUniqueName(dir, "." + ext);
  if (name.empty()) return false;
  out = PathInNameDirectory(dir, name);
  return true;
}

bool MakeFileName(const std::string& dir, std::string& out, const std::string& ext,
                  File* file) {
  out.clear();
  if (file == nullptr) return false;
  std::string name;
  if (platform::CreateUniqueFile(NameDirectory(dir), "." + ext, &name, file,
                                 platform::FileAccess::write, platform::FileShare::exclusive) !=
      FileCause::none) {
    // Made, but taken by a racing open before we held it: not ours to keep.
    if (!name.empty()) platform::DeleteFile(PathInNameDirectory(dir, name));
    return false;
  }
  out = PathInNameDirectory(dir, name);
  return true;
}

void SortDir(platform::FileEntry* records, int count) {
  if (records == nullptr || count < 2) return;
  std::stable_sort(records, records + count,
                   [](const platform::FileEntry& a, const platform::FileEntry& b) {
                     return a.modified < b.modified;
                   });
}

namespace msgkit {

BeepFunction SetBeepFunction(BeepFunction beep) { return g_beep.exchange(beep); }

void MessageBeep() {
  BeepFunction beep = g_beep.load();
  (beep ? beep : DefaultBeep)();
}

}  // namespace msgkit
