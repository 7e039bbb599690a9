// gwsystem: a small GroupWise system and its API gateway, kept in plain
// files under a root directory, for tests and demonstrations.
//
// Root layout:
//   SYSTEM.INI   "Domain=", "PostOffices=" (comma-separated), "Gateway="
//                (the API gateway's name in the domain), "GatewayPath="
//   USERS.TXT    one line per user "USER|<post office>|<user id>|<first>|<last>";
//                entries the gateway added "ADDED|<domain>|<post office>|
//                <object>|<first>|<last>|<external name>|<type>"
//   MAILBOX/<user id>/   delivered mail: "<n>.MSG" (From:, To:, Subject:,
//                Priority:, then the text after a "Text:" line, then
//                "Attachment: <name> <size>" lines) and "<n>-<k>-<name>" files
//   OUTBOX/      mail users sent to the gateway, one "<n>.OUT" each (the
//                same fields as a mailbox file, plus "Copy:" and "Blind:",
//                "Status-Request:" and "File: <path>" lines; "Text:" last)
//   LOG.TXT      one line per thing the gateway did or refused
//   FAIL.TXT     optional, words that make the gateway fail on purpose:
//                "refuse" (every API_IN file goes to GWPROB), "hang" (a
//                launched cycle never ends), "silent" (no list responses)
//
// A cycle (RunCycle) is what the API gateway does when its launcher runs
// once: every API_IN/ file, oldest first, is checked strictly against the
// keyed-text grammar (first line "WPC-API=1.0;", "MSG-TYPE=" MAIL or ADMIN,
// keyword lines closed by ";", address lists whose records end "; ," or
// "; ;", attachment lists ending ";;", every named file present in
// ATT_IN/, "-END-" last); a blank after "=" is allowed.  A good MAIL file
// is delivered to the known users among its TO=, TO-CC= and TO-BC=
// recipients (unknown ones are logged) and goes with its ATT_IN/ files; an
// ADMIN "-GET-DIRECTORY-" or DS-USER LIST gets a list response in
// API_OUT/; DS-USER add records are added to USERS.TXT.  A file that fails
// a check goes to GWPROB/ under its name.  Then every OUTBOX/ mail is
// exported: its text (an ".ATT" file with a header) and attachments into
// ATT_OUT/, then its MAIL file, written under a temporary name and renamed
// into API_OUT/.
//
// This code is the gateway's own: it shares nothing with the connector it
// is used to test.
#pragma once

#include <string>
#include <vector>

namespace groupwise {

struct User {
  std::string postOffice;
  std::string id;
  std::string first;
  std::string last;
};

struct SystemOptions {
  std::string root;
  std::string domain = "DOM1";
  std::vector<std::string> postOffices = {"PO1"};
  std::string gateway = "FAXGW";
  std::string gatewayPath;
  std::vector<User> users;
  // Program that MGWAPI.PIF names (the stand-in itself when empty).
  std::string program;
};

// A mail a user sends to the gateway (OUTBOX/).
struct OutgoingMail {
  std::string from;  // user id
  std::vector<std::string> to, copy, blind;  // "Name@number" or a user id
  std::string subject;
  std::string text;
  std::vector<std::string> files;  // paths of attachments
  std::string priority;            // "", "Low", "High"
  std::string statusRequest;       // "", "Delivered", ...
};

class GroupWiseSystem {
 public:
  explicit GroupWiseSystem(std::string root);

  // Lays out the root, the gateway path's five directories and the
  // launcher MGWAPI.PIF in the gateway path.  False with *error.
  static bool Build(const SystemOptions& options, std::string* error);

  // Loads SYSTEM.INI and USERS.TXT; false with *error.
  bool Load(std::string* error);

  // Puts a user's mail into OUTBOX/; false with *error.
  bool Send(const OutgoingMail& mail, std::string* error);

  // One gateway cycle over `gatewayPath` (SYSTEM.INI's when empty).
  // Returns the number of API_IN files handled.
  int RunCycle(const std::string& gatewayPath = "");

  // The delivered mail files of a user, oldest first (full paths).
  std::vector<std::string> Mailbox(const std::string& user) const;

  const std::string& root() const { return root_; }
  const std::string& domain() const { return domain_; }
  const std::string& gateway() const { return gateway_; }
  const std::string& gatewayPath() const { return gatewayPath_; }
  const std::vector<User>& users() const { return users_; }
  // Lines of USERS.TXT beginning "ADDED|".
  std::vector<std::string> AddedEntries() const;
  // The words of FAIL.TXT.
  bool Fails(const std::string& word) const;
  void Log(const std::string& line) const;

 private:
  struct Checked;
  bool CheckFile(const std::string& path, Checked* checked, std::string* why) const;
  void DeliverMail(const Checked& checked, const std::string& name);
  void AnswerAdmin(const Checked& checked, const std::string& name);
  void ExportOutbox();
  bool ExportOne(const std::string& outFile);
  const User* FindUser(const std::string& domain, const std::string& postOffice,
                       const std::string& id) const;

  std::string root_;
  std::string domain_;
  std::vector<std::string> postOffices_;
  std::string gateway_;
  std::string gatewayPath_;
  std::vector<User> users_;
};

// The stand-in's command line (see standin_main.cpp); returns the exit code.
int RunCommand(const std::vector<std::string>& args);

}  // namespace groupwise
