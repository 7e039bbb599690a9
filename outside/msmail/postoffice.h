// An MS Mail post office in files, and its gateway programs, standing in
// for MS Mail in tests and the demo.  The post office lies in the share
// directory:
//   POSTOFF.INI    [PostOffice] Network, PostOffice, Admin, AdminHash (the
//                  administrator's password, a libsodium hash; mode 0600);
//                  [Gateways] one key per gateway network/post office;
//                  [FaxGateway] Installed=1 once MSCREF installed it
//   DIRECTORY.TXT  one address a line: "<net>/<po>/<mailbox>" TAB name TAB
//                  kind (CSI, PROFS, MHS); the gateway's entries (added by
//                  MSCRE -li) lie under a gateway network/post office
//   MBOX/<mailbox>/ delivered messages, M<number>.MSG each ("Subject:",
//                  "From:", "Date:", "Attachment:" lines, an empty line,
//                  the text), their attachments M<number>.<n>
//   QUEUE/         messages for a gateway post office or FAX-typed, one
//                  Q<number>.MSG each with its attachments Q<number>.<n>
//   LOG.TXT        one line per program run
// The gateway programs are started as "msmail-standin <program> <args>"
// (their PIF files name this program); each finds the post office by
// "-d<letter>" (-D for IMPORT and MSCREF) in the drive table
// (<WINDIR>/DRIVES.INI, [Drives]), checks the administrator's account and
// password (the password in MSMAIL_PASSWORD) and writes its error file:
// empty, or why it refused.  The address-list programs have no error file:
// when they refuse they write no list, and LOG.TXT says why.
//   msget, msgetf   export and dequeue the oldest message for the gateway
//                   post office (msgetf: FAX-typed) into the output file,
//                   attachments beside it
//   msput           checks an import file strictly (every group and record
//                   length, the HEADLEN record, the TEXT count, the
//                   attached files and their sizes, the TO mailboxes) and
//                   delivers it into the TO mailboxes
//   mscre           -c creates (error "102" when it exists), -e removes a
//                   gateway network/post office; -li<net>/<po>/<list file>
//                   checks the 42-byte records of a list file and makes
//                   them the gateway post office's entries
//   mscref          installs the FAX gateway (Microsoft Fax mode)
//   import          writes the address list of one post office (-x<net/po>)
//                   or of every CSI entry (-x alone)
//   impprofs, impmhs append the PROFS or MHS entries with their markers
#pragma once

#include <string>
#include <vector>

namespace msmail {

struct BuildOptions {
  std::string share;  // the post office directory
  std::string network = "NET";
  std::string postOffice = "PO1";
  std::string admin = "ADMIN";
  std::string password;
  // "MAILBOX:Friendly Name" entries.
  std::vector<std::string> users;
};
bool Build(const BuildOptions& options, std::string* error);

struct OutgoingMail {
  std::string from;              // a mailbox of the post office
  std::vector<std::string> to;   // "Name@number" to the first gateway post office
  std::vector<std::string> cc;
  // FAX-typed addresses, their lines separated by "|" (the last line the
  // number), for the FAX gateway.
  std::vector<std::string> fax;
  std::string subject;
  std::string text;
  std::vector<std::string> attachments;  // paths
};
// Queues the mail for the gateway post office (to, cc) and for the FAX
// gateway (fax): one queued message for each.
bool Send(const std::string& share, const OutgoingMail& mail, std::string* error);

// The delivered messages of a mailbox, oldest first (paths).
std::vector<std::string> Mailbox(const std::string& share, const std::string& mailbox);

// Adds an address of another kind to DIRECTORY.TXT ("PROFS", "MHS").
bool AddDirectoryEntry(const std::string& share, const std::string& address,
                       const std::string& name, const std::string& kind);

// Runs gateway program `program` ("msget", "msgetf", "mscre", ...) with
// its arguments; the exit code (0 also when the error file says why the
// program refused).
int RunProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace msmail
