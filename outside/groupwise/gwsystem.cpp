/*
 * Plays a GroupWise system and its API gateway with plain files under a root folder and a gateway
 * folder. Build writes both, and Load reads the settings and users that Send and RunCycle depend
 * on. RunCycle takes requests from API_IN, has CheckFile parse them, and passes the result to
 * DeliverMail or AnswerAdmin; refused files move to GWPROB. Mail that Send queued in OUTBOX leaves
 * at the end of the cycle as keyed text in API_OUT. Words in FAIL.TXT turn on deliberate failures.
 */
#include "outside/groupwise/gwsystem.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace groupwise {

namespace fs = std::filesystem;

namespace {

// Build creates these folders. The other methods name them by literal text, so a changed name has
// to be changed there too.
const char* const kGatewayDirs[] = {"API_IN", "API_OUT", "ATT_IN", "ATT_OUT", "GWPROB"};

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool Same(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// Strips blanks and tabs at both ends. CR needs no care here, since SplitLines has already dropped
// it.
std::string Trim(const std::string& text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  std::size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

// Returns false, with *bytes untouched, when the file cannot be opened. An empty file is a success
// with empty content.
bool ReadWhole(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *bytes = all.str();
  return true;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

// Lines split at LF, CR dropped.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : bytes) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line.push_back(c);
    }
  }
  // A last line without LF still counts, while a closing LF adds no empty line. Empty lines in
  // between are kept: "A", LF, LF, "B" gives three lines.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The name has to be relative: joining an absolute one gives that path alone and drops dir.
std::string Join(const std::string& dir, const std::string& name) {
  return (fs::path(dir) / name).string();
}

std::string GatewayDir(const std::string& gatewayPath, const char* name) {
  return Join(gatewayPath, name);
}

// The entry of `dir` whose name matches `name` in any case; "" when none.
std::string FindNoCase(const std::string& dir, const std::string& name) {
  // With an error code the iterator of a missing folder is simply at its end, so the caller gets
  // "" instead of an exception.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error))
    if (Same(entry.path().filename().string(), name)) return entry.path().string();
  return "";
}

// Files of a directory, oldest first (then by name).
std::vector<fs::path> OldestFirst(const std::string& dir) {
  // The time stands first in the pair, so sorting goes by time and falls back to the path on a
  // tie. The result is a finished list, so callers may move or remove files while they walk it.
  std::vector<std::pair<fs::file_time_type, fs::path>> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error))
    if (entry.is_regular_file()) found.emplace_back(entry.last_write_time(), entry.path());
  std::sort(found.begin(), found.end());
  std::vector<fs::path> paths;
  for (auto& [time, path] : found) paths.push_back(path);
  return paths;
}

// Makes names such as "GWQZKTAB" plus ext, eight characters before the extension. It tests that
// the name is free but does not create the file, so the caller should write it before asking for
// another.
std::string NewName(const std::string& dir, const std::string& ext) {
  static std::mt19937 generator(std::random_device{}());
  std::uniform_int_distribution<int> letter(0, 25);
  for (;;) {
    std::string name = "GW";
    for (int i = 0; i < 6; ++i) name.push_back(static_cast<char>('A' + letter(generator)));
    name += ext;
    if (!fs::exists(Join(dir, name))) return name;
  }
}

std::string Now(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The expanded format must fit in 64 bytes with its terminator, because the result of strftime
  // is not checked.
  char buffer[64];
  std::strftime(buffer, sizeof buffer, format, &local);
  return buffer;
}

// "KEY=value" of an INI-like file (first match, keys in any case).
std::map<std::string, std::string> ReadKeys(const std::string& path) {
  std::map<std::string, std::string> keys;
  std::string bytes;
  if (!ReadWhole(path, &bytes)) return keys;
  for (const std::string& line : SplitLines(bytes)) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // emplace leaves an existing key alone, which makes the first match win. The split is at the
    // first "=", so a value may hold more of them: "Path=a=b" gives PATH and "a=b".
    keys.emplace(Upper(Trim(line.substr(0, eq))), Trim(line.substr(eq + 1)));
  }
  return keys;
}

// An empty part at the end is lost: "A,B," gives two parts, and an empty text gives none.
std::vector<std::string> SplitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// ---- the keyed-text grammar, as the gateway checks it ----

// "KEY=value;" or "KEY= value;": the key and the value; false when the
// line has no "=" or does not end in ";".
bool KeyedLine(const std::string& line, std::string* key, std::string* value) {
  std::size_t eq = line.find('=');
  if (eq == std::string::npos || line.empty() || line.back() != ';') return false;
  *key = Upper(Trim(line.substr(0, eq)));
  // Takes what lies between "=" and the final ";". For "SIZE= 12;" eq is 4 and the length is 9, so
  // 3 characters from position 5 give " 12".
  std::string rest = line.substr(eq + 1, line.size() - eq - 2);
  // One blank belongs to the grammar; further blanks are part of the value.
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  *value = rest;
  return true;
}

// The whole line must be the keyword. "FROM-TEXT= Ann;" is therefore no list and is read as a
// simple keyword line.
bool IsListKeyword(const std::string& line) {
  static const char* const kLists[] = {"TO=", "TO-CC=", "TO-BC=", "ALL-TO=", "ALL-TO-CC=", "FROM="};
  for (const char* list : kLists)
    if (Upper(line) == list) return true;
  return false;
}

}  // namespace

// The parsed form of one request, filled by CheckFile and read by DeliverMail or AnswerAdmin. The
// type decides which half is filled. Keys in the maps are upper case.
struct GroupWiseSystem::Checked {
  std::string type;  // MAIL or ADMIN
  // MAIL
  struct Address {
    // The list keyword in upper case without its "=", such as TO-CC. It is repeated in each
    // address of that list.
    std::string list;
    std::map<std::string, std::string> fields;
  };
  std::vector<Address> addresses;
  // When a keyword comes twice, the later value stands.
  std::map<std::string, std::string> values;  // simple keyword lines
  std::string messageFile;                    // in ATT_IN/
  struct Attachment {
    std::string current, original;
    // The size the request states; it is not compared with the file.
    long size = 0;
  };
  std::vector<Attachment> attachments;
  // ADMIN
  bool getDirectory = false;
  // Holds add and list records alike, in the order of the file.
  std::vector<std::map<std::string, std::string>> dsUsers;
};

GroupWiseSystem::GroupWiseSystem(std::string root) : root_(std::move(root)) {}

// Opens in append mode and closes again for each line, so separate commands working on the same
// root can add to one log. A log that cannot be opened is passed over without an error.
void GroupWiseSystem::Log(const std::string& line) const {
  std::ofstream out(Join(root_, "LOG.TXT"), std::ios::binary | std::ios::app);
  out << Now("%Y-%m-%d %H:%M:%S ") << line << "\r\n";
}

// Reads FAIL.TXT anew on each call, so a failure can be switched on or off while the system runs.
// Words are separated by white space and match in any case; without the file nothing fails.
bool GroupWiseSystem::Fails(const std::string& word) const {
  std::string bytes;
  if (!ReadWhole(Join(root_, "FAIL.TXT"), &bytes)) return false;
  std::istringstream in(bytes);
  std::string each;
  while (in >> each)
    if (Same(each, word)) return true;
  return false;
}

// Writes what Load and the launch verb later read. It stops at the first file that cannot be
// written, leaving what was made before, and error may be null.
bool GroupWiseSystem::Build(const SystemOptions& options, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
  };
  if (options.root.empty() || options.gatewayPath.empty())
    return fail("a root and a gateway path are needed");
  std::error_code ec;
  fs::create_directories(Join(options.root, "OUTBOX"), ec);
  fs::create_directories(Join(options.root, "MAILBOX"), ec);
  for (const char* dir : kGatewayDirs) fs::create_directories(GatewayDir(options.gatewayPath, dir), ec);
  if (ec) return fail(ec.message());
  // Load splits this list at commas, so a post office name must not contain one.
  std::string postOffices;
  for (const std::string& po : options.postOffices)
    postOffices += (postOffices.empty() ? "" : ",") + po;
  if (!WriteWhole(Join(options.root, "SYSTEM.INI"),
                  "[System]\r\nDomain=" + options.domain + "\r\nPostOffices=" + postOffices +
                      "\r\nGateway=" + options.gateway + "\r\nGatewayPath=" +
                      options.gatewayPath + "\r\n"))
    return fail("SYSTEM.INI cannot be written");
  std::string users;
  for (const User& user : options.users) {
    // Load accepts a line with exactly five parts, so "|" must not appear inside a field.
    users += "USER|" + user.postOffice + "|" + user.id + "|" + user.first + "|" + user.last + "\r\n";
    fs::create_directories(Join(Join(options.root, "MAILBOX"), user.id), ec);
  }
  if (!WriteWhole(Join(options.root, "USERS.TXT"), users)) return fail("USERS.TXT cannot be written");
  // Lets the launch verb find the root when it is given only the gateway path.
  if (!WriteWhole(Join(options.gatewayPath, "STANDIN.INI"), "[System]\r\nRoot=" + options.root + "\r\n"))
    return fail("STANDIN.INI cannot be written");
  std::string program = options.program;
  // On Linux this link names the running executable, so by default the PIF points back at this
  // same program.
  if (program.empty()) program = fs::read_symlink("/proc/self/exe", ec).string();
  // The root is put in quotes so that a path with blanks stays one argument.
  if (!WriteWhole(Join(options.gatewayPath, "MGWAPI.PIF"),
                  "[Program]\r\nPath=" + program + "\r\nArguments=launch --root \"" + options.root +
                      "\"\r\n"))
    return fail("MGWAPI.PIF cannot be written");
  return true;
}

// Success depends on the DOMAIN key: a SYSTEM.INI without it fails just as a missing file does. On
// failure the members keep their former values.
bool GroupWiseSystem::Load(std::string* error) {
  auto keys = ReadKeys(Join(root_, "SYSTEM.INI"));
  if (keys.find("DOMAIN") == keys.end()) {
    if (error != nullptr) *error = root_ + ": no SYSTEM.INI";
    return false;
  }
  domain_ = keys["DOMAIN"];
  postOffices_ = SplitOn(keys["POSTOFFICES"], ',');
  gateway_ = keys["GATEWAY"];
  gatewayPath_ = keys["GATEWAYPATH"];
  // Load runs again in each serve round; without this the users would double. It also ends the
  // life of pointers that FindUser gave out.
  users_.clear();
  std::string bytes;
  // The result is not checked: without USERS.TXT the system loads with no users.
  ReadWhole(Join(root_, "USERS.TXT"), &bytes);
  for (const std::string& line : SplitLines(bytes)) {
    std::vector<std::string> parts = SplitOn(line, '|');
    // Lines that start with ADDED are skipped, so a user added by an admin request is recorded but
    // gets neither mail nor a place in the directory list.
    if (parts.size() == 5 && parts[0] == "USER")
      users_.push_back({parts[1], parts[2], parts[3], parts[4]});
  }
  return true;
}

// Reads the file directly, so it needs no Load and shows additions made since the last one. The
// lines come back whole, prefix included.
std::vector<std::string> GroupWiseSystem::AddedEntries() const {
  std::vector<std::string> added;
  std::string bytes;
  ReadWhole(Join(root_, "USERS.TXT"), &bytes);
  for (const std::string& line : SplitLines(bytes))
    if (line.rfind("ADDED|", 0) == 0) added.push_back(line);
  return added;
}

// Domain, post office and id must all match, in any case. The pointer goes into users_ and is good
// until the next Load.
const User* GroupWiseSystem::FindUser(const std::string& domain, const std::string& postOffice,
                                      const std::string& id) const {
  if (!Same(domain, domain_)) return nullptr;
  for (const User& user : users_)
    if (Same(user.postOffice, postOffice) && Same(user.id, id)) return &user;
  return nullptr;
}

// Only queues the mail in OUTBOX; a later RunCycle exports it. Load must have run, or no sender is
// known.
bool GroupWiseSystem::Send(const OutgoingMail& mail, std::string* error) {
  bool known = false;
  // The sender is matched by id alone, without domain or post office.
  for (const User& user : users_) known = known || Same(user.id, mail.from);
  if (!known) {
    if (error != nullptr) *error = mail.from + ": no such user";
    return false;
  }
  // ExportOne reads these "Key: value" lines back. The text has to come last, because whatever
  // follows its heading is taken as the body unchanged.
  std::string text = "From: " + mail.from + "\r\n";
  for (const std::string& to : mail.to) text += "To: " + to + "\r\n";
  for (const std::string& cc : mail.copy) text += "Copy: " + cc + "\r\n";
  for (const std::string& bc : mail.blind) text += "Blind: " + bc + "\r\n";
  text += "Subject: " + mail.subject + "\r\n";
  if (!mail.priority.empty()) text += "Priority: " + mail.priority + "\r\n";
  if (!mail.statusRequest.empty()) text += "Status-Request: " + mail.statusRequest + "\r\n";
  for (const std::string& file : mail.files) {
    if (!fs::is_regular_file(file)) {
      if (error != nullptr) *error = file + ": no such file";
      return false;
    }
    // The path is made absolute because the cycle may run in another working directory. The file
    // itself is copied at export, so it must still be there then.
    text += "File: " + fs::absolute(file).string() + "\r\n";
  }
  text += "Text:\r\n" + mail.text;
  const std::string outbox = Join(root_, "OUTBOX");
  const std::string name = NewName(outbox, ".OUT");
  // ExportOutbox takes only files whose extension is .OUT. "GWABCDEF.OUT.NEW" has the extension
  // .NEW, so a half-written mail is not picked up before the rename.
  if (!WriteWhole(Join(outbox, name + ".NEW"), text)) {
    if (error != nullptr) *error = "OUTBOX cannot be written";
    return false;
  }
  fs::rename(Join(outbox, name + ".NEW"), Join(outbox, name));
  return true;
}

// Fills *checked while it reads, so after a refusal the content is partial and must not be used.
// *why is set on a refusal only. Files in ATT_IN are looked up but not changed.
bool GroupWiseSystem::CheckFile(const std::string& path, Checked* checked, std::string* why) const {
  auto refuse = [&](const std::string& text) {
    *why = text;
    return false;
  };
  std::string bytes;
  if (!ReadWhole(path, &bytes)) return refuse("cannot be read");
  std::vector<std::string> lines = SplitLines(bytes);
  while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
  if (lines.size() < 3) return refuse("too short");
  // This line and the -END- line must match exactly, case included, unlike the keywords.
  if (lines[0] != "WPC-API=1.0;") return refuse("no WPC-API line");
  if (lines.back() != "-END-") return refuse("no -END- line");
  std::string key, value;
  if (!KeyedLine(lines[1], &key, &value) || key != "MSG-TYPE") return refuse("no MSG-TYPE line");
  checked->type = Upper(value);
  const std::string attIn = GatewayDir(gatewayPath_, "ATT_IN");
  // The index of the -END- line. The loops below stop before it, so a list or record that reaches
  // it counts as not closed.
  const std::size_t end = lines.size() - 1;

  if (checked->type == "ADMIN") {
    for (std::size_t i = 2; i < end; ++i) {
      const std::string& line = lines[i];
      if (line == "-GET-DIRECTORY-") {
        checked->getDirectory = true;
      } else if (Upper(line) == "DS-USER=") {
        std::map<std::string, std::string> record;
        bool closed = false;
        // Moves the outer index on purpose. It stays on the closing ";" line, and the step of the
        // outer loop then goes past it.
        for (++i; i < end; ++i) {
          std::string field = Trim(lines[i]);
          if (field == ";") {
            closed = true;
            break;
          }
          // This heading has no value of its own. The lines after it go into the same record, so a
          // key repeated there replaces the earlier value.
          if (Upper(field) == "GW-ALIAS=") continue;
          // A doubled ";" at the end is cut to one, because KeyedLine would leave the extra one in
          // the value.
          if (field.size() >= 2 && field.compare(field.size() - 2, 2, ";;") == 0)
            field.pop_back();
          if (!KeyedLine(field, &key, &value)) return refuse("bad DS-USER line: " + lines[i]);
          // Catches two fields on one line: "A= 1; B= 2;" would otherwise give A the value "1; B=
          // 2".
          if (value.find(';') != std::string::npos) return refuse("';' inside a value");
          record[key] = value;
        }
        if (!closed) return refuse("DS-USER record not closed");
        // Reading a missing key through [] gives "", so a record without an operation is refused
        // as unknown, and the add check below treats missing and empty fields alike.
        const std::string operation = Upper(record["OPERATION"]);
        if (operation == "ADD") {
          if (record["OBJECT"].empty() || record["DOMAIN"].empty() || record["POST-OFFICE"].empty())
            return refuse("add record without object, domain or post office");
        } else if (operation != "LIST") {
          return refuse("unknown operation " + operation);
        }
        checked->dsUsers.push_back(record);
      } else {
        return refuse("unexpected line: " + line);
      }
    }
    // A request must ask for the directory or hold at least one record.
    if (!checked->getDirectory && checked->dsUsers.empty()) return refuse("empty request");
    return true;
  }
  if (checked->type != "MAIL") return refuse("unknown MSG-TYPE " + value);

  // A line is tried as an address list, then as an attachment list, and last as a simple keyword.
  // The first two use up further lines and move i themselves.
  for (std::size_t i = 2; i < end; ++i) {
    const std::string& line = lines[i];
    if (IsListKeyword(line)) {
      const std::string list = Upper(line.substr(0, line.size() - 1));
      bool closed = false;
      Checked::Address address{list, {}};
      for (++i; i < end && !closed; ++i) {
        std::string field = lines[i];
        // Four leading blanks mark a line as part of the list; a line without them before the
        // closing mark means the list was left open.
        if (field.rfind("    ", 0) != 0) return refuse("list " + list + " not closed");
        field = Trim(field);
        std::string ending;
        // "; ," ends one address and "; ;" ends the list. Two characters are cut off, so "WPU=
        // SMITH; ;" becomes "WPU= SMITH;" for KeyedLine.
        for (const char* mark : {"; ;", "; ,"})
          if (field.size() > 3 && field.compare(field.size() - 3, 3, mark) == 0) {
            ending = mark;
            field.resize(field.size() - 2);
          }
        if (!KeyedLine(field, &key, &value)) return refuse("bad address line: " + lines[i]);
        if (value.find(';') != std::string::npos) return refuse("';' inside an address");
        static const char* const kFields[] = {"WPD", "WPPO", "WPU", "FUA", "FAX", "FN", "LN"};
        if (std::find(std::begin(kFields), std::end(kFields), key) == std::end(kFields))
          return refuse("unknown address field " + key);
        address.fields[key] = value;
        // An address is stored when its ending mark comes, so its fields may spread over several
        // lines. The fields are then cleared, while the list name stays for the next address.
        if (!ending.empty()) {
          checked->addresses.push_back(address);
          address.fields.clear();
          closed = ending == "; ;";
        }
      }
      if (!closed) return refuse("list " + list + " not closed");
      --i;
      continue;
    }
    if (Upper(line).rfind("ATTACH-FILE=", 0) == 0) {
      // "ATTACH-FILE=" has 12 characters. The first field stands on the same line, so the rest is
      // treated like the lines that follow.
      std::string entry = line.substr(12);
      bool closed = false;
      Checked::Attachment attachment;
      for (;;) {
        std::string field = Trim(entry);
        bool endsEntry = false;
        // Attachments use ";;" to end the list and ";," to end an entry, with no blank between.
        // Dropping the last character leaves the single ";" that KeyedLine needs.
        if (field.size() >= 2 && (field.compare(field.size() - 2, 2, ";;") == 0 ||
                                  field.compare(field.size() - 2, 2, ";,") == 0)) {
          closed = field.back() == ';';
          endsEntry = true;
          field.pop_back();
        }
        if (!KeyedLine(field, &key, &value)) return refuse("bad attachment line: " + entry);
        if (key == "CURRENT-FILE") attachment.current = value;
        else if (key == "ORIGINAL-FILE") attachment.original = value;
        else if (key == "SIZE") attachment.size = std::atol(value.c_str());
        else return refuse("unknown attachment field " + key);
        if (endsEntry) {
          // Checked at the end of an entry, when its fields are known. The name must have no slash
          // and must match a file in ATT_IN in any case.
          if (attachment.current.empty() || attachment.current.find('/') != std::string::npos ||
              FindNoCase(attIn, attachment.current).empty())
            return refuse("attachment file missing: " + attachment.current);
          checked->attachments.push_back(attachment);
          // Clears the entry so that a field missing from the next one is not filled from this
          // one.
          attachment = {};
          if (closed) break;
        }
        // Here i stays on the last line used when the list closes, so no step back is needed as
        // for addresses.
        if (++i >= end) return refuse("attachment list not closed");
        entry = lines[i];
      }
      continue;
    }
    // A simple keyword line, possibly continued on the next lines until
    // one ends in ";" (the TO-TEXT= lists).
    std::string whole = line;
    // Lines are joined without a separator: "TO-TEXT= a," and "b;" become "TO-TEXT= a,b;". The
    // test for an empty text guards back().
    while (whole.empty() || whole.back() != ';') {
      if (++i >= end) return refuse("line not closed: " + line);
      whole += lines[i];
    }
    if (!KeyedLine(whole, &key, &value)) return refuse("bad line: " + line);
    if (key == "MSG-FILE") {
      if (value.empty() || value.find('/') != std::string::npos || FindNoCase(attIn, value).empty())
        return refuse("message file missing: " + value);
      checked->messageFile = value;
    }
    checked->values[key] = value;
  }
  return true;
}

// Handles the files that are in API_IN at the start and returns their number, refused ones
// included. A path passed in replaces the stored one until the next Load.
int GroupWiseSystem::RunCycle(const std::string& gatewayPath) {
  if (!gatewayPath.empty()) gatewayPath_ = gatewayPath;
  const std::string apiIn = GatewayDir(gatewayPath_, "API_IN");
  int handled = 0;
  for (const fs::path& file : OldestFirst(apiIn)) {
    const std::string name = file.filename().string();
    Checked checked;
    std::string why;
    std::error_code ec;
    // With "refuse" set, CheckFile is not run and why stays empty; the log line uses that to tell
    // a deliberate refusal from a real one.
    if (Fails("refuse") || !CheckFile(file.string(), &checked, &why)) {
      Log("refused " + name + ": " + (why.empty() ? "refusing on purpose" : why));
      fs::rename(file, Join(GatewayDir(gatewayPath_, "GWPROB"), name), ec);
      ++handled;
      continue;
    }
    if (checked.type == "MAIL") DeliverMail(checked, name);
    else AnswerAdmin(checked, name);
    // Removed after the work is done, so a request cut short by a stop is still there for the next
    // cycle.
    fs::remove(file, ec);
    ++handled;
  }
  // Runs in each cycle, even when API_IN was empty, so queued mail does not wait for incoming
  // requests.
  ExportOutbox();
  return handled;
}

// Writes one numbered mail per known recipient. It depends on CheckFile having found the message
// file and the attachments in ATT_IN.
void GroupWiseSystem::DeliverMail(const Checked& checked, const std::string& name) {
  const std::string attIn = GatewayDir(gatewayPath_, "ATT_IN");
  std::string from;
  std::vector<std::string> to;
  for (const auto& address : checked.addresses) {
    auto field = [&](const char* key) {
      auto found = address.fields.find(key);
      return found == address.fields.end() ? std::string() : found->second;
    };
    if (address.list == "FROM") from = field("WPU");
    // ALL-TO and ALL-TO-CC addresses pass CheckFile but lead to no delivery here.
    if (address.list == "TO" || address.list == "TO-CC" || address.list == "TO-BC") {
      const User* user = FindUser(field("WPD"), field("WPPO"), field("WPU"));
      if (user == nullptr) {
        Log("mail " + name + ": unknown user " + field("WPD") + "." + field("WPPO") + "." +
            field("WPU"));
        // An unknown user costs only that address; the other recipients still get the mail.
        continue;
      }
      // The stored id is compared, not the spelling in the request, so "smith" and "SMITH" in two
      // lists give one copy.
      if (std::find(to.begin(), to.end(), user->id) == to.end()) to.push_back(user->id);
    }
  }
  auto value = [&](const char* key) {
    auto found = checked.values.find(key);
    return found == checked.values.end() ? std::string() : found->second;
  };
  std::string text;
  if (!checked.messageFile.empty()) ReadWhole(FindNoCase(attIn, checked.messageFile), &text);
  for (const std::string& id : to) {
    const std::string box = Join(Join(root_, "MAILBOX"), id);
    std::error_code ec;
    fs::create_directories(box, ec);
    // Takes the lowest free number from 1 up. The attachments carry it too: the first file of mail
    // 2 becomes "2-1-" plus its name.
    int number = 1;
    while (fs::exists(Join(box, std::to_string(number) + ".MSG"))) ++number;
    std::string mail = "From: " + from + "\r\nFrom-Text: " + value("FROM-TEXT") +
                       "\r\nSubject: " + value("SUBJECT") + "\r\nPriority: " +
                       value("MSG-PRIORITY") + "\r\n";
    int k = 0;
    for (const auto& attachment : checked.attachments) {
      ++k;
      // filename() drops folders from the original name, so "a/b.tif" is stored as "b.tif" behind
      // the numbers.
      const std::string copy = std::to_string(number) + "-" + std::to_string(k) + "-" +
                               fs::path(attachment.original).filename().string();
      fs::copy_file(FindNoCase(attIn, attachment.current), Join(box, copy),
                    fs::copy_options::overwrite_existing, ec);
      mail += "Attachment: " + attachment.original + " " + std::to_string(attachment.size) + "\r\n";
    }
    mail += "Text:\r\n" + text;
    // Written after the attachment copies, so a reader that waits for the .MSG file does not come
    // before them.
    WriteWhole(Join(box, std::to_string(number) + ".MSG"), mail);
    Log("mail " + name + " delivered to " + id);
  }
  std::error_code ec;
  // The files go after the loop, because each recipient's copy is made from them. They are removed
  // even when no recipient was known.
  if (!checked.messageFile.empty()) fs::remove(FindNoCase(attIn, checked.messageFile), ec);
  for (const auto& attachment : checked.attachments)
    fs::remove(FindNoCase(attIn, attachment.current), ec);
}

// Carries out add records as they come and gathers the list records into one answer. A request
// that only adds gets no answer file.
void GroupWiseSystem::AnswerAdmin(const Checked& checked, const std::string& name) {
  std::vector<const User*> listed;
  bool list = checked.getDirectory;
  for (const auto& record : checked.dsUsers) {
    auto field = [&](const char* key) {
      auto found = record.find(key);
      return found == record.end() ? std::string() : found->second;
    };
    if (Upper(field("OPERATION")) == "ADD") {
      // Appended to the file and not to users_, so a list record in the same request does not show
      // the new user.
      std::ofstream out(Join(root_, "USERS.TXT"), std::ios::binary | std::ios::app);
      out << "ADDED|" << field("DOMAIN") << "|" << field("POST-OFFICE") << "|" << field("OBJECT")
          << "|" << field("FIRST-NAME") << "|" << field("LAST-NAME") << "|"
          << field("EXTERNAL-NAME") << "|" << field("TYPE") << "\r\n";
      Log("admin " + name + ": added " + field("OBJECT"));
      continue;
    }
    // Set before the search, so a list that matches nobody is still answered, with no users in it.
    list = true;
    for (const User& user : users_)
      if (Same(field("DOMAIN"), domain_) && Same(field("POST-OFFICE"), user.postOffice))
        listed.push_back(&user);
  }
  if (!list) return;
  if (checked.getDirectory) {
    // The whole directory replaces what the records selected; adding to it would list those users
    // twice.
    listed.clear();
    for (const User& user : users_) listed.push_back(&user);
  }
  // Only the answer is held back; additions were already made above.
  if (Fails("silent")) {
    Log("admin " + name + ": no answer on purpose");
    return;
  }
  std::string response = "WPC-API=1.0;\r\nMSG-TYPE= ADMIN;\r\nOPERATION= LIST;\r\n";
  // Each record closes with a line holding just ";", the same mark CheckFile looks for in a
  // DS-USER record.
  for (const User* user : listed)
    response += "DS-USER=\r\n    Domain= " + domain_ + ";\r\n    Post-Office= " + user->postOffice +
                ";\r\n    Object= " + user->id + ";\r\n    First-Name= " + user->first +
                ";\r\n    Last-Name= " + user->last + ";\r\n;\r\n";
  response += "-END-\r\n";
  const std::string apiOut = GatewayDir(gatewayPath_, "API_OUT");
  const std::string out = NewName(apiOut, "");
  // Written beside API_OUT and then renamed into it, so a program watching that folder does not
  // see a partly written file.
  WriteWhole(Join(gatewayPath_, out + ".TMP"), response);
  std::error_code ec;
  fs::rename(Join(gatewayPath_, out + ".TMP"), Join(apiOut, out), ec);
  Log("admin " + name + ": list of " + std::to_string(listed.size()) + " users as " + out);
}

// A mail leaves OUTBOX only after ExportOne succeeds; otherwise it stays and is tried again in the
// next cycle.
void GroupWiseSystem::ExportOutbox() {
  for (const fs::path& file : OldestFirst(Join(root_, "OUTBOX")))
    if (file.extension() == ".OUT" && ExportOne(file.string())) fs::remove(file);
}

// Turns one queued mail into keyed text, with its body and attachments in ATT_OUT. The mail file
// comes last, so what it names is already in place.
bool GroupWiseSystem::ExportOne(const std::string& outFile) {
  std::string bytes;
  if (!ReadWhole(outFile, &bytes)) return false;
  std::string from, subject, priority, status;
  std::vector<std::pair<std::string, std::string>> recipients;  // list, address
  std::vector<std::string> files;
  std::string text;
  std::size_t textAt = bytes.find("Text:\r\n");
  // The heading with its CR LF is 7 characters long. Without one, the text stays empty and the
  // whole file is read as header lines.
  if (textAt != std::string::npos) text = bytes.substr(textAt + 7);
  for (const std::string& line : SplitLines(bytes.substr(0, textAt))) {
    // Splits at the first ": ", so "Subject: Re: Plan" gives the value "Re: Plan".
    std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
    if (key == "From") from = value;
    else if (key == "To") recipients.emplace_back("ALL-TO", value);
    else if (key == "Copy") recipients.emplace_back("ALL-TO-CC", value);
    else if (key == "Blind") recipients.emplace_back("TO-BC", value);
    else if (key == "Subject") subject = value;
    else if (key == "Priority") priority = value;
    else if (key == "Status-Request") status = value;
    else if (key == "File") files.push_back(value);
  }
  const User* sender = nullptr;
  for (const User& user : users_)
    if (Same(user.id, from)) sender = &user;
  // The sender may have gone from the users since Send checked it, so it is looked up again.
  if (sender == nullptr) return false;

  const std::string attOut = GatewayDir(gatewayPath_, "ATT_OUT");
  std::error_code ec;
  // The text, with the header lines GroupWise puts in front of it.
  const std::string textName = NewName(attOut, ".ATT");
  if (!WriteWhole(Join(attOut, textName), "Message from " + sender->first + " " + sender->last +
                                              "\r\nSubject: " + subject + "\r\n\r\n" + text))
    return false;
  std::vector<std::pair<std::string, std::string>> attachments;  // current, original
  for (const std::string& file : files) {
    // The copy is made before the next name is asked for, so NewName sees this one as taken. The
    // real file name travels in the Original-File field.
    const std::string current = NewName(attOut, "");
    fs::copy_file(file, Join(attOut, current), ec);
    if (ec) return false;
    attachments.emplace_back(current, fs::path(file).filename().string());
  }

  std::string mail = "WPC-API=1.0;\r\nMSG-TYPE= MAIL;\r\n";
  mail += "DISTRIBUTE-DATE= " + Now("%d/%m/%y %H:%M:%S") + ";\r\n";
  if (!priority.empty()) mail += "MSG-PRIORITY= " + priority + ";\r\n";
  if (!status.empty()) mail += "STATUS-REQUEST= " + status + ";\r\n";
  mail += "SUBJECT= " + subject + ";\r\n";
  mail += "FROM=\r\n    WPD= " + domain_ + ";\r\n    WPPO= " + sender->postOffice +
          ";\r\n    WPU= " + sender->id + ";\r\n    FN= " + sender->first + ";\r\n    LN= " +
          sender->last + "; ;\r\n";
  // These names must equal the ones given to the recipients above, or the addresses would be left
  // out. A list without recipients is not written.
  for (const char* list : {"ALL-TO", "ALL-TO-CC", "TO-BC"}) {
    std::vector<std::string> blocks;
    for (const auto& [which, address] : recipients) {
      if (which != list) continue;
      const User* user = nullptr;
      for (const User& each : users_)
        if (Same(each.id, address)) user = &each;
      // A recipient whose id is known gets that user's post office and WPU. Others are addressed
      // to the gateway as post office with the address in FUA, so "To: 5551234" gives "FUA=
      // 5551234;".
      if (user != nullptr)
        blocks.push_back("    WPD= " + domain_ + ";\r\n    WPPO= " + user->postOffice +
                         ";\r\n    WPU= " + user->id + ";");
      else
        blocks.push_back("    WPD= " + domain_ + ";\r\n    WPPO= " + gateway_ + ";\r\n    FUA= " +
                         address + ";");
    }
    if (blocks.empty()) continue;
    mail += std::string(list) + "=\r\n";
    // Each block already ends in ";", so the marks become "; ," between addresses and "; ;" after
    // the last, as CheckFile reads them.
    for (std::size_t k = 0; k < blocks.size(); ++k)
      mail += blocks[k] + (k + 1 < blocks.size() ? " ,\r\n" : " ;\r\n");
  }
  mail += "MSG-FILE= " + textName + ";\r\n";
  for (std::size_t k = 0; k < attachments.size(); ++k) {
    // The size is taken from the copy in ATT_OUT, so it fits the file that the receiver gets.
    const std::string size = std::to_string(fs::file_size(Join(attOut, attachments[k].first), ec));
    // The first entry follows the keyword on its line and later ones are indented. With two
    // attachments the first ends in ";," and the second in ";;".
    mail += (k == 0 ? "ATTACH-FILE= Current-File= " : "    Current-File= ") + attachments[k].first +
            ";\r\n    Original-File= " + attachments[k].second + ";\r\n    Size= " + size +
            (k + 1 < attachments.size() ? ";,\r\n" : ";;\r\n");
  }
  mail += "-END-\r\n";
  const std::string apiOut = GatewayDir(gatewayPath_, "API_OUT");
  const std::string name = NewName(apiOut, "");
  if (!WriteWhole(Join(gatewayPath_, name + ".TMP"), mail)) return false;
  fs::rename(Join(gatewayPath_, name + ".TMP"), Join(apiOut, name), ec);
  // A failed move keeps the mail in OUTBOX, and the next cycle exports it under new names.
  if (ec) return false;
  Log("exported mail of " + from + " as " + name);
  return true;
}

// Returns the paths of the .MSG files, oldest first, and leaves out the attachment copies beside
// them. It needs no Load; a user without a folder gives an empty list.
std::vector<std::string> GroupWiseSystem::Mailbox(const std::string& user) const {
  std::vector<std::string> mails;
  for (const fs::path& file : OldestFirst(Join(Join(root_, "MAILBOX"), user)))
    if (file.extension() == ".MSG") mails.push_back(file.string());
  return mails;
}

}  // namespace groupwise
