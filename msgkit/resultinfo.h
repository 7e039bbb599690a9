// resultinfo: CResultInfo, the result of a fax delivery carried inside a
// message.
//
// All members are public; MessageClass and Extra are used only as members.
// Code is the fax's number of pages; it keeps its full width in memory and
// its low 16 bits in the archive image.
//
//   message.Result.PutResultInfo("0000", remark, number, pages, "", "");
//
// Serialize writes or reads the image (StatusText, word Code, then six
// texts); reading past the end throws platform::ArchiveError.
//
// Ownership and threads: a plain value object; use one object from one
// thread at a time.
#pragma once

#include <string>

#include "msgkit/message_types.h"

namespace platform {
class Archive;
}

class MSGKIT_EXPORT CResultInfo {
 public:
  // Calls ClearResult.
  CResultInfo();
  CResultInfo(const CResultInfo& other) = default;
  CResultInfo& operator=(const CResultInfo& other) = default;
  virtual ~CResultInfo();

  // Sets, in argument order: StatusText, Remark, FaxNumber, Code, Duration,
  // Detail.  A null text sets an empty one.
  void PutResultInfo(const char* statusText, const char* remark,
                     const char* faxNumber, int code, const char* duration,
                     const char* detail);
  // The same six values in the same order; a null pointer skips its value.
  void GetResultInfo(std::string* statusText, std::string* remark,
                     std::string* faxNumber, int* code, std::string* duration,
                     std::string* detail) const;

  // Every text empty, Code 0.
  void ClearResult();

  virtual void Serialize(platform::Archive& ar);

  // Members in declaration order.
  std::string StatusText;    // status or error name of the delivery
  int Code;                  // pages transmitted or received
  std::string Duration;      // transmission time
  std::string Detail;        // date and time of the transmission
  std::string Remark;        // remote station, or a list marker
  std::string FaxNumber;     // number dialled
  std::string MessageClass;  // class of the result message in the mail system
  std::string Extra;         // the subject before result processing
};
