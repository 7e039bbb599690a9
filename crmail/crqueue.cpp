// Request files, the send step and the queue exports (CrxSendMsg,
// CrxAbortMsg*, CrxHoldMsg*, CrxReleaseMsg*, CrxRushMsgEx, CrxDeleteMsg).
#include "crmail/crqueue.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

#include "crmail/crlists.h"
#include "crmail/crsession.h"
#include "crmail/crstrings.h"
#include "crmail/crtext.h"
#include "crmail/crtrace.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/instancelock.h"

namespace crmail {
namespace {

// Builds request files for the server and carries out the queue calls. The exported calls check
// their arguments and session first; sending goes on to SendMessageRecord, while abort, hold,
// release and rush share QueueRequest. Both write a request under a temporary name and rename it
// into place as the last step the server can see. Sending adds the message's list entry between
// those two steps, and RecoverSubmissions relies on that order, and on the lock held on the
// temporary file, to clear up after a killed process. CrxDeleteMsg stands apart: it changes the
// list and files directly, without a request.
constexpr int kControlWait = 10;
// Atomic because it can be set while another thread is writing a request; null means that no hook
// is called.
std::atomic<bool (*)(const std::string&)> requestHook{nullptr};

const char* KindWord(RequestKind kind) {
  switch (kind) {
    case RequestKind::send: return "SEND";
    case RequestKind::remove: return "DELETE";
    case RequestKind::hold: return "HOLD";
    case RequestKind::release: return "RELEASE";
    case RequestKind::rush: return "RUSH";
    case RequestKind::shutdown: return "SHUTDOWN";
    case RequestKind::restart: return "RESTART";
  }
  return "???";
}

// The numbering of RequestKind decides the addressee: 1 to 5 go to QUEUEMAN, and a kind outside
// that range, such as restart (11), gets the SYSMAN form in RequestText.
bool IsQueueKind(RequestKind kind) {
  return static_cast<int>(kind) >= 1 && static_cast<int>(kind) <= 5;
}

}  // namespace

// For hold, directory 1, user "ann" and name "abc" the second section reads Server: QUEUEMAN,
// Type: HOLD, User: ANN, File: ABC.CTL, Directory: C-OUT. RequestValue reads these lines back
// during recovery, so a change of their spelling must be made in both places.
std::string RequestText(RequestKind kind, const std::string& user, short directory,
                        const std::string& name) {
  std::string text = "[CORVANE]\r\nType: Request\r\nRevision: A\r\n\r\n[REQUEST]\r\n";
  if (IsQueueKind(kind)) {
    text += std::string("Server: QUEUEMAN\r\nType: ") + KindWord(kind) + "\r\n";
    text += "User: " + UpperCase(user) + "\r\n";
    text += "File: " + UpperCase(name) + ".CTL\r\n";
    // A directory other than 2 is written as C-OUT, so callers must check the range themselves.
    if (kind != RequestKind::send)
      text += std::string("Directory: ") + (directory == 2 ? "C-IN" : "C-OUT") + "\r\n";
  } else {
    // System requests concern no message, so user, name and directory are ignored here.
    text += std::string("Server: SYSMAN\r\nType: ") + KindWord(kind) + "\r\n";
  }
  return text;
}

namespace {

// Writes a request whole and flushed under its temporary name
// (~RQSTnnn.TMP); *temporary and *final (its .CTL name) are set on success.
// *writing holds a lock on the temporary file until it is published or
// removed, so that a recovery tells it from one a killed writer left.
CrResult WriteRequestFile(Session& session, RequestKind kind, short directory,
                          const std::string& name, std::string* temporary, std::string* final,
                          platform::InstanceLock* writing) {
  char autoName[16] = {};
  // The new file stays open from its creation to the end of its write.
  platform::File created;
  // The generator picks a stem that no file in the directory carries with any extension, so a
  // waiting request ~RQST000.CTL also keeps ~RQST000 from being taken for a new temporary file.
  CrResult result = CreateAutoFile(session.handle, "RQST", "TMP", session.requestArea.c_str(),
                                   autoName, &created);
  if (result != CR_OK) return result;
  *temporary = session.requestArea + autoName + ".TMP";
  *final = session.requestArea + autoName + ".CTL";
  writing->AcquireExisting(*temporary);
  // The flush comes before the later rename, so that the content is handed to the disk before the
  // .CTL name appears.
  bool written = created.Write(RequestText(kind, session.userName, directory, name)) &&
                 created.Flush();
  if (written) {
    // The pointer is loaded once into a local; testing and calling the atomic separately could
    // call null if the hook were cleared in between. The hook runs only after a good write and can
    // only turn it into a failure.
    if (bool (*hook)(const std::string&) = requestHook.load()) written = hook(*temporary);
  }
  // Closed after a failed write too, and before the deletion below; an error that shows up only at
  // closing also fails the request.
  const bool closed = created.Close() == platform::FileCause::none;
  if (!written || !closed) {
    ReportError(session.handle, session.callback, "Error writing to file %s",
                temporary->c_str());
    platform::DeleteFile(*temporary);
    return CANT_SUBMIT_REQUEST;
  }
  return CR_OK;
}

// Renames a written request into place (the server takes it from then on).
CrResult PublishRequest(Session& session, const std::string& temporary, const std::string& final) {
  // After a failed rename the temporary file is deleted, so the caller has no request left to
  // clean up, only its own list entry if it made one.
  if (platform::RenameFile(temporary, final) != platform::FileCause::none) {
    ReportError(session.handle, session.callback, "Unable to rename request file to %s",
                final.c_str());
    platform::DeleteFile(temporary);
    return CANT_SUBMIT_REQUEST;
  }
  // Makes the new name itself durable. The result is not used, since the request is already
  // visible to the server at this point.
  platform::SyncDirectory(platform::DirectoryOf(final));
  return CR_OK;
}

}  // namespace

// The lock object lives in this function, not in the writing step, so it is still held while the
// file is renamed.
CrResult WriteRequest(Session& session, RequestKind kind, short directory,
                      const std::string& name) {
  platform::InstanceLock writing;
  std::string temporary, final;
  CrResult result = WriteRequestFile(session, kind, directory, name, &temporary, &final, &writing);
  if (result != CR_OK) return result;
  return PublishRequest(session, temporary, final);
}

namespace {

// The value of "<key>: " in a request's [REQUEST] section, "" when absent.
std::string RequestValue(const std::string& text, const std::string& key) {
  // The search starts at the section heading because "Type" occurs twice: the first section has
  // "Type: Request", and only the second has the kind, such as "Type: SEND".
  const std::size_t section = text.find("[REQUEST]");
  if (section == std::string::npos) return "";
  // The leading line feed ties the key to the start of a line, so a value that contains the same
  // text is not taken for it.
  const std::size_t at = text.find("\n" + key + ": ", section);
  if (at == std::string::npos) return "";
  // The 3 covers the line feed, the colon and the space: for "User" the value starts 7 characters
  // after the match.
  const std::size_t start = at + key.size() + 3;
  std::size_t end = text.find_first_of("\r\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A result other than MESSAGE_NOT_FOUND counts as listed, so in the second pass of
// RecoverSubmissions a failed lookup keeps the files.
bool ListNames(const std::string& list, const std::string& name) {
  ListEntry entry;
  return FindMessageEntry(nullptr, list, name, &entry) != MESSAGE_NOT_FOUND;
}

}  // namespace

// Works in two passes. The first goes through the request area, which may hold requests of several
// users; the second looks only at this session's out directory. In both, getting the lock on a
// file is the proof that its writer is gone.
void RecoverSubmissions(Session& session) {
  // Once per process and user directory: what a killed process left is
  // found at the first submission after the start.
  static std::mutex mutex;
  static std::set<std::string> recovered;
  {
    // The pair is recorded before the work starts, and the mutex is released at once, so other
    // sessions do not wait for the disk work; a second call for the same pair returns immediately.
    std::lock_guard<std::mutex> guard(mutex);
    if (!recovered.insert(session.requestArea + "|" + session.outDirectory).second) return;
  }
  {
    // Requests being written when their writer was killed (no living
    // writer holds them): removed, and with them the message they were to
    // send when it is listed already (its submitter never heard of a
    // success and submits it again; a message listed as submitted without
    // a request would never be sent).
    std::vector<platform::FileEntry> requests;
    // Published requests end in .CTL and do not match, so those the server may already be handling
    // are left alone.
    platform::FindFiles(session.requestArea, "~RQST*.TMP", &requests);
    for (const platform::FileEntry& request : requests) {
      const std::string path = session.requestArea + request.name;
      platform::InstanceLock writer;
      // A request whose lock cannot be had is skipped. Once taken, the lock is held to the end of
      // this round, deletion included.
      if (!writer.AcquireExisting(path)) continue;
      std::string text, list;
      const bool read = platform::ReadWholeFile(path, &text);
      // A request cut off before this line yields an empty user; the test below then fails and
      // only the request file is removed.
      const std::string user = RequestValue(text, "User");
      std::string file = RequestValue(text, "File");
      // The File line carries the control file's name: "ABC.CTL" becomes the list name "ABC".
      const std::size_t dot = file.rfind('.');
      if (dot != std::string::npos) file.resize(dot);
      // Built from the user in the request, since the killed writer may have worked for someone
      // other than this session's user.
      const std::string out = session.allUserArea + user + "/C-OUT/";
      // Only SEND has a list entry to undo; an unfinished HOLD or DELETE just loses its temporary
      // file. User and name are checked before they are used for reading the list and deleting
      // files.
      const bool listed = read && RequestValue(text, "Type") == "SEND" && !user.empty() &&
                          ValidMessageName(file.c_str()) &&
                          platform::ReadWholeFile(ListPath(out), &list) && ListNames(list, file);
      // The entry goes first and the files only if that worked, so no entry is left naming files
      // deleted here.
      if (listed && RemoveMessageEntry(session, out, file, true) == CR_OK) {
        std::vector<platform::FileEntry> parts;
        platform::FindFiles(out, file + ".*", &parts);
        for (const platform::FileEntry& part : parts)
          if (!part.directory) platform::DeleteFile(out + part.name);
      }
      // Deleted last, so that a kill during the steps above leaves the request for a later process
      // to find.
      platform::DeleteFile(path);
    }
  }
  // Control and data files of a submission whose writer was killed before
  // listing it: unlisted, and no living writer holds its control file.
  platform::DirectoryLock listLock(ListPath(session.outDirectory));
  // The list lock taken above is held until the function returns, covering both the reading of the
  // list and the deletions that depend on it.
  platform::RemoveOwnTemporaries(session.outDirectory);
  std::string list;
  // Without the list no file can be shown to be unlisted, so nothing more is deleted.
  if (!platform::ReadWholeFile(ListPath(session.outDirectory), &list)) return;
  std::vector<platform::FileEntry> controls;
  // Limited to names beginning with "~", the form the auto-file generator makes; control files
  // that a caller named otherwise are not touched.
  platform::FindFiles(session.outDirectory, "~*.CTL", &controls);
  for (const platform::FileEntry& control : controls) {
    // Cuts off ".CTL": "~ABC001.CTL" gives "~ABC001".
    const std::string stem = control.name.substr(0, control.name.size() - 4);
    if (control.directory || !ValidMessageName(stem.c_str()) || ListNames(list, stem)) continue;
    platform::InstanceLock writer;
    // A submission still in progress is unlisted too; the lock on its control file is what tells
    // it from an abandoned one.
    if (!writer.AcquireExisting(session.outDirectory + control.name)) continue;
    std::vector<platform::FileEntry> parts;
    platform::FindFiles(session.outDirectory, stem + ".*", &parts);
    for (const platform::FileEntry& part : parts)
      if (!part.directory) platform::DeleteFile(session.outDirectory + part.name);
  }
}

// All checks of the record come before the first file is written, so a refusal for bad parameters
// changes nothing on disk.
CrResult SendMessageRecord(Session& session, const char* extension, short recordSize,
                           const CRMSGINFOEX* record, short format, bool madeHere) {
  CrxSession* handle = session.handle;
  // The precisions bound the read: the record's name has not yet been checked for a terminating
  // null.
  TraceLine(handle, "CrxSendMsg - '%.8s.%.3s'", record ? record->name : "",
            extension ? extension : "");
  if (session.userName.empty()) return NO_USER_IN_SESSION;
  CrResult result = madeHere ? CR_OK : CrxCheckServer(handle);
  if (result != CR_OK) return result;
  auto invalid = [&](const char* text) {
    ReportError(handle, session.callback, "%s", text);
    return INVALID_PARAMETERS;
  };
  if (recordSize != 114 || !record) return invalid("CRMSGINFOEX size invalid");
  char name[9];
  // The terminator must lie inside the field before string functions may read it; comment and
  // subject get the same test below.
  if (std::memchr(record->name, '\0', sizeof record->name) == nullptr ||
      !ValidMessageName(record->name))
    return invalid("Body name invalid");
  std::memcpy(name, record->name, sizeof name);
  if (IsListName(name)) {
    ReportError(handle, session.callback, "Message name %s not valid", name);
    return INVALID_PARAMETERS;
  }
  const std::size_t extensionLength = extension ? std::strlen(extension) : 0;
  if (extensionLength < 1 || extensionLength > 3) return invalid("Extension name invalid");
  const short extensionFormat = FormatByExtension(extension);
  if (extensionFormat == 0) return invalid("Data extension unknown");
  if (std::memchr(record->comment, '\0', sizeof record->comment) == nullptr)
    return invalid("Comment too long");
  if (std::memchr(record->subject, '\0', sizeof record->subject) == nullptr)
    return invalid("Subject too long");
  // The caller's format is kept only if it stands for the same extension as the data file;
  // otherwise, and for 0, the extension decides, so the list entry agrees with the file.
  if (format == 0 || std::strcmp(FormatExtension(format), FormatExtension(extensionFormat)))
    format = extensionFormat;

  // Upper case here matches the File line of the request and the name put in the list.
  const std::string stem = session.outDirectory + UpperCase(name);
  for (const std::string& path : {stem + ".CTL", stem + "." + UpperCase(extension)}) {
    if (!madeHere && !platform::Exists(path)) {
      ReportError(handle, session.callback, "File not found %s", path.c_str());
      return FILE_NOT_FOUND;
    }
  }
  // The order a kill cannot break: the send request is written whole
  // first, then the list entry, then the request is published.  Whatever
  // a kill before the publication leaves (an unpublished request, a
  // listed message without request) the next submission removes
  // (RecoverSubmissions); the call never returned success for it.
  platform::InstanceLock writing;
  // The lock must be declared in this scope: it has to last past the list entry and the rename, or
  // a recovery in another process could take this submission for an abandoned one.
  std::string temporary, final;
  result = WriteRequestFile(session, RequestKind::send, 1, name, &temporary, &final, &writing);
  if (result != CR_OK) return result;
  result = AddMessageEntry(session, session.outDirectory, UpperCase(name), format,
                           record->comment, record->subject, madeHere);
  // Nothing has been published yet, so deleting the temporary file is enough to undo the request.
  if (result != CR_OK) {
    platform::DeleteFile(temporary);
    return result;
  }
  result = PublishRequest(session, temporary, final);
  if (result != CR_OK) {
    // The server was never told: the entry goes again, so the list names
    // no message that the caller may now delete.
    RemoveMessageEntry(session, session.outDirectory, UpperCase(name), true);
    return result;
  }
  TraceLine(handle, "...CrxSendMsg - return OK");
  return CR_OK;
}

// A directory other than 1 is read as the in directory, so QueueRequest checks the range first.
// False covers a missing or unreadable control file and a missing MessageID line as well as a
// different id.
bool MessageIdMatches(Session& session, short directory, const std::string& name,
                      const char* id) {
  const std::string path = (directory == 1 ? session.outDirectory : session.inDirectory) +
                           UpperCase(name) + ".CTL";
  auto file = OpenShared(kControlWait, path, "rb");
  if (!file) {
    // The existence test only chooses the message; the result is the same in both cases.
    if (!platform::Exists(path))
      ReportError(session.handle, session.callback, "Control file %s not found", path.c_str());
    else
      ReportError(session.handle, session.callback, "Unable to open file %s", path.c_str());
    return false;
  }
  std::string line, value;
  long long behind = 0;
  bool matches = false;
  // The position behind the [HISTORY] heading is handed on, so the key is looked up from that
  // paragraph and not from the start of the file.
  if (FindParagraph(*file, "[HISTORY]", &line, &behind) &&
      ReadKeyText(*file, "MessageID:", &value, kLineLength, behind))
    matches = value == id;
  file->Close();
  return matches;
}

void SetRequestWriteHook(bool (*hook)(const std::string&)) { requestHook.store(hook); }

}  // namespace crmail

using namespace crmail;

namespace {

// Calls are traced before their parameters are checked, so an invalid directory needs a printable
// word as well.
const char* DirectoryWord(short directory) {
  return directory == 1 ? "C-OUT" : directory == 2 ? "C-IN" : "???";
}

// Abort, hold, release and rush share these steps.
uint16_t QueueRequest(CrxSession* handle, const char* operation, RequestKind kind,
                      short directory, const char* name, const char* id) {
  TraceLine(handle, "%s - '%s\\%s.CTL'", operation, DirectoryWord(directory),
            name ? name : "");
  Session* session = FindSession(handle);
  if (!session) return NOT_INITIALISED;
  if (session->userName.empty()) return NO_USER_IN_SESSION;
  CrResult result = CrxCheckServer(handle);
  if (result != CR_OK) return result;
  if (!ValidMessageName(name)) {
    ReportError(handle, session->callback, "Body name invalid");
    return INVALID_PARAMETERS;
  }
  // A message can be deleted from either directory, but hold, release and rush apply only to the
  // out directory.
  const bool directoryOk =
      kind == RequestKind::remove ? (directory == 1 || directory == 2) : directory == 1;
  if (!directoryOk) {
    ReportError(handle, session->callback, "Message directory parameter invalid");
    return INVALID_PARAMETERS;
  }
  // A null id skips the comparison. When the control file cannot be opened the callback gets two
  // reports, the one from MessageIdMatches and then this one.
  if (id && !MessageIdMatches(*session, directory, name, id)) {
    ReportError(handle, session->callback, "Message ID does not match given control file");
    return MESSAGE_NOT_FOUND;
  }
  if (IsListName(name)) {
    ReportError(handle, session->callback, "Message name %s not valid", name);
    return INVALID_PARAMETERS;
  }
  // Success means that the request was published, not that the server has carried it out.
  result = WriteRequest(*session, kind, kind == RequestKind::remove ? directory : 1, name);
  if (result != CR_OK) return result;
  TraceLine(handle, "...%s - return OK", operation);
  return CR_OK;
}

// The out directory's sub-directories of the known formats 1-11.
constexpr const char* kFormatFolders[] = {"BIN", "TXT", "POS", "MH",  "G3N", "G3F",
                                          "G3S", "EPN", "HP1", "HP3", "CTL"};

}  // namespace

extern "C" {

CRX_API uint16_t CrxSendMsg(CrxSession* handle, const char* name, const char* extension,
                            const char* comment) {
  Session* session = FindSession(handle);
  if (!session) return NOT_INITIALISED;
  if (!name) return INVALID_PARAMETERS;
  if (!ValidMessageName(name)) {
    ReportError(handle, session->callback, "Body name invalid");
    return INVALID_PARAMETERS;
  }
  if (comment && std::strlen(comment) > kCommentLength) {
    ReportError(handle, session->callback, "Comment too long");
    return INVALID_PARAMETERS;
  }
  CRMSGINFOEX record;
  // Zeroing leaves the subject as an empty, terminated string, which SendMessageRecord's check of
  // that field needs.
  std::memset(&record, 0, sizeof record);
  CopyField(record.name, sizeof record.name, name);
  CopyField(record.comment, sizeof record.comment, comment ? comment : "");
  // The defaults apply: format 0 takes the format from the extension, and the server and both
  // message files are checked.
  return SendMessageRecord(*session, extension, sizeof record, &record);
}

CRX_API uint16_t CrxAbortMsgEx(CrxSession* handle, short directory, const char* name,
                               const char* id) {
  return QueueRequest(handle, "CrxAbortMsg", RequestKind::remove, directory, name, id);
}
CRX_API uint16_t CrxHoldMsgEx(CrxSession* handle, short directory, const char* name,
                              const char* id) {
  return QueueRequest(handle, "CrxHoldMsg", RequestKind::hold, directory, name, id);
}
CRX_API uint16_t CrxReleaseMsgEx(CrxSession* handle, short directory, const char* name,
                                 const char* id) {
  return QueueRequest(handle, "CrxReleaseMsg", RequestKind::release, directory, name, id);
}
CRX_API uint16_t CrxRushMsgEx(CrxSession* handle, short directory, const char* name,
                              const char* id) {
  return QueueRequest(handle, "CrxRushMsg", RequestKind::rush, directory, name, id);
}
// The calls without Ex pass a null id, so the message is chosen by name alone.
CRX_API uint16_t CrxAbortMsg(CrxSession* handle, short directory, const char* name) {
  return CrxAbortMsgEx(handle, directory, name, nullptr);
}
CRX_API uint16_t CrxHoldMsg(CrxSession* handle, short directory, const char* name) {
  return CrxHoldMsgEx(handle, directory, name, nullptr);
}
CRX_API uint16_t CrxReleaseMsg(CrxSession* handle, short directory, const char* name) {
  return CrxReleaseMsgEx(handle, directory, name, nullptr);
}

// A null name means the whole directory, and that is allowed only while the server is stopped; a
// single message can be removed while it runs.
CRX_API uint16_t CrxDeleteMsg(CrxSession* handle, short directory, const char* name,
                              short deleteFiles) {
  TraceLine(handle, "CrxDeleteMsg - '%s\\%s.CTL'", DirectoryWord(directory),
            name ? name : "*");
  Session* session = FindSession(handle);
  if (!session) return NOT_INITIALISED;
  if (session->userName.empty()) return NO_USER_IN_SESSION;
  if (directory != 1 && directory != 2) {
    ReportError(handle, session->callback, "Message directory parameter invalid");
    return INVALID_PARAMETERS;
  }
  const std::string& folder = directory == 1 ? session->outDirectory : session->inDirectory;
  CrResult result = CR_OK;
  if (name) {
    if (!ValidMessageName(name)) {
      ReportError(handle, session->callback, "Body name invalid");
      return INVALID_PARAMETERS;
    }
    if (IsListName(name)) {
      ReportError(handle, session->callback, "Message name %s not valid", name);
      return INVALID_PARAMETERS;
    }
    result = RemoveMessageEntry(*session, folder, UpperCase(name));
    // A message missing from the list is no error here: its files may still be there, and the
    // deletion below should reach them.
    if (result != CR_OK && result != MESSAGE_NOT_FOUND) return result;
  } else {
    // The usual test is turned round: CR_OK means a running server and refuses the call,
    // SERVER_NOT_RUNNING lets it go on, and other codes are returned as they are.
    result = CrxCheckServer(handle);
    if (result == CR_OK) {
      ReportError(handle, session->callback, "Server not stopped");
      return SERVER_RUNNING;
    }
    if (result != SERVER_NOT_RUNNING) return result;
  }
  if (deleteFiles != 0) {
    // Name "ABC" gives "ABC.*", which takes in the control file and the data files of every
    // extension.
    const std::string pattern = name ? std::string(name) + ".*" : std::string("*.*");
    if (directory == 1) {
      // The format folders and PREVIEW are cleared only for the out directory; the loop below then
      // handles the directory itself in both cases.
      for (const char* sub : kFormatFolders) DeleteMatchingFiles(folder + sub, pattern);
      DeleteMatchingFiles(folder + "PREVIEW", pattern);
    }
    // The list itself stays: it is rewritten below, so no reader ever
    // finds the directory without one.
    for (const std::string& file : ScanFiles(folder, pattern))
      if (!EqualsNoCase(file, kListName)) platform::DeleteFile(folder + file);
  }
  // The list is emptied even when deleteFiles is 0; the message files then stay behind unlisted.
  if (!name) {
    result = ResetMessageList(*session, folder, directory == 1);
    if (result != CR_OK) return result;
  }
  TraceLine(handle, "...CrxDeleteMsg - return OK");
  return CR_OK;
}

}  // extern "C"
