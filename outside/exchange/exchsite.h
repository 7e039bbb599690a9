// exchsite: a small Exchange organisation and its fax gateway service,
// kept in plain files under a root directory, for tests and demonstrations.
//
// Root layout:
//   directory.txt  the directory, one object a line, replaced whole:
//                    ORGANISATION|<name>
//                    SITE|<name>
//                    MAILBOX|<site>|<alias>|<first name>|<last name>
//   standin.ini    [Gateway] Path=<the gateway path>, Type=<type text of
//                  the message files, "TMP">, Sequence=<the last number
//                  given to a file written into OUT/>
//   LOG.TXT        one line per thing the gateway service did or refused
// The gateway path holds OUT/ (files for the fax gateway), IN/ (files from
// it) and OUT/Version.dat ([Exchange Version] Version=2000, or the version
// given to build).
//
// Files for the fax gateway are written beside OUT/ under a name the fax
// gateway never takes ("~exch<n>.part" in the gateway path), then renamed
// into OUT/ when whole, under names in writing order: "EX" + six digits +
// "." + type for messages, "cfg" + six digits + ".tmp" for requests.  File
// times are whole seconds, so two files of one second are told apart by
// their names.
//
// This code is the Exchange side's own: it shares nothing with the
// connector it is used to test.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace exchange {

struct Mailbox {
  std::string site;
  std::string alias;
  std::string first;
  std::string last;
};

struct SiteOptions {
  std::string root;
  std::string gatewayPath;
  std::string organisation = "ACME";
  std::vector<std::string> sites = {"LONDON"};
  std::vector<Mailbox> mailboxes;
  std::string type = "TMP";
  std::string version = "2000";  // Version.dat; empty: none
};

// A fax message a mailbox user sends to the fax gateway.
struct FaxSubmission {
  std::string from;  // alias of the sending mailbox
  // How the sender is written: "dn" (From: the directory name with
  // "/DN=" and its display name), "mailfrom" (From: the display name
  // alone; the directory name on the MAIL FROM line).
  std::string senderForm = "dn";
  std::vector<std::string> to, cc, bcc;  // address texts as Exchange writes them
  std::string subject;
  std::string text;                      // the body; none when empty
  std::vector<std::string> files;        // attachments (paths)
  std::string rtf;                       // path of an RTF body; none when empty
  // Further header lines (keyword, value) in order: "UserAccount",
  // "MsgCover", "Importance", "MsgFaxTimeSend", ...
  std::vector<std::pair<std::string, std::string>> options;
};

// A fax-option request of a mailbox user.
struct ConfigRequest {
  std::string alias;       // the user
  // The request's Address; empty: the user's e-mail address as the fax
  // gateway knows Exchange users (MailAddress).
  std::string address;
  std::string crId;        // fax-server user; empty takes the rights away
  std::string didCode;
  int incomingPrint = 0;
  int admCr = 0;
  int outgoing = 1;
  int outgoingPrint = 0;
};

class ExchangeSite {
 public:
  explicit ExchangeSite(std::string root);

  // Lays out the root, the gateway path's OUT/ and IN/ and Version.dat.
  static bool Build(const SiteOptions& options, std::string* error);
  // Loads directory.txt and standin.ini; false with *error.
  bool Load(std::string* error);

  // Writes one mailbox user's fax message into OUT/; *written receives its
  // path (may be null).  False with *error (unknown sender, unreadable
  // attachment, no recipient).
  bool Send(const FaxSubmission& submission, std::string* written, std::string* error);
  // Writes a fax-option request into OUT/ ("cfg*.tmp").
  bool Config(const ConfigRequest& request, std::string* written, std::string* error);

  // The directory name of a mailbox: "/O=<org>/OU=<site>/CN=RECIPIENTS/CN=<alias>".
  std::string DirectoryName(const Mailbox& mailbox) const;
  // Display name "<last>, <first>" (or the alias without names).
  static std::string DisplayName(const Mailbox& mailbox);
  // The e-mail address of a mailbox user as the fax gateway registers
  // Exchange users: "ex:" + display name + "[" + alias + "]@/O=<org>/OU=<site>".
  std::string MailAddress(const Mailbox& mailbox) const;
  const Mailbox* FindMailbox(const std::string& alias) const;

  const std::string& root() const { return root_; }
  const std::string& organisation() const { return organisation_; }
  const std::vector<std::string>& sites() const { return sites_; }
  const std::vector<Mailbox>& mailboxes() const { return mailboxes_; }
  const std::string& gatewayPath() const { return gatewayPath_; }
  std::string OutDirectory() const;
  std::string InDirectory() const;
  void Log(const std::string& line) const;

  // Writes `bytes` into OUT/ under the next name in writing order with
  // `prefix` and `extension` (see the top).
  bool Publish(const std::string& bytes, const std::string& prefix, const std::string& extension,
               std::string* written, std::string* error);

 private:
  std::string root_;
  std::string organisation_;
  std::vector<std::string> sites_;
  std::vector<Mailbox> mailboxes_;
  std::string gatewayPath_;
  std::string type_ = "TMP";
};

// Writes `text` to `path` under a temporary name beside it and renames it
// into place; false with *error.
bool ReplaceFile(const std::string& path, const std::string& text, std::string* error);
// The whole file; false when it cannot be read.
bool ReadWhole(const std::string& path, std::string* text);

// The stand-in's command line (see standin_main.cpp); returns the exit code.
int RunCommand(const std::vector<std::string>& args);

}  // namespace exchange
