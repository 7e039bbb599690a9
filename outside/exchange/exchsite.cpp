/*
 * Creates and loads an Exchange site kept in two text files and writes messages and user requests
 * into the gateway's OUT/ directory. Build lays down the directory and settings files, and Load
 * reads them into the object. Send and Config look a mailbox up in the loaded list, compose their
 * text and hand it to Publish, so they need a successful Load first. Publish takes the next number
 * from the settings file and moves the finished file into OUT/. Both kinds of file share that one
 * sequence.
 */
#include "outside/exchange/exchsite.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "outside/exchange/gatewayfile.h"

namespace exchange {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDirectoryFile = "directory.txt";
constexpr const char* kSettingsFile = "standin.ini";

// std::getline gives no part for what follows a final separator, so it is added by hand.
// "MAILBOX|LONDON|ROBOT||" thus has five parts and passes Load's size test. An empty text gives no
// parts at all.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.push_back("");
  return parts;
}

// An empty path stays empty rather than turning into the root directory.
std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// Values checked with this go into line-based files, where a CR or LF would start a line of its
// own.
bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

// True when the two texts differ at most in the letter case of ASCII
// letters.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The value of `key` in a "Key=value" file (first match, letter case of
// the key ignored).
std::string IniValue(const std::string& text, const std::string& key) {
  // Section names are not looked at: "[Gateway]" has no '=' and is skipped like other such lines.
  // Only the first '=' splits, so a value may contain more of them. A missing key and an empty
  // value both give "".
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (SameIgnoringCase(line.substr(0, eq), key)) return line.substr(eq + 1);
  }
  return "";
}

// Writes `text` to `temporary`, then renames it to `target`, so that a
// reader of `target` never sees it half-written; false with *error (the
// rename's error after `renameFailure`), the temporary file removed.
bool WriteThenRename(const std::string& temporary, const std::string& target,
                     const std::string& text, const std::string& renameFailure,
                     std::string* error) {
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    // This one test also covers a file that could not be opened, since the stream then stays in a
    // failed state through the write and the flush.
    if (!out) {
      *error = "cannot write " + temporary;
      std::remove(temporary.c_str());
      return false;
    }
  }
  std::error_code code;
  fs::rename(temporary, target, code);
  if (code) {
    *error = renameFailure + code.message();
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// The whole settings file, which is rewritten for each number taken. A key other than these three
// would not survive that.
std::string SettingsText(const std::string& path, const std::string& type, long sequence) {
  return "[Gateway]\r\nPath=" + path + "\r\nType=" + type + "\r\nSequence=" +
         std::to_string(sequence) + "\r\n";
}

}  // namespace

bool ReadWhole(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  *text = out.str();
  return true;
}

// The temporary file lies beside the target, so the rename stays within one directory, and the
// process id keeps two processes from writing to the same temporary file.
bool ReplaceFile(const std::string& path, const std::string& text, std::string* error) {
  return WriteThenRename(path + ".tmp~" + std::to_string(::getpid()), path, text,
                         "cannot put " + path + " in place: ", error);
}

ExchangeSite::ExchangeSite(std::string root) : root_(std::move(root)) {}

// Can be run again on an existing root: directories that exist are kept, both files are replaced
// and the sequence starts again from 0. The object's own members are not set here; that is left to
// Load.
bool ExchangeSite::Build(const SiteOptions& options, std::string* error) {
  if (options.root.empty() || options.gatewayPath.empty()) {
    *error = "build needs a root and a gateway path";
    return false;
  }
  if (options.organisation.empty() || options.organisation.find('|') != std::string::npos) {
    *error = "bad organisation name";
    return false;
  }
  std::error_code code;
  // OUT and IN are made first. The mailboxes are checked while the directory text is being built,
  // so a bad one stops the build before either file is replaced.
  for (const std::string& dir : {options.root, WithSlash(options.gatewayPath) + "OUT",
                                 WithSlash(options.gatewayPath) + "IN"}) {
    fs::create_directories(dir, code);
    if (code) {
      *error = "cannot create " + dir + ": " + code.message();
      return false;
    }
  }
  std::string directory = "ORGANISATION|" + options.organisation + "\r\n";
  for (const std::string& site : options.sites) directory += "SITE|" + site + "\r\n";
  for (const Mailbox& box : options.mailboxes) {
    bool known = false;
    // Compared exactly, letter case included, unlike the alias lookup in FindMailbox.
    for (const std::string& site : options.sites) known = known || site == box.site;
    if (!known || box.alias.empty()) {
      *error = "mailbox " + box.alias + " of unknown site " + box.site;
      return false;
    }
    // A '|' or a line break would change the number of fields, and Load takes only MAILBOX lines
    // with exactly five.
    for (const std::string* text : {&box.site, &box.alias, &box.first, &box.last})
      if (text->find('|') != std::string::npos || HasLineBreak(*text)) {
        *error = "bad mailbox text: " + *text;
        return false;
      }
    directory += "MAILBOX|" + box.site + "|" + box.alias + "|" + box.first + "|" + box.last + "\r\n";
  }
  if (!ReplaceFile(WithSlash(options.root) + kDirectoryFile, directory, error)) return false;
  if (!ReplaceFile(WithSlash(options.root) + kSettingsFile,
                   SettingsText(options.gatewayPath, options.type, 0), error))
    return false;
  const std::string version = WithSlash(options.gatewayPath) + "OUT/Version.dat";
  // Without a version, a Version.dat left by an earlier build has to go, or it would still be
  // there for the gateway to find.
  if (options.version.empty()) {
    std::remove(version.c_str());
    return true;
  }
  return ReplaceFile(version, "[Exchange Version]\r\nVersion=" + options.version + "\r\n", error);
}

// Reads both files before clearing anything, so a missing file leaves the values loaded earlier in
// place.
bool ExchangeSite::Load(std::string* error) {
  std::string directory, settings;
  if (!ReadWhole(WithSlash(root_) + kDirectoryFile, &directory) ||
      !ReadWhole(WithSlash(root_) + kSettingsFile, &settings)) {
    *error = root_ + ": no Exchange site (run build)";
    return false;
  }
  // Cleared so that a second Load replaces the lists instead of adding to them.
  organisation_.clear();
  sites_.clear();
  mailboxes_.clear();
  std::istringstream in(directory);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> parts = Split(line, '|');
    // A blank line gives no parts, so parts[0] may not be read before this test. Lines of other
    // kinds, such as CONTAINER, are passed over.
    if (parts.empty()) continue;
    if (parts[0] == "ORGANISATION" && parts.size() == 2) organisation_ = parts[1];
    else if (parts[0] == "SITE" && parts.size() == 2) sites_.push_back(parts[1]);
    else if (parts[0] == "MAILBOX" && parts.size() == 5)
      mailboxes_.push_back({parts[1], parts[2], parts[3], parts[4]});
  }
  gatewayPath_ = IniValue(settings, "Path");
  type_ = IniValue(settings, "Type");
  // An empty type is accepted, because Send then falls back to "TMP".
  if (organisation_.empty() || gatewayPath_.empty()) {
    *error = root_ + ": directory or gateway path missing";
    return false;
  }
  return true;
}

std::string ExchangeSite::OutDirectory() const { return WithSlash(gatewayPath_) + "OUT/"; }
std::string ExchangeSite::InDirectory() const { return WithSlash(gatewayPath_) + "IN/"; }

void ExchangeSite::Log(const std::string& line) const {
  std::ofstream out(WithSlash(root_) + "LOG.TXT", std::ios::binary | std::ios::app);
  out << line << "\r\n";
}

// Returns the first match, or null. The pointer leads into mailboxes_, so it must not be kept
// across a Load.
const Mailbox* ExchangeSite::FindMailbox(const std::string& alias) const {
  for (const Mailbox& box : mailboxes_)
    if (SameIgnoringCase(box.alias, alias)) return &box;
  return nullptr;
}

// For JSMITH of LONDON in ACME this gives "/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH".
std::string ExchangeSite::DirectoryName(const Mailbox& mailbox) const {
  return "/O=" + organisation_ + "/OU=" + mailbox.site + "/CN=RECIPIENTS/CN=" + mailbox.alias;
}

std::string ExchangeSite::DisplayName(const Mailbox& mailbox) {
  if (mailbox.last.empty() && mailbox.first.empty()) return mailbox.alias;
  if (mailbox.first.empty()) return mailbox.last;
  if (mailbox.last.empty()) return mailbox.first;
  return mailbox.last + ", " + mailbox.first;
}

// For John Smith of LONDON this gives "ex:Smith, John[JSMITH]@/O=ACME/OU=LONDON".
std::string ExchangeSite::MailAddress(const Mailbox& mailbox) const {
  return "ex:" + DisplayName(mailbox) + "[" + mailbox.alias + "]@/O=" + organisation_ + "/OU=" +
         mailbox.site;
}

// Names the file from the prefix, the number and the extension: with Sequence=0 stored, the prefix
// "EX" and the extension "TMP" it writes EX000001.TMP. The written path is optional and may be
// null.
bool ExchangeSite::Publish(const std::string& bytes, const std::string& prefix,
                           const std::string& extension, std::string* written,
                           std::string* error) {
  const std::string settingsPath = WithSlash(root_) + kSettingsFile;
  std::string settings;
  if (!ReadWhole(settingsPath, &settings)) {
    *error = "cannot read " + settingsPath;
    return false;
  }
  // Read from the file each time rather than kept in the object. A missing or unreadable number
  // counts as 0, so numbering starts at 1.
  const long sequence = std::atol(IniValue(settings, "Sequence").c_str()) + 1;
  // The number is stored before it is used. If the write below fails, the number is skipped, not
  // given out a second time.
  if (!ReplaceFile(settingsPath, SettingsText(gatewayPath_, type_, sequence), error)) return false;
  char number[32];
  // Six digits at least, filled with zeros; larger numbers simply grow longer, and the buffer has
  // room for them.
  std::snprintf(number, sizeof number, "%06ld", sequence);
  // Written in the gateway's own directory and not in OUT/, so something watching OUT/ sees only
  // complete files. A rename cannot cross file systems, so the two directories must share one.
  const std::string temporary = WithSlash(gatewayPath_) + "~exch" + number + ".part";
  const std::string target = OutDirectory() + prefix + number + "." + extension;
  if (!WriteThenRename(temporary, target, bytes, "cannot move " + temporary + " into OUT/: ", error))
    return false;
  if (written != nullptr) *written = target;
  return true;
}

// Collects the whole message in memory before publishing, so an unknown sender, a bad header or an
// unreadable file uses up no number and leaves nothing in OUT/.
bool ExchangeSite::Send(const FaxSubmission& submission, std::string* written,
                        std::string* error) {
  const Mailbox* sender = FindMailbox(submission.from);
  if (sender == nullptr) {
    *error = "no mailbox " + submission.from;
    return false;
  }
  if (submission.to.empty() && submission.cc.empty() && submission.bcc.empty()) {
    *error = "a fax message needs a recipient";
    return false;
  }
  GatewayMessage message;
  auto header = [&](const std::string& key, const std::string& value) {
    message.headers.emplace_back(key, value);
  };
  const std::string directoryName = DirectoryName(*sender);
  const std::string display = DisplayName(*sender);
  header("MAIL FROM", "EX:" + directoryName);
  // This form gives the display name alone, such as "Smith, John"; otherwise From repeats the
  // directory name with "/DN=" and the display name after it.
  if (submission.senderForm == "mailfrom")
    header("From", display);
  else
    header("From", "EX:" + directoryName + "/DN=" + display);
  for (const std::string& to : submission.to) header("TO", to);
  for (const std::string& cc : submission.cc) header("CC", cc);
  for (const std::string& bcc : submission.bcc) header("BCC", bcc);
  header("Subject", submission.subject);
  for (const auto& [key, value] : submission.options) header(key, value);
  // Run after the caller's options have been added, so their keys and values are covered as well
  // as the recipients and the subject.
  for (const auto& [key, value] : message.headers)
    if (HasLineBreak(key) || HasLineBreak(value)) {
      *error = "a header line holds a line break";
      return false;
    }
  if (!submission.text.empty())
    message.blocks.push_back({GatewayBlock::Kind::kBody, "", submission.text});
  for (const std::string& file : submission.files) {
    std::string bytes;
    if (!ReadWhole(file, &bytes)) {
      *error = "cannot read " + file;
      return false;
    }
    // Only the last component of the path goes into the message, not the sender's local
    // directories.
    message.blocks.push_back({GatewayBlock::Kind::kAttachment, fs::path(file).filename().string(), bytes});
  }
  if (!submission.rtf.empty()) {
    std::string bytes;
    if (!ReadWhole(submission.rtf, &bytes)) {
      *error = "cannot read " + submission.rtf;
      return false;
    }
    message.blocks.push_back({GatewayBlock::Kind::kRtf, fs::path(submission.rtf).filename().string(), bytes});
  }
  std::string path;
  // Publish writes to a local path because the log line needs the file name even when the caller
  // passed no place for it.
  if (!Publish(FormatGatewayMessage(message), "EX", type_.empty() ? "TMP" : type_, &path, error))
    return false;
  Log("sent " + fs::path(path).filename().string() + " from " + sender->alias);
  if (written != nullptr) *written = path;
  return true;
}

// Takes the same route as Send but writes "Key=value" lines, and its extension is "tmp" whatever
// the site's type is.
bool ExchangeSite::Config(const ConfigRequest& request, std::string* written, std::string* error) {
  const Mailbox* user = FindMailbox(request.alias);
  if (user == nullptr) {
    *error = "no mailbox " + request.alias;
    return false;
  }
  if (HasLineBreak(request.crId) || HasLineBreak(request.didCode) || HasLineBreak(request.address)) {
    *error = "a request value holds a line break";
    return false;
  }
  std::string text = "[UserConf]\r\n";
  // An address in the request replaces the one made from the mailbox, though the alias must still
  // belong to a known mailbox.
  text += "Address=" + (request.address.empty() ? MailAddress(*user) : request.address) + "\r\n";
  text += "CrId=" + request.crId + "\r\n";
  text += "DidCode=" + request.didCode + "\r\n";
  text += "IncomingP=" + std::to_string(request.incomingPrint) + "\r\n";
  text += "AdmCr=" + std::to_string(request.admCr) + "\r\n";
  text += "Outgoing=" + std::to_string(request.outgoing) + "\r\n";
  text += "OutgoingP=" + std::to_string(request.outgoingPrint) + "\r\n";
  std::string path;
  if (!Publish(text, "cfg", "tmp", &path, error)) return false;
  Log("request " + fs::path(path).filename().string() + " from " + user->alias);
  if (written != nullptr) *written = path;
  return true;
}

}  // namespace exchange
