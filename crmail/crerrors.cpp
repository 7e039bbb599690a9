// Display names of the result codes, as the fax-server connector shows them.
#include "crmail/crerrors.h"

namespace crmail {

// Maps a result code to a string literal through one switch, so the pointer stays valid for the
// whole run and the caller must not free it.
const char* ShownResultName(CrResult code) {
  switch (code) {
    case 0x0003: return "UNABLE_TO_REGISTERAUTO";
    case 0xF700: return "INVALID_PARAMETERS";
    case 0xF701: return "NOT_INITIALISED";
    case 0xF702: return "NO_CR_INIT_FILE";
    case 0xF703: return "INVALID_CR_INIT_FILE";
    case 0xF704: return "UNKNOWN_USER";
    case 0xF705: return "CANT_LOG_ON";
    case 0xF706: return "PATH_NOT_FOUND";
    case 0xF70C: return "SERVER_NOT_RUNNING";
    // Same text as 0xF700, so a shown name cannot be turned back into one code.
    case 0xF70D: return "INVALID_PARAMETERS";
    case 0xF70F: return "MESSAGE_NOT_COMPLETED";
    case 0xF710: return "MESSAGE_ALREADY_EXISTS";
    case 0xF714: return "CANT_SUBMIT_REQUEST";
    case 0xF717: return "CANT_READ_MSG_DEFAULTS";
    case 0xF719: return "CONTROL_FILE_ERROR";
    case 0xF71B: return "SERVER_RUNNING";
    case 0xF71C: return "CANNOT_RUN_SYSTEM_MANAGER";
    case 0xF71D: return "ERROR_STARTING_SERVER";
    case 0xF71E: return "SERVER_INI_FILE_ERROR";
    case 0xF720: return "TIMEOUT_EXPIRED";
    case 0xF721: return "PORT_INVALID";
    case 0xF722: return "PORT_BUSY";
    case 0xF723: return "PORT_OFFLINE";
    // Success lands here too: CR_OK (0) gives nullptr just as 0xF707 does, so test the pointer
    // before printing it as a string.
    default: return nullptr;
  }
}

}  // namespace crmail
