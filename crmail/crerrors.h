// crerrors: the result codes of the fax server client library.
//
// Every Crx function returns one unsigned 16-bit code: 0 for success, an
// error between 0xF700 and 0xF727 otherwise.  The constants below carry the
// names under which the fax-server connector knows the codes; codes that
// the connector shows only as a decimal number have a name of ours (marked
// "no shown name") so the library's own code can spell them.
//
// ShownResultName(code) gives the connector's display name, or nullptr when
// the connector shows the code as a number.  It also knows the names the
// connector keeps for codes this library never returns (0xF70D, 0xF719,
// 0xF71D, 0xF720-0xF723 and the small code 3).
//
// Plain constants and a pure function: safe from any thread.
#pragma once

#include <cstdint>

namespace crmail {

using CrResult = std::uint16_t;

inline constexpr CrResult CR_OK = 0x0000;

// Named codes.
inline constexpr CrResult INVALID_PARAMETERS = 0xF700;
inline constexpr CrResult NOT_INITIALISED = 0xF701;
inline constexpr CrResult NO_CR_INIT_FILE = 0xF702;
inline constexpr CrResult INVALID_CR_INIT_FILE = 0xF703;
inline constexpr CrResult UNKNOWN_USER = 0xF704;
inline constexpr CrResult CANT_LOG_ON = 0xF705;
inline constexpr CrResult PATH_NOT_FOUND = 0xF706;
inline constexpr CrResult SERVER_NOT_RUNNING = 0xF70C;
inline constexpr CrResult MESSAGE_NOT_COMPLETED = 0xF70F;
inline constexpr CrResult MESSAGE_ALREADY_EXISTS = 0xF710;
inline constexpr CrResult CANT_SUBMIT_REQUEST = 0xF714;
inline constexpr CrResult CANT_READ_MSG_DEFAULTS = 0xF717;
inline constexpr CrResult SERVER_RUNNING = 0xF71B;
inline constexpr CrResult CANNOT_RUN_SYSTEM_MANAGER = 0xF71C;
inline constexpr CrResult SERVER_INI_FILE_ERROR = 0xF71E;

// Codes without a shown name.
inline constexpr CrResult NO_FREE_AUTO_FILE = 0xF707;     // every auto name used
inline constexpr CrResult CANT_CREATE_FILE = 0xF708;      // a file cannot be created
inline constexpr CrResult CANT_OPEN_INPUT_FILE = 0xF709;  // an input file cannot be opened
inline constexpr CrResult FILE_IO_ERROR = 0xF70A;         // submit/control/data read or write
inline constexpr CrResult FILE_NOT_FOUND = 0xF70B;        // a needed file does not exist
inline constexpr CrResult MESSAGE_NOT_FOUND = 0xF70E;
inline constexpr CrResult MSGDIR_OPEN_ERROR = 0xF711;
inline constexpr CrResult MSGDIR_ACCESS_ERROR = 0xF712;
inline constexpr CrResult MSGDIR_FORMAT_ERROR = 0xF713;
inline constexpr CrResult BUFFER_TOO_SMALL = 0xF715;
inline constexpr CrResult SUBMIT_SYNTAX_ERROR = 0xF716;
inline constexpr CrResult CONTROL_FILE_OPEN_ERROR = 0xF718;
inline constexpr CrResult NO_MEMORY = 0xF724;
inline constexpr CrResult NO_USER_IN_SESSION = 0xF727;

// The connector's display name of a code, or nullptr (shown as a number).
const char* ShownResultName(CrResult code);

}  // namespace crmail
