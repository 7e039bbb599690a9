// startcleanup: what a killed router left half written, cleared when the
// next one starts (under the router lock, before its first pass, so no
// writer of ours runs).  Only names of our own patterns are touched:
//   - temporaries of whole-file writes and copies (".<name>.<tail>.tmp",
//     platform/atomic_file.h) in DATA/, MG/, the Windows directory, the
//     submit directory and every service's gateway IN/;
//   - receipts being written in IN/ ("TGW?????.NEW" and its attachments
//     "TGW?????.<n>": their mail is still in the pass journal and is
//     returned again);
//   - submit files being written ("XXXXXXXX.TMP", eight capitals) in MG/
//     and the submit directory, and copies in the submit directory
//     ("XXXXXXXX.<ext>") that no published submit file (.SUB) names;
//   - in MG/, files of our unique names ("XXXXXXXX.<ext>": connector
//     copies of a mail not yet in the journal, report texts) that no
//     message of the conversion queue there nor a kept returned message
//     (DATA/RETURNED/) names, and the owner files "~msglink-*.lck" that
//     no running process holds.
// A file that the pass journal noted as being published (whole, its
// rename still to come) stays, with what it names: the replay of its
// mail completes it.
// The pass journal clears its own directory (msgkit/passjournal.h).
#pragma once

#include <vector>

class CService;

namespace router {

// Clears the leftovers for the services given (SERVMAIL.DAT's list).
void CleanUpAtStart(const std::vector<const CService*>& services);

}  // namespace router
