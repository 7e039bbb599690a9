// connectorloader: builds drivers from connector libraries.
//
//   msgkit::ConnectorStatus status;
//   std::unique_ptr<CMovDriver> driver(msgkit::CreateConnectorDriver(
//       "libsmtplink.so", &serviceCopy, &message, &status));
//   if (!driver) ...   // status says why: missing library, no driver, ...
//   driver->TestLiaison(); ...
//   driver.reset();    // before the message and the service
//
// A connector library is named by its file name alone ("libsmtplink.so")
// and is always taken from the program directory
// (platform::ProgramDirectory()); the name is matched exactly first and
// otherwise without regard to case (platform/fs.h).  A name with a path
// separator ('/' or '\'), a NUL, an empty name, "." or ".." is refused
// (kBadName): names come from service lists and settings, and must never
// pick a library from elsewhere.
//
// The library is opened through platform::Library (by absolute path,
// RTLD_NOW | RTLD_LOCAL), so every connector keeps its own CreateDriver,
// and its entry "CreateDriver" is resolved on that library alone.  Each library is opened once per
// process: a process-wide table keeps every library that was opened
// successfully, and it stays loaded until the process ends (drivers and
// their virtual tables live in it).  A failed open is not remembered, so a
// library installed later is found by the next call.
//
// The caller owns a driver it gets and deletes it through the virtual
// destructor, before the message and the service, which the driver only
// borrows.  Both may be null (the connector list asks drivers their name).
//
// Errors are results: the status says what went wrong and *error (when
// given) carries a readable reason (the dynamic loader's message).  An
// exception that a connector's entry lets escape is caught and reported as
// kNoDriver.  Nothing here throws.
//
// Thread safety: every function may be called from any thread; the table
// is guarded by a mutex.  Drivers themselves belong to their caller's
// thread.
#pragma once

#include <string>

#include "msgkit/message_types.h"
#include "msgkit/movdriver.h"

namespace msgkit {

enum class ConnectorStatus {
  kOk,          // the library is open (and a driver was built)
  kNoDriver,    // the entry returned no driver (a placeholder library)
  kMissing,     // no file of that name in the program directory
  kLoadFailed,  // the file exists but the dynamic loader refused it
  kNoEntry,     // the library has no "CreateDriver"
  kBadName,     // not a plain file name (see the top)
};

// Opens the connector library (once per process) and returns its creation
// entry; nullptr with *status (and *error) saying why otherwise.  mgw32
// calls it for every connector it knows at start.
MSGKIT_EXPORT CreateDriverFunction OpenConnectorLibrary(
    const std::string& fileName, ConnectorStatus* status = nullptr,
    std::string* error = nullptr);

// Builds a driver of the connector library `fileName` on the service and
// the message.  nullptr when the library cannot be opened or its entry
// gives no driver (*status tells which); the caller owns the driver.
MSGKIT_EXPORT CMovDriver* CreateConnectorDriver(
    const std::string& fileName, CService* service, CMessage* message,
    ConnectorStatus* status = nullptr, std::string* error = nullptr);

// A short English text for a status, for traces ("missing", ...).
MSGKIT_EXPORT const char* ConnectorStatusText(ConnectorStatus status);

}  // namespace msgkit
