/*
 * Runs dsexport or dsimport over directory.txt, with the program name choosing between them.
 * RunTool logs the arguments, parses the options, loads the directory, resolves the base point
 * against it and then does the work, stopping at the first step that fails. Export writes its rows
 * to the named file and leaves the directory alone. Import edits a copy of the directory and hands
 * it back once every row has been accepted, after which RunTool writes directory.txt. Objects stay
 * plain lists of fields, so their kind and field count are tested before their other fields are
 * used.
 */
#include "outside/exchange/dstools/dstools.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include <unistd.h>

namespace dstools {
namespace {

// Import compares the first line with this text exactly, letter case included. The names are
// separated by commas although the rows below them use TABs.
const char kRecipientHeader[] =
    "Obj-Class,First Name,Last name,Display Name,Alias Name,Directory Name,Home-Server,"
    "E-mail address,Obj-Container,Hide from AB";
// The space before Admin-Display-Name belongs to the text Import compares, so a header without it
// is refused.
const char kContainerHeader[] = "Obj-Class,Common-Name, Admin-Display-Name,Container-Info";
// Same columns as kRecipientHeader, but separated by TABs. Import does not take this header, so an
// exported list needs the comma form before it can be imported.
const char kRemoteHeader[] =
    "Obj-Class\tFirst Name\tLast name\tDisplay Name\tAlias Name\tDirectory Name\tHome-Server\t"
    "E-mail address\tObj-Container\tHide from AB";
const char kMailboxHeader[] =
    "Obj-Class\tFirst Name\tLast Name\tDisplay Name\tAlias Name\tObj-Container\t";

// Changes A to Z only. Other bytes stay as they are, so accented letters match only when their
// bytes are equal.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool SameNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// A match covers exactly prefix.size() characters, which lets callers cut the prefix off by its
// length, as in arg.substr(6) after "/file=".
bool StartsNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && SameNoCase(text.substr(0, prefix.size()), prefix);
}

// Keeps empty parts and returns at least one part, even for an empty text: "ROBOT||" gives
// "ROBOT", "" and "". Code that reads element 0 without a size test relies on this.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t next = text.find(separator, at);
    parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) return parts;
    at = next + 1;
  }
}

// An empty file is a success with empty text; false means that the file could not be opened.
bool ReadWhole(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  *text = bytes.str();
  return true;
}

// Writes a file whole: a temporary file beside it, renamed into place.
bool WriteWhole(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".dstools-tmp";
  {
    // The inner block ends the stream's life, and so closes the file, before the rename below.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    // Buffered bytes may fail only when they are written out, so the flush comes before the state
    // is tested.
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// The stand-in's directory, as lines, each split at '|'.
struct Directory {
  std::vector<std::vector<std::string>> objects;
  std::string organisation;

  // Keeps lines of unknown kinds so that Text can write them back, but drops blank lines. A
  // directory without a named organisation counts as not loaded, since no base point could be
  // matched against it.
  bool Load(const std::string& path) {
    std::string text;
    if (!ReadWhole(path, &text)) return false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      objects.push_back(Split(line, '|'));
      if (objects.back()[0] == "ORGANISATION" && objects.back().size() == 2)
        organisation = objects.back()[1];
    }
    return !organisation.empty();
  }
  // The reverse of Load: fields are joined with '|' and every line ends in CR LF, even where the
  // loaded file had a bare LF.
  std::string Text() const {
    std::string text;
    for (const auto& object : objects) {
      for (std::size_t i = 0; i < object.size(); ++i) text += (i ? "|" : "") + object[i];
      text += "\r\n";
    }
    return text;
  }
  // The site as the directory spells it; "" when unknown.
  std::string Site(const std::string& name) const {
    for (const auto& o : objects)
      if (o[0] == "SITE" && o.size() == 2 && SameNoCase(o[1], name)) return o[1];
    return "";
  }
  // The result points into objects and is valid only until that list changes. Null means that the
  // site has no such container.
  const std::vector<std::string>* Container(const std::string& site, const std::string& name) const {
    for (const auto& o : objects)
      if (o[0] == "CONTAINER" && o.size() == 4 && SameNoCase(o[1], site) && SameNoCase(o[2], name))
        return &o;
    return nullptr;
  }
};

// A parsed base point: /o=ORG[/ou=SITE[/cn=Recipients/cn=CONTAINER]].
struct BasePoint {
  std::string site;       // empty: the whole organisation
  std::string container;  // empty: no container
};

// Walks the point one level at a time and fills in what it finds. "/o=acme/ou=London" splits into
// "", "o=acme" and "ou=London"; the empty first part proves the leading slash and is dropped, and
// the site is stored as the directory spells it, say "LONDON". The container is only taken from
// the text here; whether it exists is for Export and Import to find out.
bool ParseBasePoint(const std::string& text, const Directory& directory, BasePoint* point,
                    std::string* error) {
  std::vector<std::string> parts = Split(text, '/');
  if (parts.size() < 2 || !parts[0].empty()) {
    *error = "bad base point " + text;
    return false;
  }
  parts.erase(parts.begin());
  if (!StartsNoCase(parts[0], "o=") || !SameNoCase(parts[0].substr(2), directory.organisation)) {
    *error = "no such organisation in " + text;
    return false;
  }
  if (parts.size() == 1) return true;
  if (!StartsNoCase(parts[1], "ou=") || (point->site = directory.Site(parts[1].substr(3))).empty()) {
    *error = "no such site in " + text;
    return false;
  }
  if (parts.size() == 2) return true;
  // A container needs both cn= levels, so three parts are refused. A size of 3 means "cn=" with no
  // name after it.
  if (parts.size() != 4 || !SameNoCase(parts[2], "cn=Recipients") || !StartsNoCase(parts[3], "cn=") ||
      parts[3].size() == 3) {
    *error = "bad base point " + text;
    return false;
  }
  point->container = parts[3].substr(3);
  return true;
}

struct Options {
  std::string file, basePoint, dsa;
  bool hasDsa = false;
  bool mailbox = false, subtree = false, remote = false;
};

// Each tool knows only its own switches: /DSA= is an unknown option to dsexport, and /mailbox is
// one to dsimport. When an option is repeated, the last value counts.
bool ParseOptions(const std::vector<std::string>& args, bool import, Options* options,
                  std::string* error) {
  for (const std::string& arg : args) {
    if (StartsNoCase(arg, "/file=")) options->file = arg.substr(6);
    else if (StartsNoCase(arg, "/basepoint=")) options->basePoint = arg.substr(11);
    else if (import && StartsNoCase(arg, "/DSA=")) {
      options->dsa = arg.substr(5);
      options->hasDsa = true;
    } else if (!import && SameNoCase(arg, "/mailbox")) options->mailbox = true;
    else if (!import && SameNoCase(arg, "/subtree")) options->subtree = true;
    else if (!import && SameNoCase(arg, "/remote_address")) options->remote = true;
    else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  if (options->file.empty() || options->basePoint.empty()) {
    *error = "/file= and /basepoint= are needed";
    return false;
  }
  if (import && options->dsa.empty()) {
    *error = "/DSA= names no directory server";
    return false;
  }
  // The two flags are equal when both or neither were given, and both cases are refused.
  if (!import && options->mailbox == options->remote) {
    *error = "one of /mailbox and /remote_address is needed";
    return false;
  }
  return true;
}

std::string DisplayOf(const std::string& alias, const std::string& first, const std::string& last) {
  if (!first.empty() && !last.empty()) return last + ", " + first;
  if (!last.empty()) return last;
  if (!first.empty()) return first;
  return alias;
}

// Returns the exit code. The whole text is built in memory first, so a refused base point leaves
// an existing output file untouched.
int Export(const Options& options, const Directory& directory, const BasePoint& point,
           std::string* error) {
  std::string text;
  if (options.remote) {
    if (point.container.empty()) {
      *error = "/remote_address needs a container as base point";
      return 1;
    }
    const auto* container = directory.Container(point.site, point.container);
    if (container == nullptr) return 0;  // no container: nothing to export
    text = std::string(kRemoteHeader) + "\r\n";
    // The row order differs from the stored order: first name (4), last name (5), display name
    // (6), the alias (3) twice because it also serves as directory name, home server (8) and the
    // quoted address (7). The container is named as its CONTAINER object spells it, not as the
    // base point did.
    for (const auto& o : directory.objects)
      if (o[0] == "REMOTE" && o.size() == 9 && SameNoCase(o[1], point.site) &&
          SameNoCase(o[2], point.container))
        text += "Remote\t" + o[4] + "\t" + o[5] + "\t" + o[6] + "\t" + o[3] + "\t" + o[3] + "\t" +
                o[8] + "\t\"" + o[7] + "\"\tRecipients/cn=" + (*container)[2] + "\t0\r\n";
  } else {
    if (!point.container.empty()) {
      *error = "/mailbox takes an organisation or a site as base point";
      return 1;
    }
    text = std::string(kMailboxHeader) + "\r\n";
    // Counts the rows written, not the objects passed, so the two container spellings alternate
    // from row to row whatever lies between the mailboxes.
    int index = 0;
    for (const auto& o : directory.objects) {
      if (o[0] != "MAILBOX" || o.size() != 5) continue;
      if (!point.site.empty() && !SameNoCase(o[1], point.site)) continue;
      std::string container;
      if (!point.site.empty()) container = "Recipients";
      else if (index % 2 == 0) container = "/O=" + directory.organisation + "/OU=" + o[1] + "/CN=RECIPIENTS";
      else container = "/ou=" + o[1] + "/cn=Recipients";
      ++index;
      text += "Mailbox\t" + o[3] + "\t" + o[4] + "\t\"" + DisplayOf(o[2], o[3], o[4]) + "\"\t\"" +
              o[2] + "\"\t" + container + "\t\r\n";
    }
  }
  if (!WriteWhole(options.file, text)) {
    *error = "cannot write " + options.file;
    return 1;
  }
  return 0;
}

// The lines of an import file; false unless every line ends in CR LF.
bool ImportLines(const std::string& text, std::vector<std::string>* lines) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(at, end - at);
    // The search above stops at the first CR LF, so a CR or LF still inside the line stands alone
    // and makes the whole file unacceptable.
    if (line.find_first_of("\r\n") != std::string::npos) return false;
    lines->push_back(line);
    at = end + 2;
  }
  return !lines->empty();
}

// The header decides how every following row is read. Rows are applied in order, so a later row
// sees the effect of an earlier one. A header with no rows succeeds and changes nothing.
int Import(const Options& options, Directory* directory, const BasePoint& point,
           std::string* error) {
  std::string text;
  std::vector<std::string> lines;
  if (!ReadWhole(options.file, &text) || !ImportLines(text, &lines)) {
    *error = "cannot read " + options.file + " (lines end in CR LF)";
    return 1;
  }
  const std::string& header = lines[0];
  // Only the first two columns identify a deletion file; the rest of its header is not compared.
  const bool deletions = header.rfind("Obj-Class\tMode\t", 0) == 0;
  if (header != kRecipientHeader && header != kContainerHeader && !deletions) {
    *error = "unknown column header: " + header;
    return 1;
  }
  // Deletion rows do not name their container, so the base point must. For the other two kinds the
  // container comes from the row, and a base point that names one is refused.
  if (point.site.empty() || (deletions != !point.container.empty())) {
    *error = "base point " + options.basePoint + " does not fit the file";
    return 1;
  }
  // All edits go to this copy. A bad row returns early and drops it, together with the good rows
  // before it.
  Directory changed = *directory;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    const std::vector<std::string> c = Split(lines[n], '\t');
    const std::string where = options.file + " line " + std::to_string(n + 1) + ": ";
    if (header == kRecipientHeader) {
      // The address must be in quotes with at least two characters between them, one of them a
      // colon. The alias must be present and repeated exactly as directory name.
      if (c.size() != 10 || c[0] != "Remote" || c[9] != "0" || c[4].empty() || c[5] != c[4] ||
          c[7].size() < 4 || c[7].front() != '"' || c[7].back() != '"' ||
          c[7].find(':') == std::string::npos || !StartsNoCase(c[8], "Recipients/cn=")) {
        *error = where + "not a remote recipient row";
        return 1;
      }
      // 14 is the length of "Recipients/cn=".
      const auto* container = changed.Container(point.site, c[8].substr(14));
      if (container == nullptr) {
        *error = where + "no container " + c[8];
        return 1;
      }
      // Copies the container's name before the list can grow, because push_back may move the
      // objects and leave the container pointer dangling.
      std::vector<std::string> remote = {"REMOTE", point.site, (*container)[2], c[4], c[1], c[2],
                                         c[3], c[7].substr(1, c[7].size() - 2), c[6]};
      // A '|' inside a value would add a field when the line is next loaded, and the object would
      // no longer have its nine fields.
      for (const std::string& v : remote)
        if (v.find('|') != std::string::npos) {
          *error = where + "'|' in a value";
          return 1;
        }
      // An alias already in the container is overwritten in place, so importing the same row twice
      // leaves one object.
      bool replaced = false;
      for (auto& o : changed.objects)
        if (o[0] == "REMOTE" && o.size() == 9 && SameNoCase(o[1], point.site) &&
            SameNoCase(o[2], remote[2]) && SameNoCase(o[3], c[4])) {
          o = remote;
          replaced = true;
        }
      if (!replaced) changed.objects.push_back(remote);
    } else if (header == kContainerHeader) {
      // 18 is the length of "/cn=Recipients/cn=", so a row of exactly that size has no container
      // name.
      if (c.size() != 4 || c[0] != "Container" || !StartsNoCase(c[1], "/cn=Recipients/cn=") ||
          c[1].size() == 18 || c[3] != "0x80000001" || c[1].find('|') != std::string::npos ||
          c[2].find('|') != std::string::npos) {
        *error = where + "not a container row";
        return 1;
      }
      const std::string name = c[1].substr(18);
      bool found = false;
      for (auto& o : changed.objects)
        if (o[0] == "CONTAINER" && o.size() == 4 && SameNoCase(o[1], point.site) &&
            SameNoCase(o[2], name)) {
          // A known container keeps its name and its spelling; only the display name changes.
          o[3] = c[2];
          found = true;
        }
      if (!found) changed.objects.push_back({"CONTAINER", point.site, name, c[2]});
    } else {
      if (c.size() < 6 || c[0] != "Remote" || c[1] != "Delete") {
        *error = where + "not a deletion row";
        return 1;
      }
      // The size before the removal shows whether anything matched. Deleting an alias that is not
      // there is an error, so listing it twice in one file fails the whole import.
      const std::size_t before = changed.objects.size();
      std::erase_if(changed.objects, [&](const std::vector<std::string>& o) {
        return o[0] == "REMOTE" && o.size() == 9 && SameNoCase(o[1], point.site) &&
               SameNoCase(o[2], point.container) && SameNoCase(o[3], c[5]);
      });
      if (changed.objects.size() == before) {
        *error = where + "no remote recipient " + c[5] + " in " + point.container;
        return 1;
      }
    }
  }
  *directory = std::move(changed);
  return 0;
}

}  // namespace

int RunTool(const std::string& program, const std::vector<std::string>& args) {
  const char* rootVariable = std::getenv("EXCHANGE_STANDIN_ROOT");
  if (rootVariable == nullptr || *rootVariable == '\0') {
    std::cerr << program << ": EXCHANGE_STANDIN_ROOT names no directory\n";
    return 1;
  }
  std::string root = rootVariable;
  if (root.back() != '/') root += '/';
  {
    // Logged before the options are looked at, so refused calls appear in tools.log too.
    std::ofstream log(root + "tools.log", std::ios::binary | std::ios::app);
    log << program;
    for (const std::string& arg : args) log << '\t' << arg;
    log << "\r\n";
  }
  const bool import = program == "dsimport";
  std::string error;
  Options options;
  Directory directory;
  BasePoint point;
  // Starts as a failure, so the branches with empty bodies below only need the error text their
  // condition has already set.
  int code = 1;
  if (!ParseOptions(args, import, &options, &error)) {
  } else if (!directory.Load(root + "directory.txt")) {
    error = "no directory in " + root;
  } else if (!ParseBasePoint(options.basePoint, directory, &point, &error)) {
  } else if (!import) {
    code = Export(options, directory, point, &error);
  } else if ((code = Import(options, &directory, point, &error)) == 0 &&
             !WriteWhole(root + "directory.txt", directory.Text())) {
    error = "cannot write the directory";
    // Import itself succeeded here, so the code has to be turned back into a failure.
    code = 1;
  }
  if (code != 0) std::cerr << program << ": " << error << "\n";
  return code;
}

}  // namespace dstools
