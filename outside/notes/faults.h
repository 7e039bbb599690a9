// faults: failures that a test asks the Notes library stand-in to give.
//
// NOTES.INI [Faults] holds one line per call to fail:
//
//   [Faults]
//   3811=0x0103,1        call 3811 fails with status 0x0103 at its 1st use
//   NSFDbOpen=259,2      a call may also be named by its entry
//
// The key is the call's ordinal (notesapi.h) or its entry name, the value
// the status (decimal or 0x hex) and the use, counted from 1, that fails;
// without ",k" the first use fails.  Uses are counted from the moment the
// setting was read: the section is read again, and the counts start anew,
// whenever NOTES.INI changes.  Only that one use fails.
//
// An entry of the stand-in calls InjectedFault first and returns its
// answer when it is not 0:
//
//   NOTES_FAULT(2005, "NSFDbOpen");   // (below) in an entry returning a status
//   if (notesstandin::InjectedFault(3819, "MailAttachment") != 0) return 0;
#pragma once

#include <cstdint>

namespace notesstandin {

// The status the test asked call `ordinal` (or the entry `name`, may be
// null) to fail with at this use, else 0.  Thread-safe.
std::uint16_t InjectedFault(int ordinal, const char* name);

}  // namespace notesstandin

// The first line of an entry that returns a status: the fault's status,
// when one is asked for at this use.
#define NOTES_FAULT(ordinal, name)                                                   \
  if (NotesStatus fault_ = notesstandin::InjectedFault(ordinal, name); fault_ != 0) \
  return fault_
