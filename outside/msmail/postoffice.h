// An MS Mail post office in files, and its gateway programs, standing in
// for MS Mail in tests and the demo.  The post office lies in the share
// directory:
//   POSTOFF.INI    [PostOffice] Network, PostOffice, Admin, AdminHash (the
//                  administrator's password, a libsodium hash; mode 0600);
//                  [Gateways] one key per gateway network/post office
//   DIRECTORY.TXT  one address a line: "<net>/<po>/<mailbox>" TAB name TAB
//                  kind (CSI, PROFS, MHS)
//   MBOX/<mailbox>/ delivered messages, one file each
//   QUEUE/         messages for a gateway post office or FAX-typed, one
//                  Q<number>.MSG each with its attachments Q<number>.<n>
//   LOG.TXT        one line per program run
// The gateway programs are started as "msmail-standin <program> <args>"
// (their PIF files name this program); each finds the post office by
// "-d<letter>" in the drive table (<WINDIR>/DRIVES.INI, [Drives]), checks
// the administrator's account and password (the password in
// MSMAIL_PASSWORD) and writes its error file: empty, or why it refused.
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
  std::string subject;
  std::string text;
  std::vector<std::string> attachments;  // paths
};
// Queues the mail for the gateway post office.
bool Send(const std::string& share, const OutgoingMail& mail, std::string* error);

// The delivered messages of a mailbox, oldest first (paths).
std::vector<std::string> Mailbox(const std::string& share, const std::string& mailbox);

// Runs gateway program `program` ("msget", "msgetf", "mscre", ...) with
// its arguments; the exit code (0 also when the error file says why the
// program refused).
int RunProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace msmail
