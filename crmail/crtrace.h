// crtrace: the library's two side channels, the report callback and the
// trace file CRAPI.LOG, and the process-wide switches.
//
// Trace.  TraceLine appends one line to <Windows directory>/CRAPI.LOG when
// tracing is on (the CORVANE.INI switch or the forced switch):
//   "yy-mm-dd hh:mm:ss  (P=%.8lx,T=%.8lx,S=%.8lx)  <text>" CR LF
// with the local time, the process id, the thread id and the session
// handle's value (0 for none).  The file is opened for appending with
// sharing deny-write, waiting up to 1 s, and closed after the line, so
// threads and processes write whole lines.  CR, LF and NUL in the text
// become blanks (a text from outside never splits or forges a line).  A
// line that cannot be written is lost; the trace never fails an operation.
//
// Reports.  ReportError formats a text (printf rules, cut to 199
// characters), traces it, and hands it to the session's report callback
// when there is one.  Never pass outside text as the format: pass it as an
// argument ("%s").
//
// Switches.  All start off: the CORVANE.INI trace switch (set once per
// process by the first area reading), the forced trace switch and the
// server-check switch (both CrxEscape).  They are atomic: safe from any
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "crmail/crmail.h"

namespace crmail {

// The longest report text (the rest is cut).
inline constexpr std::size_t kReportLength = 199;

void SetIniTrace(bool on);
void SetForcedTrace(bool on);
bool TraceEnabled();
void SetServerCheckDisabled(bool disabled);
bool ServerCheckDisabled();

// Claims the one reading of the [API] switch for this process: true for
// the first caller only.
bool ClaimIniTraceReading();

// The trace file's path: <Windows directory>/CRAPI.LOG.
std::string TraceFilePath();

// One trace line; `handle` is printed only.
void TraceLine(const void* handle, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A report: trace, then the callback (when not null).  `handle` is printed.
void ReportError(const void* handle, CrxReportCallback callback,
                 const char* format, ...) __attribute__((format(printf, 3, 4)));
// The same with a text already formatted.
void ReportText(const void* handle, CrxReportCallback callback,
                const std::string& text);

}  // namespace crmail
