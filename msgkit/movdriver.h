// movdriver: CMovDriver, the base class of every connector's driver, and
// the creation entry that every connector library exports.
//
// A driver binds one service (CService) and one message (CMessage) to the
// code that speaks to one mail system.  The router and the configuration
// interface use a driver only through the virtual operations below and
// destroy it through the virtual destructor.  Every base body does nothing
// and returns 0, a null list or an empty text, so a bare CMovDriver is a
// complete driver that has no message, delivers nothing and has no link.
//
// Call results the router relies on:
//   GetNextMessage  0: no message waits; any other value: Message was
//                   filled (a value other than 1 is also a string id that
//                   the activity list shows)
//   PutMessage      1: delivered; any other value is a failure (non-zero
//                   failure values are string ids)
//   TestLiaison     non-zero: the driver may be used
//   GetDriverName   the connector's display name
//
// Creation.  Each connector library defines
//   MGW_CONNECTOR_ENTRY CMovDriver* CreateDriver(CService*, CMessage*)
// which returns a new driver of its own class (or nullptr when it has
// none).  Both arguments may be null, as when the connector list asks a
// connector its name: a driver built so answers GetDriverName (and
// TestInstall) without touching either.  Every connector exports that same
// name, so nobody calls CreateDriver directly: build drivers through
// msgkit::CreateConnectorDriver (msgkit/connectorloader.h).  The caller
// owns the driver and deletes it before the message and the service,
// which the driver only borrows.
//
// Every module that derives from or calls a driver must be built against
// this one declaration: the order of the virtual operations is the
// contract between msgkit32, the programs and the connector libraries.
//
// Character modes.  OemAnsiConvert, OemAnsiCopyFile, OemPutaline and
// OemReadaLine convert by the service's OemMode: 1 from the Windows (ANSI)
// code page to the OEM code page, 2 from OEM to Windows, any other value
// (and a driver without a service) leaves the bytes unchanged
// (platform/codepage.h: byte for byte, lengths kept).
//
// Lines.  OemReadaLine and CSReadaLine empty the text, then read up to LF
// (not stored) or the end of the file; CR is dropped, and CSReadaLine also
// drops every other byte below 32 (bytes from 128 up are kept).
// OemReadaLine then converts the text.  Result: the text's length, or -1
// at the end of the file (or on a read error) when no byte was read; an
// empty line in the middle of a file gives 0.  The file position after the
// call is just behind the line's LF.  OemPutaline writes the converted
// line, then CR LF.
//
// Threads: a driver is used by the thread that created it.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "msgkit/message_types.h"

class CService;
class CMessage;
class CCorrespondent;
namespace platform {
class File;
}

// The address lists the directory readers fill (the same list type as a
// message's recipients): the list owns its addresses.
using CorrespondentList = std::list<std::unique_ptr<CCorrespondent>>;

class MSGKIT_EXPORT CMovDriver {
 public:
  // WorkText and DriverTag empty, WorkValue 0, LinkOk 0, TagChar 48 ('0');
  // Service and Message as given (either may be null).
  CMovDriver(CService* service, CMessage* message);
  virtual ~CMovDriver();
  CMovDriver(const CMovDriver&) = delete;
  CMovDriver& operator=(const CMovDriver&) = delete;

  // ---- virtual operations, in this order (public, then protected) ----
  virtual int RemoveMessage();      // remove the message just fetched
  virtual int MarkMessageAsRead();  // mark the message just fetched as read
  virtual int DoPutResult();        // no behaviour in any connector
  virtual int GetNextMessage();     // fill Message; 0 = no message
  virtual int PutMessage();         // deliver Message; 1 = delivered
  virtual int TestLiaison();        // non-zero: the link is usable
  virtual int TestInstall();        // non-zero: the mail system is installed
  virtual int CreeBp();             // create the gateway's mailbox
  virtual int DetruitBp(std::string name);  // delete the named mailbox
  // Fill `list` with the global (local) directory's addresses and return
  // it; the base returns nullptr and leaves the list alone.
  virtual CorrespondentList* DoGetCorrListGlobale(CorrespondentList* list);
  virtual CorrespondentList* DoGetCorrListLocale(CorrespondentList* list);
  virtual int ADERecipientInAdressBook(CCorrespondent* address);
  virtual int ADEListRecipientInAdressBook(CorrespondentList* list);
  virtual std::string GetDriverName();  // display name of the connector
  virtual int FrwdTheMessage();     // no behaviour in any connector
  virtual int GetTheMessage();      // no behaviour in any connector
  virtual int GetMsgList();         // the connector's list of waiting messages
  virtual int PutTheMessage();      // the connector's own delivery step

 protected:
  virtual int SetMsgField(int field, const char* value);
  virtual void GetDateTime(std::string* date, std::string* time);
  virtual void SetDateTime(std::string& date, std::string& time);
  virtual char GetPriority();
  virtual void SetPriority(char priority);
  virtual char GetStatus();
  virtual void SetStatus(char status);

 public:
  // ---- helpers ----
  // The service's OutPath, nullptr for a driver without a service.
  std::string* GetOutPath();

  // Converts `text` in place by the service's OemMode (see the top).
  void OemAnsiConvert(std::string* text);
  // Copies the file `src` into `dst` (OpenRead / OpenWrite,
  // msgkit/filehelpers.h) in blocks of 512 bytes, each converted as
  // OemAnsiConvert does; returns the number of bytes copied.  0 when either
  // file cannot be opened, and on a read or write error (the partial
  // destination is then removed, so a failed copy is never taken for a
  // good one).
  long OemAnsiCopyFile(const std::string& src, const std::string& dst);
  // Writes the converted line, then CR LF; false when the write failed.
  bool OemPutaline(std::string_view line, platform::File* file);
  // The bytes OemPutaline writes for `line` (for a writer that gathers
  // many lines into one write).
  std::string OemLineBytes(std::string_view line);
  // Reads one line and converts it (see the top).
  int OemReadaLine(platform::File* file, std::string* text);
  // Reads one line without conversion and without control bytes.
  int CSReadaLine(platform::File* file, std::string* text);

 protected:
  // Creates a new file GetOutPath() + 8 capitals + "." + ext and writes
  // its whole path into `out` (msgkit/filehelpers.h MakeFileName: the name
  // is reserved with O_EXCL, so two drivers never get the same one).
  // False, with `out` empty, when there is no service or the directory
  // does not allow it.
  bool MakeFileName(std::string& out, const std::string& ext);
  // The same, and the new file stays open in *file for writing, as
  // OpenWrite opens it (filehelpers.h).
  bool MakeFileName(std::string& out, const std::string& ext, platform::File* file);

 public:
  // Members in declaration order.
  std::string WorkText;  // the connector's working text
  int WorkValue;         // the connector's working value (a session handle)
  int LinkOk;            // 1 once connected to the mail system
  std::string DriverTag; // short tag of the connector ("SMTP", "EXCH", ...)
  int TagChar;           // 48
  CService* Service;     // borrowed; may be null
  CMessage* Message;     // borrowed; may be null
};

// The creation entry of a connector library: C linkage, default
// visibility.  A connector defines it with this mark:
//   MGW_CONNECTOR_ENTRY CMovDriver* CreateDriver(CService* service,
//                                                CMessage* message) {
//     return new CViaSMTP(service, message);
//   }
#define MGW_CONNECTOR_ENTRY extern "C" __attribute__((visibility("default")))

// The entry's type and name, as the loader resolves it.
using CreateDriverFunction = CMovDriver* (*)(CService* service,
                                             CMessage* message);
inline constexpr const char* kCreateDriverSymbol = "CreateDriver";
