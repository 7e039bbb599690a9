/*
 * Keeps a small mail post office in a share directory and runs the command-line gateway programs
 * against it. Build lays out the share, Send puts outgoing mail into QUEUE, and RunProgram parses
 * the arguments and hands them to one program: export a queued message, deliver an import file
 * into MBOX, manage gateways, load a list or print one. The state lives in files, mainly
 * POSTOFF.INI and DIRECTORY.TXT, which each call reads afresh, so Build must come first and WINDIR
 * must lead to a DRIVES.INI that maps the drive letter to the share. Programs run through AdminRun
 * report in an error file, empty on success, while the others report by exit code.
 */
#include "outside/msmail/postoffice.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace msmail {
namespace {

namespace fs = std::filesystem;

// A missing or unreadable file reads as an empty string, the same as an empty one; callers that
// need the difference test for the file first. Binary mode keeps CR LF intact, which the byte
// counts in the exchange files depend on.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Truncates the file in place, so an existing file keeps its mode; WriteIni relies on this for
// POSTOFF.INI. Empty bytes still create or empty the file, which is how a program clears its error
// file.
bool WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A tiny INI reader: section -> key -> value (keys upper-cased).
using Ini = std::map<std::string, std::map<std::string, std::string>>;
// Section and key names come back in capitals, so lookups must use capitals; values keep their
// case. A repeated key keeps its last value. A section appears with its first key, so the bare
// [Gateways] that Build writes reads as absent until a gateway is created.
Ini ReadIni(const std::string& path) {
  Ini ini;
  std::istringstream in(ReadAll(path));
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // For "[PostOffice]" the bracket is at 11, so 10 characters are taken from position 1.
      // Without a closing bracket the count becomes huge and the rest of the line is the name.
      section = Upper(line.substr(1, line.find(']') - 1));
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first '=' so that a value may contain more of them, as the password hash
    // string under AdminHash does.
    ini[section][Upper(line.substr(0, eq))] = line.substr(eq + 1);
  }
  return ini;
}

// Writes the INI back (keys as read, upper-cased), keeping the file's mode.
bool WriteIni(const std::string& path, const Ini& ini) {
  // The map holds neither comments nor the order of the file, so a rewrite sorts sections and keys
  // and drops comment lines and lines without '='.
  std::string text;
  for (const auto& [section, keys] : ini) {
    text += "[" + section + "]\r\n";
    for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
  }
  return WriteAll(path, text);
}

// One line of DIRECTORY.TXT, its three fields separated by TABs. Import selects entries by kind
// (CSI, PROFS or MHS).
struct Entry {
  std::string address;  // <net>/<po>/<mailbox>
  std::string name;
  std::string kind;
};

std::vector<Entry> ReadDirectory(const std::string& share) {
  std::vector<Entry> entries;
  std::istringstream in(ReadAll(share + "/DIRECTORY.TXT"));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t tab = line.find('\t');
    // When the first TAB is missing, tab2 takes over its npos, so one test below covers both. In
    // "NET/PO/ANN", TAB, "Ann", TAB, "CSI" the TABs are at 10 and 14, and the name is the 3
    // characters from 11. Lines with fewer than two TABs are skipped, and so are gone after the
    // next WriteDirectory.
    std::size_t tab2 = tab == std::string::npos ? tab : line.find('\t', tab + 1);
    if (tab2 == std::string::npos) continue;
    entries.push_back({line.substr(0, tab), line.substr(tab + 1, tab2 - tab - 1),
                       line.substr(tab2 + 1)});
  }
  return entries;
}

// Replaces the whole file, so callers pass the full list, not just their additions. Nothing is
// escaped: a TAB or line break inside a field would be read back as a separator.
bool WriteDirectory(const std::string& share, const std::vector<Entry>& entries) {
  std::string text;
  for (const Entry& entry : entries)
    text += entry.address + "\t" + entry.name + "\t" + entry.kind + "\r\n";
  return WriteAll(share + "/DIRECTORY.TXT", text);
}

// Appends, and ignores a failure to write, so the log never changes the outcome of a program.
void Log(const std::string& share, const std::string& text) {
  std::ofstream out(share + "/LOG.TXT", std::ios::app | std::ios::binary);
  out << text << "\r\n";
}

// The formatted text must fit 32 bytes with its NUL, because the result of strftime is not
// checked. The two formats used here give 10 and 5 characters.
std::string Now(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, format, &local);
  return buffer;
}

// One record of a group: the value and CR LF, counted.
std::string Record(const std::string& key, const std::string& value, char kind = 'A') {
  // The count covers the value and its CR LF but not the header line: TYPE with the value CSI
  // gives "A:5:TYPE", CR LF, "CSI", CR LF.
  return std::string(1, kind) + ":" + std::to_string(value.size() + 2) + ":" + key + "\r\n" +
         value + "\r\n";
}

std::string GroupLine(const std::string& tag, const std::string& body) {
  // Counts the body alone. A body made of just the TYPE record for CSI is 10 bytes of header line
  // plus 5 of value, so the line starts with "EXT:G:15:".
  return "EXT:G:" + std::to_string(body.size()) + ":" + tag + "\r\n" + body;
}

std::string MailboxOf(const std::string& friendly) {
  std::string box;
  for (char c : friendly) {
    if (c == '@' || c == '#') break;
    if (std::isalnum(static_cast<unsigned char>(c)) && box.size() < 10)
      box += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return box.empty() ? "FAX" : box;
}

// A queue file taken apart. A key such as TO or ATTACH may occur several times and keeps its
// values in file order; Fetch needs that order to match attachment names with their numbered
// files.
struct Queued {
  std::map<std::string, std::vector<std::string>> fields;
  std::string text;
};

Queued ParseQueued(const std::string& bytes) {
  Queued mail;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    // Moved on before the blank-line test, so after the break it points at the first byte of the
    // text. A last line without LF puts it past the end, and the text stays empty.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Cut at the first colon, so "TIME:14:07" keeps "14:07" whole.
    mail.fields[line.substr(0, colon)].push_back(line.substr(colon + 1));
  }
  if (at < bytes.size()) mail.text = bytes.substr(at);
  return mail;
}

std::string First(const Queued& mail, const std::string& key) {
  auto it = mail.fields.find(key);
  return it == mail.fields.end() || it->second.empty() ? "" : it->second.front();
}

// The arguments of a gateway program, by switch.
struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> switches;  // "-bf" -> value, ...
};

// A switch is recognised by its prefix and the rest of the argument is its value: "-dM" gives "-d"
// the value "M". Case counts, so "-d" and "-D" differ. A switch with nothing after it is still
// recorded with an empty value, which Import needs for "-x". Unlisted switches are ignored, a
// repeated one keeps its last value, and a lone "-" is positional.
Arguments Parse(const std::vector<std::string>& arguments) {
  Arguments parsed;
  for (const std::string& argument : arguments) {
    if (argument.size() > 1 && argument[0] == '-') {
      for (const char* name : {"-bf", "-li", "-a", "-d", "-D", "-c", "-e", "-P", "-F", "-x",
                               "-G"}) {
        std::string n = name;
        if (argument.compare(0, n.size(), n) == 0) {
          parsed.switches[n] = argument.substr(n.size());
          break;
        }
      }
    } else {
      parsed.positional.push_back(argument);
    }
  }
  return parsed;
}

// The post office on the drive letter, or "" with *why.
std::string ShareOf(const std::string& letter, std::string* why) {
  const char* windows = std::getenv("WINDIR");
  if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) {
    *why = "no drive letter";
    return "";
  }
  Ini drives = ReadIni(std::string(windows ? windows : "") + "/DRIVES.INI");
  // ReadIni has put the keys in capitals, so the letter must be too: "m" looks up "M:".
  std::string share = drives["DRIVES"][Upper(letter) + ":"];
  if (share.empty() || !fs::exists(share + "/POSTOFF.INI")) {
    *why = "drive " + Upper(letter) + ": holds no post office";
    return "";
  }
  return share;
}

bool CheckAdmin(const Ini& postOffice, const std::string& account, std::string* why) {
  // The section must exist, since at() throws for a missing one; Build writes its keys. Account
  // names are compared without regard to case, and the account is checked before the password, so
  // the reason tells which of the two failed.
  const auto& section = postOffice.at("POSTOFFICE");
  auto admin = section.find("ADMIN");
  auto hash = section.find("ADMINHASH");
  const char* password = std::getenv("MSMAIL_PASSWORD");
  if (admin == section.end() || hash == section.end() || Upper(account) != Upper(admin->second)) {
    *why = "account " + account + " is not the administrator";
    return false;
  }
  // A null password is caught before strlen can see it. sodium_init returns 1 when the library is
  // already running, so only a negative result is a failure; the verify call returns 0 for a
  // match.
  if (password == nullptr || sodium_init() < 0 ||
      crypto_pwhash_str_verify(hash->second.c_str(), password, std::strlen(password)) != 0) {
    *why = "wrong password";
    return false;
  }
  return true;
}

// The post office of "-d<letter>", opened for the administrator of
// "-a<account>:*" whose password is in MSMAIL_PASSWORD; false with *why.
bool OpenAsAdmin(const Arguments& args, std::string* share, Ini* postOffice, std::string* why) {
  *share = ShareOf(args.switches.count("-d") ? args.switches.at("-d") : "", why);
  if (share->empty()) return false;
  *postOffice = ReadIni(*share + "/POSTOFF.INI");
  // What follows the colon is dropped: "-aadmin:*" checks the account "admin". Without a colon the
  // whole value is the account.
  const std::string account = args.switches.count("-a") ? args.switches.at("-a") : "";
  return CheckAdmin(*postOffice, account.substr(0, account.find(':')), why);
}

// A run of a program that reports in its error file (-bf<path>) and
// works for the administrator: Open finds the post office of -d<letter>
// and checks the account; Refuse writes why into the error file.
struct AdminRun {
  // Open must run first: it fills err, which Refuse writes to, and postOffice, the copy that
  // Create changes and writes back.
  std::string err, share, why;
  Ini postOffice;
  bool Open(const Arguments& args) {
    err = args.switches.count("-bf") ? args.switches.at("-bf") : "";
    // Without an error file nothing is opened, since there would be no place to report to; Failed
    // turns that case into exit code 2.
    return !err.empty() && OpenAsAdmin(args, &share, &postOffice, &why);
  }
  // The exit code after a failed Open: 2 without an error file.
  int Failed() const { return err.empty() ? 2 : Refuse(why); }
  int Refuse(const std::string& text) const {
    WriteAll(err, text + "\r\n");
    // A refusal also exits with 0. The caller learns of it from the text in the error file, not
    // from the exit code.
    return 0;
  }
};

// Exports at most one message per call, so a caller repeats it to drain the queue. When nothing
// matches, the result is still 0 with an empty error file, and the output file is not touched.
int Fetch(const Arguments& args, AdminRun& run, bool faxMode) {
  const std::string out = args.positional.empty() ? "" : args.positional[0];
  if (out.empty()) return run.Refuse("no output file");
  std::string gateway;
  if (faxMode) {
    // Indexing the map may add empty entries, but only in memory: this function never writes the
    // post office back.
    if (run.postOffice["FAXGATEWAY"]["INSTALLED"] != "1") return run.Refuse("no FAX gateway installed");
  } else {
    if (args.positional.size() < 2) return run.Refuse("no gateway post office");
    gateway = Upper(args.positional[1]);
    if (!run.postOffice["GATEWAYS"].count(gateway)) return run.Refuse(gateway + " is no gateway post office");
  }
  WriteAll(run.err, "");
  // The oldest queued message for this gateway (or FAX-typed).
  std::vector<fs::path> queued;
  for (const auto& entry : fs::directory_iterator(run.share + "/QUEUE"))
    if (entry.path().extension() == ".MSG") queued.push_back(entry.path());
  // The numbers in queue names have eight digits because Send adds them to ten million, so sorting
  // as text agrees with sorting as numbers.
  std::sort(queued.begin(), queued.end());
  for (const fs::path& path : queued) {
    Queued mail = ParseQueued(ReadAll(path.string()));
    // Each program passes over the other's mail: only a fax message carries KIND:FAX, and a
    // message without KIND belongs to the gateway program.
    if (faxMode != (First(mail, "KIND") == "FAX")) continue;
    if (!faxMode && Upper(First(mail, "GATEWAY")) != gateway) continue;
    const std::string net = run.postOffice["POSTOFFICE"]["NETWORK"];
    const std::string po = run.postOffice["POSTOFFICE"]["POSTOFFICE"];
    std::string exported = "DATE:" + First(mail, "DATE") + "\r\nTIME:" + First(mail, "TIME") +
                           "\r\nSUBJECT:" + First(mail, "SUBJECT") + "\r\nPRIORITY:\r\n";
    const std::string from = First(mail, "FROM");
    exported += GroupLine("P1FROM:ADDR", Record("TYPE", "CSI") +
                                             Record("NAME", net + "/" + po + "/" + from) +
                                             Record("FRIENDLYNAME", First(mail, "FROMNAME")));
    for (const char* kind : {"TO", "CC"}) {
      auto it = mail.fields.find(kind);
      if (it == mail.fields.end()) continue;
      for (const std::string& to : it->second) {
        std::string group;
        if (faxMode) {
          // A fax address: its lines, separated by CR, are the address.
          std::string lines = to;
          // In the queue file an address must stay on one line, so its line breaks are written as
          // '|' and become CR here. The length count of the record lets the value span lines.
          std::replace(lines.begin(), lines.end(), '|', '\r');
          group = Record("TYPE", "FAX") + Record("NAME", lines);
        } else {
          group = Record("TYPE", "CSI") + Record("NAME", gateway + "/" + MailboxOf(to)) +
                  Record("FRIENDLYNAME", to);
        }
        exported += GroupLine(std::string("P2") + kind + ":ADDR", group);
      }
    }
    auto attachments = mail.fields.find("ATTACH");
    if (attachments != mail.fields.end()) {
      int n = 0;
      for (const std::string& name : attachments->second) {
        ++n;
        // Cuts off the four characters of ".MSG" and adds the number: Q10000001.MSG has its first
        // attachment in Q10000001.1, as Send named it.
        const std::string source = path.string().substr(0, path.string().size() - 4) + "." +
                                   std::to_string(n);
        const std::string beside = out + "." + std::to_string(n);
        // The copy beside the output file is what EXTERN points to, because the queue's own file
        // is deleted below. Overwriting allows the same output name to be used for the next
        // message.
        fs::copy_file(source, beside, fs::copy_options::overwrite_existing);
        // An absolute path still holds for a reader that runs in another working directory.
        std::string absolute = fs::absolute(beside).lexically_normal().string();
        exported += GroupLine("P2ATT:FILE",
                              Record("EXTERN", absolute) + Record("TYPE", "1") +
                                  Record("NAME", name) +
                                  Record("SIZE", std::to_string(fs::file_size(source))));
      }
    }
    // The exported text has no count and runs to the end of the file, unlike in an import file,
    // where Put demands one.
    exported += "TEXT:\r\n" + mail.text;
    // Written before anything is removed, so a message that cannot be exported stays in the queue.
    if (!WriteAll(out, exported)) return run.Refuse("cannot write " + out);
    // Dequeued once exported.
    std::error_code ignored;
    // Attachments are numbered from 1 without gaps, so the first number that removes nothing ends
    // the loop.
    for (int n = 1; fs::remove(path.string().substr(0, path.string().size() - 4) + "." +
                                   std::to_string(n),
                               ignored);
         ++n) {
    }
    fs::remove(path);
    Log(run.share, "exported " + path.filename().string() + " to " + out);
    return 0;
  }
  return 0;
}

// Handles both switches of the same program: -c creates the gateway post office and -e removes it.
// Only POSTOFF.INI changes; directory entries under the name stay as they are.
int Create(const Arguments& args, AdminRun& run, bool remove) {
  const std::string name = Upper(args.switches.count(remove ? "-e" : "-c")
                                     ? args.switches.at(remove ? "-e" : "-c")
                                     : "");
  if (name.empty() || name.find('/') == std::string::npos) return run.Refuse("bad name " + name);
  const bool exists = run.postOffice["GATEWAYS"].count(name) != 0;
  if (!remove && exists) return run.Refuse("102 " + name + " exists");
  if (remove && !exists) return run.Refuse(name + " does not exist");
  // Presence of the key is what counts everywhere; the value "1" is not looked at. The change is
  // in memory until WriteIni stores the whole file.
  if (remove) run.postOffice["GATEWAYS"].erase(name);
  else run.postOffice["GATEWAYS"][name] = "1";
  if (!WriteIni(run.share + "/POSTOFF.INI", run.postOffice)) return run.Refuse("cannot write POSTOFF.INI");
  WriteAll(run.err, "");
  Log(run.share, std::string(remove ? "removed " : "created ") + name);
  return 0;
}

// ---- the put program ----

// One record's parts; false when the header is not "<kind>:<n>:<key>".
bool RecordHeader(const std::string& header, char* kind, std::size_t* n, std::string* key) {
  if (header.size() < 5 || header[1] != ':') return false;
  std::size_t colon = header.find(':', 2);
  // Turns away a missing second colon, an empty count, more than nine digits and an empty key.
  // Nine digits keep the number within what stoul can return. "A:5:TYPE" has its second colon at 3
  // and gives the count 5 and the key TYPE.
  if (colon == std::string::npos || colon == 2 || colon - 2 > 9 || colon + 1 >= header.size())
    return false;
  for (std::size_t i = 2; i < colon; ++i)
    if (!std::isdigit(static_cast<unsigned char>(header[i]))) return false;
  *kind = header[0];
  *n = std::stoul(header.substr(2, colon - 2));
  *key = header.substr(colon + 1);
  return true;
}

// Walks the records of a group, every length checked; the values of the
// value records, by key, in order.
bool WalkRecords(const std::string& body, std::multimap<std::string, std::string>* values,
                 std::string* why) {
  // Positions are relative to this group, and so are those in the error text for a nested one. On
  // failure the values found so far remain in the map.
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t eol = body.find("\r\n", at);
    char kind;
    std::size_t n;
    std::string key;
    if (eol == std::string::npos || !RecordHeader(body.substr(at, eol - at), &kind, &n, &key)) {
      *why = "bad record at byte " + std::to_string(at);
      return false;
    }
    at = eol + 2;
    // Compared by subtraction: at is never beyond the end here, so the difference cannot wrap,
    // while adding a large n to at could.
    if (n > body.size() - at) {
      *why = "record " + key + " is longer than its group";
      return false;
    }
    const std::string bytes = body.substr(at, n);
    at += n;
    if (kind == 'G') {
      // A nested group adds its values to the same map, so the nesting itself is not kept.
      if (!WalkRecords(bytes, values, why)) return false;
    } else if (kind == 'A' || kind == 'I') {
      // The test for less than 2 comes first, because n - 2 would wrap for a smaller count. The
      // length decides where a value ends, so it may itself contain line breaks.
      if (n < 2 || bytes.compare(n - 2, 2, "\r\n") != 0) {
        *why = "record " + key + " has a wrong length";
        return false;
      }
      values->emplace(key, bytes.substr(0, n - 2));
    } else {
      *why = "record " + key + " of unknown kind";
      return false;
    }
  }
  return true;
}

// A missing key gives "". If a key occurs more than once, the standard leaves open which of its
// values find returns.
std::string Value(const std::multimap<std::string, std::string>& values, const std::string& key) {
  auto it = values.find(key);
  return it == values.end() ? "" : it->second;
}

// Works in two passes: the loop reads and checks the whole import file, and only then are
// mailboxes written, so a badly formed file delivers nothing.
int Put(const Arguments& args, AdminRun& run) {
  if (args.positional.empty()) return run.Refuse("no import file");
  const std::string path = args.positional[0];
  if (!fs::is_regular_file(path)) return run.Refuse("cannot read " + path);
  const std::string bytes = ReadAll(path);
  const std::string net = Upper(run.postOffice["POSTOFFICE"]["NETWORK"]);
  const std::string po = Upper(run.postOffice["POSTOFFICE"]["POSTOFFICE"]);

  // One box for each TO line, in order; a mailbox named twice gets two copies.
  std::vector<std::string> boxes;
  std::string subject, from, date, time, text;
  std::vector<std::pair<std::string, std::string>> attachments;  // name, path
  bool sawText = false, sawVersion = false, sawSender = false;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t eol = bytes.find("\r\n", at);
    if (eol == std::string::npos) return run.Refuse("a line without CR LF at byte " + std::to_string(at));
    // Must be taken before at moves on. VERSION is accepted in first place only; a later one ends
    // up as an unknown line.
    const bool firstLine = at == 0;
    const std::string line = bytes.substr(at, eol - at);
    at = eol + 2;
    if (firstLine) {
      if (line.rfind("VERSION:", 0) != 0) return run.Refuse("no VERSION line");
      sawVersion = true;
    } else if (line.rfind("TO:", 0) == 0) {
      std::string address = Upper(line.substr(3));
      std::string box = address;
      // "NET/PO/ANN" splits at 6 into the post office, which must be this one, and the mailbox
      // ANN. An address without a slash is taken as a local mailbox.
      std::size_t last = address.rfind('/');
      if (last != std::string::npos) {
        if (address.substr(0, last) != net + "/" + po) return run.Refuse("no route to " + address);
        box = address.substr(last + 1);
      }
      if (box.empty() || !fs::is_directory(run.share + "/MBOX/" + box))
        return run.Refuse("unknown mailbox " + address);
      boxes.push_back(box);
    } else if (line.rfind("FROM:", 0) == 0) {
      from = line.substr(5);
    } else if (line.rfind("SUBJECT:", 0) == 0) {
      subject = line.substr(8);
    } else if (line.rfind("DATE:", 0) == 0) {
      date = line.substr(5);
    } else if (line.rfind("TIME:", 0) == 0) {
      time = line.substr(5);
    } else if (line.rfind("EXT:G:", 0) == 0) {
      // Searches from 6, just past "EXT:G:", and stops at the first colon, because the tag may
      // contain one: "EXT:G:15:P1FROM:ADDR" gives the count 15 and the tag P1FROM:ADDR.
      std::size_t colon = line.find(':', 6);
      if (colon == std::string::npos) return run.Refuse("bad group line " + line);
      const std::string digits = line.substr(6, colon - 6);
      if (digits.empty() || digits.size() > 9 ||
          !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return run.Refuse("bad group length " + line);
      const std::size_t n = std::stoul(digits);
      if (n > bytes.size() - at) return run.Refuse("group longer than the file: " + line);
      std::multimap<std::string, std::string> values;
      std::string why;
      if (!WalkRecords(bytes.substr(at, n), &values, &why))
        return run.Refuse(line.substr(colon + 1) + ": " + why);
      at += n;
      const std::string tag = line.substr(colon + 1);
      // The group only has to be present; the sender shown in the delivered mail comes from the
      // FROM line.
      if (tag == "P1FROM:ADDR") sawSender = true;
      if (tag == "P2ATT:FILE") {
        const std::string file = Value(values, "EXTERN");
        std::error_code failed;
        const auto size = fs::file_size(file, failed);
        if (failed) return run.Refuse("attachment " + file + " is missing");
        // Compared as text, so a missing SIZE or one with leading zeros does not match either.
        if (std::to_string(size) != Value(values, "SIZE"))
          return run.Refuse("attachment " + file + " is not of its size");
        attachments.emplace_back(Value(values, "NAME"), file);
      }
    } else if (line.rfind("EXT:I:", 0) == 0 && line.find(":HEADLEN") != std::string::npos) {
      std::size_t eol2 = bytes.find("\r\n", at);
      if (eol2 == std::string::npos) return run.Refuse("HEADLEN without its count");
      const std::string count = bytes.substr(at, eol2 - at);
      at = eol2 + 2;
      // The count in the line covers the next line with its CR LF: "120" is 3 + 2 bytes, so the
      // line must be "EXT:I:5:HEADLEN". The number itself is not compared with anything.
      if ("EXT:I:" + std::to_string(count.size() + 2) + ":HEADLEN" != line)
        return run.Refuse("HEADLEN of a wrong length");
    } else if (line.rfind("TEXT:", 0) == 0) {
      const std::string digits = line.substr(5);
      if (digits.empty() || digits.size() > 9 || std::to_string(std::stoul(digits)) != digits)
        return run.Refuse("bad TEXT count " + line);
      // The text must fill the file exactly to its end, so TEXT is the last line that can be read,
      // and moving at to the end stops the loop.
      if (std::stoul(digits) != bytes.size() - at)
        return run.Refuse("TEXT count " + digits + " but " + std::to_string(bytes.size() - at) +
                      " bytes of text");
      text = bytes.substr(at);
      at = bytes.size();
      sawText = true;
    } else if (line.rfind("PRIORITY:", 0) != 0) {
      // PRIORITY is accepted without being used; any other line that matched nothing above stops
      // the import.
      return run.Refuse("unknown line " + line);
    }
  }
  if (!sawVersion || !sawText || !sawSender || from.empty()) return run.Refuse("an incomplete import file");
  if (boxes.empty()) return run.Refuse("no recipient");
  for (const std::string& box : boxes) {
    const std::string dir = run.share + "/MBOX/" + box + "/";
    int number = 1;
    while (fs::exists(dir + "M" + std::to_string(10000000 + number) + ".MSG")) ++number;
    const std::string base = dir + "M" + std::to_string(10000000 + number);
    std::string delivered = "Subject: " + subject + "\r\nFrom: " + from + "\r\nDate: " + date +
                            " " + time + "\r\n";
    int k = 0;
    // Attachments are copied before the .MSG file is written. Mailbox lists .MSG files only, so a
    // message shows up once its attachments are in place.
    for (const auto& [name, file] : attachments) {
      std::error_code failed;
      fs::copy_file(file, base + "." + std::to_string(++k), fs::copy_options::overwrite_existing,
                    failed);
      if (failed) return run.Refuse("cannot copy " + file);
      delivered += "Attachment: " + name + "\r\n";
    }
    if (!WriteAll(base + ".MSG", delivered + "\r\n" + text)) return run.Refuse("cannot deliver to " + box);
  }
  WriteAll(run.err, "");
  Log(run.share, "delivered " + path + " to " + std::to_string(boxes.size()) + " mailbox(es)");
  return 0;
}

// ---- the address lists ----

// MSCRE -li<net>/<po>/<list file>: the list's records become the gateway
// post office's entries.
int AddList(const Arguments& args, AdminRun& run) {
  const std::string value = args.switches.at("-li");
  // Only the first two slashes separate, so the path may contain more: "GW/FAX//tmp/list" gives
  // the gateway GW/FAX and the list /tmp/list.
  std::size_t first = value.find('/');
  std::size_t second = first == std::string::npos ? first : value.find('/', first + 1);
  if (second == std::string::npos) return run.Refuse("bad list " + value);
  const std::string gateway = Upper(value.substr(0, second));
  const std::string list = value.substr(second + 1);
  if (!run.postOffice["GATEWAYS"].count(gateway)) return run.Refuse(gateway + " is no gateway post office");
  if (!fs::is_regular_file(list)) return run.Refuse("cannot read " + list);
  const std::string bytes = ReadAll(list);
  // A record is 10 bytes of alias, a NUL and 31 bytes of address. An empty list passes too, and
  // then just removes the gateway's earlier list entries.
  if (bytes.size() % 42 != 0) return run.Refuse("the list is no list of 42-byte records");
  std::vector<Entry> added;
  std::map<std::string, int> aliases;
  for (std::size_t at = 0; at < bytes.size(); at += 42) {
    const std::string alias = bytes.substr(at, 10);
    const std::string record = "record " + std::to_string(at / 42);
    if (alias.compare(0, 4, "WST0") != 0 ||
        !std::all_of(alias.begin() + 4, alias.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
        bytes[at + 10] != '\0')
      return run.Refuse(record + ": bad alias");
    // The increment returns the earlier count, which is 0 the first time an alias appears.
    if (aliases[alias]++) return run.Refuse(record + ": alias " + alias + " twice");
    const std::string field = bytes.substr(at + 11, 31);
    const std::size_t end = field.find('\0');
    // The field needs a NUL within its 31 bytes, so an address has 1 to 30 characters; the rest of
    // the field must be NULs.
    if (end == std::string::npos || end == 0) return run.Refuse(record + ": bad address");
    const std::string address = field.substr(0, end);
    if (field.find_first_not_of('\0', end) != std::string::npos)
      return run.Refuse(record + ": bytes after the address");
    // Also keeps TAB, CR and LF out, which would break the lines of DIRECTORY.TXT. As unsigned
    // values, bytes above 127 are not mistaken for control bytes.
    for (unsigned char c : address)
      if (c < 32) return run.Refuse(record + ": a control byte in the address");
    added.push_back({gateway + "/" + alias, address, "CSI"});
  }
  // The list replaces the gateway's earlier entries.
  std::vector<Entry> entries;
  // Only entries with a list alias under this gateway are dropped; others keep their place. All
  // records have been checked by now, so a refused list leaves the directory unchanged.
  for (const Entry& entry : ReadDirectory(run.share))
    if (Upper(entry.address).rfind(gateway + "/WST0", 0) != 0) entries.push_back(entry);
  entries.insert(entries.end(), added.begin(), added.end());
  if (!WriteDirectory(run.share, entries)) return run.Refuse("cannot write DIRECTORY.TXT");
  WriteAll(run.err, "");
  Log(run.share, "added " + std::to_string(added.size()) + " entries to " + gateway);
  return 0;
}

// MSCREF -C -G -SFAX -D<letter>: installs the FAX gateway.
int InstallFax(const Arguments& args) {
  // Asks for no account and has no error file: the exit code alone tells the result. Installing
  // again is harmless, as it sets the same value.
  std::string why;
  const std::string share = ShareOf(args.switches.count("-D") ? args.switches.at("-D") : "", &why);
  if (share.empty()) return 1;
  Ini postOffice = ReadIni(share + "/POSTOFF.INI");
  postOffice["FAXGATEWAY"]["INSTALLED"] = "1";
  if (!WriteIni(share + "/POSTOFF.INI", postOffice)) return 1;
  Log(share, "installed the FAX gateway");
  return 0;
}

// IMPORT, IMPPROFS, IMPMHS: "<account> -P* -F<out> -D<letter> [-G<kind>]
// -x[<net/po>] -y -n".  No error file: a refusal writes no list.
int Import(const Arguments& args, const std::string& kind) {
  const std::string out = args.switches.count("-F") ? args.switches.at("-F") : "";
  if (out.empty()) return 2;
  std::string why;
  const std::string share = ShareOf(args.switches.count("-D") ? args.switches.at("-D") : "", &why);
  if (share.empty()) return 1;
  // Usable once the share is known, since the reason goes into that share's log; the caller just
  // sees exit code 1.
  auto refuse = [&](const std::string& text) {
    Log(share, "import refused: " + text);
    return 1;
  };
  Ini postOffice = ReadIni(share + "/POSTOFF.INI");
  if (args.positional.empty()) return refuse("no account");
  if (!CheckAdmin(postOffice, args.positional[0], &why)) return refuse(why);
  // IMPPROFS and IMPMHS need a -G that names their own kind, while IMPORT is refused when -G says
  // CSI.
  if ((kind != "CSI") != (args.switches.count("-G") && Upper(args.switches.at("-G")) == kind))
    return refuse("wrong -G for " + kind);
  // The switch must be given even when it is empty; an empty value means every post office.
  if (!args.switches.count("-x")) return refuse("no -x");
  const std::string only = Upper(args.switches.at("-x"));
  const std::string own = Upper(postOffice["POSTOFFICE"]["NETWORK"] + "/" +
                                postOffice["POSTOFFICE"]["POSTOFFICE"]);
  if (!only.empty() && only != own && !postOffice["GATEWAYS"].count(only))
    return refuse("no post office " + only);
  const std::string marker = kind == "CSI" ? "PCM:" : kind + ":";
  std::string text;
  for (const Entry& entry : ReadDirectory(share)) {
    if (entry.kind != kind) continue;
    const std::string address = Upper(entry.address);
    // The added slash makes the prefix end at a name: NET/PO must not match entries of NET/PO2.
    if (!only.empty() && address.rfind(only + "/", 0) != 0) continue;
    text += "  " + entry.name + marker + entry.address + "\r\n";
  }
  // IMPORT starts the file anew while the other two append, so for one common list IMPORT has to
  // run first.
  std::ofstream file(out, std::ios::binary | (kind == "CSI" ? std::ios::trunc : std::ios::app));
  file << text;
  if (!file) return refuse("cannot write " + out);
  Log(share, "listed " + kind + " entries into " + out);
  return 0;
}

}  // namespace

bool Build(const BuildOptions& options, std::string* error) {
  if (sodium_init() < 0) {
    *error = "libsodium cannot start";
    return false;
  }
  std::error_code failed;
  // Errors are not reported here; a share that could not be created shows up when POSTOFF.INI
  // cannot be written. Existing directories and their contents stay.
  for (const char* dir : {"MBOX", "QUEUE"}) fs::create_directories(options.share + "/" + dir, failed);
  char hash[crypto_pwhash_STRBYTES];
  // The resulting string carries its own salt and cost settings, so CheckAdmin needs nothing but
  // the string and the password.
  if (crypto_pwhash_str(hash, options.password.c_str(), options.password.size(),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    *error = "cannot hash the password";
    return false;
  }
  const std::string ini = options.share + "/POSTOFF.INI";
  // Replaces an existing POSTOFF.INI, and with it the gateways and the FAX setting. Since the file
  // holds the password hash, its mode is then narrowed to the owner.
  if (!WriteAll(ini, "[PostOffice]\r\nNetwork=" + options.network + "\r\nPostOffice=" +
                         options.postOffice + "\r\nAdmin=" + options.admin +
                         "\r\nAdminHash=" + hash + "\r\n[Gateways]\r\n")) {
    *error = "cannot write " + ini;
    return false;
  }
  ::chmod(ini.c_str(), 0600);
  std::string directory;
  for (const std::string& user : options.users) {
    // "ann:Ann Smith" gives the mailbox ANN with the name "Ann Smith"; without a colon the mailbox
    // name in capitals serves as both.
    std::size_t colon = user.find(':');
    const std::string box = Upper(user.substr(0, colon));
    fs::create_directories(options.share + "/MBOX/" + box, failed);
    directory += options.network + "/" + options.postOffice + "/" + box + "\t" +
                 (colon == std::string::npos ? box : user.substr(colon + 1)) + "\tCSI\r\n";
  }
  WriteAll(options.share + "/DIRECTORY.TXT", directory);
  return true;
}

// All recipient and sender checks come before the first file is written. Mail that has both
// gateway and fax recipients becomes two queued messages, each with its own copies of the
// attachments.
bool Send(const std::string& share, const OutgoingMail& mail, std::string* error) {
  Ini postOffice = ReadIni(share + "/POSTOFF.INI");
  const bool toGateway = !mail.to.empty() || !mail.cc.empty();
  if (toGateway && postOffice["GATEWAYS"].empty()) {
    *error = "the post office has no gateway post office";
    return false;
  }
  if (!mail.fax.empty() && postOffice["FAXGATEWAY"]["INSTALLED"] != "1") {
    *error = "the post office has no FAX gateway";
    return false;
  }
  if (!toGateway && mail.fax.empty()) {
    *error = "no recipient";
    return false;
  }
  std::string fromName;
  bool known = false;
  for (const Entry& entry : ReadDirectory(share)) {
    std::size_t slash = entry.address.rfind('/');
    // Only the last part of the address is compared, so the sender is given as a bare mailbox
    // name. If several entries match, the last one supplies the name.
    if (slash != std::string::npos && Upper(entry.address.substr(slash + 1)) == Upper(mail.from)) {
      known = true;
      fromName = entry.name;
    }
  }
  if (!known) {
    *error = mail.from + " has no mailbox";
    return false;
  }
  // One queued message for the gateway post office, one for the FAX
  // gateway.
  for (int kind = 0; kind < 2; ++kind) {
    if (kind == 0 ? !toGateway : mail.fax.empty()) continue;
    int number = 1;
    while (fs::exists(share + "/QUEUE/Q" + std::to_string(10000000 + number) + ".MSG")) ++number;
    const std::string base = share + "/QUEUE/Q" + std::to_string(10000000 + number);
    std::string text = "FROM:" + Upper(mail.from) + "\r\nFROMNAME:" + fromName + "\r\nSUBJECT:" +
                       mail.subject + "\r\nDATE:" + Now("%Y-%m-%d") + "\r\nTIME:" + Now("%H:%M") +
                       "\r\n";
    if (kind == 0) {
      // With several gateways the first by name gets the mail, since the map is sorted: A/GW goes
      // before B/GW.
      text += "GATEWAY:" + postOffice["GATEWAYS"].begin()->first + "\r\n";
      for (const std::string& to : mail.to) text += "TO:" + to + "\r\n";
      for (const std::string& cc : mail.cc) text += "CC:" + cc + "\r\n";
    } else {
      text += "KIND:FAX\r\n";
      for (const std::string& fax : mail.fax) text += "TO:" + fax + "\r\n";
    }
    int n = 0;
    for (const std::string& attachment : mail.attachments) {
      std::error_code failed;
      // The number ties the file to its ATTACH line: the second line belongs to the file ending in
      // ".2". This overload does not overwrite, so an existing file of that name is an error.
      fs::copy_file(attachment, base + "." + std::to_string(++n), failed);
      if (failed) {
        *error = "cannot read " + attachment;
        return false;
      }
      text += "ATTACH:" + fs::path(attachment).filename().string() + "\r\n";
    }
    // The blank line ends the header for ParseQueued; whatever follows is text, further blank
    // lines included.
    text += "\r\n" + mail.text;
    // Written last, because Fetch looks for .MSG files and must find the attachments already
    // there.
    if (!WriteAll(base + ".MSG", text)) {
      *error = "cannot write the queue";
      return false;
    }
  }
  return true;
}

// Adds without looking for an entry with the same address, so calling it twice lists the entry
// twice.
bool AddDirectoryEntry(const std::string& share, const std::string& address,
                       const std::string& name, const std::string& kind) {
  std::vector<Entry> entries = ReadDirectory(share);
  entries.push_back({address, name, kind});
  return WriteDirectory(share, entries);
}

std::vector<std::string> Mailbox(const std::string& share, const std::string& mailbox) {
  std::vector<std::string> paths;
  std::error_code failed;
  // An unknown mailbox gives an empty list: with the error code passed in, a directory that cannot
  // be opened yields no entries instead of throwing.
  for (const auto& entry : fs::directory_iterator(share + "/MBOX/" + Upper(mailbox), failed))
    if (entry.path().extension() == ".MSG") paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  const Arguments args = Parse(arguments);
  const std::string name = Upper(program);
  // These four take the drive from -D and have no error file, so they are dispatched before
  // AdminRun would insist on one.
  if (name == "MSCREF") return InstallFax(args);
  if (name == "IMPORT") return Import(args, "CSI");
  if (name == "IMPPROFS") return Import(args, "PROFS");
  if (name == "IMPMHS") return Import(args, "MHS");
  if (name != "MSGET" && name != "MSGETF" && name != "MSCRE" && name != "MSPUT") return 2;
  AdminRun run;
  if (!run.Open(args)) return run.Failed();
  if (name == "MSGET") return Fetch(args, run, false);
  if (name == "MSGETF") return Fetch(args, run, true);
  if (name == "MSPUT") return Put(args, run);
  // Tested before -c and -e, which share this program name; with both of those given, -e decides.
  if (args.switches.count("-li")) return AddList(args, run);
  return Create(args, run, args.switches.count("-e") != 0);
}

}  // namespace msmail
