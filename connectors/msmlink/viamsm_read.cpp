// CViamsm: reading an exported message file.
//
// The export is OEM text: lines (LF, CR dropped), and after a line that
// announces a group ("EXT:G:<n>:P2TO:ADDR", ...), exactly n bytes of
// records "<kind>:<n>:<key>" CR LF followed by n bytes (for a value, the
// value and CR LF).  A value is found by its key; a group is read whole,
// at most the rest of the file.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "connectors/common/gatewaycommon.h"
#include "connectors/msmlink/viamsm.h"
#include "msgkit/filehelpers.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/profile.h"

using msgkit::AnsiEqualNoCase;
using platform::File;

namespace {

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// "contains" as the export's rules mean it: at a position of 1 or more.
bool ContainsAfterStart(const std::string& text, std::string_view part) {
  std::size_t at = text.find(part);
  return at != std::string::npos && at >= 1;
}

// The group length n of "EXT:G:<n>:P..."; -1 when there is none.
long GroupLength(const std::string& line) {
  std::size_t g = line.find(":G:");
  if (g == std::string::npos) return -1;
  std::size_t start = g + 3;
  std::size_t end = start;
  while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
  // At most nine digits are taken, so the value fits a 32-bit long. "EXT:G:120:P2TO:ADDR" gives
  // 120.
  if (end == start || end - start > 9) return -1;
  return std::strtol(line.substr(start, end - start).c_str(), nullptr, 10);
}

// Text without a leading number counts as 0, not as an error.
int Number(const std::string& text) {
  return std::atoi(text.c_str());
}

}  // namespace

// Finds the first record with this key. The colon before the key and the CR LF after it make the
// match exact, so NAME does not match inside FRIENDLYNAME. The found flag tells a missing key from
// an empty value, as both return "".
std::string CViamsm::GroupValue(const std::string& group, const std::string& key, bool* found) {
  if (found != nullptr) *found = false;
  const std::string marker = ":" + key + "\r\n";
  std::size_t at = group.find(marker);
  // A marker at position 0 has no length before it, and the search from at - 1 below would wrap
  // around.
  if (at == std::string::npos || at == 0) return "";
  // n is the number after the last ':' before the key's ':'.
  std::size_t colon = group.rfind(':', at - 1);
  if (colon == std::string::npos) return "";
  std::string digits = group.substr(colon + 1, at - colon - 1);
  if (digits.empty() || digits.size() > 9) return "";
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return "";
  long n = std::strtol(digits.c_str(), nullptr, 10);
  // The length includes the value's own CR LF: 7 stands for five characters, and 2 for an empty
  // value that still counts as found.
  if (n < 2) return "";
  std::size_t start = at + marker.size();
  if (start > group.size()) return "";
  if (found != nullptr) *found = true;
  // If the group was cut short, substr returns what is left of the value.
  return group.substr(start, static_cast<std::size_t>(n - 2));
}

// Turns a list such as "7_8_9_10" into HeaderLines, with HeaderLast as the index of the last
// entry, here 3. Empty text selects no line, and a lone "0" selects all of them.
void CViamsm::SetHeaderLineList(const std::string& text) {
  HeaderLast = -1;
  HeaderAll = 0;
  if (text.empty()) return;
  if (text.size() == 1 && Number(text) == 0) {
    HeaderAll = 1;
    return;
  }
  std::size_t start = 0;
  // The limit of 49 stops the list after fifty entries, index 0 to 49; further numbers are
  // ignored.
  while (start <= text.size() && HeaderLast < 49) {
    std::size_t end = text.find('_', start);
    std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    HeaderLines[++HeaderLast] = Number(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

int CViamsm::IsHeaderLine(int k) const {
  if (HeaderAll) return 1;
  for (int i = 0; i <= HeaderLast; ++i)
    if (HeaderLines[i] == k) return 1;
  return 0;
}

// Reads the parts by position: year from the first four characters, month from the sixth on, day
// and minute from the last two. "2024-03-05" and "14:07" are read whole, whatever the separators
// are.
void CViamsm::SetDateTime(const std::string& date, const std::string& time) {
  if (Message == nullptr) return;
  auto field = [](const std::string& text, std::size_t at, std::size_t count) {
    // -1 lies outside every range tested below, so a short or non-numeric part is replaced by the
    // current one.
    if (at + count > text.size()) return -1;
    for (std::size_t i = at; i < at + count; ++i)
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    return std::atoi(text.substr(at, count).c_str());
  };
  // The clock is read once, so all replaced parts come from the same moment.
  const platform::LocalTime now = platform::ToLocalTime(platform::CurrentClock().Now());
  int year = field(date, 0, 4);
  int month = field(date, 5, 2);
  int day = date.size() >= 2 ? field(date, date.size() - 2, 2) : -1;
  int hour = field(time, 0, 2);
  int minute = time.size() >= 2 ? field(time, time.size() - 2, 2) : -1;
  if (year < 1970 || year > 2038) year = now.year;
  if (month < 1 || month > 12) month = now.month;
  if (day < 1 || day > 31) day = now.day;
  if (hour < 0 || hour > 23) hour = now.hour;
  if (minute < 0 || minute > 59) minute = now.minute;
  std::int64_t value = platform::FromLocalTime(year, month, day, hour, minute, 0);
  if (value >= 0) Message->DateTime = value;
}

void CViamsm::ReadPriority(const std::string& value) {
  if (Message == nullptr) return;
  if (value == "1") {
    Message->Priority = 0;
    Message->ReceiptRequest = 0;
  } else if (value.empty()) {
    Message->Priority = 1;
    Message->ReceiptRequest = 0;
  } else if (value == "4") {
    Message->Priority = 2;
    Message->ReceiptRequest = 0;
  } else if (value == "R") {
    Message->Priority = 1;
    Message->ReceiptRequest = 3;
  } else {
    // An unknown value gets priority 1 but leaves ReceiptRequest as it was, unlike the cases
    // above.
    Message->Priority = 1;
  }
}

void CViamsm::SetFileItem(const std::string& group) {
  if (Message == nullptr || Service == nullptr) return;
  std::string source = GroupValue(group, "EXTERN");
  std::size_t t = group.find(":TYPE");
  const bool noRemove = NoRemove() != 0;
  // The file must be one the program wrote into the work directory.
  std::string work = WorkDirectory();
  std::string absolute = source;
  if (StartsWith(absolute, "./") || StartsWith(absolute, ".\\")) {
    std::error_code error;
    absolute = std::filesystem::current_path(error).string() + "/" + absolute.substr(2);
  }
  std::string resolved;
  bool inside = !source.empty() && platform::ResolveExistingPath(absolute, &resolved);
  std::string workResolved;
  // Both paths are resolved before they are compared. The added slash keeps "/work2/a" from
  // matching "/work", and the search for a further slash refuses files in subdirectories.
  if (inside && platform::ResolveExistingPath(work, &workResolved)) {
    if (workResolved.back() != '/') workResolved += '/';
    inside = resolved.compare(0, workResolved.size(), workResolved) == 0 &&
             resolved.find('/', workResolved.size()) == std::string::npos;
  } else {
    inside = false;
  }
  // The value starts seven characters after ":TYPE", past the colon, the word and CR LF. A type
  // starting with 3 is not attached; its file is only deleted, and only if it lies in the work
  // directory and NoRemove is off.
  if (t != std::string::npos && t >= 1 && t + 7 < group.size() && group[t + 7] == '3') {
    if (inside && !noRemove) platform::DeleteFile(resolved);
    return;
  }
  if (!inside) return;
  const std::string name = GroupValue(group, "NAME");
  const long size = std::strtol(GroupValue(group, "SIZE").c_str(), nullptr, 10);

  // The extension: after the name's last '.', 1 to 8 letters or digits.
  std::string extension;
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot >= 1) {
    std::string rest = name.substr(dot + 1);
    // The extension comes from the message and becomes part of a path, so anything but letters and
    // digits drops it. "report.txt" gives ".txt", and a name ending in a dot gives "." alone,
    // which counts as text.
    bool plain = rest.size() <= 8;
    for (unsigned char c : rest)
      if (!std::isalnum(c)) plain = false;
    if (plain) extension = "." + rest;
  }
  FILETYPE type = FILE_OTHER;
  if (extension == ".") type = FILE_TEXT;
  else if (AnsiEqualNoCase(extension, ".txt")) type = FILE_TEXT;
  else if (AnsiEqualNoCase(extension, ".fax")) type = FILE_FAX;
  else if (AnsiEqualNoCase(extension, ".ps")) type = FILE_POSTSCRIPT;
  else if (AnsiEqualNoCase(extension, ".pcl")) type = FILE_PCL;
  // The last letter of these extensions is replaced, so ".ctl" becomes ".ct~" and the renamed file
  // no longer carries it. All of them have four characters, so index 3 exists.
  for (const char* control : {".ctl", ".ccm", ".msm", ".not", ".wpo", ".mhs"})
    if (AnsiEqualNoCase(extension, control)) extension[3] = '~';

  std::string path = resolved + extension;
  if (!extension.empty() && platform::RenameFile(resolved, path) != platform::FileCause::none)
    path = resolved;  // a failed rename keeps the old path
  auto* item = new CFileItem;
  item->PutItem(path, name, "", size, type, 0);
  Message->AddFile(item);
}

// Removes text between "[[" and "]]", even across lines, and returns whether the line is to be
// written. "a[[b]]c" becomes "ac". For "abc[[de" followed by "f]]gh", the first call returns false
// and the second returns true with "abcgh".
bool CViamsm::CutSpans(std::string& line) {
  // Inside an open span a line without marks is held back.
  bool write = !spanOpen_;
  for (;;) {
    std::size_t a = line.find("[[");
    std::size_t b = line.find("]]");
    if (a == std::string::npos && !(spanOpen_ && b != std::string::npos)) break;
    if (a != std::string::npos && (b == std::string::npos || b > a)) {
      spanPrefix_ = line.substr(0, a);
      line = line.substr(a + 2);
      // The line has just been shortened, so the old position of "]]" no longer holds.
      b = line.find("]]");
      spanOpen_ = true;
    } else if (!spanOpen_) {
      break;  // a stray "]]" before the first "[[" stays text
    }
    if (spanOpen_) {
      write = false;
      if (b != std::string::npos) {
        // The text before the span is joined to the text after it, and the loop then looks for
        // another span in the result.
        line = spanPrefix_ + line.substr(b + 2);
        spanOpen_ = false;
        write = true;
      } else {
        break;
      }
    }
  }
  return write;
}

// Returns 0 only if there is no message or service, or if the export or the text file cannot be
// opened. An export that ends early still gives 1, with what was read up to there.
int CViamsm::GetTheMessage(const std::string& path) {
  if (Message == nullptr || Service == nullptr) return 0;
  File in;
  if (OpenRead(&in, path) != 0) return 0;
  // The file length is kept to limit group lengths below.
  const long long total = in.SeekToEnd();
  in.Seek(0);
  std::string textPath;
  File text;
  if (!MakeFileName(textPath, "TXT") || OpenWrite(&text, textPath) != 0) {
    in.Close();
    if (!textPath.empty()) platform::DeleteFile(textPath);
    return 0;
  }
  auto* body = new CFileItem;
  // 999 is only a first size; the counted one replaces it at the end through the same pointer, so
  // the item must still exist then.
  body->PutItem(textPath, "NOTEPART.TXT", "", 999, FILE_TEXT, 0);
  Message->AddFile(body);
  SetHeaderLineList(platform::ReadProfileString(WorkDirectory() + "driver.ini", "MsMail",
                                                "hdLineList", "7_8_9_10", 50));

  bool inText = false, receipt = false;
  int headerLength = 0, counter = 0;
  long textSize = 0;
  // The flag is a member and would otherwise carry an unclosed span over from the previous
  // message.
  spanOpen_ = false;
  std::string date;
  std::string line;
  int got = OemReadaLine(&in, &line);
  while (got >= 0) {
    if (StartsWith(line, "DATE:")) {
      date = line.size() >= 10 ? line.substr(line.size() - 10) : line;
    } else if (StartsWith(line, "TIME:")) {
      const std::string time = line.size() >= 5 ? line.substr(line.size() - 5) : line;
      const std::string& dateText = date;
      // The date is set when the time line comes, so DATE must stand before TIME; without it,
      // today's date is used.
      SetDateTime(dateText, time);
    } else if (StartsWith(line, "SUBJECT:")) {
      Message->Subject = line.substr(8);
    } else if (StartsWith(line, "PRIORITY:")) {
      ReadPriority(line.substr(9));
    } else if (ContainsAfterStart(line, "P2TO:ADDR") || ContainsAfterStart(line, "P2CC:ADDR") ||
               ContainsAfterStart(line, "P1FROM:ADDR") ||
               ContainsAfterStart(line, "P2ATT:FILE")) {
      long n = GroupLength(line);
      std::string group;
      if (n > 0) {
        long long here = in.Seek(0, platform::File::From::current);
        long long left = total - here;
        // A length beyond the end of the file is cut: 500 announced with 120 bytes left reads 120.
        if (n > left) n = static_cast<long>(left < 0 ? 0 : left);
        group.assign(static_cast<std::size_t>(n), '\0');
        long long read = in.Read(group.data(), group.size());
        group.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
        // Conversion waits until the group is read, since its length counts the bytes in the file.
        OemAnsiConvert(&group);
      }
      const int length = static_cast<int>(group.size());
      if (ContainsAfterStart(line, "P2TO:ADDR") || ContainsAfterStart(line, "P2CC:ADDR")) {
        auto* address = new CCorrespondent;
        int copy = ContainsAfterStart(line, "P2TO:ADDR") ? 0 : 1;
        // An accepted address is handed to the message; a refused one is deleted here.
        if (SetCorrespondent(address, group, length, copy) == 1) Message->AddRecipient(address);
        else delete address;
      } else if (ContainsAfterStart(line, "P1FROM:ADDR")) {
        SetCorrespondent(Message->GetSender(), group, length, 3);
        SplitName(Message->GetSender());
        FormatAliasName(Message->GetSender());
      } else {
        SetFileItem(group);
      }
    } else if (StartsWith(line, "TEXT:")) {
      // The next line is fetched before the write test below, so the "TEXT:" line itself is not
      // written but the one after it is.
      inText = true;
    } else if (ContainsAfterStart(line, ":HEADLEN")) {
      std::string raw;
      if (ReadaLine(&in, raw, 258) >= 0) {
        headerLength = counter = Number(raw);
        // Skips the header of the text. Lines up to "TEXT:" are passed over without being counted,
        // then headerLength lines are dropped. A line with "Read Receipt" ends the skipping early
        // and restarts the counter at 0.
        while (counter != 0) {
          if (OemReadaLine(&in, &raw) < 0) break;
          if (inText) {
            --counter;
            if (raw.find("Read Receipt") != std::string::npos) {
              counter = 0;
              receipt = true;
            }
          }
          if (StartsWith(raw, "TEXT:")) inText = true;
        }
      }
    }

    got = OemReadaLine(&in, &line);
    if (receipt) {
      ++counter;
      if (counter > headerLength) receipt = false;
    }
    if (got < 0) break;
    if ((inText && !receipt) || (receipt && IsHeaderLine(counter))) {
      if (CutSpans(line)) {
        fputline(line, &text);
        // Only written lines count, each with two bytes added for its line end.
        textSize += static_cast<long>(line.size()) + 2;
      }
    }
  }
  in.Close();
  text.Close();
  body->Size = textSize;
  return 1;
}
