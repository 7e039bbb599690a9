/*
 * Fills, reads out, empties and archives one record of seven texts and an int. The put and get
 * pair covers six members; MessageClass and Extra pass only through ClearResult, Serialize and
 * direct access.
 */
#include "msgkit/resultinfo.h"

#include "msgkit/message_archive.h"

using msgkit::detail::TextField;
using msgkit::detail::WordField;

namespace {

// Constructing a std::string from a null pointer is undefined, so null is turned into an empty
// text first.
std::string TextOrEmpty(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

CResultInfo::CResultInfo() : Code(0) { ClearResult(); }

CResultInfo::~CResultInfo() = default;

// MessageClass and Extra keep their earlier values here, so a reused object needs ClearResult
// first.
void CResultInfo::PutResultInfo(const char* statusText, const char* remark,
                                const char* faxNumber, int code,
                                const char* duration, const char* detail) {
  StatusText = TextOrEmpty(statusText);
  Remark = TextOrEmpty(remark);
  FaxNumber = TextOrEmpty(faxNumber);
  Code = code;
  Duration = TextOrEmpty(duration);
  Detail = TextOrEmpty(detail);
}

void CResultInfo::GetResultInfo(std::string* statusText, std::string* remark,
                                std::string* faxNumber, int* code,
                                std::string* duration,
                                std::string* detail) const {
  if (statusText) *statusText = StatusText;
  if (remark) *remark = Remark;
  if (faxNumber) *faxNumber = FaxNumber;
  if (code) *code = Code;
  if (duration) *duration = Duration;
  if (detail) *detail = Detail;
}

void CResultInfo::ClearResult() {
  StatusText.clear();
  Code = 0;
  Duration.clear();
  Detail.clear();
  Remark.clear();
  FaxNumber.clear();
  MessageClass.clear();
  Extra.clear();
}

// One field order serves both storing and loading, so moving a line makes existing images
// unreadable.
void CResultInfo::Serialize(platform::Archive& ar) {
  TextField(ar, StatusText);
  // A Code of 65537 comes back as 1.
  WordField(ar, Code);
  TextField(ar, Duration);
  TextField(ar, Detail);
  TextField(ar, Remark);
  TextField(ar, FaxNumber);
  TextField(ar, MessageClass);
  TextField(ar, Extra);
}
