// standin_server: the running state of the fax server stand-in.
//
// The real server shows that it runs by holding its lock file
// <RequestArea>CORVANE.LOK open for writing; clients probe it with a
// read-only open that denies writing, which fails exactly while the server
// holds it.  Server::Start opens the lock file (creating it when missing)
// for writing with sharing deny-write through platform::File, so a probe
// from this or any other process sees the conflict, and a second stand-in
// on the same tree cannot start (Start fails with a reason).  Stop closes
// it.  The destructor stops.
//
// This class holds only the lock; the queue manager (queuemanager.h:
// request files, message lists, histories, status log) works on the same
// layout, which Layout() hands out.
//
// Thread safety: one Server object belongs to one thread at a time.
#pragma once

#include <string>

#include "outside/faxserver/standin_tree.h"
#include "platform/fs.h"

namespace faxserver {

class Server {
 public:
  explicit Server(TreeLayout layout) : layout_(std::move(layout)) {}
  ~Server() { Stop(); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Takes the lock file; false with a reason when it cannot (another
  // server holds it, the request area is missing, ...).
  bool Start(std::string* error);
  // Releases the lock file (nothing when not running).
  void Stop();
  bool Running() const { return lock_.IsOpen(); }
  const TreeLayout& Layout() const { return layout_; }

 private:
  TreeLayout layout_;
  platform::File lock_;
};

}  // namespace faxserver
