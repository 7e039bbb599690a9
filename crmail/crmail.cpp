// The session exports: version, opening and closing, the area getters,
// auto files, the server test and the escapes.
#include "crmail/crmail.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "crmail/crerrors.h"
#include "crmail/crsession.h"
#include "crmail/crstrings.h"
#include "crmail/crtext.h"
#include "crmail/crtrace.h"
#include "platform/fs.h"

using namespace crmail;

namespace {

// The text and the number are separate constants handed out by CrxGetAPIVersion, so changing one
// leaves the other as it was.
constexpr const char* kVersionText = "7.5.0.65";
constexpr short kVersionNumber = 0x0600;

// A null text counts as length 0, so the length tests in CreateAutoFile turn a null argument away
// before anything reads through the pointer.
std::size_t Length(const char* text) { return text ? std::strlen(text) : 0; }

// A character that cannot stand in an auto file's name: a path separator
// (the name would leave the directory) or a wildcard (the stem count that
// confirms a name would match other files, and no call takes such a name
// as a message name).
bool HasBadNameCharacter(const char* text) {
  // strpbrk needs a real string. The callers test the length first and join the tests with ||, so
  // a null prefix or extension does not get this far.
  return std::strpbrk(text, "/\\*?") != nullptr;
}

// The three getters of a user's directories share this shape.
uint16_t CopyUserText(CrxSession* handle, const char* name, char* buffer,
                      short length, std::string (*pick)(const Session&)) {
  TraceLine(handle, "%s - BufLen = %d", name, length);
  // The lookup comes before the first use of the session, because the handle may be null or
  // closed. The user test follows, since the picked texts exist only for a session with a user.
  Session* session = FindSession(handle);
  if (!session) return NOT_INITIALISED;
  if (session->userName.empty()) return NO_USER_IN_SESSION;
  CrResult result = CopyToBuffer(pick(*session), buffer, length);
  if (result == CR_OK) TraceLine(handle, "...%s - return OK", name);
  return result;
}

}  // namespace

extern "C" {

CRX_API uint16_t CrxGetAPIVersion(char* buffer, short bufferLength, short* version) {
  TraceLine(nullptr, "CrxGetAPIVersion");
  if (buffer) {
    // The text is copied before the number is stored, so a buffer that is too small returns the
    // copy's error with *version unchanged.
    CrResult result = CopyToBuffer(kVersionText, buffer, bufferLength);
    if (result != CR_OK) return result;
  }
  if (version) *version = kVersionNumber;
  TraceLine(nullptr, "...CrxGetAPIVersion - return OK");
  return CR_OK;
}

CRX_API uint16_t CrxAPIInit(CrxSession** out, const char* userName, short lockUser,
                            CrxReportCallback callback) {
  // The unique_ptr owns the session until RegisterSession takes it over, so each early return
  // below frees it. With nothrow, a failed allocation of the object gives null instead of an
  // exception crossing the C interface.
  std::unique_ptr<Session> session(new (std::nothrow) Session);
  if (!session) {
    if (callback) callback("Unable to allocate memory for session");
    return NO_MEMORY;
  }
  session->callback = callback;
  session->handle = ReserveHandle();
  // A copy is kept because session is null once it has been moved into RegisterSession, while the
  // handle is still needed for *out and the last trace line.
  CrxSession* handle = session->handle;
  if (!out) {
    ReportError(handle, callback, "Invalid parameters");
    return INVALID_PARAMETERS;
  }
  // This must precede the user part, which builds its paths from allUserArea.
  CrResult result = ReadServerAreas(*session);
  if (result != CR_OK) return result;
  TraceLine(handle, "CrxAPIInit - user '%s'", userName ? userName : "(none)");
  if (userName) {
    // The name is checked before it becomes part of a path.
    switch (CheckUserName(userName)) {
      case UserNameCheck::badLength:
        ReportError(handle, callback, "Invalid user name");
        return INVALID_PARAMETERS;
      case UserNameCheck::badCharacter:
        ReportError(handle, callback, "Invalid characters in user name");
        return INVALID_PARAMETERS;
      case UserNameCheck::ok:
        break;
    }
    // The directories are built from the upper-case name: user "anna" under "/srv/users/" gets
    // "/srv/users/ANNA/C-OUT/".
    const std::string user = UpperCase(userName);
    session->userName = user;
    session->outDirectory = session->allUserArea + user + "/C-OUT/";
    session->inDirectory = session->allUserArea + user + "/C-IN/";
    session->lockWanted = lockUser != 0;
    const std::string userArea = session->allUserArea + user;
    // The parent stands first, so a user without any area is reported by the user directory and
    // not by a subdirectory. C-IN is not tested here, so an opened session does not prove that it
    // exists.
    for (const std::string& directory :
         {userArea, userArea + "/C-DB", userArea + "/C-OUT"}) {
      if (!platform::IsDirectory(directory)) {
        ReportError(handle, callback, "Directory %s not found", directory.c_str());
        return UNKNOWN_USER;
      }
    }
    // The lock is taken after the name and directory checks, so their failures have no lock to
    // give back.
    if (session->lockWanted) {
      result = LockUser(*session);
      if (result != CR_OK) return result;
    }
  }
  // From here on nothing returns an error. The caller's handle is stored after registration, which
  // keeps it untouched on failure.
  session->live = true;
  RegisterSession(std::move(session));
  *out = handle;
  TraceLine(handle, "...CrxAPIInit - return OK");
  return CR_OK;
}

CRX_API uint16_t CrxAPIClosedown(CrxSession* handle) {
  Session* session = FindSession(handle);
  if (!session) return NOT_INITIALISED;
  TraceLine(handle, "CrxAPIClosedown");
  // The lock is released and the closing trace written while the session still exists;
  // DestroySession comes last, and the session pointer must not be used after it.
  UnlockUser(*session);
  session->live = false;
  TraceLine(handle, "...CrxAPIClosedown - return OK");
  DestroySession(handle);
  return CR_OK;
}

CRX_API uint16_t CrxGetUserOutDir(CrxSession* handle, char* buffer, short bufferLength) {
  return CopyUserText(handle, "CrxGetUserOutDir", buffer, bufferLength,
                      [](const Session& s) { return s.outDirectory; });
}

CRX_API uint16_t CrxGetUserInDir(CrxSession* handle, char* buffer, short bufferLength) {
  return CopyUserText(handle, "CrxGetUserInDir", buffer, bufferLength,
                      [](const Session& s) { return s.inDirectory; });
}

CRX_API uint16_t CrxGetUserArea(CrxSession* handle, char* buffer, short bufferLength) {
  return CopyUserText(handle, "CrxGetUserArea", buffer, bufferLength,
                      [](const Session& s) { return s.UserArea(); });
}

CRX_API uint16_t CrxGetSystemArea(CrxSession* handle, char* buffer, short bufferLength) {
  TraceLine(handle, "CrxGetSystemArea - BufLen = %d", bufferLength);
  Session* session = FindSession(handle);
  if (!session) return NOT_INITIALISED;
  // No user test is made here, unlike in CopyUserText, because the system area does not depend on
  // a user.
  CrResult result = CopyToBuffer(session->systemArea, buffer, bufferLength);
  if (result == CR_OK) TraceLine(handle, "...CrxGetSystemArea - return OK");
  return result;
}

CRX_API uint16_t CrxCreateAutoFile(CrxSession* handle, const char* prefix,
                                   const char* extension, const char* directory,
                                   char* fileName) {
  return crmail::CreateAutoFile(handle, prefix, extension, directory, fileName, nullptr);
}

}  // extern "C"

uint16_t crmail::CreateAutoFile(CrxSession* handle, const char* prefix, const char* extension,
                                const char* directory, char* fileName, platform::File* keep,
                                bool lockHeld) {
  Session* session = FindSession(handle);
  if (!session) return NOT_INITIALISED;
  TraceLine(handle, "CrxCreateAutoFile - Prefix = '%s', Extn = '%s', Path = '%s'",
            prefix ? prefix : "", extension ? extension : "",
            directory ? directory : "");
  CrxReportCallback callback = session->callback;
  // The prefix and the extension become part of a file name: no separator
  // and no wildcard.
  if (Length(prefix) != 4 || HasBadNameCharacter(prefix)) {
    ReportError(handle, callback, "Prefix name must be 4 characters");
    return INVALID_PARAMETERS;
  }
  std::size_t extensionLength = Length(extension);
  // The length test also stops a null extension before strchr sees it. "CTL" passes; "A.B" has
  // three characters but fails on its dot.
  if (extensionLength < 1 || extensionLength > 3 || HasBadNameCharacter(extension) ||
      std::strchr(extension, '.')) {
    ReportError(handle, callback, "Extension name invalid");
    return INVALID_PARAMETERS;
  }
  std::size_t directoryLength = Length(directory);
  std::string mapped;
  // The order matters: directory[255] is read only when the length is 256, and a null directory
  // stops at length 0. A text of 256 characters must already end in a separator, since adding one
  // would make 257; 255 characters without one still pass.
  if (directoryLength < 1 || directoryLength > 256 ||
      (directoryLength == 256 && directory[255] != '/' && directory[255] != '\\') ||
      !MapServerPath(directory, &mapped)) {
    ReportError(handle, callback, "Path name invalid");
    return INVALID_PARAMETERS;
  }
  // Tested before MakeAutoFileName, so no file is created whose name could not be handed back.
  if (!fileName) {
    ReportError(handle, callback, "Invalid parameters");
    return INVALID_PARAMETERS;
  }
  std::string name;
  int generated =
      MakeAutoFileName(WithTrailingSlash(mapped), prefix, extension, &name, keep, lockHeld);
  switch (generated) {
    case 0:
      // The extra byte copies the NUL: a name such as "~MAIL00A" takes 8 + 1 = 9 bytes. The
      // buffer's size is not known here, so the caller must provide the room.
      std::memcpy(fileName, name.c_str(), name.size() + 1);
      TraceLine(handle, "...CrxCreateAutoFile - return OK");
      return CR_OK;
    case 1:
      ReportError(handle, callback, "Invalid parameters");
      return INVALID_PARAMETERS;
    case 3:
      ReportError(handle, callback, "Path not found");
      return PATH_NOT_FOUND;
    case 4:
      ReportError(handle, callback, "All possible files already exist");
      return NO_FREE_AUTO_FILE;
    default:
      // Too many open files, a read-only directory, ...: the file cannot
      // be created (never "invalid parameters": the caller's were fine).
      ReportError(handle, callback, "Unable to create file");
      return CANT_CREATE_FILE;
  }
}

extern "C" {

CRX_API uint16_t CrxCheckServer(CrxSession* handle) {
  TraceLine(handle, "CrxCheckServer");
  // The switch is read before the handle is looked at, so while it is on even a closed handle gets
  // CR_OK.
  if (ServerCheckDisabled()) {
    TraceLine(handle, "CrxCheckServer - return OK (no check)");
    return CR_OK;
  }
  std::string requestArea;
  if (!handle) {
    // This session serves just to read the areas and is not registered. Its request area is copied
    // out because the object ends with this block.
    Session temporary;
    CrResult result = ReadServerAreas(temporary);
    if (result != CR_OK) return result;
    requestArea = temporary.requestArea;
  } else {
    Session* session = FindSession(handle);
    if (!session) return NOT_INITIALISED;
    requestArea = session->requestArea;
  }
  if (ServerLockHeld(requestArea)) {
    TraceLine(handle, "...CrxCheckServer - return OK");
    return CR_OK;
  }
  TraceLine(handle, "...CrxCheckServer - return 0x%X", SERVER_NOT_RUNNING);
  return SERVER_NOT_RUNNING;
}

// The session is ignored, so these switches work without an open one, and a refused name is
// returned without a report. Any nonzero value, negative ones included, turns a switch on; 0 turns
// it off.
CRX_API uint16_t CrxEscape(CrxSession* /*session*/, const char* name, int32_t value) {
  if (!name) return INVALID_PARAMETERS;
  if (EqualsNoCase(name, "DISABLECHECKSERVER")) {
    SetServerCheckDisabled(value != 0);
    return CR_OK;
  }
  if (EqualsNoCase(name, "TRACE")) {
    SetForcedTrace(value != 0);
    return CR_OK;
  }
  return INVALID_PARAMETERS;
}

}  // extern "C"
