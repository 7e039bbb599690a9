// notes-standin: lays out and inspects databases of the Notes stand-in.
//
//   notes-standin create <dir> <title>             a new, empty database
//   notes-standin view <dir> <name>                adds a view design note
//   notes-standin post <dir> Item=value ... [route=<address>] [attach=<file>]
//                                                  adds a memo (class 1)
//   notes-standin list <dir>                       one line per note
//   notes-standin route <server dir>               delivers what waits in
//                                                  the server's mail.box
//   notes-standin template <dir> <listing>         a new database holding
//                                                  a listing's design
//   notes-standin acl <dir> <user|-Default-> <level>  sets an access level
//
// Routing.  Each memo of "mail.box" goes to each of its routing recipients'
// mail files: "user@domain" names a "Domain" document of the server's
// names.nsf (FullName the domain, MailFile its mail file) when there is
// one, else a person of names.nsf (by FullName's common name or any of its
// names, letter case ignored; MailFile).  The mail file's copy carries the
// recipients delivered there as its routing recipients.  A recipient found
// nowhere gets a non-delivery report in the sender's mail file, unless the
// memo is itself a report.  Routed memos leave mail.box.
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <vector>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "outside/notes/designstore.h"
#include "outside/notes/notestore.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: notes-standin create <dir> <title> | view <dir> <name> |\n"
               "       post <dir> Item=value... [route=<address>] [attach=<file>] |\n"
               "       list <dir> | route <server dir> | template <dir> <listing> |\n"
               "       acl <dir> <user|-Default-> <level>\n");
  return 2;
}

bool IsDatabase(const std::string& dir) {
  return !notesstandin::FindEntry(dir, "DATABASE.INI").empty();
}

int Post(const std::string& dir, int argc, char** argv) {
  notesstandin::Note note;
  note.modified = static_cast<long long>(std::time(nullptr));
  std::vector<std::string> files;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) return Usage();
    const std::string key = arg.substr(0, eq);
    const std::string value = arg.substr(eq + 1);
    if (key == "route") note.route.push_back(value);
    else if (key == "attach") files.push_back(value);
    else if (key == "modified") note.modified = std::atoll(value.c_str());
    else note.SetItem(key, value);
  }
  if (!notesstandin::SaveNote(dir, &note)) {
    std::fprintf(stderr, "notes-standin: cannot write a note in %s\n", dir.c_str());
    return 1;
  }
  for (std::size_t k = 0; k < files.size(); ++k) {
    std::ifstream in(files[k], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "notes-standin: cannot read %s\n", files[k].c_str());
      return 1;
    }
    char stored[32];
    std::snprintf(stored, sizeof stored, "%08X.%zu", note.id, k + 1);
    std::ofstream out(dir + "/" + stored, std::ios::binary);
    out << in.rdbuf();
    const auto slash = files[k].rfind('/');
    note.attachments.emplace_back(slash == std::string::npos ? files[k] : files[k].substr(slash + 1),
                                  stored);
  }
  if (!files.empty() && !notesstandin::SaveNote(dir, &note)) return 1;
  std::printf("%08X\n", note.id);
  return 0;
}

bool SameText(const std::string& a, const std::string& b) {
  return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A name's first component without its label: "CN=Jane Doe/O=Acme" gives
// "Jane Doe".
std::string CommonName(const std::string& name) {
  std::string first = name.substr(0, name.find('/'));
  const auto eq = first.find('=');
  return eq == std::string::npos ? first : first.substr(eq + 1);
}

// The mail file of a person named `user` or of the domain `domain`.
std::string MailFileOf(const std::string& server, const std::vector<notesstandin::Note>& book,
                       const std::string& user, const std::string& domain) {
  if (!domain.empty())
    for (const auto& note : book) {
      const std::string* form = note.Item("Form");
      const std::string* name = note.Item("FullName");
      const std::string* file = note.Item("MailFile");
      if (form && SameText(*form, "Domain") && name && file && SameText(*name, domain))
        return notesstandin::ResolveFolded(server, *file);
    }
  for (const auto& note : book) {
    const std::string* form = note.Item("Form");
    const std::string* names = note.Item("FullName");
    const std::string* file = note.Item("MailFile");
    if (!form || !SameText(*form, "Person") || !names || !file) continue;
    std::size_t start = 0;
    while (start <= names->size()) {
      std::size_t end = names->find(',', start);
      if (end == std::string::npos) end = names->size();
      const std::string one = Trim(names->substr(start, end - start));
      if (!one.empty() && (SameText(one, user) || SameText(CommonName(one), CommonName(user))))
        return notesstandin::ResolveFolded(server, *file);
      start = end + 1;
    }
  }
  return "";
}

bool CopyAttachments(const std::string& from, const notesstandin::Note& source,
                     const std::string& to, notesstandin::Note* copy) {
  copy->attachments.clear();
  for (std::size_t k = 0; k < source.attachments.size(); ++k) {
    std::ifstream in(from + "/" + source.attachments[k].second, std::ios::binary);
    if (!in) return false;
    char stored[32];
    std::snprintf(stored, sizeof stored, "%08X.%zu", copy->id, k + 1);
    std::ofstream out(to + "/" + stored, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    out.flush();
    if (!out) return false;
    copy->attachments.emplace_back(source.attachments[k].first, stored);
  }
  return true;
}

// Saves a copy of `memo` routed to `route` into the mail file `to`.
bool Deliver(const std::string& box, const notesstandin::Note& memo, const std::string& to,
             const std::vector<std::string>& route) {
  notesstandin::Note copy = memo;
  copy.id = 0;
  copy.done = 0;
  copy.route = route;
  copy.attachments.clear();
  if (!notesstandin::SaveNote(to, &copy)) return false;
  if (memo.attachments.empty()) return true;
  return CopyAttachments(box, memo, to, &copy) && notesstandin::SaveNote(to, &copy);
}

int Route(const std::string& server) {
  const std::string box = notesstandin::FindEntry(server, "mail.box");
  const std::string names = notesstandin::FindEntry(server, "names.nsf");
  if (box.empty() || names.empty()) {
    std::fprintf(stderr, "notes-standin: %s has no mail.box or names.nsf\n", server.c_str());
    return 1;
  }
  const std::vector<notesstandin::Note> book = notesstandin::LoadNotes(names);
  int failures = 0;
  for (const notesstandin::Note& memo : notesstandin::LoadNotes(box)) {
    if (memo.noteClass != 1) continue;
    std::map<std::string, std::vector<std::string>> byFile;
    std::vector<std::string> unknown;
    for (const std::string& address : memo.route) {
      const auto at = address.rfind('@');
      const std::string user = Trim(address.substr(0, at));
      const std::string domain = at == std::string::npos ? "" : Trim(address.substr(at + 1));
      const std::string file = MailFileOf(server, book, user, domain);
      if (file.empty() || !IsDatabase(file)) unknown.push_back(address);
      else byFile[file].push_back(address);
    }
    bool delivered = true;
    for (const auto& [file, route] : byFile) delivered = Deliver(box, memo, file, route) && delivered;
    const std::string* form = memo.Item("Form");
    const bool isReport = form && SameText(*form, "NonDelivery Report");
    if (!unknown.empty() && !isReport) {
      const std::string* from = memo.Item("From");
      const std::string sender = from ? *from : "";
      const auto at = sender.rfind('@');
      const std::string home = MailFileOf(server, book, Trim(sender.substr(0, at)), "");
      if (home.empty()) {
        std::fprintf(stderr, "notes-standin: no mail file for the sender %s\n", sender.c_str());
      } else {
        notesstandin::Note report;
        report.modified = static_cast<long long>(std::time(nullptr));
        report.SetItem("Form", "NonDelivery Report");
        const std::string* subject = memo.Item("Subject");
        report.SetItem("Subject", "DELIVERY FAILURE: " + (subject ? *subject : std::string()));
        std::string who;
        for (const std::string& address : unknown) who += (who.empty() ? "" : ", ") + address;
        report.SetItem("FailureReason", "User " + who + " not listed in the address book");
        report.SetItem("SendTo", sender);
        report.route = {sender};
        delivered = notesstandin::SaveNote(home, &report) && delivered;
      }
    }
    if (!delivered || !notesstandin::DeleteNote(box, memo.id)) {
      std::fprintf(stderr, "notes-standin: memo %08X not routed\n", memo.id);
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  const std::string dir = argv[2];
  if (command == "route" && argc == 3) return Route(dir);
  if (command == "template" && argc == 4) return notesstandin::BuildTemplateCommand(dir, argv[3]);
  if (command == "create" && argc == 4) {
    // The directories above the database are made as a server's data
    // directory would hold them; the database itself is private.
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(dir).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    ::mkdir(dir.c_str(), 0700);
    std::ofstream ini(dir + "/DATABASE.INI");
    ini << "[Database]\nTitle=" << argv[3] << "\n";
    ini.flush();
    if (!ini) {
      std::fprintf(stderr, "notes-standin: cannot create the database %s: %s\n", dir.c_str(),
                   std::strerror(errno));
      return 1;
    }
    return 0;
  }
  if (!IsDatabase(dir)) {
    std::fprintf(stderr, "notes-standin: %s is not a database\n", dir.c_str());
    return 1;
  }
  if (command == "view" && argc == 4) {
    notesstandin::Note note;
    note.noteClass = 8;
    note.SetItem("$Title", argv[3]);
    return notesstandin::SaveNote(dir, &note) ? 0 : 1;
  }
  if (command == "post") return Post(dir, argc - 3, argv + 3);
  if (command == "acl" && argc == 5) return notesstandin::SetAclCommand(dir, argv[3], argv[4]);
  if (command == "list") {
    for (const auto& note : notesstandin::LoadNotes(dir)) {
      std::printf("%08X class=%d done=%d", note.id, note.noteClass, note.done);
      for (const auto& [name, value] : note.items)
        std::printf(" %s=%s", name.c_str(), notesstandin::Escape(value).c_str());
      std::printf("\n");
    }
    return 0;
  }
  return Usage();
}
