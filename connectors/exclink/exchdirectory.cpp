/*
 * Reads mailboxes from a directory export into a sorted list and writes correspondents back as
 * import files, with the tools dsexport and dsimport doing the transfer. Reading goes from
 * ReadMailboxes through RunDirectoryExport and DoGetTheCorrList to ParseExportLine, once per
 * mailbox line. Writing builds its lines with MakeImportLine, and the list form first empties and
 * redefines the container through ResetRecipientsContainer. The work files have the same names in
 * each run, so a DirectoryLock is held while they are used. Failed calls return null or 0 and
 * leave their reason in error_.
 */
#include "connectors/exclink/exchdirectory.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "connectors/common/gatewaycommon.h"
#include "msgkit/correspondent.h"
#include "msgkit/filehelpers.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace exclink {
namespace {

// The most bytes kept of one line. ReadExportLine drops what lies beyond but still reads up to the
// line's end, so the next line starts in the right place.
constexpr int kExportLineLength = 512;
constexpr int kTempoLineLength = 1023;

const char kRecipientHeader[] =
    "Obj-Class,First Name,Last name,Display Name,Alias Name,Directory Name,Home-Server,"
    "E-mail address,Obj-Container,Hide from AB\r\n";
const char kContainerHeader[] = "Obj-Class,Common-Name, Admin-Display-Name,Container-Info\r\n";

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// A value that cannot stand in one column of an import file.
bool BadColumnText(const std::string& text) {
  // The length 5 is given because the set itself contains a NUL; without it the string would end
  // before that character and a NUL would pass.
  return text.find_first_of(std::string("\t\r\n\"\0", 5)) != std::string::npos;
}

// Does no quoting of its own, so a value with a TAB or a line break would shift the columns.
// MakeImportLine tests its values with BadColumnText first.
std::string JoinColumns(const std::vector<std::string>& values) {
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) line += '\t';
    line += values[i];
  }
  return line + "\r\n";
}

bool WriteNewFile(const std::string& path, const std::string& text) {
  platform::File file;
  if (file.Open(path, platform::FileAccess::write, platform::FileShare::exclusive,
                platform::FileCreate::createAlways) != platform::FileCause::none)
    return false;
  // The file is closed even after a failed write, and both results count, since an error may show
  // only at the close.
  const bool written = file.Write(text);
  return file.Close() == platform::FileCause::none && written;
}

// Sorted place: by last name + first name when the record has a last
// name, else by its display address; before the first greater record.
void InsertSorted(CorrespondentList* list, std::unique_ptr<CCorrespondent> record) {
  // With SmithJohn as its key, a record goes after AdamsAnn and before TaylorZoe; an equal key
  // goes after those already there. The scan is linear because records with and without a last
  // name use different keys, so the list has no single order for a binary search.
  const bool byName = !record->Ext1.empty();
  const std::string own = byName ? record->Ext1 + record->Ext2 : record->Name;
  const auto at = std::find_if(list->begin(), list->end(), [&](const auto& other) {
    const std::string theirs = byName ? other->Ext1 + other->Ext2 : other->Name;
    return theirs > own;
  });
  list->insert(at, std::move(record));
}

}  // namespace

ExchangeDirectory::ExchangeDirectory(DirectorySettings settings, TextConversion convert)
    : settings_(std::move(settings)), convert_(std::move(convert)) {
  // Work joins directory and name without a separator, so the slash is added once here. An empty
  // directory stays empty, which ReadMailboxes tests for.
  if (!settings_.workDirectory.empty() && settings_.workDirectory.back() != '/')
    settings_.workDirectory += '/';
}

std::string ExchangeDirectory::Work(const std::string& name) const {
  return settings_.workDirectory + name;
}

void ExchangeDirectory::Convert(std::string* text) const {
  if (convert_) convert_(text);
}

CorrespondentList* ExchangeDirectory::DoGetCorrListLocale(CorrespondentList* list) {
  return ReadMailboxes(list, false);
}

CorrespondentList* ExchangeDirectory::DoGetCorrListGlobale(CorrespondentList* list) {
  return ReadMailboxes(list, true);
}

CorrespondentList* ExchangeDirectory::ReadMailboxes(CorrespondentList* list, bool global) {
  error_.clear();
  // RunDirectoryExport reads this flag to choose its base point, so it must be set before the
  // export starts.
  global_ = global;
  if (list == nullptr || settings_.workDirectory.empty()) {
    error_ = "no work directory";
    return nullptr;
  }
  // Held until the function returns, so that removing the old export, running the tool and reading
  // the result form one step for other holders of the same lock.
  platform::DirectoryLock lock(Work(settings_.workFileName + ".out"));
  const std::string exportPath = Work(settings_.workFileName + ".out");
  if (settings_.apiLaunch == 1) {
    // A leftover export may be of the other scope, or old: never show it.
    if (platform::Exists(exportPath) &&
        platform::DeleteFile(exportPath) != platform::FileCause::none) {
      error_ = "the old export " + exportPath + " cannot be removed";
      return nullptr;
    }
    // The reason is already in error_, set by RunTool.
    if (RunDirectoryExport({"/mailbox", "/subtree"}) == 0) return nullptr;
  }
  if (!platform::Exists(exportPath)) {
    if (error_.empty()) error_ = "no export file " + exportPath;
    return nullptr;
  }
  return DoGetTheCorrList(exportPath, list);
}

int ExchangeDirectory::RunDirectoryExport(const std::vector<std::string>& flags) {
  // With apiLaunch other than 1 no tool runs and the result counts as success; the export file
  // must then come from elsewhere.
  if (settings_.apiLaunch != 1) return 1;
  // A global list starts at /o=ACME, a local one at /o=ACME/ou=LONDON.
  std::string basePoint = "/o=" + settings_.organisation;
  if (!global_) basePoint += "/ou=" + settings_.site;
  std::vector<std::string> argv = {"dsexport",
                                   "/file=" + Work(settings_.workFileName + ".out"),
                                   "/basepoint=" + basePoint};
  argv.insert(argv.end(), flags.begin(), flags.end());
  return RunTool(argv) ? 1 : 0;
}

CorrespondentList* ExchangeDirectory::DoGetTheCorrList(const std::string& path,
                                                       CorrespondentList* list) {
  platform::File file;
  if (connectors::OpenWithRetry(nullptr, &file, path) != 0) {
    error_ = "the export " + path + " cannot be opened";
    return nullptr;
  }
  std::string line;
  // The letter case of the class is ignored. The column header and objects of other classes do not
  // start with MAILBOX and are skipped.
  while (ReadExportLine(&file, &line, kExportLineLength) >= 0)
    if (Upper(line).starts_with("MAILBOX")) ParseExportLine(line, list);
  file.Close();
  // The export is used up by one reading. When apiLaunch is not 1, a new file must be in place
  // before the next call.
  platform::DeleteFile(path);
  return list;
}

void ExchangeDirectory::ParseExportLine(const std::string& line, CorrespondentList* list) {
  // Object class, first name, last name: each ends at a TAB.
  std::size_t at = 0;
  std::string fields[3];
  for (std::string& field : fields) {
    const std::size_t tab = line.find('\t', at);
    // A line with fewer than three TAB-ended fields is dropped without ending the whole reading.
    if (tab == std::string::npos) return;
    field = line.substr(at, tab - at);
    at = tab + 1;
  }
  std::string first = fields[1];
  std::string last = fields[2];

  // Display name: quoted (a TAB inside stays), or up to the next TAB.
  std::string display;
  if (at < line.size() && line[at] == '"') {
    const std::size_t quote = line.find('"', at + 1);
    if (quote == std::string::npos) return;
    display = line.substr(at + 1, quote - at - 1);
    // Steps over the closing quote and the TAB behind it. When the quote ends the line this is one
    // past the size, which is why the code below compares `at` with the size before it reads.
    at = quote + 2;
  } else {
    const std::size_t tab = line.find('\t', at);
    display = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
    at = tab == std::string::npos ? line.size() : tab + 1;
  }

  // Alias: quoted, or else the field after this one.
  std::string alias;
  if (at < line.size() && line[at] == '"') {
    const std::size_t quote = line.find('"', at + 1);
    if (quote == std::string::npos) return;
    alias = line.substr(at + 1, quote - at - 1);
    at = quote + 2;
  } else {
    const std::size_t skip = line.find('\t', at);
    at = skip == std::string::npos ? line.size() : skip + 1;
    const std::size_t tab = line.find('\t', at);
    alias = at < line.size() ? line.substr(at, tab == std::string::npos ? std::string::npos : tab - at)
                             : std::string();
    at = tab == std::string::npos ? line.size() : tab + 1;
  }

  // Container: the last field that a TAB ends.
  std::string container;
  if (at <= line.size()) {
    // Text after the last TAB is ignored. If the rest of the line is x, TAB, Recipients, TAB, the
    // last TAB closes the field and the one before it marks the start, which gives Recipients.
    // Without a TAB in the rest the container stays empty.
    const std::size_t lastTab = line.rfind('\t');
    if (lastTab != std::string::npos && lastTab >= at) {
      const std::size_t before = lastTab > at ? line.rfind('\t', lastTab - 1) : std::string::npos;
      const std::size_t start = before != std::string::npos && before >= at ? before + 1 : at;
      container = line.substr(start, lastTab - start);
    }
  }

  // An empty container stays empty (the line is dropped below) instead of
  // becoming the site's path with an empty container name.
  if (!container.empty() && container.find("/O=") == std::string::npos) {
    // Three short forms become full paths. For organisation ACME and site LONDON, Recipients gives
    // /O=ACME/OU=LONDON, Sales gives /O=ACME/OU=LONDON/CN=SALES, and /ou=PARIS/cn=Recipients gives
    // /O=ACME/OU=PARIS, each after the upper-casing below.
    std::string upper = Upper(container);
    const std::string site = "/o=" + settings_.organisation + "/ou=" + settings_.site;
    if (upper == "RECIPIENTS") {
      container = site;
    } else if (!upper.starts_with("/OU=")) {
      container = site + "/cn=" + upper;
    } else {
      const std::string tail = "/CN=RECIPIENTS";
      if (upper.ends_with(tail)) upper.erase(upper.size() - tail.size());
      container = "/O=" + settings_.organisation + upper;
    }
  }
  container = Upper(container);
  if (container.empty() && alias.empty() && display.empty()) return;
  // The conversion runs after the container was compared and completed, so those steps see the
  // text as exported. Alias and container are tested again afterwards, because a record needs
  // both.
  Convert(&container);
  Convert(&alias);
  Convert(&display);
  Convert(&last);
  Convert(&first);
  if (alias.empty() || container.empty()) return;

  std::string organisationText, siteText;
  if (settings_.msFormat == 1) {
    // /O=ACME/OU=LONDON is split into ACME and LONDON, and the path is emptied so that the place
    // is held in one form only. The test on 3 keeps the length from wrapping when "/OU=" stands at
    // the very start.
    const std::size_t ou = container.find("/OU=");
    if (container.find("/O=") != std::string::npos && ou != std::string::npos) {
      organisationText = ou > 3 ? container.substr(3, ou - 3) : std::string();
      siteText = container.substr(ou + 4);
      container.clear();
    }
  }

  auto record = std::make_unique<CCorrespondent>();
  record->PutCorrespondent("", MVIA_EXCHANGE, alias, siteText, container, organisationText, "", "",
                           display, static_cast<COPYTYPE>(0), "", "", "",
                           static_cast<ADRESSTYPE>(1));
  record->Ext1 = last;
  record->Ext2 = first;
  // The display name is split only when the export gave neither name, so names from the directory
  // are not overwritten.
  if (record->Ext1.empty() && record->Ext2.empty())
    connectors::SplitDisplayName(record.get(), settings_.pseudoConverter);
  // Gives a form such as John Smith[JSMITH]. Ext1, Ext2 and Name must all be set before
  // InsertSorted, which takes its keys from them.
  record->Name = record->FullAddress + "[" + alias + "]";
  record->Handled = 1;
  InsertSorted(list, std::move(record));
}

// Returns the number of bytes kept, 0 for an empty line and -1 at the end of the file or when it
// is not open. Callers must therefore loop on >= 0; a test on > 0 would stop at the first empty
// line.
int ExchangeDirectory::ReadExportLine(platform::File* file, std::string* buffer, int maximum) {
  buffer->clear();
  if (file == nullptr || !file->IsOpen()) return -1;
  bool any = false;
  char chunk[512];
  for (;;) {
    const long long got = file->Read(chunk, sizeof chunk);
    // A read error ends the input just as the end of the file does. A last line without a line
    // feed is still returned, and the next call gives -1.
    if (got <= 0) return any ? static_cast<int>(buffer->size()) : -1;
    any = true;
    long long used = 0;
    while (used < got) {
      const unsigned char c = static_cast<unsigned char>(chunk[used++]);
      if (c == '\n') {
        // Moves back over the bytes read past the line feed. With 512 bytes read and the line feed
        // at index 99, used is 100 and the position goes back by 412, so the next call starts at
        // the next line.
        if (used < got) file->Seek(used - got, platform::File::From::current);
        return static_cast<int>(buffer->size());
      }
      // Control characters except TAB are dropped, which also removes the CR of a CR LF ending.
      if ((c >= 32 || c == '\t') && static_cast<int>(buffer->size()) < maximum)
        buffer->push_back(static_cast<char>(c));
    }
  }
}

// Returns a header or a data line ended by CR LF, or "" when a value cannot stand in a column.
// With `header` set the record is not looked at and may be null. Callers must test data lines for
// "" before they write them.
std::string ExchangeDirectory::MakeImportLine(int kind, const CCorrespondent* record,
                                              bool header) const {
  if (kind == kContainerLine) {
    if (header) return kContainerHeader;
    const std::vector<std::string> values = {"Container",
                                             "/cn=Recipients/cn=" + settings_.recipientsContainer,
                                             settings_.containerDisplayName, "0x80000001"};
    for (const std::string& v : values)
      if (BadColumnText(v)) return "";
    return JoinColumns(values);
  }
  if (header) return kRecipientHeader;
  if (record == nullptr) return "";
  const std::string& first = record->Ext2;
  const std::string& last = record->Ext1;
  for (const std::string* text : {&first, &last, &record->Address, &settings_.directoryServer,
                                  &settings_.addressQualifier, &settings_.recipientsContainer})
    if (BadColumnText(*text)) return "";
  std::string display = last;
  std::string alias = last;
  // John Smith gets the display name "Smith, John" or "John Smith", depending on lastNameFirst,
  // and the alias JSmith. Without a first name both are the last name alone.
  if (!first.empty()) {
    display = settings_.lastNameFirst == 1 ? last + ", " + first : first + " " + last;
    alias = first.substr(0, 1) + last;
  }
  // The e-mail column is put in quotes here. That holds together because BadColumnText has refused
  // a quote in the qualifier and in the address.
  return JoinColumns({"Remote", first, last, display, alias, alias, settings_.directoryServer,
                      "\"" + settings_.addressQualifier + ":" + record->Address + "\"",
                      "Recipients/cn=" + settings_.recipientsContainer, "0"});
}

bool ExchangeDirectory::ArgumentsSafe(const std::vector<std::string>& argv) {
  for (const std::string& argument : argv)
    if (argument.find_first_of(std::string("\"\r\n\0", 4)) != std::string::npos) {
      error_ = "a directory setting holds a quote or a line break: " +
               connectors::GatewayLineText(argument);
      return false;
    }
  return true;
}

bool ExchangeDirectory::RunTool(const std::vector<std::string>& argv) {
  // Tested for each command, though some callers test their texts earlier as well, so that they
  // stop before anything is written or deleted.
  if (!ArgumentsSafe(argv)) return false;
  // A timeout of 0 or less means 600 seconds, that is 600000 ms. The cast comes before the
  // multiplication, so a large setting does not overflow an int.
  const std::int64_t timeout =
      static_cast<std::int64_t>(settings_.timeoutSeconds > 0 ? settings_.timeoutSeconds : 600) * 1000;
  int code = 0;
  std::string why;
  const platform::WaitStatus status =
      platform::RunHidden(argv, platform::ProcessOptions{}, timeout, &code, &why);
  // `code` is an exit code or a signal number depending on the status, so it is read only in the
  // matching case. Failed leaves the switch and is reported below as a tool that could not be
  // started.
  switch (status) {
    case platform::WaitStatus::Exited:
      if (code == 0) return true;
      error_ = argv[0] + " ended with exit code " + std::to_string(code);
      return false;
    case platform::WaitStatus::Signalled:
      error_ = argv[0] + " was ended by signal " + std::to_string(code);
      return false;
    case platform::WaitStatus::TimedOut:
      error_ = argv[0] + " did not end in time and was stopped";
      return false;
    case platform::WaitStatus::Failed:
      break;
  }
  msgkit::MessageBeep();
  error_ = argv[0] + " cannot be started: " + why;
  return false;
}

int ExchangeDirectory::Import(const std::string& path, const std::string& basePoint) {
  return RunTool({"dsimport", "/file=" + path, "/DSA=" + settings_.directoryServer,
                  "/basepoint=" + basePoint})
             ? 1
             : 0;
}

// Adds one recipient and leaves the rest of the container as it is, unlike
// ADEListRecipientInAdressBook, which replaces the content.
int ExchangeDirectory::ADERecipientInAdressBook(const CCorrespondent& record) {
  error_.clear();
  platform::DirectoryLock lock(Work("import.csv"));
  const std::string line = MakeImportLine(kRecipientLine, &record, false);
  if (line.empty()) {
    error_ = "the recipient holds a TAB, a line break or a quote";
    return 0;
  }
  const std::string path = Work("import.csv");
  const std::string basePoint = "/o=" + settings_.organisation + "/ou=" + settings_.site;
  if (!ArgumentsSafe({path, settings_.directoryServer, basePoint})) return 0;
  if (!WriteNewFile(path, MakeImportLine(kRecipientLine, nullptr, true) + line)) {
    error_ = path + " cannot be written";
    return 0;
  }
  // After a failed import import.csv stays in the work directory; the next run writes the file
  // anew.
  if (Import(path, basePoint) == 0) return 0;
  platform::DeleteFile(path);
  return 1;
}

// Replaces the content of the container by `list`. Each line is built and each setting tested
// before ResetRecipientsContainer runs, because that call deletes the present entries: a bad
// record found later would leave the container empty. One bad record therefore refuses the whole
// list.
int ExchangeDirectory::ADEListRecipientInAdressBook(const CorrespondentList& list) {
  error_.clear();
  platform::DirectoryLock lock(Work("import.csv"));
  std::string text = MakeImportLine(kRecipientLine, nullptr, true);
  for (const auto& record : list) {
    const std::string line = MakeImportLine(kRecipientLine, record.get(), false);
    if (line.empty()) {
      error_ = "a recipient holds a TAB, a line break or a quote: " +
               connectors::GatewayLineText(record->Name);
      return 0;
    }
    text += line;
  }
  // ResetRecipientsContainer makes the same test; here it comes before the reset is started, and
  // the line itself is not needed.
  if (MakeImportLine(kContainerLine, nullptr, false).empty()) {
    error_ = "the container's name holds a TAB, a line break or a quote";
    return 0;
  }
  const std::string path = Work("import.csv");
  const std::string basePoint = "/o=" + settings_.organisation + "/ou=" + settings_.site;
  if (!ArgumentsSafe({path, settings_.directoryServer, basePoint,
                      settings_.recipientsContainer}))
    return 0;
  if (ResetRecipientsContainer() == 0) return 0;
  if (!WriteNewFile(path, text)) {
    error_ = path + " cannot be written";
    return 0;
  }
  if (Import(path, basePoint) == 0) return 0;
  platform::DeleteFile(path);
  return 1;
}

// Exports the container's entries to Tempo.csv, turns them into delete orders in Opmet.csv,
// imports those, and then imports the container's own definition at the site. It returns 1 only
// when that last import succeeds.
int ExchangeDirectory::ResetRecipientsContainer() {
  platform::DirectoryLock lock(Work("Tempo.csv"));
  const std::string tempo = Work("Tempo.csv");
  const std::string opmet = Work("Opmet.csv");
  const std::string site = "/o=" + settings_.organisation + "/ou=" + settings_.site;
  const std::string containerPoint = site + "/cn=Recipients/cn=" + settings_.recipientsContainer;
  // Built before the first tool runs, so a name that cannot be written stops the work while the
  // old entries are still there.
  const std::string definition = MakeImportLine(kContainerLine, nullptr, false);
  if (definition.empty()) {
    error_ = "the container's name holds a TAB, a line break or a quote";
    return 0;
  }
  if (!ArgumentsSafe({tempo, opmet, settings_.directoryServer, containerPoint})) return 0;
  // Files of an earlier run that ended half-way are never taken for ours.
  platform::DeleteFile(tempo);
  platform::DeleteFile(opmet);

  if (!RunTool({"dsexport", "/file=" + tempo, "/basepoint=" + containerPoint, "/remote_address"}))
    return 0;
  platform::File in;
  if (in.Open(tempo, platform::FileAccess::read, platform::FileShare::denyWrite,
              platform::FileCreate::openRegular) == platform::FileCause::none) {
    std::string orders;
    std::string line;
    bool firstLine = true;
    while (ReadExportLine(&in, &line, kTempoLineLength) >= 0) {
      const char* marker = firstLine ? "Obj-Class\t" : "Remote\t";
      // Inserts a Mode column as the second one: the header becomes Obj-Class, Mode and the rest,
      // and a line Remote, John becomes Remote, Delete, John. The header's marker may stand behind
      // other text, which is then cut off, while Remote must begin its line. Lines without their
      // marker are copied unchanged.
      const std::size_t at = firstLine ? line.find(marker) : (line.starts_with(marker) ? 0 : std::string::npos);
      if (at != std::string::npos) {
        const std::string rest = line.substr(at + std::strlen(marker));
        line = firstLine ? "Obj-Class\tMode\t" + rest : "Remote\tDelete\t" + rest;
      }
      orders += line + "\r\n";
      firstLine = false;
    }
    in.Close();
    if (!WriteNewFile(opmet, orders)) {
      platform::DeleteFile(tempo);
      platform::DeleteFile(opmet);
      error_ = opmet + " cannot be written";
      return 0;
    }
    const int imported = Import(opmet, containerPoint);
    // Both files are removed before the result is looked at, so a failed import leaves no delete
    // orders behind.
    platform::DeleteFile(tempo);
    platform::DeleteFile(opmet);
    if (imported == 0) return 0;
  } else if (platform::Exists(tempo)) {
    // The export exists but cannot be opened, so its entries cannot be deleted and the work stops.
    // When there is no export file at all, there is nothing to delete and the definition below is
    // still imported.
    error_ = tempo + " cannot be read";
    return 0;
  }
  // Tempo.csv is used a second time, now for the definition. It is imported at the site and not at
  // the container, whose own entry it describes.
  if (!WriteNewFile(tempo, MakeImportLine(kContainerLine, nullptr, true) + definition)) {
    error_ = tempo + " cannot be written";
    return 0;
  }
  const int defined = Import(tempo, site);
  platform::DeleteFile(tempo);
  return defined;
}

}  // namespace exclink
