// Server statistics and control: CrxGetServerStatus, CrxStartServer,
// CrxStopServer, CrxRestartServer.
#include "crmail/crstatus.h"

#include <climits>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <cstring>
#include <new>
#include <vector>

#include "crmail/crqueue.h"
#include "crmail/crsession.h"
#include "crmail/crstrings.h"
#include "crmail/crtext.h"
#include "crmail/crtrace.h"
#include "platform/fs.h"
#include "platform/process.h"

// These sizes pin the layout of records that callers allocate themselves. CrxGetServerStatus
// compares the caller's infoSize with the 14 bytes of CRSERVERINFO and copies that many bytes off
// the front of the 18-byte CRSERVERINFOEX, so a field added, widened or padded differently stops
// the build here instead of shifting data in callers.
static_assert(sizeof(CRSERVERINFO) == 14, "CRSERVERINFO layout");
static_assert(sizeof(CRSERVERINFOEX) == 18, "CRSERVERINFOEX layout");
static_assert(sizeof(CRDEVICEINFOEX) == 44, "CRDEVICEINFOEX layout");
static_assert(sizeof(CRLINKINFOEX) == 38, "CRLINKINFOEX layout");

namespace crmail {
namespace {

// Wait limit, in seconds, handed to OpenShared for both STATUS.LOG and SETUP.INI.
constexpr int kStatusWait = 20;

// One row of a word-to-code table. Lookup goes by the word alone, so the order of the rows does
// not decide the code.
struct Code {
  const char* word;
  short code;
};
constexpr Code kDeviceCodes[] = {
    {"Un", 0}, {"OK", 1}, {"Er", 2}, {"Fa", 3}, {"Of", 4},  {"Bu", 0},  {"WC", 6},
    {"Se", 7}, {"Re", 8}, {"PS", 9}, {"PR", 10}, {"WS", 11}, {"Sc", 12}, {"In", 13},
};
// ReadServerStatus compares both link states with 1 when it works out link.overall, so the code of
// ONLINE and that comparison must change together.
constexpr Code kLinkCodes[] = {
    {"ONLINE", 1},   {"OFFLINE", 2},      {"WDOGFAILED", 3},
    {"LINKINIT", 4}, {"LINKSHUTDOWN", 5}, {"LINKUNKNOWN", 6},
};

// Linear search ignoring case; the first matching row wins. A word that is not in the table, the
// empty word included, gives 0, so "ok" looked up among the device codes gives 1 and "xyz" gives
// 0.
short Lookup(const Code* table, std::size_t size, std::string_view word) {
  for (std::size_t i = 0; i < size; ++i)
    if (EqualsNoCase(word, table[i].word)) return table[i].code;
  return 0;
}

// The first word of a key line's value.
std::string FirstWord(const std::string& line) {
  // A line without a value gives an empty word, which Number and Lookup both turn into 0, so
  // callers need no separate test for it.
  auto value = ValueOf(line);
  if (!value) return std::string();
  return std::string(NextWord(*value).text);
}

// atoi reads leading digits and stops at the first other character: "12" and "12abc" give 12,
// while an empty or non-numeric word gives 0. The result is narrowed to the 16 bits of the record
// fields.
int16_t Number(const std::string& word) { return static_cast<int16_t>(std::atoi(word.c_str())); }

// Walks the key lines of a paragraph; `line` is each key line.
template <typename Visit>
void WalkParagraph(ByteReader& in, const char* name, Visit visit) {
  std::string line;
  // Each walk starts again from the top because earlier reads leave the reader somewhere else in
  // the file. This also lets the paragraphs stand in any order in the file.
  in.Seek(0);
  if (!FindParagraph(in, name, &line)) return;
  while (ReadTextLine(in, &line)) {
    // The next heading ends the paragraph. Without this stop, keys of a later paragraph would be
    // taken for this one, and SentOK: for example is a key of devices and of links.
    if (!line.empty() && line[0] == '[') break;
    if (line.empty() || line[0] == ' ' || line[0] == ';') continue;
    visit(line);
  }
}

}  // namespace

short DeviceStatusCode(std::string_view word) {
  return Lookup(kDeviceCodes, std::size(kDeviceCodes), word);
}
short LinkStateCode(std::string_view word) {
  return Lookup(kLinkCodes, std::size(kLinkCodes), word);
}

// Makes one pass per paragraph over a single open file. A missing paragraph is no error: its
// totals stay 0 or its count stays 0. When the file can't be opened, the function returns before
// it writes to any of the caller's outputs.
CrResult ReadServerStatus(Session& session, CRSERVERINFOEX* info, short maxDevices,
                          short* deviceCount, CRDEVICEINFOEX* devices, short maxLinks,
                          short* linkCount, CRLINKINFOEX* links) {
  const std::string path = session.systemArea + "C-DB/STATUS.LOG";
  auto file = OpenShared(kStatusWait, path, "rb");
  if (!file) {
    // The open failed; this second look only chooses between the two results, a file that is
    // absent and one that is there but could not be opened in time.
    if (!platform::Exists(path)) {
      ReportError(session.handle, session.callback, "Statistics file %s not found",
                  path.c_str());
      return FILE_NOT_FOUND;
    }
    ReportError(session.handle, session.callback, "Unable to open statistics file %s",
                path.c_str());
    return CANT_OPEN_INPUT_FILE;
  }
  std::memset(info, 0, sizeof *info);
  // totals and totalKeys are parallel arrays: entry i of one belongs to entry i of the other, so
  // index 3 stores "Converting:" in info->converting. Add or move entries in both together, since
  // the loop bound comes from totalKeys alone.
  int16_t* totals[] = {&info->deferred,      &info->waitingResend, &info->waitingConvert,
                       &info->converting,    &info->waitingDevice, &info->sending,
                       &info->scanning,      &info->routerSubmitted, &info->remoteAccept};
  const char* totalKeys[] = {"Deferred:", "WaitingResend:", "WaitingConvert:",
                             "Converting:", "WaitingDevice:", "Sending:",
                             "Scanning:", "RouterSub:", "RemoteAccept:"};
  std::string line;
  long long totalsAt = 0;
  if (FindParagraph(*file, "[TOTALS]", &line, &totalsAt)) {
    for (std::size_t i = 0; i < std::size(totalKeys); ++i) {
      short value = 0;
      // The value goes through a local so that a key that can't be read leaves its total at the 0
      // set by the memset.
      if (ReadKeyShort(*file, totalKeys[i], &value, totalsAt)) *totals[i] = value;
    }
  }

  // Devices: a "Device:" line starts a record; the others fill it while
  // it is one of the first maxDevices.
  int count = 0;
  CRDEVICEINFOEX device;
  std::memset(&device, 0, sizeof device);
  // Copies the finished record to the caller, if there is a record and room for it. It runs when
  // the next "Device:" line arrives and once more after the walk, because nothing in the file
  // marks the end of a record. With maxDevices 2 and three devices, the second and third "Device:"
  // lines store records 1 and 2, the last call stores nothing, and the count is 3.
  auto storeDevice = [&] {
    if (count >= 1 && count <= maxDevices && devices) devices[count - 1] = device;
  };
  WalkParagraph(*file, "[DEVICES]", [&](const std::string& key) {
    const std::string word = FirstWord(key);
    if (BeginsNoCase(key, "Device:")) {
      storeDevice();
      // The count stops at SHRT_MAX so that the cast to short for *deviceCount can't turn it
      // negative.
      if (count < SHRT_MAX) ++count;
      std::memset(&device, 0, sizeof device);
      CopyField(device.name, sizeof device.name, UpperCase(word));
      return;
    }
    // Drops keys that come before the first device and keys of devices beyond the caller's room;
    // those devices have still been counted above.
    if (count < 1 || count > maxDevices) return;
    if (BeginsNoCase(key, "StatusExt:")) device.status = DeviceStatusCode(word);
    else if (BeginsNoCase(key, "User:")) CopyField(device.user, sizeof device.user, UpperCase(word));
    else if (BeginsNoCase(key, "Message:"))
      CopyField(device.message, sizeof device.message, UpperCase(word));
    else if (BeginsNoCase(key, "TotalPages:")) device.totalPages = Number(word);
    else if (BeginsNoCase(key, "CurrentPage:")) device.currentPage = Number(word);
    else if (BeginsNoCase(key, "ConnectFails:")) device.connectFails = Number(word);
    else if (BeginsNoCase(key, "SendFails:")) device.sendFails = Number(word);
    else if (BeginsNoCase(key, "SentOK:")) device.sentOk = Number(word);
  });
  storeDevice();
  if (deviceCount) *deviceCount = static_cast<short>(count);

  // Both pointers are needed; otherwise *linkCount is left untouched, not set to 0.
  if (linkCount && links) {
    count = 0;
    CRLINKINFOEX link;
    auto clearLink = [&] {
      std::memset(&link, 0, sizeof link);
      // -1 means "not known yet" and has to differ from 0, which means "down" in both fields. A
      // link whose status lines are incomplete is handed out with overall still at -1.
      link.connection = -1;
      link.overall = -1;
    };
    clearLink();
    // The two states need flags of their own because an unknown state word gives code 0, the same
    // value a cleared record has.
    bool remoteKnown = false, localKnown = false;
    auto storeLink = [&] {
      if (count >= 1 && count <= maxLinks) links[count - 1] = link;
    };
    WalkParagraph(*file, "[LINKS]", [&](const std::string& key) {
      const std::string word = FirstWord(key);
      if (BeginsNoCase(key, "RemoteServer:")) {
        storeLink();
        if (count < SHRT_MAX) ++count;
        clearLink();
        remoteKnown = localKnown = false;
        CopyField(link.name, sizeof link.name, UpperCase(word));
        return;
      }
      if (count < 1 || count > maxLinks) return;
      if (BeginsNoCase(key, "RemoteLinkStatus:")) {
        link.remoteState = LinkStateCode(word);
        remoteKnown = true;
      } else if (BeginsNoCase(key, "LocalLinkStatus:")) {
        link.localState = LinkStateCode(word);
        localKnown = true;
      } else if (BeginsNoCase(key, "ConnectionStatus:")) {
        // ON and OK count as connected; any other word, even an empty one, gives 0, so -1 is left
        // only when the line is absent.
        link.connection = EqualsNoCase(word, "ON") || EqualsNoCase(word, "OK") ? 1 : 0;
      } else if (BeginsNoCase(key, "SentOK:")) link.sentOk = Number(word);
      else if (BeginsNoCase(key, "TimedOut:")) link.timedOut = Number(word);
      else if (BeginsNoCase(key, "Rejected:")) link.rejected = Number(word);
      else if (BeginsNoCase(key, "DeviceError:")) link.deviceErrors = Number(word);
      else if (BeginsNoCase(key, "RemoteServerError:")) link.remoteServerErrors = Number(word);
      else if (BeginsNoCase(key, "Unacknowledged:")) link.unacknowledged = Number(word);
      else if (BeginsNoCase(key, "Acknowledged:")) link.acknowledged = Number(word);
      else if (BeginsNoCase(key, "Received:")) link.received = Number(word);
      // Tested after every key, so the three status lines may come in any order. Once all three
      // are known, overall is set a single time: ONLINE, ONLINE and ON give 1, while ONLINE,
      // OFFLINE and ON give 0.
      if (remoteKnown && localKnown && link.connection != -1 && link.overall == -1)
        link.overall = link.remoteState == 1 && link.localState == 1 && link.connection == 1;
    });
    storeLink();
    *linkCount = static_cast<short>(count);
  }
  file->Close();
  return CR_OK;
}

}  // namespace crmail

using namespace crmail;

namespace {

// The processes started by CrxStartServer run on their own: they are kept
// for the life of this process and never ended by it.
std::vector<platform::Process*>& StartedPrograms() {
  // The vector is allocated and never deleted, so no destructor runs over it at process exit.
  static auto* started = new std::vector<platform::Process*>;
  return *started;
}

constexpr std::size_t kProgramPathLength = 268;
// Counts the whole argument text: the program's own arguments, a blank and the paragraph name.
constexpr std::size_t kArgumentLength = 80;

// Shared body of the stop and restart exports. The tests run in a fixed order, session, server,
// reserved, so a nonzero reserved value is reported only when the server check has passed. CR_OK
// means that the request was written, not that the server has acted on it.
uint16_t SystemRequest(CrxSession* handle, const char* operation, RequestKind kind,
                       short reserved) {
  TraceLine(handle, "%s", operation);
  Session* session = FindSession(handle);
  if (!session) return NOT_INITIALISED;
  CrResult result = CrxCheckServer(handle);
  if (result != CR_OK) return result;
  if (reserved != 0) {
    ReportError(handle, session->callback, "Reserved parameter must be set to 0");
    return INVALID_PARAMETERS;
  }
  result = WriteRequest(*session, kind, 0, std::string());
  if (result != CR_OK) return result;
  TraceLine(handle, "...%s - return OK", operation);
  return CR_OK;
}

}  // namespace

extern "C" {

// The sizes and maxDevices are tested before the session, so a bad argument gives
// INVALID_PARAMETERS even with a dead handle, only without a report. The negative test must also
// come before room is sized, where the cast would turn -1 into a huge length.
CRX_API uint16_t CrxGetServerStatus(CrxSession* handle, short infoSize, CRSERVERINFO* info,
                                    short maxDevices, short* deviceCount, void* /*reserved*/,
                                    CRDEVICEINFOEX* devices) {
  Session* session = FindSession(handle);
  if (infoSize != static_cast<short>(sizeof(CRSERVERINFO)) || !info) {
    if (session) ReportError(handle, session->callback, "CRSERVERINFO size invalid");
    return INVALID_PARAMETERS;
  }
  if (maxDevices < 0) {
    if (session) ReportError(handle, session->callback, "Invalid parameters");
    return INVALID_PARAMETERS;
  }
  TraceLine(handle, "CrxGetServerStatus - MaxDevices = %d", maxDevices);
  if (!session) return NOT_INITIALISED;
  CrResult result = CrxCheckServer(handle);
  if (result != CR_OK) return result;
  // Records are read into local storage first, so the caller's info and devices stay unchanged
  // when ReadServerStatus fails.
  std::vector<CRDEVICEINFOEX> room(static_cast<std::size_t>(maxDevices));
  CRSERVERINFOEX totals;
  short count = 0;
  result = ReadServerStatus(*session, &totals, maxDevices, &count, room.data(), 0, nullptr,
                            nullptr);
  if (result != CR_OK) return result;
  std::memcpy(info, &totals, sizeof *info);
  if (deviceCount) {
    *deviceCount = count;
    // Devices are copied only when deviceCount is given too. The count may exceed maxDevices,
    // hence the double bound: with 5 devices and room for 3, three records are copied and
    // *deviceCount is 5.
    if (devices)
      for (short i = 0; i < count && i < maxDevices; ++i) devices[i] = room[static_cast<std::size_t>(i)];
  }
  TraceLine(handle, "...CrxGetServerStatus - return OK");
  return CR_OK;
}

CRX_API uint16_t CrxStartServer(CrxSession* handle, void* /*reserved*/,
                                const char* paragraphName) {
  TraceLine(handle, "CrxStartServer - ParaName = '%s'",
            paragraphName && *paragraphName ? paragraphName : "(default)");
  Session* session = FindSession(handle);
  if (!session) return NOT_INITIALISED;
  CrxReportCallback callback = session->callback;
  CrResult result = CrxCheckServer(handle);
  // Here a passing check is the refusal. Only SERVER_NOT_RUNNING lets the start go on; any other
  // code is handed back as it is.
  if (result == CR_OK) return SERVER_RUNNING;
  if (result != SERVER_NOT_RUNNING) return result;
  std::string paragraph = "[SERVER]";
  if (paragraphName && *paragraphName) {
    const std::size_t length = std::strlen(paragraphName);
    // The name must carry its own brackets, as in "[SERVER]", since it is used as it stands both
    // to find the section and as the program's last argument. A name within this limit can still
    // be refused below, where the argument text may hold only 80 characters.
    if (length > 280 || paragraphName[0] != '[' || paragraphName[length - 1] != ']') {
      ReportError(handle, callback, "Server paragraph name invalid");
      return INVALID_PARAMETERS;
    }
    paragraph = UpperCase(OneLine(paragraphName));
  }
  const std::string setup = session->systemArea + "C-DB/SETUP.INI";
  auto file = OpenShared(kStatusWait, setup, "rb");
  if (!file) {
    ReportError(handle, callback, "Unable to open file %s", setup.c_str());
    return SERVER_INI_FILE_ERROR;
  }
  std::string line;
  long long behind = 0;
  if (!FindParagraph(*file, paragraph, &line, &behind)) {
    ReportError(handle, callback, "Section %s not found in file %s", paragraph.c_str(),
                "SETUP.INI");
    return SERVER_INI_FILE_ERROR;
  }
  std::string value;
  // The search begins at the position behind the heading just found, so that the Sysman: line is
  // taken from this section and not from an earlier one.
  if (!ReadKeyText(*file, "Sysman:", &value, kLineLength, behind)) {
    ReportError(handle, callback, "%s Sysman: line not found in file %s", paragraph.c_str(),
                "SETUP.INI");
    return SERVER_INI_FILE_ERROR;
  }
  file->Close();
  // SETUP.INI names a program that is run: a file others may change is not
  // used.
  std::string setupResolved;
  if (!platform::ResolveExistingPath(setup, &setupResolved) || !TrustedLocation(setupResolved)) {
    ReportError(handle, callback, "File %s may be changed by other users: not used",
                setup.c_str());
    return SERVER_INI_FILE_ERROR;
  }
  // The value holds a name and then the program. The name serves only in error messages; a value
  // that ends after it names no program and is refused.
  Word nameWord = NextWord(value);
  const std::string programName(nameWord.text);
  if (nameWord.next == std::string_view::npos) {
    ReportError(handle, callback, "%s Sysman: line invalid in file %s", paragraph.c_str(),
                "SETUP.INI");
    return SERVER_INI_FILE_ERROR;
  }
  std::string programWord(NextWord(std::string_view(value).substr(nameWord.next)).text);
  if (!programWord.empty() && programWord.front() == '"') programWord.erase(0, 1);
  if (!programWord.empty() && programWord.back() == '"') programWord.pop_back();
  std::string programPath = programWord, arguments;
  // The first blank divides path and arguments. A program word of "bin/sm -q" loses its quotes and
  // becomes path bin/sm and arguments -q; with the default section the argument text is then "-q
  // [SERVER]", 11 characters.
  const std::size_t space = programWord.find(' ');
  if (space != std::string::npos) {
    programPath = programWord.substr(0, space);
    arguments = programWord.substr(space + 1);
  }
  const std::string argumentText = arguments.empty() ? paragraph : arguments + " " + paragraph;
  if (argumentText.size() > kArgumentLength) {
    if (!arguments.empty())
      ReportError(handle, callback, "Invalid argument string for program %s",
                  programName.c_str());
    else
      ReportError(handle, callback, "Paragraph name too long for program %s",
                  programName.c_str());
    return SERVER_INI_FILE_ERROR;
  }
  std::string mapped;
  // Either slash at the front makes the path absolute. A relative path is taken from serverArea,
  // which may be empty, and is refused in that case.
  const bool absolute = !programPath.empty() && (programPath[0] == '/' || programPath[0] == '\\');
  if (programPath.empty() || !MapServerPath(programPath, &mapped) ||
      (!absolute && session->serverArea.empty())) {
    ReportError(handle, callback, "Invalid path for program %s", programName.c_str());
    return SERVER_INI_FILE_ERROR;
  }
  if (!absolute) mapped = session->serverArea + mapped;
  // Measured after the area is put in front, so the limit holds for the full path.
  if (mapped.size() > kProgramPathLength) {
    ReportError(handle, callback, "Invalid path for program %s", programName.c_str());
    return SERVER_INI_FILE_ERROR;
  }
  std::string programResolved;
  if (platform::ResolveExistingPath(mapped, &programResolved) &&
      !TrustedLocation(programResolved)) {
    ReportError(handle, callback, "Program %s may be changed by other users: not run",
                mapped.c_str());
    return CANNOT_RUN_SYSTEM_MANAGER;
  }
  // The program gets its own arguments and the paragraph name as separate
  // words; nothing goes through a shell.
  std::vector<std::string> argv;
  // The quotes keep a path containing blanks together as the first word of argv.
  if (!platform::SplitCommandTemplate("\"" + mapped + "\" " + argumentText, "", &argv)) {
    ReportError(handle, callback, "Invalid path for program %s", programName.c_str());
    return SERVER_INI_FILE_ERROR;
  }
  auto* process = new (std::nothrow) platform::Process;
  std::string error;
  // A failed allocation and a failed start share this exit: Start is skipped for a null pointer,
  // delete accepts null, and the reported error text is then empty.
  if (!process || !platform::Process::Start(argv, platform::ProcessOptions(), process, &error)) {
    delete process;
    ReportError(handle, callback, "Error running program '%s': %s", mapped.c_str(),
                error.c_str());
    return CANNOT_RUN_SYSTEM_MANAGER;
  }
  {
    static std::mutex startedMutex;
    // The list is shared by all sessions, which may be used from different threads at the same
    // time. From here on the list holds the process object, so it must not be deleted by this
    // function.
    std::lock_guard<std::mutex> lock(startedMutex);
    StartedPrograms().push_back(process);
  }
  TraceLine(handle, "...CrxStartServer - return OK");
  return CR_OK;
}

CRX_API uint16_t CrxStopServer(CrxSession* handle, short reserved) {
  return SystemRequest(handle, "CrxStopServer", RequestKind::shutdown, reserved);
}

// Differs from CrxStopServer only in the kind of request. It starts no program itself, so a server
// that is not running has to be started with CrxStartServer.
CRX_API uint16_t CrxRestartServer(CrxSession* handle, short reserved) {
  return SystemRequest(handle, "CrxRestartServer", RequestKind::restart, reserved);
}

}  // extern "C"
