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

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A tiny INI reader: section -> key -> value (keys upper-cased).
using Ini = std::map<std::string, std::map<std::string, std::string>>;
Ini ReadIni(const std::string& path) {
  Ini ini;
  std::istringstream in(ReadAll(path));
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      section = Upper(line.substr(1, line.find(']') - 1));
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    ini[section][Upper(line.substr(0, eq))] = line.substr(eq + 1);
  }
  return ini;
}

void Log(const std::string& share, const std::string& text) {
  std::ofstream out(share + "/LOG.TXT", std::ios::app | std::ios::binary);
  out << text << "\r\n";
}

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
  return std::string(1, kind) + ":" + std::to_string(value.size() + 2) + ":" + key + "\r\n" +
         value + "\r\n";
}

std::string GroupLine(const std::string& tag, const std::string& body) {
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
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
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
  std::string share = drives["DRIVES"][Upper(letter) + ":"];
  if (share.empty() || !fs::exists(share + "/POSTOFF.INI")) {
    *why = "drive " + Upper(letter) + ": holds no post office";
    return "";
  }
  return share;
}

bool CheckAdmin(const Ini& postOffice, const std::string& account, std::string* why) {
  const auto& section = postOffice.at("POSTOFFICE");
  auto admin = section.find("ADMIN");
  auto hash = section.find("ADMINHASH");
  const char* password = std::getenv("MSMAIL_PASSWORD");
  if (admin == section.end() || hash == section.end() || Upper(account) != Upper(admin->second)) {
    *why = "account " + account + " is not the administrator";
    return false;
  }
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
  const std::string account = args.switches.count("-a") ? args.switches.at("-a") : "";
  return CheckAdmin(*postOffice, account.substr(0, account.find(':')), why);
}

int Fetch(const Arguments& args, bool faxMode) {
  const std::string out = args.positional.empty() ? "" : args.positional[0];
  const std::string err = args.switches.count("-bf") ? args.switches.at("-bf") : "";
  if (out.empty() || err.empty()) return 2;
  auto refuse = [&](const std::string& why) {
    WriteAll(err, why + "\r\n");
    return 0;
  };
  std::string why, share;
  Ini postOffice;
  if (!OpenAsAdmin(args, &share, &postOffice, &why)) return refuse(why);
  std::string gateway;
  if (!faxMode) {
    if (args.positional.size() < 2) return refuse("no gateway post office");
    gateway = Upper(args.positional[1]);
    if (!postOffice["GATEWAYS"].count(gateway)) return refuse(gateway + " is no gateway post office");
  }
  WriteAll(err, "");
  // The oldest queued message for this gateway (or FAX-typed).
  std::vector<fs::path> queued;
  for (const auto& entry : fs::directory_iterator(share + "/QUEUE"))
    if (entry.path().extension() == ".MSG") queued.push_back(entry.path());
  std::sort(queued.begin(), queued.end());
  for (const fs::path& path : queued) {
    Queued mail = ParseQueued(ReadAll(path.string()));
    if (faxMode != (First(mail, "KIND") == "FAX")) continue;
    if (!faxMode && Upper(First(mail, "GATEWAY")) != gateway) continue;
    const std::string net = postOffice["POSTOFFICE"]["NETWORK"];
    const std::string po = postOffice["POSTOFFICE"]["POSTOFFICE"];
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
        std::string group = faxMode ? Record("TYPE", "FAX") + Record("NAME", "FAX/" + to)
                                    : Record("TYPE", "CSI") +
                                          Record("NAME", gateway + "/" + MailboxOf(to)) +
                                          Record("FRIENDLYNAME", to);
        exported += GroupLine(std::string("P2") + kind + ":ADDR", group);
      }
    }
    auto attachments = mail.fields.find("ATTACH");
    if (attachments != mail.fields.end()) {
      int n = 0;
      for (const std::string& name : attachments->second) {
        ++n;
        const std::string source = path.string().substr(0, path.string().size() - 4) + "." +
                                   std::to_string(n);
        const std::string beside = out + "." + std::to_string(n);
        fs::copy_file(source, beside, fs::copy_options::overwrite_existing);
        std::string absolute = fs::absolute(beside).lexically_normal().string();
        exported += GroupLine("P2ATT:FILE",
                              Record("EXTERN", absolute) + Record("TYPE", "1") +
                                  Record("NAME", name) +
                                  Record("SIZE", std::to_string(fs::file_size(source))));
      }
    }
    exported += "TEXT:\r\n" + mail.text;
    if (!WriteAll(out, exported)) return refuse("cannot write " + out);
    // Dequeued once exported.
    std::error_code ignored;
    for (int n = 1; fs::remove(path.string().substr(0, path.string().size() - 4) + "." +
                                   std::to_string(n),
                               ignored);
         ++n) {
    }
    fs::remove(path);
    Log(share, "exported " + path.filename().string() + " to " + out);
    return 0;
  }
  return 0;
}

int Create(const Arguments& args, bool remove) {
  const std::string err = args.switches.count("-bf") ? args.switches.at("-bf") : "";
  if (err.empty()) return 2;
  auto refuse = [&](const std::string& why) {
    WriteAll(err, why + "\r\n");
    return 0;
  };
  std::string why, share;
  Ini postOffice;
  if (!OpenAsAdmin(args, &share, &postOffice, &why)) return refuse(why);
  const std::string name = Upper(args.switches.count(remove ? "-e" : "-c")
                                     ? args.switches.at(remove ? "-e" : "-c")
                                     : "");
  if (name.empty() || name.find('/') == std::string::npos) return refuse("bad name " + name);
  const bool exists = postOffice["GATEWAYS"].count(name) != 0;
  if (!remove && exists) return refuse("102 " + name + " exists");
  if (remove && !exists) return refuse(name + " does not exist");
  // Rewrite POSTOFF.INI with the gateway added or removed.
  std::string text = ReadAll(share + "/POSTOFF.INI");
  if (remove) {
    std::string line = name + "=1\r\n";
    std::size_t at = text.find(line);
    if (at != std::string::npos) text.erase(at, line.size());
  } else {
    text += name + "=1\r\n";
  }
  WriteAll(share + "/POSTOFF.INI", text);
  WriteAll(err, "");
  Log(share, std::string(remove ? "removed " : "created ") + name);
  return 0;
}

}  // namespace

bool Build(const BuildOptions& options, std::string* error) {
  if (sodium_init() < 0) {
    *error = "libsodium cannot start";
    return false;
  }
  std::error_code failed;
  for (const char* dir : {"MBOX", "QUEUE"}) fs::create_directories(options.share + "/" + dir, failed);
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, options.password.c_str(), options.password.size(),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    *error = "cannot hash the password";
    return false;
  }
  const std::string ini = options.share + "/POSTOFF.INI";
  if (!WriteAll(ini, "[PostOffice]\r\nNetwork=" + options.network + "\r\nPostOffice=" +
                         options.postOffice + "\r\nAdmin=" + options.admin +
                         "\r\nAdminHash=" + hash + "\r\n[Gateways]\r\n")) {
    *error = "cannot write " + ini;
    return false;
  }
  ::chmod(ini.c_str(), 0600);
  std::string directory;
  for (const std::string& user : options.users) {
    std::size_t colon = user.find(':');
    const std::string box = Upper(user.substr(0, colon));
    fs::create_directories(options.share + "/MBOX/" + box, failed);
    directory += options.network + "/" + options.postOffice + "/" + box + "\t" +
                 (colon == std::string::npos ? box : user.substr(colon + 1)) + "\tCSI\r\n";
  }
  WriteAll(options.share + "/DIRECTORY.TXT", directory);
  return true;
}

bool Send(const std::string& share, const OutgoingMail& mail, std::string* error) {
  Ini postOffice = ReadIni(share + "/POSTOFF.INI");
  if (postOffice["GATEWAYS"].empty()) {
    *error = "the post office has no gateway post office";
    return false;
  }
  std::string fromName = mail.from;
  {
    std::istringstream in(ReadAll(share + "/DIRECTORY.TXT"));
    std::string line;
    bool known = false;
    while (std::getline(in, line)) {
      std::size_t tab = line.find('\t');
      std::size_t slash = line.rfind('/', tab);
      if (tab == std::string::npos || slash == std::string::npos) continue;
      if (Upper(line.substr(slash + 1, tab - slash - 1)) == Upper(mail.from)) {
        known = true;
        std::size_t tab2 = line.find('\t', tab + 1);
        fromName = line.substr(tab + 1, tab2 - tab - 1);
      }
    }
    if (!known) {
      *error = mail.from + " has no mailbox";
      return false;
    }
  }
  int number = 1;
  while (fs::exists(share + "/QUEUE/Q" + std::to_string(10000000 + number) + ".MSG")) ++number;
  const std::string base = share + "/QUEUE/Q" + std::to_string(10000000 + number);
  std::string text = "FROM:" + Upper(mail.from) + "\r\nFROMNAME:" + fromName + "\r\nGATEWAY:" +
                     postOffice["GATEWAYS"].begin()->first + "\r\nSUBJECT:" + mail.subject +
                     "\r\nDATE:" + Now("%Y-%m-%d") + "\r\nTIME:" + Now("%H:%M") + "\r\n";
  for (const std::string& to : mail.to) text += "TO:" + to + "\r\n";
  for (const std::string& cc : mail.cc) text += "CC:" + cc + "\r\n";
  int n = 0;
  for (const std::string& attachment : mail.attachments) {
    std::error_code failed;
    fs::copy_file(attachment, base + "." + std::to_string(++n), failed);
    if (failed) {
      *error = "cannot read " + attachment;
      return false;
    }
    text += "ATTACH:" + fs::path(attachment).filename().string() + "\r\n";
  }
  text += "\r\n" + mail.text;
  if (!WriteAll(base + ".MSG", text)) {
    *error = "cannot write the queue";
    return false;
  }
  return true;
}

std::vector<std::string> Mailbox(const std::string& share, const std::string& mailbox) {
  std::vector<std::string> paths;
  std::error_code failed;
  for (const auto& entry : fs::directory_iterator(share + "/MBOX/" + Upper(mailbox), failed))
    paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  const Arguments args = Parse(arguments);
  const std::string name = Upper(program);
  if (name == "MSGET") return Fetch(args, false);
  if (name == "MSGETF") return Fetch(args, true);
  if (name == "MSCRE") return Create(args, args.switches.count("-e") != 0);
  return 2;
}

}  // namespace msmail
