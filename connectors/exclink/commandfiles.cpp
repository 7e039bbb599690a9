/*
 * Runs the queue commands that arrive as files in an output directory and deletes the files that
 * were read. ProcessCommandFiles takes the files in SortedRequestFiles's order and hands each to
 * RunCommandFile, which looks up the bracketed word in kCommands and applies that library call to
 * the fax named on each later line. Sessions last for one file and are shared by the lines of one
 * user. The result of RunCommandFile decides whether a file is deleted, stays for a later call or
 * ends the pass.
 */
#include "connectors/exclink/commandfiles.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <vector>

#include "connectors/exclink/configrequests.h"
#include "crmail/crerrors.h"
#include "crmail/crmail.h"
#include "platform/fs.h"

namespace exclink {
namespace {

// In seconds since the last write. At an age of exactly 300 an empty file still stays; at 301 it
// is deleted.
constexpr std::int64_t kEmptyFileAge = 300;
constexpr short kOutDirectory = 1;

using QueueCall = uint16_t (*)(CrxSession*, short, const char*, const char*);

struct Command {
  const char* word;
  QueueCall call;
};

// The words must be upper case, because RunCommandFile compares them with the upper-cased word of
// the file; a lower-case entry would never match.
const std::array<Command, 4> kCommands = {{
    {"RUSH", &CrxRushMsgEx},
    {"HOLD", &CrxHoldMsgEx},
    {"RELEASE", &CrxReleaseMsgEx},
    {"ABORT", &CrxAbortMsgEx},
}};

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Writes the low 16 bits as four digits, highest first: 10 gives 0x000A. The library's codes are
// uint16_t, so none is cut.
std::string Hex(unsigned code) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(code >> shift) & 0xF];
  return out;
}

// The text between the end of `from` and `to`; empty when `to` lies before.
std::string Between(const std::string& line, std::size_t from, std::size_t to) {
  return to > from ? line.substr(from, to - from) : std::string();
}

// Also returns false when a read fails half-way. *text then holds only a part of the file and must
// not be used.
bool ReadWhole(const std::string& path, std::string* text) {
  platform::File file;
  if (file.Open(path, platform::FileAccess::read, platform::FileShare::denyWrite,
                platform::FileCreate::openRegular) != platform::FileCause::none)
    return false;
  text->clear();
  char buffer[4096];
  for (;;) {
    const long long got = file.Read(buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    text->append(buffer, static_cast<std::size_t>(got));
  }
}

void Report(const CommandReport& report, const std::string& text) {
  if (report) report(text);
}

}  // namespace

CommandFileRun RunCommandFile(const std::string& path, const CommandReport& report) {
  std::string text;
  if (!ReadWhole(path, &text)) return CommandFileRun::kNotOpened;

  const std::size_t open = text.find('[');
  const std::size_t close = text.find(']');
  // A file without both brackets counts as read, so ProcessCommandFiles deletes it instead of
  // meeting it again at each call.
  if (open == std::string::npos || close == std::string::npos) return CommandFileRun::kRead;
  const std::string word = Upper(Between(text, open + 1, close));
  const auto command = std::find_if(kCommands.begin(), kCommands.end(),
                                    [&](const Command& c) { return word == c.word; });
  if (command == kCommands.end()) {
    Report(report, "command file " + path + " holds no known command");
    return CommandFileRun::kRead;
  }
  const std::size_t firstEnd = text.find("\r\n");
  if (firstEnd == std::string::npos) return CommandFileRun::kRead;

  std::map<std::string, CrxSession*> sessions;  // by upper-cased user
  std::map<std::string, bool> refusedUsers;
  bool serverDown = false;
  std::size_t at = firstEnd + 2;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    // A last line without CR LF reaches to the end of the text; `at` then lies past the size,
    // which ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    if (line.empty()) continue;
    const std::size_t u = line.find("/U=");
    const std::size_t f = line.find("/F=");
    const std::size_t n = line.find("/N=");
    if (u == std::string::npos || f == std::string::npos || n == std::string::npos) {
      Report(report, "command file " + path + ": incomplete line, the rest is not run");
      break;
    }
    // For /U=JSMITH/F=M0001234/N=000000001234 the markers stand at 0, 9 and 20, so the user is the
    // text from 3 up to 9. Markers in another order give empty texts through Between, not a
    // wrapped length.
    const std::string user = Between(line, u + 3, f);
    const std::string name = Between(line, f + 3, n);
    const std::string id = line.substr(n + 3);
    if (id.empty()) {
      Report(report, "command file " + path + ": a line without message identifier is not run");
      continue;
    }
    // The upper-cased key lets jsmith and JSMITH share one session, which is opened with the
    // spelling met first. A refused user is remembered under the same key, so the refusal is
    // reported once per file.
    const std::string key = Upper(user);
    if (refusedUsers.count(key) != 0) continue;
    auto session = sessions.find(key);
    if (session == sessions.end()) {
      CrxSession* opened = nullptr;
      const uint16_t code = CrxAPIInit(&opened, user.c_str(), 0, nullptr);
      if (code == crmail::SERVER_NOT_RUNNING) {
        // Leaves the loop instead of returning, so that the sessions opened so far are still
        // closed below.
        serverDown = true;
        break;
      }
      if (code != 0) {
        Report(report, "command file " + path + ": no session for fax user \"" + user +
                           "\", code " + Hex(code));
        refusedUsers[key] = true;
        continue;
      }
      session = sessions.emplace(key, opened).first;
    }
    const uint16_t code = command->call(session->second, kOutDirectory, name.c_str(), id.c_str());
    if (code == crmail::SERVER_NOT_RUNNING) {
      serverDown = true;
      break;
    }
    if (code != 0)
      Report(report, std::string("command file ") + path + ": " + command->word + " of \"" +
                         name + "\" refused, code " + Hex(code));
  }
  for (const auto& [user, session] : sessions) CrxAPIClosedown(session);
  return serverDown ? CommandFileRun::kServerNotRunning : CommandFileRun::kRead;
}

int ProcessCommandFiles(const std::string& outDirectory, std::int64_t now,
                        const CommandReport& report, const PassedOverReport& passedOver) {
  int run = 0;
  for (const platform::FileEntry& entry : SortedRequestFiles(outDirectory, "cmd*.tmp")) {
    const std::string path = outDirectory + entry.name;
    std::string why;
    if (!platform::TrustedPeerFile(path, &why)) {
      if (passedOver)
        passedOver(path, "command file passed over: " + why);
      else
        Report(report, "command file passed over: " + why);
      continue;
    }
    if (entry.size == 0) {
      if (now - entry.modified > kEmptyFileAge) platform::DeleteFile(path);
      continue;
    }
    const CommandFileRun result = RunCommandFile(path, report);
    // Only this file waits; the later ones are still tried in the same pass.
    if (result == CommandFileRun::kNotOpened) continue;
    if (result == CommandFileRun::kServerNotRunning) {
      // The later files wait too, so that the commands keep their order.
      const std::string why = "command file " + path + " kept: the fax server is not running";
      if (passedOver)
        passedOver(path, why);
      else
        Report(report, why);
      break;
    }
    platform::DeleteFile(path);
    ++run;
  }
  return run;
}

}  // namespace exclink
