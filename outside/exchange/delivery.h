// delivery: the Exchange side's gateway service taking what the fax
// gateway wrote into IN/, delivering it to mailboxes, and passing queue
// commands of mailbox users to the fax gateway.
//
// Deliver (the verb "run") takes the files of IN/ whose extension is the
// site's type text (never the ".NEW" files still being written), oldest
// first, and reads each with the Exchange side's own reader
// (gatewayfile.h).  Each "RCPT TO" directory name is resolved to a mailbox
// of the directory (letter case ignored); the message is stored for each
// under <root>/mailboxes/<ALIAS>/<n>/:
//   message.txt   "Class:", "Date:", "From:", "ReturnAddr:", "Subject:",
//                 then the "QS..." lines, one "Key: value" a line (CR LF)
//   body.txt      the body block's bytes (when there is one)
//   <name>        each attachment's bytes, under its name reduced to its
//                 last component (a name that cannot be a file name is
//                 stored as "attachment<k>")
// A file that does not parse, that has no "RCPT TO" line, or a recipient
// that resolves to no mailbox goes to <root>/undeliverable/<n>.msg (the
// file as it was, for that recipient once) with <n>.why (the reason).
// The IN/ file is deleted once handled.  The option lists the gateway left
// in its path (cover.ini, letter.ini, userlist.ini) are moved to
// <root>/forms/, where the Exchange side's forms read them.
//
// WriteCommand (the verb "command") writes a queue command "cmd*.tmp" into
// OUT/: "[WORD]" CR LF, then "/U=<fax user>/F=<message name>/N=<message
// identifier>" CR LF per fax.
//
// ListMailbox (the verb "mailbox") prints the deliveries of one mailbox:
// per delivery a line "== <n>" and its message.txt.
#pragma once

#include <string>
#include <vector>

#include "outside/exchange/exchsite.h"

namespace exchange {

struct DeliveryCount {
  int delivered = 0;      // deliveries stored in mailboxes
  int undeliverable = 0;  // files or recipients put aside
};

// One pass over IN/ and the option lists (see the top).
bool Deliver(const ExchangeSite& site, DeliveryCount* count, std::string* error);

// A queue command of `word` for the faxes (user, message name, id).
struct FaxReference {
  std::string user;
  std::string name;
  std::string id;
};
bool WriteCommand(ExchangeSite& site, const std::string& word, const std::vector<FaxReference>& faxes,
                  std::string* written, std::string* error);

// The command-line verbs: run ROOT [--once]; mailbox ROOT ALIAS;
// command ROOT --word W --fax USER:NAME:ID ...  Exit codes 0 done, 1 failed,
// 2 usage.
int RunVerb(const std::vector<std::string>& args);
int MailboxVerb(const std::vector<std::string>& args);
int CommandVerb(const std::vector<std::string>& args);

}  // namespace exchange
