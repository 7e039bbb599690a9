// crstatus: the fax server's statistics (<SystemArea>C-DB/STATUS.LOG) and
// the server's start, stop and restart.
//
// ReadServerStatus reads STATUS.LOG (sharing deny-none, 20 s wait):
// "[TOTALS]" into a CRSERVERINFOEX, "[DEVICES]" into device records (the
// count is the number of "Device:" lines, even beyond the room given) and,
// when link room is given, "[LINKS]" into link records.  Lines before the
// first "Device:" / "RemoteServer:" line are ignored.
//
// The exports (crmail.h): CrxGetServerStatus over ReadServerStatus;
// CrxStartServer runs the program of SETUP.INI's "Sysman:" line through
// platform::Process (never a shell) and lets it run on its own;
// CrxStopServer / CrxRestartServer write a SYSMAN request (crqueue.h).
//
// Errors: codes of crerrors.h, reported through the session's callback.
// Thread safety: as the session.
#pragma once

#include <string_view>

#include "crmail/crerrors.h"
#include "crmail/crmail.h"

namespace crmail {

struct Session;

// "StatusExt:" and link state words to codes (unknown: 0).
short DeviceStatusCode(std::string_view word);
short LinkStateCode(std::string_view word);

// Reads STATUS.LOG.  devices/links may be null with their maxima 0; a
// null linkCount or links skips the links.  0, FILE_NOT_FOUND ("Statistics
// file %s not found") or CANT_OPEN_INPUT_FILE ("Unable to open statistics
// file %s").
CrResult ReadServerStatus(Session& session, CRSERVERINFOEX* info, short maxDevices,
                          short* deviceCount, CRDEVICEINFOEX* devices, short maxLinks,
                          short* linkCount, CRLINKINFOEX* links);

}  // namespace crmail
