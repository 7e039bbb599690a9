// submitconsumer: takes the submit files that the fax-server connector
// leaves in its submit directory (file-drop mode) and submits each one for
// the fax user its "USER:" line names, through the client library's own
// conversion (CrxSendSubmitFile with the prefix "MAIL").
//
//   faxserver::SubmitConsumer consumer(submitDirectory);
//   consumer.Step();   // every complete *.SUB file, in name order
//
// A submit file still open for writing (its writer holds it exclusively)
// is left for a later pass.  A submitted file is deleted; one that fails
// (no "USER:" line, an unknown user, a conversion
// error, the server stopped) is renamed to NAME.ERR and kept, so it is
// neither lost nor retried for ever.  Each file is recorded in Log().
// The files that a submit file names by file name alone are found in the
// submit directory (the library reads them relative to the submit file).
//
// The client library must find the server's CORVANE.INI (its usual
// search, e.g. $CRVXINIT).  Thread safety: one consumer per thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace faxserver {

struct SubmitRecord {
  std::string file;     // submit file name
  std::string user;     // the "USER:" value (upper case)
  std::uint16_t result = 0;  // CrxSendSubmitFile's result (0 submitted)
  std::string message;  // the message name on success
};

class SubmitConsumer {
 public:
  explicit SubmitConsumer(std::string directory);
  // Submits the files present; returns how many were taken.
  int Step();
  const std::vector<SubmitRecord>& Log() const { return log_; }

 private:
  std::string directory_;
  std::vector<SubmitRecord> log_;
};

// The "USER:" value of a submit file's text: a line before "%%[MESSAGE]"
// or among the first message's option lines (before its first "To:" or
// the next section); empty when there is none.
std::string SubmitUser(const std::string& submit);

}  // namespace faxserver
