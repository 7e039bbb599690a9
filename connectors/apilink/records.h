// records: the lines of a DOS-gateway record file read into the two record
// layouts of libmgw32.so (outside/mgw32dll/mgw32dll.h).
//
//   std::vector<std::string> lines = ...;   // lines 1-17 of the file
//   TRORESULT result;
//   apilink::FillResultRecord(lines, &result);
//
// Each line (line 1 is lines[0]; absent lines count as empty) goes to one
// field:
//   TRORESULT   1 ts (time stamp)   2 user (34)      3 status (16-bit)
//               4 addressee (254)   5 email (262)    6 pages (32-bit)
//               7 lastTry: 1 when the line is exactly "1", else 0
//               8 duration (32)     9 tries (16)     10 faxNumber (32)
//               11 station (32)     12 subject (255) 13 messageNumber (32)
//   _tagInData  1 ts   2 user (34)   3 status (16)   4 email (254)
//               5 station (260)      6 "pages/channel": the value before the
//               first '/', and the value after it (-1 when there is no '/')
// A number in brackets after a text is the most characters kept; the text
// is cut there and NUL-terminated.  The whole record is zeroed first, so
// the bytes after a text's NUL are 0.
//
// DecimalValue reads a line as the C library's atoi does: leading blanks
// (space, tab and the other white-space bytes) skipped, an optional sign,
// then digits up to the first other character; 0 when there is none.  A
// value beyond the 32-bit range is held at its end.  A 16-bit field takes
// the value's low 16 bits, as a C assignment would.
//
// ParseTimeStamp: a line of exactly 19 characters that holds a '-' and a
// ':' is a time stamp "YYYY-MM-DD hh:mm:ss" read at the fixed positions
// (0-3, 5-6, 8-9, 11-12, 14-15, 17-18, each with DecimalValue); a month
// outside 1-12, a day outside 1-31, a year outside 1970-2038, an hour
// outside 0-23, a minute or a second outside 0-59 is replaced by the
// current one (platform::CurrentClock(), local time).  The result is that
// local time in seconds since 1970 (daylight saving found by the system),
// held at the 32-bit field's end for a time past it (January 2038) rather
// than wrapped into the past.  Any other line gives its DecimalValue.
//
// Nothing here keeps state; safe between threads.  Nothing throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "outside/mgw32dll/mgw32dll.h"

namespace apilink {

// Most record lines that count.
inline constexpr int kRecordLines = 17;
// A file of at most this many lines is a reception record.
inline constexpr int kSubmitRecordLines = 6;

std::int32_t DecimalValue(std::string_view line);
std::int32_t ParseTimeStamp(std::string_view line);

void FillResultRecord(const std::vector<std::string>& lines, TRORESULT* record);
void FillSubmitRecord(const std::vector<std::string>& lines, _tagInData* record);

// Copies `text` into the field of `size` bytes: at most `limit` characters
// (limit < size), then a NUL.
void CopyRecordText(char* field, std::size_t size, std::size_t limit,
                    std::string_view text);

}  // namespace apilink
