// The fax server's text files: line, paragraph and key readers, shared
// opens with a waiting retry, the CORVANE.INI search, the format table,
// time helpers and directory scans.
#include "crmail/crtext.h"


#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "crmail/crstrings.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/fs.h"

namespace crmail {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A line indented with a tab counts as a comment too, because ReadTextLine has already turned the
// tab into a blank. The empty test comes first so that line[0] exists.
bool IsCommentLine(std::string_view line) {
  return line.empty() || line[0] == ' ' || line[0] == ';';
}

// The order matters. Entry 0 is the fallback that FormatName and FormatExtension take by index,
// and the reverse lookups return the first match, so among the entries sharing "TIF" the one
// listed first (50) wins.
constexpr FormatEntry kFormats[] = {
    {0, "invalid", "???"},
    {1, "BINARY", "BIN"},
    {2, "ASCII", "TXT"},
    {3, "POSTSCRIPT", "POS"},
    {4, "MH", "MH"},
    {5, "TIFF-NORMAL", "G3N"},
    {6, "TIFF-FINE", "G3F"},
    {7, "TIFF-SUPERFINE", "G3S"},
    {8, "EPSON", "EPN"},
    {9, "HP-100", "HP1"},
    {10, "HP-300", "HP3"},
    {11, "CONTROL", "CTL"},
    {50, "TIFF-UNCOMPRESSED", "TIF"},
    {51, "BMP-UNCOMPRESSED", "BMP"},
    {52, "PCX", "PCX"},
    {53, "TARGA", "TRG"},
    {54, "GIF", "GIF"},
    {55, "WPG", "WPG"},
    {56, "WMF", "WMF"},
    {57, "TIFF-HUFFMAN", "TIF"},
    {58, "TIFF-G3-FAX", "TIF"},
    {59, "TIFF-LZW", "TIF"},
    {60, "TIFF-G4-FAX", "TIF"},
    {61, "DCX", "DCX"},
    {62, "BMP-COMPRESSED", "BMP"},
    {63, "JPEG", "JPG"},
    {64, "EPS", "EPS"},
    {65, "PICT", "PCT"},
    {66, "TIFF-PACK", "TIF"},
    {67, "TIFF-2D", "TIF"},
};

// Code 0 finds the "invalid" entry here, so a caller that treats 0 as unknown has to test for it
// itself. The pointer leads into the static table and stays valid.
const FormatEntry* EntryOf(short code) {
  for (const auto& entry : kFormats)
    if (entry.code == code) return &entry;
  return nullptr;
}

// Appends to *out without clearing it. Pieces that are empty or all blanks are dropped: "a;; b:"
// adds "a" and "b".
void SplitList(std::string_view list, std::vector<std::string>* out) {
  std::size_t start = 0;
  // The test is <= because start may equal the size behind a trailing separator. That last empty
  // piece is dropped, and end + 1 then passes the size and ends the loop.
  while (start <= list.size()) {
    std::size_t end = list.find_first_of(";:", start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view entry = list.substr(start, end - start);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    if (!entry.empty()) out->emplace_back(entry);
    start = end + 1;
  }
}

}  // namespace

bool TrustedLocation(const std::string& file) { return platform::TrustedLocation(file); }

// --- readers -------------------------------------------------------------

int MemoryReader::Get() {
  if (pos_ >= data_.size()) return -1;
  // Without the unsigned cast a byte of 255 could come out as -1 and be taken for the end of the
  // data.
  return static_cast<unsigned char>(data_[pos_++]);
}

bool MemoryReader::Seek(long long offset) {
  // An offset equal to the size is allowed: it is the end position, where Get returns -1. A
  // refused offset leaves the position as it was.
  if (offset < 0 || static_cast<std::size_t>(offset) > data_.size()) return false;
  pos_ = static_cast<std::size_t>(offset);
  return true;
}

// Called when the buffer is used up. bufferStart_ moves on by the old buffer's size before the
// buffer is cleared, so Tell gives the same offset before and after: a full first buffer of 4096
// bytes moves it from 0 to 4096.
bool SharedFile::Fill() {
  bufferStart_ += static_cast<long long>(buffer_.size());
  buffer_.clear();
  bufferPos_ = 0;
  // A short read saw the end of the file: nothing more until a seek.
  if (atEnd_) return false;
  return ReadChunk(4096, &buffer_);
}

// Serves Fill, where `into` is buffer_ itself, and ReadAll, where it is the caller's string and
// buffer_ is empty. In both cases the bytes wanted next start at bufferStart_ + buffer_.size().
// With ReadAll the caller must advance bufferStart_ after each piece.
bool SharedFile::ReadChunk(std::size_t size, std::string* into) {
  // The file's own position is known after every read and write made
  // here, so it is moved only when the reader's position differs.
  const long long at = bufferStart_ + static_cast<long long>(buffer_.size());
  if (filePos_ != at) {
    if (file_.Seek(at) < 0) {
      filePos_ = -1;
      failed_ = true;
      return false;
    }
    filePos_ = at;
  }
  // The offset `at` had to be worked out before this resize: when `into` is buffer_, the larger
  // size would push it too far.
  const std::size_t before = into->size();
  into->resize(before + size);
  long long got = file_.Read(into->data() + before, size);
  if (got < 0) {
    // -1 equals no valid offset, so the next read seeks before it trusts the descriptor again.
    // Nothing clears failed_, so Failed stays true even after a later Seek succeeds.
    filePos_ = -1;
    failed_ = true;
    into->resize(before);
    return false;
  }
  into->resize(before + static_cast<std::size_t>(got));
  filePos_ = at + got;
  // File::Read reads until the size is full or the end of the file.
  if (static_cast<std::size_t>(got) < size) atEnd_ = true;
  // False covers both the end and an error; failed_ tells them apart. For a file of 5000 bytes the
  // second read gets 904 and sets atEnd_, yet returns true because those bytes still have to be
  // handed out.
  return got > 0;
}

int SharedFile::Get() {
  if (bufferPos_ >= buffer_.size() && !Fill()) return -1;
  return static_cast<unsigned char>(buffer_[bufferPos_++]);
}

long long SharedFile::Tell() const {
  return bufferStart_ + static_cast<long long>(bufferPos_);
}

// Inside the buffered range, its end included, just bufferPos_ moves and the bytes are not read
// again. With bufferStart_ 4096 and 904 bytes buffered, offsets 4096 to 5000 need no file access.
// Clearing atEnd_ lets a later read find bytes added to the file since.
bool SharedFile::Seek(long long offset) {
  if (offset < 0) return false;
  atEnd_ = false;
  if (offset >= bufferStart_ &&
      offset <= bufferStart_ + static_cast<long long>(buffer_.size())) {
    bufferPos_ = static_cast<std::size_t>(offset - bufferStart_);
    return true;
  }
  if (file_.Seek(offset) < 0) {
    filePos_ = -1;
    return false;
  }
  filePos_ = offset;
  buffer_.clear();
  bufferPos_ = 0;
  bufferStart_ = offset;
  return true;
}

bool SharedFile::ReadAll(std::string* data) {
  data->clear();
  // Bytes already buffered but not yet consumed come first; the file's own position is behind
  // them.
  data->append(buffer_, bufferPos_, std::string::npos);
  // The rest is read straight into *data, in large pieces.
  bufferStart_ += static_cast<long long>(buffer_.size());
  buffer_.clear();
  bufferPos_ = 0;
  while (!atEnd_ && !failed_) {
    const std::size_t before = data->size();
    std::string* into = data;
    if (!ReadChunk(65536, into)) break;
    // ReadChunk derives its offset from bufferStart_ while buffer_ is empty, so this must be up to
    // date before the next piece is read.
    bufferStart_ += static_cast<long long>(data->size() - before);
  }
  return !failed_;
}

bool SharedFile::Write(std::string_view data) {
  // Taken before the buffer is dropped, since the position depends on bufferPos_. A reader at
  // offset 10 with 4096 bytes buffered has the descriptor at 4096, so the seek below brings it
  // back to 10 before writing.
  long long at = Tell();
  buffer_.clear();
  bufferPos_ = 0;
  atEnd_ = false;
  if (filePos_ != at || append_) {
    if (file_.Seek(at) < 0) {
      filePos_ = -1;
      return false;
    }
    filePos_ = at;
  }
  if (!file_.Write(data)) {
    filePos_ = -1;
    return false;
  }
  // In append mode every write goes to the end, wherever that is now.
  long long now = append_ ? file_.Position() : at + static_cast<long long>(data.size());
  // If the append position cannot be read, the computed end stands in for Tell, while filePos_
  // keeps the negative value and so forces a seek before the next read.
  bufferStart_ = now < 0 ? at + static_cast<long long>(data.size()) : now;
  filePos_ = now;
  return true;
}

bool SharedFile::Flush() { return file_.Flush(); }

bool SharedFile::Close() {
  buffer_.clear();
  return file_.Close() == platform::FileCause::none;
}

std::unique_ptr<SharedFile> OpenShared(int waitSeconds, const std::string& path,
                                       const std::string& mode,
                                       platform::FileCause* cause) {
  using platform::FileAccess;
  using platform::FileCreate;
  using platform::FileShare;
  if (waitSeconds < 0) waitSeconds = 5;
  // An empty or unknown mode returns nullptr without touching *cause, unlike a failed open.
  if (mode.empty()) return nullptr;
  // The '+' may stand anywhere, so "r+b" and "rb+" mean the same.
  const bool update = mode.find('+') != std::string::npos;
  FileAccess access;
  FileShare share;
  FileCreate create;
  switch (mode[0]) {
    case 'r':
      access = update ? FileAccess::readWrite : FileAccess::read;
      share = update ? FileShare::exclusive : FileShare::denyNone;
      create = FileCreate::openExisting;
      break;
    case 'w':
      access = update ? FileAccess::readWrite : FileAccess::write;
      share = FileShare::exclusive;
      create = FileCreate::createAlways;
      break;
    case 'a':
      access = update ? FileAccess::readWrite : FileAccess::write;
      share = FileShare::denyWrite;
      create = FileCreate::append;
      break;
    case 'c':
      access = update ? FileAccess::readWrite : FileAccess::write;
      share = FileShare::exclusive;
      create = FileCreate::createNew;
      break;
    default:
      return nullptr;
  }
  auto file = std::make_unique<SharedFile>();
  platform::Clock& clock = platform::CurrentClock();
  // The waiting time is measured on the monotonic clock, so a change of the wall clock neither
  // shortens nor stretches it.
  const std::int64_t start = clock.MonotonicMillis();
  const std::int64_t limit = static_cast<std::int64_t>(waitSeconds) * 1000;
  for (;;) {
    int osError = 0;
    platform::FileCause got =
        file->file_.Open(path, access, share, create, &osError);
    if (got == platform::FileCause::none) break;
    if (cause) *cause = got;
    // Only another open's sharing is worth waiting for.
    if (got != platform::FileCause::accessDenied || osError != EBUSY)
      return nullptr;
    std::int64_t elapsed = clock.MonotonicMillis() - start;
    // A wait of 0 seconds gives a limit of 0, hence a single try.
    if (elapsed < 0 || elapsed >= limit) return nullptr;
    // The last sleep is cut to the time left: with a limit of 5000 ms and 4980 elapsed it sleeps
    // 20 ms, after which one more try is made.
    clock.Sleep(std::min<std::int64_t>(50, limit - elapsed));
  }
  if (cause) *cause = platform::FileCause::none;
  file->filePos_ = 0;
  // Append mode starts with Tell at the end of the file. If the seek fails, the negative filePos_
  // marks the descriptor's offset as unknown.
  if (mode[0] == 'a') {
    file->append_ = true;
    long long end = file->file_.SeekToEnd();
    file->bufferStart_ = end < 0 ? 0 : end;
    file->filePos_ = end;
  }
  return file;
}

bool ReadWholeShared(int waitSeconds, const std::string& path, std::string* content) {
  std::shared_ptr<const std::string> bytes;
  const platform::FileCause cause = platform::ReadWholeFileCached(path, &bytes);
  if (cause == platform::FileCause::none) {
    *content = *bytes;
    return true;
  }
  // A sharing conflict (or a permission): the waiting open decides.
  if (cause != platform::FileCause::accessDenied) return false;
  auto file = OpenShared(waitSeconds, path, "rb");
  if (!file || !file->ReadAll(content)) return false;
  file->Close();
  return true;
}

void CleanTextLine(std::string* line) {
  for (char& c : *line) {
    // As a signed char, a byte of 128 or more would be negative and pass the test below 32; the
    // cast keeps such characters in the text.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = ' ';
  }
  while (!line->empty() && IsBlank(line->back())) line->pop_back();
}

bool ReadTextLine(ByteReader& in, std::string* line, std::size_t maxLength,
                  long long* lineStart) {
  // Must come before the first Get, which moves the position.
  if (lineStart) *lineStart = in.Tell();
  line->clear();
  int c = in.Get();
  // False means that not one byte was left. An empty line returns true with *line empty, and a
  // last line without LF is still delivered.
  if (c < 0) return false;
  while (c >= 0) {
    // The limit counts raw bytes, before cleaning. When exactly maxLength characters are followed
    // by LF, c already holds the LF here, so the skip loop reads nothing and the next line stays
    // intact.
    if (line->size() >= maxLength) {
      // The rest of an over-long line is skipped.
      while (c >= 0 && c != '\n') c = in.Get();
      break;
    }
    line->push_back(static_cast<char>(c));
    if (c == '\n') break;
    c = in.Get();
  }
  CleanTextLine(line);
  return true;
}

// The name is compared as a prefix, so it should include the closing bracket: "[SERVER" would also
// match "[SERVERS]". A heading must start in the first column, since cleaning keeps leading
// blanks.
bool FindParagraph(ByteReader& in, std::string_view name, std::string* line,
                   long long* behind) {
  const long long start = in.Tell();
  while (ReadTextLine(in, line)) {
    if (!line->empty() && (*line)[0] == '[' &&
        (name.empty() || BeginsNoCase(*line, name))) {
      if (behind) *behind = in.Tell();
      return true;
    }
  }
  in.Seek(start);
  line->clear();
  return false;
}

bool ReadKeyLine(ByteReader& in, std::string_view key, std::string* line,
                 long long paragraphStart, long long* lineOffset,
                 char stopChar) {
  long long start = paragraphStart;
  // A non-zero start should be the offset FindParagraph gives in *behind. The heading's own offset
  // would end the search at once, as that line begins with '['.
  if (start != 0) {
    if (!in.Seek(start)) {
      line->clear();
      return false;
    }
  } else {
    start = in.Tell();
  }
  long long offset = 0;
  while (ReadTextLine(in, line, kLineLength, &offset)) {
    // Tested before the comment rule, so a stopChar of ';' or blank ends the search instead of
    // being skipped as a comment.
    if (!line->empty() && ((*line)[0] == '[' || (stopChar && (*line)[0] == stopChar)))
      break;
    if (IsCommentLine(*line)) continue;
    if (key.empty() || BeginsNoCase(*line, key)) {
      if (lineOffset) *lineOffset = offset;
      // The reader stays behind the line found, so repeated calls with an empty key and start 0
      // walk through the paragraph's key lines one by one.
      return true;
    }
  }
  in.Seek(start);
  line->clear();
  return false;
}

// Splits at the first separator of either kind, so later ones belong to the value: "Name: a=b"
// gives "a=b". The result is a view into `line` and lives no longer than it.
std::optional<std::string_view> ValueOf(std::string_view line) {
  std::size_t sep = line.find_first_of(":=");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view value = line.substr(sep + 1);
  while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
  return value;
}

bool ReadKeyText(ByteReader& in, std::string_view key, std::string* value,
                 std::size_t maxLength, long long paragraphStart) {
  std::string line;
  if (!ReadKeyLine(in, key, &line, paragraphStart)) return false;
  // A matching line without a separator yields an empty value and still counts as found. The view
  // points into the local line, so it is copied before returning.
  std::string_view v = ValueOf(line).value_or(std::string_view());
  *value = std::string(v.substr(0, maxLength));
  return true;
}

// Conversion takes the leading digits: "12abc" gives 12. Text without any gives 0 and true, which
// the caller cannot tell from a written 0.
bool ReadKeyShort(ByteReader& in, std::string_view key, short* value,
                  long long paragraphStart) {
  std::string text;
  if (!ReadKeyText(in, key, &text, kLineLength, paragraphStart) || text.empty())
    return false;
  *value = static_cast<short>(std::atoi(text.c_str()));
  return true;
}

std::optional<int> FlagWordValue(std::string_view word) {
  static constexpr std::string_view kYes[] = {"", "Y", "YES", "TRUE", "ON", "1"};
  static constexpr std::string_view kNo[] = {"N", "NO", "FALSE", "OFF", "0"};
  for (auto w : kYes)
    if (EqualsNoCase(word, w)) return 1;
  for (auto w : kNo)
    if (EqualsNoCase(word, w)) return 0;
  return std::nullopt;
}

bool ReadKeyFlag(ByteReader& in, std::string_view key, int* value,
                 long long paragraphStart) {
  std::string text;
  if (!ReadKeyText(in, key, &text, kLineLength, paragraphStart)) return false;
  // The whole value must be the flag word. Trailing blanks were cut with the line, but "YES ;
  // note" matches nothing and returns false.
  std::optional<int> flag = FlagWordValue(text);
  if (!flag) return false;
  *value = *flag;
  return true;
}

// `next` counts from the start of the text passed in, so a caller walking a list cuts the text
// there before the next call. For "ab , cd" the word is "ab" and next is 5.
Word NextWord(std::string_view text) {
  Word word;
  auto separator = [](char c) {
    return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
  };
  std::size_t i = 0;
  if (i < text.size() && text[i] == '"') {
    std::size_t close = text.find('"', 1);
    // An unclosed quote takes all the remaining text. After a closed one the word runs on to the
    // next separator, so "a b"x is one word.
    i = close == std::string_view::npos ? text.size() : close + 1;
  }
  while (i < text.size() && !separator(text[i])) ++i;
  word.text = text.substr(0, i);
  std::size_t j = i;
  auto skipBlanks = [&] {
    while (j < text.size() && IsBlank(text[j])) ++j;
  };
  skipBlanks();
  // Taking just one comma keeps empty fields: in "a,,b" next points at the second comma, and the
  // following call returns an empty word. A trailing comma adds no further word.
  if (j < text.size() && text[j] == ',') {
    ++j;
    skipBlanks();
  }
  word.next = j < text.size() ? j : std::string_view::npos;
  return word;
}

std::uint32_t ParseHex(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::uint32_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    // Above this value another shift would push out the top digit. "123456789" therefore stops at
    // 0x12345678, while leading zeros cost nothing. A "0x" prefix is not understood: parsing ends
    // at the 'x' with 0.
    if (value > 0x0FFFFFFFu) break;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

// --- CORVANE.INI --------------------------------------------------------

std::optional<std::string> FindServerIni() {
  std::vector<std::string> entries;
  // Unset and empty variables add nothing. The suffix goes on each part of a list, so a
  // USERPROFILE of "/a;/b" gives "/a/WINDOWS" and "/b/WINDOWS".
  auto add = [&](const char* name, const char* suffix) {
    const char* value = std::getenv(name);
    if (!value || !*value) return;
    std::vector<std::string> parts;
    SplitList(value, &parts);
    for (auto& part : parts) entries.push_back(part + suffix);
  };
  add("USERPROFILE", "/WINDOWS");
  entries.push_back(platform::WindowsDirectory());
  add("WINDIR", "");
  add("CRVXINIT", "");
  add("INIT", "");
  add("PATH", "");
  for (const std::string& raw : entries) {
    std::string entry;
    // Candidates with a drive letter cannot be mapped and are passed over; the search goes on with
    // the next one.
    if (!MapServerPath(raw, &entry) || entry.empty()) continue;
    entry = WithTrailingSlash(entry);
    std::string resolved;
    // The checks below use the resolved path, as the file's name on disk may differ in case from
    // the one built here.
    if (!platform::ResolveExistingPath(entry + "CORVANE.INI", &resolved)) continue;
    if (platform::IsDirectory(resolved)) continue;
    if (!TrustedLocation(resolved)) continue;
    return entry;
  }
  return std::nullopt;
}

bool MapServerPath(std::string_view path, std::string* mapped) {
  if (path.size() >= 2 && path[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(path[0])))
    return false;
  // Works on a copy, so `path` may be a view into *mapped. On false *mapped is left untouched.
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  *mapped = std::move(out);
  return true;
}

std::string WithTrailingSlash(std::string directory) {
  // An empty directory stays empty, since adding '/' would turn it into the root.
  if (!directory.empty() && directory.back() != '/' && directory.back() != '\\')
    directory.push_back('/');
  return directory;
}

// Each such byte becomes one blank, so the length stays the same, and a text with a line break in
// it cannot start a new key line or paragraph in the file.
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return out;
}

// Returns a view into `path`; a path ending in a separator gives an empty name.
std::string_view PathFileName(std::string_view path) {
  std::size_t at = path.find_last_of("/\\:");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

std::string_view FileExtensionOf(std::string_view path) {
  // Cutting the directories off first keeps their dots out of it: "a.b/c" has no extension. For a
  // name like "x.tar.gz" the last dot counts, giving "gz".
  std::string_view name = PathFileName(path);
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// --- formats ------------------------------------------------------------

bool FormatByCode(short code) { return code != 0 && EntryOf(code) != nullptr; }

const char* FormatName(short code) {
  const FormatEntry* entry = EntryOf(code);
  return entry ? entry->name : kFormats[0].name;
}

const char* FormatExtension(short code) {
  const FormatEntry* entry = EntryOf(code);
  return entry ? entry->extension : kFormats[0].extension;
}

short FormatByName(std::string_view name) {
  for (const auto& entry : kFormats)
    if (entry.code != 0 && EqualsNoCase(name, entry.name)) return entry.code;
  return 0;
}

// Not the inverse of FormatExtension: code 57 has "TIF", but "TIF" leads back to 50, the first
// entry with it.
short FormatByExtension(std::string_view extension) {
  for (const auto& entry : kFormats)
    if (entry.code != 0 && EqualsNoCase(extension, entry.extension)) return entry.code;
  return 0;
}

// --- time ---------------------------------------------------------------

std::optional<std::int64_t> MakeTime(int year, int month, int day, int hour,
                                     int minute, int second) {
  if (year >= 0 && year <= 99) {
    // The two-digit window turns at 80: 79 becomes 2079 and 80 becomes 1980. Years such as 100 or
    // 1979 are refused by the branch below.
    year += year < 80 ? 2000 : 1900;
  } else if (year < 1980 || year > 2080) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59)
    return std::nullopt;
  std::int64_t t = platform::FromLocalTime(year, month, day, hour, minute, second);
  if (t < 0) return std::nullopt;
  return t;
}

std::optional<SplitTimeFields> SplitTime(std::int64_t seconds) {
  if (seconds == 0) return std::nullopt;
  platform::LocalTime lt = platform::ToLocalTime(seconds);
  return SplitTimeFields{lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second};
}

// --- scans --------------------------------------------------------------

std::vector<std::string> ScanFiles(const std::string& directory,
                                   const std::string& pattern,
                                   bool wantDirectories) {
  std::vector<std::string> names;
  std::string searchPattern = pattern;
  std::string extensionPrefix;
  bool extensionRule = false;
  // For "MSG*.C*" the extension "C*" leaves the prefix "C" and the search runs with "MSG*.*"; the
  // loop below then applies the prefix. What follows the first wildcard is not checked, so "*.T?T"
  // also accepts "A.TIF". A pattern like "*.CTL" goes to FindFiles unchanged.
  std::size_t dot = pattern.rfind('.');
  if (dot != std::string::npos) {
    std::string ext = pattern.substr(dot + 1);
    std::size_t wild = ext.find_first_of("*?");
    if (wild != std::string::npos) {
      extensionRule = true;
      extensionPrefix = ext.substr(0, wild);
      searchPattern = pattern.substr(0, dot) + ".*";
    }
  }
  std::vector<platform::FileEntry> entries;
  // A directory that cannot be read gives an empty list, the same as one without matches.
  if (!platform::FindFiles(directory, searchPattern, &entries)) return names;
  for (const auto& entry : entries) {
    if (entry.hidden || entry.directory != wantDirectories) continue;
    if (extensionRule) {
      // The last dot decides, so "MSG1.C01.BAK" has the extension "BAK" and fails the prefix "C".
      std::size_t nameDot = entry.name.rfind('.');
      if (nameDot == std::string::npos) continue;
      if (!BeginsNoCase(std::string_view(entry.name).substr(nameDot + 1),
                        extensionPrefix))
        continue;
    }
    names.push_back(entry.name);
  }
  return names;
}

int DeleteMatchingFiles(const std::string& directory, const std::string& pattern) {
  int failed = 0;
  // The list is complete before the first deletion, so the scan does not run over a changing
  // directory. A failed deletion is counted and the rest still go on; 0 is also returned when the
  // directory cannot be read.
  for (const auto& name : ScanFiles(directory, pattern)) {
    if (platform::DeleteFile(platform::JoinPath(directory, name)) !=
        platform::FileCause::none)
      ++failed;
  }
  return failed;
}

int CountStemFiles(const std::string& directory, const std::string& stem,
                   int limit) {
  return platform::CountNamesWithStem(directory, stem, limit);
}

}  // namespace crmail
