// connectorlist: CListDriver, the e-mail connectors installed in the
// program directory, one entry per connector that answers with its name.
// The configuration pages use it to offer the installed mail systems.
//
//   CListDriver drivers;
//   drivers.LoadDrivers(router::InstallDirectory());   // always 1
//   for (const auto& entry : drivers.Entries()) {
//     CService* service = entry.driver->Service;       // == entry.service
//     ... service->ServiceName ("LIBSMTPLINK.SO"), service->ViaIn (27),
//         service->Description ("SMTP Mail")
//   }
//
// Connector files.  Each connector is a library of a fixed name (the
// comparison ignores case); the name before the extension gives its
// mail-system code:
//   libzerolink 0 (the placeholder)  libccmlink 1   libmsmlink 2
//   libntslink 3   libgwlink 4   libexclink 10   libapilink 14
//   libmsglink 15  libsrvlink 23  libsmtplink 27
// Any other name has no code.  Only the codes 2, 3, 4, 10 and 27 are
// listed; every other file is left out without a message.  ConnectorCode()
// gives the code of a file name (0 for none).
//
// A connector that is not installed is a copy of the placeholder
// libzerolink.so under the connector's name; LoadIdent recognises it by its
// size, which equals that of the directory's libzerolink.so (0 when that
// file is missing, so then only an empty file counts as a placeholder).
// A placeholder's entry builds no driver, so it is left out as well.
//
// What is loaded.  Only a file whose whole name is a listed connector's
// library name ("libsmtplink.so", any case) in the program directory
// (platform::ProgramDirectory()) is ever loaded, through the connector
// loader (msgkit/connectorloader.h); a directory that is not the program
// directory yields no entries, and no other file is opened as a library.
// So a file dropped beside the connectors under another name never runs.
//
// Operations:
//   LoadDrivers(dir)            LoadIdent(dir, ".so"); its result.
//   LoadIdent(dir, ext)         rebuilds the list from the files of `dir`
//                               whose names end in "link" + ext, in the
//                               directory search's order (by name, case
//                               folded), skipping placeholders; always 1.
//   AddDriverFile(dir, name)    builds and appends the entry of one file:
//                               1 when added, 0 when it yields none (not a
//                               listed connector, not loadable, no driver,
//                               an empty display name).  For the SMTP
//                               connector (27) it first gives Driver.ini
//                               (router::DriverIniPath()) the five
//                               [SMTP fields] alias keys "cov"="cover",
//                               "coversheet"="cover", "let"="letter",
//                               "letterhead"="letter", "time"="after" when
//                               that section holds no key; a section that
//                               holds keys is never changed.
//   AddDriver(driver, service)  appends an entry, the driver's Service set
//                               to the service; its 0-based index (-1 for a
//                               null driver or service).
//   RemoveDriver(i)             destroys and removes entry i; 1, or 0 when
//                               there is no such index.
//   GetDriverFile(i)            entry i's service name (the upper-cased file
//                               name), "" when there is no such index.
//   HasVia(code)                1 when an entry's ViaIn is the code.
//   HasDriverName(driver)       1 when an entry's Description equals the
//                               Description of driver->Service without
//                               regard to case; 0 (also for a null driver
//                               or service).
//
// An entry's service is built with CService's defaults, then ServiceName =
// the file name upper-cased, ViaIn = the code, Description = the driver's
// GetDriverName().  The drivers exist only to carry their names: nobody
// calls their message operations.
//
// Ownership: the list owns its entries.  Removing an entry, reloading and
// destroying the list destroy the driver first (through its virtual
// destructor, which runs the connector's code; the library stays loaded)
// and then its service.  Threads: a list belongs to one thread at a time.
// Nothing here throws.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "msgkit/movdriver.h"
#include "msgkit/service.h"

class CListDriver {
 public:
  // One connector: the driver and the service record its Service points
  // to.  Members are destroyed driver first, then service.
  struct Entry {
    std::unique_ptr<CService> service;
    std::unique_ptr<CMovDriver> driver;
  };
  using EntryList = std::list<Entry>;

  // The run-time class name of the document.
  static constexpr const char* kClassName = "CListDriver";
  // The extension of installed connector libraries.
  static constexpr const char* kLibraryExtension = ".so";
  // The placeholder library's file name.
  static constexpr const char* kPlaceholderFile = "libzerolink.so";

  CListDriver() = default;
  virtual ~CListDriver() = default;
  CListDriver(const CListDriver&) = delete;
  CListDriver& operator=(const CListDriver&) = delete;

  // The creation function of the run-time class: an empty list.
  static CListDriver* CreateObject() { return new CListDriver; }

  int LoadDrivers(const std::string& directory);
  int LoadIdent(const std::string& directory, const std::string& extension);
  virtual int AddDriverFile(const std::string& directory, const std::string& fileName);
  int AddDriver(std::unique_ptr<CMovDriver> driver, std::unique_ptr<CService> service);
  int RemoveDriver(int index);
  std::string GetDriverFile(int index) const;
  int HasVia(int code) const;
  int HasDriverName(const CMovDriver* driver) const;

  // Destroys every entry (as RemoveDriver does).
  void DeleteContents();

  // The entries, in the order they were added.
  const EntryList& Entries() const { return entries_; }
  int GetCount() const { return static_cast<int>(entries_.size()); }

  // The mail-system code of a connector file name (see the top): the name
  // before its last '.' compared without regard to case; 0 for a name that
  // is no connector's (the placeholder's included).
  static int ConnectorCode(const std::string& fileName);
  // The library file name of a mail-system code ("libsmtplink.so" for 27);
  // "" for a code without connector (0 included).
  static std::string ConnectorFile(int code);
  // True for the codes the list takes: 2, 3, 4, 10 and 27.
  static bool IsListedCode(int code);
  // Gives Driver.ini the five [SMTP fields] alias keys when that section
  // holds none (as AddDriverFile does for the SMTP connector).
  static void WriteSmtpAliases();

 private:
  EntryList entries_;
};
