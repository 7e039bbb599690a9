// listservice: CListService, an ordered list of service records (CService,
// msgkit/service.h) and its service file, SERVMAIL.DAT (the mail services)
// or SERVFAX.DAT (the conversion service), both in the data directory.
//
//   CListService list;
//   if (!list.LoadService(router::DataDirectory() + "SERVMAIL.DAT")) ...
//   for (auto& service : list.Services) { ... }   // file order
//
// File format (little-endian, no header, no class tags): a 16-bit count N,
// then N CService archive images back to back, in list order.  A file of 2
// bytes or less is an empty list; an empty list is saved as 00 00.
//
// LoadService(path) -> 1 when the file was read whole (also when it holds
// 2 bytes or less: the list is then empty), 0 when it cannot be opened or
// when it is damaged: shorter than its count announces, or holding a
// malformed record.  The list is emptied first in every case, so a failed
// load never leaves stale or half-read services behind; loading never
// writes the file.
// SaveService(path) -> 1 when the whole file was written, 0 otherwise (the
// old file is then untouched).  The image is built in memory and replaces
// the file through a temporary file and a rename, so no reader ever sees
// half a file.  The file is written with mode 0600, an existing one
// narrowed to it (records may hold the mail-system passwords, sealed).  A
// password that cannot be sealed makes the save fail (0, nothing written).  More than 65535
// services cannot be counted in the file: SaveService refuses (0) and
// writes nothing.
// AddServiceList(service) appends; the list takes ownership (null is
// ignored).  Callers may replace an element in place (reset the pointer at
// its position) and must keep ServiceCount equal to Services.size() when
// they add or remove elements themselves.
//
// Ownership and threads: the list owns its services and deletes them in its
// destructor.  A list belongs to one holder and one thread at a time; two
// holders share services only through the file.  Nothing here throws:
// archive errors are turned into the 0 result.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "msgkit/service.h"

namespace platform {
class Archive;
}

class CListService {
 public:
  using ServiceList = std::list<std::unique_ptr<CService>>;

  CListService() = default;
  ~CListService() = default;
  CListService(const CListService&) = delete;
  CListService& operator=(const CListService&) = delete;

  // Storing: the count as a word, then each service's image.  Loading:
  // appends the services read (platform::ArchiveError passes through;
  // LoadService catches it).
  void Serialize(platform::Archive& ar);

  int LoadService(const std::string& path);
  int SaveService(const std::string& path);
  void AddServiceList(CService* service);

  // Deletes every service; count 0.
  void DeleteContents();
  int GetCount() const { return ServiceCount; }

  // Members in declaration order.
  int ServiceCount = 0;
  ServiceList Services;
};
