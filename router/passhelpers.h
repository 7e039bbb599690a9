// passhelpers: the rules of the mail-side pass that stand on their own:
// the polling window, the restart schedule and the held-message store.
// CListBoxTMail (router/mailloop.h) applies them with Driver.ini and the
// clock; tests call them with plain values.
//
//   int open = router::PollingWindowOpen("22:00", "06:00", 23 * 60 + 10,
//                                        &bad);           // 1
//   std::string held;
//   if (!router::HoldMessage(&message, &held, &why)) ...
//
// PollingWindowOpen(poolB, poolE, minuteOfDay, &bad): 1 when a pass may
// run at that minute of the day (0 to 1439).  Both texts empty: 1.  Each
// non-empty text is parsed with the E-Mail page's hour parser
// (CConfgen::ParseTime); an empty one stands for the current minute.  When
// the start is later than the end the window wraps past midnight.  Both
// ends are included.  A value that does not parse makes the window
// unusable: *bad (when given) names it ("PoolB" or "PoolE"; "" otherwise)
// and the result is 1, so a typo never stops the gateway (the caller
// reports it).  "24:00" as the end is the end of the day.
//
// RestartDue(timeMode, h, startHour, currentHour): whether the scheduled
// restart is due in this hour.  timeMode 1: when currentHour equals h.
// Otherwise never for h -1; h is limited to 1..23, and the restart is due
// when (24 if startHour > currentHour else 0) + currentHour - startHour
// equals h.
//
// CheckPollingWindow(ini, minuteOfDay, &lastBad, &report): the same over
// Driver.ini's keys, with the once-only report of a malformed value that
// both sides of the router show.
//
// HoldMessage(message, &heldPath, &error): stores a message that the
// gateway could neither deliver nor return, whole, in the held directory
// DataDirectory() + "HELD/" (created when missing): each file of the
// message is copied to HELD/NAME.001, .002, ... (NAME eight capitals, the
// files' mail names kept in the items), the message then points at the
// copies (no longer temporary) and is stored by SauvegardeMessage as
// HELD/NAME.MSG.  Only then are the original files deleted, and only those
// inside the gateway's work directories (msgkit/workdirs.h).  True with
// *heldPath = the .MSG path.  False with *error when anything failed: the
// message, its files and the held directory are then as before (copies
// already made are removed again).  A message from the pass journal
// (JournalEntry set) is held under its entry's name, NAME = the entry:
// when HELD/NAME.MSG is there already (a pass killed after the hold and
// before it completed the entry), the message is not stored again; its
// originals are only deleted and the call succeeds.
//
// Thread safety: plain functions; HoldMessage uses unique names created
// with O_EXCL, so two threads never store over each other.
#pragma once

#include <string>

class CMessage;

namespace router {

int PollingWindowOpen(const std::string& poolB, const std::string& poolE,
                      int minuteOfDay, std::string* bad);

bool RestartDue(int timeMode, int h, int startHour, int currentHour);

// The polling window of the INI file `ini` ([General] PoolB and PoolE) at
// minuteOfDay, as PollingWindowOpen.  A malformed value is reported once
// while it stays the same: *report then holds the activity line and
// *lastBad the "PoolB=value" text (also for the trace); otherwise *report
// is empty.  *lastBad keeps what was reported between calls.
int CheckPollingWindow(const std::string& ini, int minuteOfDay, std::string* lastBad,
                       std::string* report);

std::string HeldDirectory();
bool HoldMessage(CMessage* message, std::string* heldPath, std::string* error);

}  // namespace router
