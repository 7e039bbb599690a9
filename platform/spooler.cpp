/*
 * Keeps a printer spooler's printers, ports, drivers, monitors, print processors and printer data
 * in one text file, spool/spooler.txt under the Windows directory. Nothing is cached: a reading
 * call loads the whole file into a new Store, while a changing call passes a callback to Modify,
 * which locks, loads, edits and rewrites the file. Checks that depend on stored entries run inside
 * that callback. Entries build on each other, so a stored port needs its monitor first, and a
 * printer needs its ports, driver and print processor. The default printer is held apart from the
 * store, in win.ini.
 */
#include "platform/spooler.h"

#include "platform/atomic_file.h"
#include "platform/dirs.h"
#include "platform/osinfo.h"
#include "platform/profile.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace platform {
namespace {

// Counted in bytes, as std::string::size() does, so a name with multi-byte characters reaches the
// limit sooner.
constexpr std::size_t kMaxPrinterName = 220;

// Pairs the name callers use for an environment with the subdirectory its files get below the
// spool directory.
struct EnvironmentName {
  const char* name;
  const char* directory;
};

// An environment not listed here is unknown to every call that takes one. The spelling in this
// table is the one that gets stored, because CanonicalEnvironment returns it.
constexpr EnvironmentName kEnvironments[] = {
    {"Windows NT x86", "w32x86"},
    {"Windows 4.0", "win40"},
    {"Windows x64", "x64"},
    {"Windows IA64", "ia64"},
};

// The sizes must agree first, because strncasecmp looks at no more than a.size() bytes; without
// that test "LPT1" would match "LPT1:".
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool HasControl(const std::string& text) {
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20. The
    // cast keeps names with non-ASCII letters valid.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

bool ValidName(const std::string& name) { return !name.empty() && !HasControl(name); }

// A comma would break the "device" entry of win.ini, which SetDefaultPrinter writes as name,
// driver and port with commas between, and which DefaultPrinter cuts at the first comma.
bool ValidPrinterName(const std::string& name) {
  return ValidName(name) && name.size() <= kMaxPrinterName &&
         name.find_first_of(",\\") == std::string::npos;
}

// The ports of a printer's port text: items separated by ",", blanks around
// them dropped, empty items skipped.
std::vector<std::string> SplitPorts(const std::string& text) {
  std::vector<std::string> ports;
  std::size_t start = 0;
  // With "<=" the loop also handles the empty rest after a final comma, and then start = end + 1
  // passes the size and ends it. For "LPT1:, ,COM1:" the items are "LPT1:", " " and "COM1:"; the
  // middle one is all blanks and is skipped, so two ports result.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    std::size_t first = item.find_first_not_of(' ');
    if (first != std::string::npos) {
      std::size_t last = item.find_last_not_of(' ');
      ports.push_back(item.substr(first, last - first + 1));
    }
    start = end + 1;
  }
  return ports;
}

const EnvironmentName* FindEnvironment(const std::string& environment) {
  // An empty environment means the current one, so callers may leave it out.
  std::string wanted = environment.empty() ? CurrentEnvironment() : environment;
  for (const EnvironmentName& env : kEnvironments) {
    if (SameName(wanted, env.name)) return &env;
  }
  return nullptr;
}

// ------------------------------------------------------------------ storage

struct PrinterRecord {
  PrinterInfo info;
  std::vector<PrinterDataValue> data;
};

// The whole file in memory. Pointers and iterators into these vectors hold only until the vector
// they point into is changed.
struct Store {
  std::vector<PrinterRecord> printers;
  std::vector<PortInfo> ports;
  std::vector<DriverInfo> drivers;
  std::vector<MonitorInfo> monitors;
  std::vector<PrintProcessorInfo> processors;
};

// The content assumed when no store file exists yet. It reaches the disk only with the first
// successful Modify. It has no drivers, so AddPrinter fails until one is added for the current
// environment.
Store FreshStore() {
  Store store;
  store.monitors.push_back({"Local Port", kEnvironmentNT, "localspl.dll"});
  store.processors.push_back({"winprint", kEnvironmentNT, "winprint.dll"});
  store.processors.push_back({"winprint", kEnvironment95, "winprint.dll"});
  return store;
}

// Fields are separated by tabs and records by line ends, so a backslash, a
// tab, a line end or any other control byte in a field is escaped.
std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      // Five bytes hold the backslash, the x, two hex digits and the ending NUL; a line feed
      // becomes \x0A.
      char hex[5];
      std::snprintf(hex, sizeof(hex), "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The reverse of Escape. An unknown escape, or a backslash at the end of the text, gives false and
// leaves *out partly filled, so callers must not use it then.
bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *out += text[i];
      continue;
    }
    // Steps from the backslash to the character that says which escape it is.
    if (++i >= text.size()) return false;
    if (text[i] == '\\') {
      *out += '\\';
    } else if (text[i] == 't') {
      *out += '\t';
    } else if (text[i] == 'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      *out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      // Skips the two hex digits; the loop's own ++i then passes the x position's last digit, so
      // for \x0A reading goes on right after the A.
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

// Packs a list into one field. The line feeds between items do not end the record, since AddLine
// escapes each of them as \x0A.
std::string JoinList(const std::vector<std::string>& items) {
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) joined += '\n';
    joined += items[i];
  }
  return joined;
}

std::vector<std::string> SplitList(const std::string& joined) {
  std::vector<std::string> items;
  // An empty field is an empty list, not a list of one empty item. Without this test a driver with
  // no dependent files would come back with one nameless file.
  if (joined.empty()) return items;
  std::size_t start = 0;
  while (true) {
    std::size_t end = joined.find('\n', start);
    // A count of npos takes everything up to the end, which is what the last item needs.
    items.push_back(joined.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return items;
}

bool ParseUint(const std::string& text, std::uint32_t* number) {
  // The largest 32-bit number, 4294967295, has ten digits. Stopping at ten also keeps value far
  // from overflowing, so the range test below can be trusted to see the true number; 4294967296
  // passes here and fails there.
  if (text.empty() || text.size() > 10) return false;
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 0xFFFFFFFFull) return false;
  *number = static_cast<std::uint32_t>(value);
  return true;
}

// Writes one record. The tabs and the CR LF added here are the only raw ones in the file, because
// every field passes through Escape; that is what lets Load and ParseLine split on them.
void AddLine(std::string* out, std::initializer_list<std::string> fields) {
  bool first = true;
  for (const std::string& field : fields) {
    if (!first) *out += '\t';
    *out += Escape(field);
    first = false;
  }
  *out += "\r\n";
}

// The order and number of fields in each record must match ParseLine, which checks the count
// exactly. Adding a field to one side only makes the next Load fail with FileCorrupt.
std::string Serialize(const Store& store) {
  std::string out;
  for (const MonitorInfo& m : store.monitors) {
    AddLine(&out, {"monitor", m.environment, m.name, m.dll});
  }
  for (const PrintProcessorInfo& p : store.processors) {
    AddLine(&out, {"processor", p.environment, p.name, p.dll});
  }
  for (const PortInfo& p : store.ports) {
    AddLine(&out, {"port", p.name, p.monitor, p.description});
  }
  for (const DriverInfo& d : store.drivers) {
    AddLine(&out, {"driver", d.environment, d.name, std::to_string(d.version), d.driverPath,
                   d.dataFile, d.configFile, d.helpFile, JoinList(d.dependentFiles),
                   d.monitorName, d.defaultDataType});
  }
  for (const PrinterRecord& r : store.printers) {
    const PrinterInfo& p = r.info;
    AddLine(&out, {"printer", p.name, p.port, p.driver, p.comment, p.location,
                   p.printProcessor, p.dataType, p.parameters, std::to_string(p.attributes),
                   std::to_string(p.priority)});
    // Data lines come directly after their printer's line, because ParseLine attaches them to the
    // last printer read.
    for (const PrinterDataValue& v : r.data) {
      AddLine(&out, {"data", p.name, v.name, std::to_string(v.type), v.data});
    }
  }
  return out;
}

// Turns one line into one entry of the store. An unknown kind, a wrong field count or a bad number
// gives false, and Load then rejects the whole file instead of dropping the entry, so a later
// Modify cannot write back a store that lost it.
bool ParseLine(const std::string& line, Store* store) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t end = line.find('\t', start);
    std::string field;
    // The line is cut at raw tabs before the pieces are unescaped. Done the other way round, a tab
    // inside a comment would split that field in two.
    if (!Unescape(line.substr(start, end == std::string::npos ? end : end - start), &field)) {
      return false;
    }
    fields.push_back(std::move(field));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const std::string& kind = fields[0];
  if (kind == "monitor" && fields.size() == 4) {
    // The file has the environment before the name, the struct the name before the environment,
    // hence the swapped indexes.
    store->monitors.push_back({fields[2], fields[1], fields[3]});
  } else if (kind == "processor" && fields.size() == 4) {
    store->processors.push_back({fields[2], fields[1], fields[3]});
  } else if (kind == "port" && fields.size() == 4) {
    store->ports.push_back({fields[1], fields[2], fields[3]});
  } else if (kind == "driver" && fields.size() == 11) {
    DriverInfo d;
    if (!ParseUint(fields[3], &d.version)) return false;
    d.environment = fields[1];
    d.name = fields[2];
    d.driverPath = fields[4];
    d.dataFile = fields[5];
    d.configFile = fields[6];
    d.helpFile = fields[7];
    d.dependentFiles = SplitList(fields[8]);
    d.monitorName = fields[9];
    d.defaultDataType = fields[10];
    store->drivers.push_back(std::move(d));
  } else if (kind == "printer" && fields.size() == 11) {
    PrinterRecord r;
    PrinterInfo& p = r.info;
    if (!ParseUint(fields[9], &p.attributes) || !ParseUint(fields[10], &p.priority)) {
      return false;
    }
    p.name = fields[1];
    p.port = fields[2];
    p.driver = fields[3];
    p.comment = fields[4];
    p.location = fields[5];
    p.printProcessor = fields[6];
    p.dataType = fields[7];
    p.parameters = fields[8];
    store->printers.push_back(std::move(r));
  } else if (kind == "data" && fields.size() == 5) {
    // A data value follows the line of its printer.
    if (store->printers.empty() || store->printers.back().info.name != fields[1]) return false;
    PrinterDataValue v;
    if (!ParseUint(fields[3], &v.type)) return false;
    v.name = fields[2];
    v.data = fields[4];
    store->printers.back().data.push_back(std::move(v));
  } else {
    return false;
  }
  return true;
}

std::string SpoolDirectory() { return JoinPath(WindowsDirectory(), "spool"); }

std::string StorePath() { return JoinPath(SpoolDirectory(), "spooler.txt"); }

bool MakeDirectories(const std::string& path) {
  // Creates each leading part in turn: for "/a/b" first "/a", then "/a/b". Starting at 1 keeps the
  // leading slash from giving an empty part.
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      std::string part = path.substr(0, pos);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  // EEXIST is also reported when a plain file has the name, so the end result is checked to be a
  // directory. An empty path fails here too.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes no lock itself; Modify holds it around this call. After an error the store may be partly
// filled, and the callers here discard it.
int Load(Store* store) {
  std::string path = StorePath();
  struct stat st {};
  // Only a missing file counts as a new store. Other stat failures go on to the read, so a file
  // that exists but cannot be read ends in an error and is not replaced by a fresh store.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    *store = FreshStore();
    return SpoolerError::Success;
  }
  std::string data;
  if (!ReadWholeFile(path, &data)) return SpoolerError::FileCorrupt;
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\n', start);
    // A last line without a line end is still read. Lines ending in a bare LF are accepted as
    // well, since the CR is removed only when present.
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (!ParseLine(line, store)) return SpoolerError::FileCorrupt;
  }
  return SpoolerError::Success;
}

// Reads the store, lets `change` edit it and writes it back, all under the
// spool directory's lock; nothing is written when `change` fails.
template <class Change>
int Modify(Change&& change) {
  // The directory comes first, since the very first change may find none to lock or write in.
  if (!MakeDirectories(SpoolDirectory())) return SpoolerError::WriteFault;
  std::string path = StorePath();
  // The lock object lives until the function returns, so loading, editing and writing form one
  // step. If the load happened before the lock, two writers could start from the same content and
  // the later one would undo the earlier one's change.
  DirectoryLock lock(path);
  Store store;
  int rc = Load(&store);
  if (rc != SpoolerError::Success) return rc;
  rc = change(store);
  if (rc != SpoolerError::Success) return rc;
  if (!ReplaceFileContents(path, Serialize(store), 0600)) return SpoolerError::WriteFault;
  return SpoolerError::Success;
}

// The result points into the store passed in, so it must not outlive that store or a change to its
// list of printers.
PrinterRecord* FindPrinter(Store& store, const std::string& name) {
  for (PrinterRecord& r : store.printers) {
    if (SameName(r.info.name, name)) return &r;
  }
  return nullptr;
}

// Entries are identified by environment and name together, which is why the fresh store can hold
// "winprint" twice. An iterator is returned so that callers can erase the entry; end() means not
// found.
template <class Entry>
auto FindInEnvironment(std::vector<Entry>& entries, const std::string& environment,
                       const std::string& name) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (SameName(it->environment, environment) && SameName(it->name, name)) return it;
  }
  return entries.end();
}

// A port counts as known when it is in the store or among the keys of the [Ports] section in
// win.ini.
bool PortKnown(const Store& store, const std::vector<std::string>& iniPorts,
               const std::string& port) {
  for (const PortInfo& p : store.ports) {
    if (SameName(p.name, port)) return true;
  }
  for (const std::string& p : iniPorts) {
    if (SameName(p, port)) return true;
  }
  return false;
}

// Creates the directory on demand. An empty result means either an unknown environment or a
// directory that could not be made.
std::string DirectoryUnder(const char* area, const std::string& environment) {
  const EnvironmentName* env = FindEnvironment(environment);
  if (env == nullptr) return "";
  std::string path = JoinPath(JoinPath(SpoolDirectory(), area), env->directory);
  return MakeDirectories(path) ? path : "";
}

}  // namespace

std::string CurrentEnvironment() {
  return GetWindowsPlatform() == 1 ? kEnvironment95 : kEnvironmentNT;
}

// Gives the table's spelling, so "windows X64" becomes "Windows x64", and an empty argument
// becomes the current environment. An empty result means unknown, which callers turn into
// InvalidEnvironment.
std::string CanonicalEnvironment(const std::string& environment) {
  const EnvironmentName* env = FindEnvironment(environment);
  return env ? env->name : "";
}

// ----------------------------------------------------------------- printers

int EnumPrinters(std::vector<PrinterInfo>* printers) {
  // The list is emptied even when loading fails, so the caller is never left with old entries
  // beside an error.
  Store store;
  int rc = Load(&store);
  printers->clear();
  if (rc != SpoolerError::Success) return rc;
  for (const PrinterRecord& r : store.printers) printers->push_back(r.info);
  return SpoolerError::Success;
}

int GetPrinter(const std::string& name, PrinterInfo* printer) {
  Store store;
  int rc = Load(&store);
  if (rc != SpoolerError::Success) return rc;
  PrinterRecord* r = FindPrinter(store, name);
  if (r == nullptr) return SpoolerError::InvalidPrinterName;
  // A null printer asks only whether the name exists, as PrinterExists does.
  if (printer != nullptr) *printer = r->info;
  return SpoolerError::Success;
}

// Also false when the store cannot be read, so false alone does not prove that the name is free.
bool PrinterExists(const std::string& name) {
  return GetPrinter(name, nullptr) == SpoolerError::Success;
}

int AddPrinter(const PrinterInfo& printer) {
  if (!ValidPrinterName(printer.name)) return SpoolerError::InvalidPrinterName;
  std::vector<std::string> ports = SplitPorts(printer.port);
  if (ports.empty()) return SpoolerError::UnknownPort;
  // Read before Modify, so win.ini is not opened while the spool lock is held.
  std::vector<std::string> iniPorts = ProfileKeys(WinIniPath(), "Ports");
  const std::string environment = CurrentEnvironment();
  return Modify([&](Store& store) {
    // The unary plus makes each return a plain integer, so all returns of the lambda have the same
    // type, as its deduced return type requires.
    if (FindPrinter(store, printer.name) != nullptr) return +SpoolerError::PrinterAlreadyExists;
    for (const std::string& port : ports) {
      if (!PortKnown(store, iniPorts, port)) return +SpoolerError::UnknownPort;
    }
    // Driver and print processor must exist for the current environment; an entry of the same name
    // for another environment does not count.
    if (FindInEnvironment(store.drivers, environment, printer.driver) == store.drivers.end()) {
      return +SpoolerError::UnknownPrinterDriver;
    }
    if (FindInEnvironment(store.processors, environment, printer.printProcessor) ==
        store.processors.end()) {
      return +SpoolerError::UnknownPrintProcessor;
    }
    // The port text is stored as it was given, blanks included, so later users must pass it
    // through SplitPorts again.
    store.printers.push_back({printer, {}});
    return +SpoolerError::Success;
  });
}

int DeletePrinter(const std::string& name) {
  int rc = Modify([&](Store& store) {
    for (auto it = store.printers.begin(); it != store.printers.end(); ++it) {
      if (SameName(it->info.name, name)) {
        store.printers.erase(it);
        return +SpoolerError::Success;
      }
    }
    return +SpoolerError::InvalidPrinterName;
  });
  // Done only after the store was written, so a failed deletion leaves the default printer alone.
  // The returned code tells about the deletion, not about this write.
  if (rc == SpoolerError::Success && SameName(DefaultPrinter(), name)) {
    WriteProfileString(WinIniPath(), "windows", "device", std::nullopt);
  }
  return rc;
}

// -------------------------------------------------------------------- ports

int EnumPorts(std::vector<PortInfo>* ports) {
  Store store;
  int rc = Load(&store);
  ports->clear();
  if (rc == SpoolerError::Success) *ports = store.ports;
  return rc;
}

int AddPort(const PortInfo& port) {
  // A comma separates ports in a printer's port text, so a port with one in its name could never
  // be matched again.
  if (!ValidName(port.name) || port.name.find(',') != std::string::npos) {
    return SpoolerError::InvalidName;
  }
  return Modify([&](Store& store) {
    for (const PortInfo& p : store.ports) {
      if (SameName(p.name, port.name)) return +SpoolerError::AlreadyExists;
    }
    bool monitorKnown = false;
    for (const MonitorInfo& m : store.monitors) monitorKnown |= SameName(m.name, port.monitor);
    if (!monitorKnown) return +SpoolerError::UnknownPrintMonitor;
    store.ports.push_back(port);
    return +SpoolerError::Success;
  });
}

int DeletePort(const std::string& name) {
  return Modify([&](Store& store) {
    // A printer may list several ports, so its text is split first: "LPT1:,COM1:" keeps both ports
    // busy.
    for (const PrinterRecord& r : store.printers) {
      for (const std::string& p : SplitPorts(r.info.port)) {
        if (SameName(p, name)) return +SpoolerError::Busy;
      }
    }
    for (auto it = store.ports.begin(); it != store.ports.end(); ++it) {
      if (SameName(it->name, name)) {
        store.ports.erase(it);
        return +SpoolerError::Success;
      }
    }
    // Ports known only from win.ini end here too, since just the store's own ports can be deleted.
    return +SpoolerError::UnknownPort;
  });
}

// ------------------------------------------------------------------ drivers

int EnumPrinterDrivers(const std::string& environment, std::vector<DriverInfo>* drivers) {
  drivers->clear();
  std::string env = CanonicalEnvironment(environment);
  if (env.empty()) return SpoolerError::InvalidEnvironment;
  Store store;
  int rc = Load(&store);
  if (rc != SpoolerError::Success) return rc;
  for (const DriverInfo& d : store.drivers) {
    if (SameName(d.environment, env)) drivers->push_back(d);
  }
  return SpoolerError::Success;
}

int AddPrinterDriver(const DriverInfo& driver) {
  if (!ValidName(driver.name)) return SpoolerError::InvalidName;
  std::string env = CanonicalEnvironment(driver.environment);
  if (env.empty()) return SpoolerError::InvalidEnvironment;
  DriverInfo stored = driver;
  stored.environment = env;
  // Empty names are dropped because the joined form cannot keep them: a list of one empty item
  // joins to the same empty field as an empty list.
  std::erase(stored.dependentFiles, std::string());
  return Modify([&](Store& store) {
    if (FindInEnvironment(store.drivers, env, driver.name) != store.drivers.end()) {
      return +SpoolerError::PrinterDriverAlreadyInstalled;
    }
    store.drivers.push_back(stored);
    return +SpoolerError::Success;
  });
}

int DeletePrinterDriver(const std::string& environment, const std::string& name) {
  std::string env = CanonicalEnvironment(environment);
  if (env.empty()) return SpoolerError::InvalidEnvironment;
  // AddPrinter ties printers to drivers of the current environment only, so a driver of another
  // environment is not in use even when a printer names one spelled the same.
  const bool current = SameName(env, CurrentEnvironment());
  return Modify([&](Store& store) {
    auto it = FindInEnvironment(store.drivers, env, name);
    if (it == store.drivers.end()) return +SpoolerError::UnknownPrinterDriver;
    if (current) {
      for (const PrinterRecord& r : store.printers) {
        if (SameName(r.info.driver, name)) return +SpoolerError::PrinterDriverInUse;
      }
    }
    store.drivers.erase(it);
    return +SpoolerError::Success;
  });
}

// ----------------------------------------------------------------- monitors

int EnumMonitors(std::vector<MonitorInfo>* monitors) {
  Store store;
  int rc = Load(&store);
  monitors->clear();
  if (rc == SpoolerError::Success) *monitors = store.monitors;
  return rc;
}

int AddMonitor(const MonitorInfo& monitor) {
  if (!ValidName(monitor.name)) return SpoolerError::InvalidName;
  std::string env = CanonicalEnvironment(monitor.environment);
  if (env.empty()) return SpoolerError::InvalidEnvironment;
  return Modify([&](Store& store) {
    for (const MonitorInfo& m : store.monitors) {
      // Monitors are unique by name across all environments, unlike drivers and print processors,
      // because a port refers to its monitor by name alone.
      if (SameName(m.name, monitor.name)) return +SpoolerError::PrintMonitorAlreadyInstalled;
    }
    store.monitors.push_back({monitor.name, env, monitor.dll});
    return +SpoolerError::Success;
  });
}

int DeleteMonitor(const std::string& environment, const std::string& name) {
  // The environment only has to be a known one; the monitor is then found by its name, which
  // AddMonitor keeps unique.
  if (CanonicalEnvironment(environment).empty()) return SpoolerError::InvalidEnvironment;
  return Modify([&](Store& store) {
    for (const PortInfo& p : store.ports) {
      if (SameName(p.monitor, name)) return +SpoolerError::PrintMonitorInUse;
    }
    for (auto it = store.monitors.begin(); it != store.monitors.end(); ++it) {
      if (SameName(it->name, name)) {
        store.monitors.erase(it);
        return +SpoolerError::Success;
      }
    }
    return +SpoolerError::UnknownPrintMonitor;
  });
}

// ---------------------------------------------------------- print processors

int EnumPrintProcessors(const std::string& environment,
                        std::vector<PrintProcessorInfo>* processors) {
  processors->clear();
  std::string env = CanonicalEnvironment(environment);
  if (env.empty()) return SpoolerError::InvalidEnvironment;
  Store store;
  int rc = Load(&store);
  if (rc != SpoolerError::Success) return rc;
  for (const PrintProcessorInfo& p : store.processors) {
    if (SameName(p.environment, env)) processors->push_back(p);
  }
  return SpoolerError::Success;
}

int AddPrintProcessor(const PrintProcessorInfo& processor) {
  if (!ValidName(processor.name)) return SpoolerError::InvalidName;
  std::string env = CanonicalEnvironment(processor.environment);
  if (env.empty()) return SpoolerError::InvalidEnvironment;
  return Modify([&](Store& store) {
    // The same processor name may be added once for each environment.
    if (FindInEnvironment(store.processors, env, processor.name) != store.processors.end()) {
      return +SpoolerError::PrintProcessorAlreadyInstalled;
    }
    store.processors.push_back({processor.name, env, processor.dll});
    return +SpoolerError::Success;
  });
}

int DeletePrintProcessor(const std::string& environment, const std::string& name) {
  std::string env = CanonicalEnvironment(environment);
  if (env.empty()) return SpoolerError::InvalidEnvironment;
  return Modify([&](Store& store) {
    auto it = FindInEnvironment(store.processors, env, name);
    if (it == store.processors.end()) return +SpoolerError::UnknownPrintProcessor;
    store.processors.erase(it);
    return +SpoolerError::Success;
  });
}

// -------------------------------------------------------------- printer data

int SetPrinterData(const std::string& printer, const std::string& valueName,
                   std::uint32_t type, const std::string& data) {
  // Only the value's name is checked. The data may hold any bytes, NULs and line ends too, since
  // Escape encodes them in the file.
  if (!ValidName(valueName)) return SpoolerError::InvalidName;
  return Modify([&](Store& store) {
    PrinterRecord* r = FindPrinter(store, printer);
    if (r == nullptr) return +SpoolerError::InvalidPrinterName;
    // An existing value is overwritten in place, type included, and keeps its position and the
    // spelling of its first name.
    for (PrinterDataValue& v : r->data) {
      if (SameName(v.name, valueName)) {
        v.type = type;
        v.data = data;
        return +SpoolerError::Success;
      }
    }
    r->data.push_back({valueName, type, data});
    return +SpoolerError::Success;
  });
}

// A missing printer gives InvalidPrinterName, a missing value FileNotFound. Either output pointer
// may be null when the caller does not need it.
int GetPrinterData(const std::string& printer, const std::string& valueName,
                   std::uint32_t* type, std::string* data) {
  Store store;
  int rc = Load(&store);
  if (rc != SpoolerError::Success) return rc;
  PrinterRecord* r = FindPrinter(store, printer);
  if (r == nullptr) return SpoolerError::InvalidPrinterName;
  for (const PrinterDataValue& v : r->data) {
    if (SameName(v.name, valueName)) {
      if (type != nullptr) *type = v.type;
      if (data != nullptr) *data = v.data;
      return SpoolerError::Success;
    }
  }
  return SpoolerError::FileNotFound;
}

int EnumPrinterData(const std::string& printer, std::vector<PrinterDataValue>* values) {
  values->clear();
  Store store;
  int rc = Load(&store);
  if (rc != SpoolerError::Success) return rc;
  PrinterRecord* r = FindPrinter(store, printer);
  if (r == nullptr) return SpoolerError::InvalidPrinterName;
  *values = r->data;
  return SpoolerError::Success;
}

int DeletePrinterData(const std::string& printer, const std::string& valueName) {
  return Modify([&](Store& store) {
    PrinterRecord* r = FindPrinter(store, printer);
    if (r == nullptr) return +SpoolerError::InvalidPrinterName;
    for (auto it = r->data.begin(); it != r->data.end(); ++it) {
      if (SameName(it->name, valueName)) {
        r->data.erase(it);
        return +SpoolerError::Success;
      }
    }
    return +SpoolerError::FileNotFound;
  });
}

int SetPrinterDataString(const std::string& printer, const std::string& valueName,
                         const std::string& text) {
  std::string data = text;
  // The ending NUL is stored as part of the data, so "A4" takes three bytes. GetPrinterDataString
  // cuts it off again.
  data += '\0';
  return SetPrinterData(printer, valueName, kPrinterDataString, data);
}

int SetPrinterDataDword(const std::string& printer, const std::string& valueName,
                        std::uint32_t number) {
  std::string data(4, '\0');
  // Stores the lowest byte first whatever the machine's byte order: 0x12345678 becomes the bytes
  // 78 56 34 12.
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
  return SetPrinterData(printer, valueName, kPrinterDataDword, data);
}

int GetPrinterDataString(const std::string& printer, const std::string& valueName,
                         std::string* text) {
  std::uint32_t type = 0;
  std::string data;
  int rc = GetPrinterData(printer, valueName, &type, &data);
  if (rc != SpoolerError::Success) return rc;
  // Expandable strings are returned as stored; nothing in them is expanded here.
  if (type != kPrinterDataString && type != 2 /* expandable string */) {
    return SpoolerError::InvalidParameter;
  }
  *text = data.substr(0, data.find('\0'));
  return SpoolerError::Success;
}

int GetPrinterDataDword(const std::string& printer, const std::string& valueName,
                        std::uint32_t* number) {
  std::uint32_t type = 0;
  std::string data;
  int rc = GetPrinterData(printer, valueName, &type, &data);
  if (rc != SpoolerError::Success) return rc;
  // The size is checked as well as the type, because SetPrinterData accepts any data with any type
  // and the loop below reads exactly four bytes.
  if (type != kPrinterDataDword || data.size() != 4) return SpoolerError::InvalidParameter;
  std::uint32_t value = 0;
  // Starts with the highest byte, undoing SetPrinterDataDword. The cast to unsigned char matters:
  // a byte 0x80 taken as a negative char would set all the higher bits of value.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(data[i]);
  *number = value;
  return SpoolerError::Success;
}

// -------------------------------------------------------------- directories

std::string PrinterDriverDirectory(const std::string& environment) {
  return DirectoryUnder("drivers", environment);
}

std::string PrintProcessorDirectory(const std::string& environment) {
  return DirectoryUnder("prtprocs", environment);
}

// ----------------------------------------------------------- default printer

std::string DefaultPrinter() {
  // The entry has the form name,driver,port, and the part before the first comma is the printer.
  // Without a comma the whole text is taken, and a missing entry gives an empty name.
  std::string device = ReadProfileString(WinIniPath(), "windows", "device", "");
  return device.substr(0, device.find(','));
}

int SetDefaultPrinter(const std::string& name) {
  PrinterInfo printer;
  int rc = GetPrinter(name, &printer);
  if (rc != SpoolerError::Success) return rc;
  std::vector<std::string> ports = SplitPorts(printer.port);
  // Uses the name as the store spells it, not as the caller typed it, and only the first port. A
  // printer "Office" with driver "Generic" on "LPT1:, COM1:" gives "Office,Generic,LPT1:".
  std::string device = printer.name + "," + printer.driver + "," +
                       (ports.empty() ? std::string() : ports.front());
  if (!WriteProfileString(WinIniPath(), "windows", "device", device)) {
    return SpoolerError::WriteFault;
  }
  return SpoolerError::Success;
}

}  // namespace platform
