/*
 * Decides at each call whether an entry should fail, from settings held in one table for the whole
 * process. InjectedFault takes the mutex, has Reload refresh the table if NOTES.INI changed, then
 * finds the call and counts its use. The counts live in the table's entries, so all threads share
 * them.
 */
#include "outside/notes/faults.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "outside/notes/notestore.h"
#include "platform/dirs.h"

namespace notesstandin {
namespace {

struct Fault {
  std::uint16_t status = 0;
  long use = 1;
  long seen = 0;
};

struct Faults {
  std::mutex mutex;
  std::string path;
  // What NOTES.INI was when the section was read: a change reads it again.
  long long stamp[4] = {-1, -1, -1, -1};
  std::map<std::string, Fault> byKey;  // keys upper-cased
};

Faults& Shared() {
  static Faults faults;
  return faults;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void Reload(Faults& f) {
  const std::string path = platform::JoinPath(platform::WindowsDirectory(), "NOTES.INI");
  struct stat st {};
  long long stamp[4] = {-1, -1, -1, -1};
  if (::stat(path.c_str(), &st) == 0)
    stamp[0] = st.st_mtim.tv_sec, stamp[1] = st.st_mtim.tv_nsec, stamp[2] = st.st_size,
    stamp[3] = static_cast<long long>(st.st_ino);
  // The path is compared too, as the directory may change between calls. The inode in the stamp
  // catches a file replaced by another of equal size and time.
  if (path == f.path && std::equal(stamp, stamp + 4, f.stamp)) return;
  f.path = path;
  std::copy(stamp, stamp + 4, f.stamp);
  f.byKey.clear();
  for (const auto& [key, value] : ReadIniSection(path, "Faults")) {
    char* end = nullptr;
    const unsigned long status = std::strtoul(value.c_str(), &end, 0);
    // Values that are no number, 0 or above 0xFFFF are skipped, since 0 means no fault and a
    // status has 16 bits.
    if (end == value.c_str() || status == 0 || status > 0xFFFF) continue;
    Fault fault;
    fault.status = static_cast<std::uint16_t>(status);
    if (*end == ',') fault.use = std::max(1L, std::strtol(end + 1, nullptr, 10));
    f.byKey[Upper(key)] = fault;
  }
}

}  // namespace

std::uint16_t InjectedFault(int ordinal, const char* name) {
  Faults& f = Shared();
  std::lock_guard lock(f.mutex);
  Reload(f);
  if (f.byKey.empty()) return 0;
  // The ordinal is tried first, and the name only when that finds nothing, so a call listed under
  // both uses the ordinal's line and count.
  auto it = ordinal > 0 ? f.byKey.find(std::to_string(ordinal)) : f.byKey.end();
  if (it == f.byKey.end() && name) it = f.byKey.find(Upper(name));
  if (it == f.byKey.end()) return 0;
  return ++it->second.seen == it->second.use ? it->second.status : 0;
}

}  // namespace notesstandin
