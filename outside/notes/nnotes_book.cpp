// libnnotes.so: changed-note tables, id tables, the certifier, person
// registration, replication and compaction.
#include <fcntl.h>
#include <sodium.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "outside/notes/faults.h"
#include "outside/notes/libstate.h"
#include "outside/notes/notesapi.h"
#include "outside/notes/notestore.h"
#include "platform/dirs.h"

using namespace notesstandin::lib;
using notesstandin::Note;

namespace {

// Keeps sets of note ids behind handles, deletes the notes they name, creates and opens certifier
// files, and adds Person notes to a names database. New table and certifier handles come from one
// counter in Shared(), whose mutex guards the maps behind them. DbChangedNotes fills an id table,
// which IdTableScan can walk and DbDeleteNotes can apply. CertifierCreate writes a file,
// CertifierOpen checks its password and gives a context, and RegisterPerson needs that context
// until CertifierFree drops it. Replicate and DbCompact only append a line to NOTESLOG.TXT.
void Log(const std::string& line) {
  std::ofstream out(platform::JoinPath(platform::WindowsDirectory(), "NOTESLOG.TXT"),
                    std::ios::app);
  out << line << "\n";
}

// Ignores letter case, so RegisterPerson takes "CN=Ann Lee/O=Org" and "cn=ann lee/o=org" for one
// person.
bool Same(const std::string& a, const std::string& b) {
  return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

// The selector is ignored: whichever constant is asked for comes out as 0 seconds.
void NotesConstantTime(std::uint16_t, NotesTime* time) {
  if (time) time->seconds = 0;
}

// Both pointers must be valid. Comparing instead of subtracting keeps a large difference from
// being cut down to int.
int NotesTimeCompare(const NotesTime* a, const NotesTime* b) {
  if (a->seconds < b->seconds) return -1;
  return a->seconds > b->seconds ? 1 : 0;
}

void NotesTimeAdjust(NotesTime* time, int years) {
  // A year is a flat 365 days without leap days, so 2 adds 63072000 seconds and a negative count
  // moves back. The cast comes first because the product in int would overflow from 69 years on.
  if (time) time->seconds += static_cast<std::int64_t>(years) * 365 * 86400;
}

NotesStatus DbOpenByPath(const char* path, NotesHandle* database) {
  NOTES_FAULT(2133, "DbOpenByPath");
  return OpenDatabase(path, database);
}

// Both ends of the range are inclusive. The caller gets a new id table, which the IdTable
// functions and DbDeleteNotes accept like one from IdTableCreate.
NotesStatus DbChangedNotes(NotesHandle database, std::uint16_t noteClass, const NotesTime* start,
                           const NotesTime* end, NotesHandle* table) {
  NOTES_FAULT(2118, "DbChangedNotes");
  std::lock_guard lock(Shared().mutex);
  auto db = Shared().databases.find(database);
  if (db == Shared().databases.end() || !start || !end) return kNotesBadHandle;
  // The set drops duplicates and keeps the ids ascending, the order IdTableScan relies on to find
  // the next one.
  std::set<std::uint32_t> ids;
  for (const Note& note : notesstandin::LoadNotes(db->second.directory))
    if (note.noteClass == noteClass && note.modified >= start->seconds &&
        note.modified <= end->seconds)
      ids.insert(note.id);
  // Deletion stubs: their notes were deleted in the range.
  for (const std::string& name : notesstandin::DeletedNotes(db->second.directory)) ids.insert(
      static_cast<std::uint32_t>(std::stoul(name, nullptr, 16)) | kNoteIdDeleted);
  // Returns before a handle is taken, so *table is left unset and there is nothing to release.
  if (ids.empty()) return kNotesNoChanges;
  *table = Shared().nextHandle++;
  Shared().idTables[*table] = std::move(ids);
  return 0;
}

// Only tests that the handle names an id table, list, lookup or body; no lock is counted, which is
// why NotesMemUnlock has nothing to undo. A database or note handle gives kNotesBadHandle.
NotesStatus NotesMemLock(NotesHandle handle) {
  NOTES_FAULT(182, "NotesMemLock");
  std::lock_guard lock(Shared().mutex);
  return Shared().idTables.count(handle) || Shared().lists.count(handle) ||
                 Shared().lookups.count(handle) || Shared().bodies.count(handle)
             ? 0
             : kNotesBadHandle;
}

void NotesMemUnlock(NotesHandle) {}

NotesStatus IdTableCreate(NotesHandle* table) {
  NOTES_FAULT(320, "IdTableCreate");
  std::lock_guard lock(Shared().mutex);
  *table = Shared().nextHandle++;
  Shared().idTables[*table] = {};
  return 0;
}

NotesStatus IdTableInsert(NotesHandle table, std::uint32_t id, int* inserted) {
  NOTES_FAULT(321, "IdTableInsert");
  std::lock_guard lock(Shared().mutex);
  auto it = Shared().idTables.find(table);
  if (it == Shared().idTables.end()) return kNotesBadHandle;
  // An id already present is no error: the status is still 0, and only *inserted tells the two
  // cases apart.
  const bool added = it->second.insert(id).second;
  if (inserted) *inserted = added ? 1 : 0;
  return 0;
}

// Returns 1 with the next id, or 0 at the end or for an unknown table. On {5, 9, 12} a call with
// first set gives 5, and calls with first 0 then give 9, 12 and the end. There is one cursor per
// table, so two interleaved scans of the same table disturb each other.
int IdTableScan(NotesHandle table, int first, std::uint32_t* id) {
  std::lock_guard lock(Shared().mutex);
  auto it = Shared().idTables.find(table);
  if (it == Shared().idTables.end()) return 0;
  // The cursor is the last id returned, not an iterator, so inserting or clearing between calls
  // cannot leave it dangling.
  auto cursor = Shared().idCursors.find(table);
  auto next = first || cursor == Shared().idCursors.end() ? it->second.begin()
                                                          : it->second.upper_bound(cursor->second);
  if (next == it->second.end()) return 0;
  *id = *next;
  Shared().idCursors[table] = *next;
  return 1;
}

std::uint32_t IdTableCount(NotesHandle table) {
  std::lock_guard lock(Shared().mutex);
  auto it = Shared().idTables.find(table);
  return it == Shared().idTables.end() ? 0 : static_cast<std::uint32_t>(it->second.size());
}

NotesStatus IdTableEmpty(NotesHandle table) {
  NOTES_FAULT(327, "IdTableEmpty");
  std::lock_guard lock(Shared().mutex);
  auto it = Shared().idTables.find(table);
  if (it == Shared().idTables.end()) return kNotesBadHandle;
  it->second.clear();
  // A cursor left at 40 would make the next scan with first 0 skip a newly inserted 7.
  Shared().idCursors.erase(table);
  return 0;
}

NotesStatus DbDeleteNotes(NotesHandle database, NotesHandle table) {
  NOTES_FAULT(2162, "DbDeleteNotes");
  std::lock_guard lock(Shared().mutex);
  auto db = Shared().databases.find(database);
  auto it = Shared().idTables.find(table);
  if (db == Shared().databases.end() || it == Shared().idTables.end()) return kNotesBadHandle;
  // Goes in ascending id order and stops at the first failure; notes deleted before that stay
  // deleted, and the table keeps its ids.
  for (std::uint32_t id : it->second)
    if (!notesstandin::DeleteNote(db->second.directory, id)) return kNotesNoSuchNote;
  return 0;
}

NotesStatus CertifierCreate(const char* password, const char* server, const char* organisation,
                            const char* idPath, char* errorText, std::uint16_t errorLength) {
  NOTES_FAULT(3603, "CertifierCreate");
  (void)server;
  // Blanked first, so the returns that set no message leave an empty text.
  Copy("", errorText, errorLength);
  // sodium_init gives 1 when the library is already set up, so only a negative result is a
  // failure.
  if (!idPath || !password || !organisation || sodium_init() < 0) return kNotesBadHandle;
  char hash[crypto_pwhash_STRBYTES];
  // The result is a printable string holding the salt and cost settings too, so CertifierOpen
  // needs nothing else to verify a password. Hashing fails chiefly when its working memory cannot
  // be had.
  if (crypto_pwhash_str(hash, password, std::strlen(password), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return kNotesWriteFailed;
  // O_EXCL refuses an existing file, so a certifier is not overwritten; mode 0600 lets only the
  // owner read the hash.
  const int fd = ::open(idPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    Copy(errno == EEXIST ? "The certifier file exists" : "Cannot create the certifier file",
         errorText, errorLength);
    return errno == EEXIST ? kNotesFileExists : kNotesWriteFailed;
  }
  const std::string text =
      std::string("[Certifier]\nOrganisation=") + organisation + "\nPassword=" + hash + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  // A short write counts as failure. The partial file must go, or O_EXCL would refuse the next
  // attempt.
  if (!written) {
    ::unlink(idPath);
    return kNotesWriteFailed;
  }
  return 0;
}

NotesStatus CertifierOpen(const NotesTime* expiry, const char* idPath, const char* password,
                          char* name, NotesHandle* context) {
  NOTES_FAULT(1559, "CertifierOpen");
  if (!idPath || !context || sodium_init() < 0) return kNotesBadHandle;
  if (expiry) {
    NotesTime now{};
    NotesCurrentTime(&now);
    // An expiry equal to the present second has already passed; a null expiry skips the test.
    if (expiry->seconds <= now.seconds) return kNotesBadIndex;
  }
  std::string organisation, hash;
  if (!notesstandin::ReadIni(idPath, "Certifier", "Organisation", &organisation) ||
      !notesstandin::ReadIni(idPath, "Certifier", "Password", &hash))
    return kNotesNotFound;
  const std::string given = password ? password : "";
  if (crypto_pwhash_str_verify(hash.c_str(), given.c_str(), given.size()) != 0)
    return kNotesWrongPassword;
  // Taken only after the deliberately slow password check, so other calls are not held up by it.
  std::lock_guard lock(Shared().mutex);
  *context = Shared().nextHandle++;
  Shared().certifiers[*context] = organisation;
  // The name buffer must have room for 128 bytes.
  Copy("/O=" + organisation, name, 128);
  return 0;
}

void CertifierFree(NotesHandle context) {
  std::lock_guard lock(Shared().mutex);
  Shared().certifiers.erase(context);
}

NotesStatus RegisterPerson(NotesHandle context, const char* server, const char* unit,
                           const char* lastName, const char* firstName, const char* comment,
                           const char* forward, std::uint16_t, char* errorText,
                           std::uint16_t errorLength) {
  NOTES_FAULT(3601, "RegisterPerson");
  Copy("", errorText, errorLength);
  // Held from the duplicate search to the save, so two registrations in this process cannot both
  // find the name free.
  std::lock_guard lock(Shared().mutex);
  auto certifier = Shared().certifiers.find(context);
  if (certifier == Shared().certifiers.end()) return kNotesBadHandle;
  const std::string last = lastName ? lastName : "";
  const std::string first = firstName ? firstName : "";
  // Only the last name is required; without a first name it serves alone as the common name.
  if (last.empty()) return kNotesBadIndex;
  const std::string book = DatabaseDirectory(
      server && *server ? std::string(server) + "!!names.nsf" : std::string("names.nsf"));
  if (book.empty()) return kNotesNotFound;
  const std::string common = first.empty() ? last : first + " " + last;
  const std::string ou = unit ? unit : "";
  // Ann, Lee, unit Sales and organisation Org give "CN=Ann Lee/OU=Sales/O=Org"; an empty unit
  // leaves out the OU part.
  const std::string full =
      "CN=" + common + (ou.empty() ? "" : "/OU=" + ou) + "/O=" + certifier->second;
  for (const Note& note : notesstandin::LoadNotes(book)) {
    const std::string* names = note.Item("FullName");
    // FullName is stored below as the full name, a comma and the common name, so only the part
    // before the first comma is compared. Without a comma the whole value is.
    if (names && Same(names->substr(0, names->find(',')), full)) {
      Copy("A person of that name is registered", errorText, errorLength);
      return kNotesNameExists;
    }
  }
  Note person;
  person.modified = static_cast<long long>(std::time(nullptr));
  person.SetItem("Form", "Person");
  person.SetItem("FullName", full + "," + common);
  person.SetItem("FirstName", first);
  person.SetItem("LastName", last);
  const std::string address = forward ? forward : "";
  person.SetItem("MailAddress", address);
  const auto at = address.rfind('@');
  person.SetItem("MailDomain", at == std::string::npos ? "" : address.substr(at + 1));
  person.SetItem("Comment", comment ? comment : "");
  return notesstandin::SaveNote(book, &person) ? 0 : kNotesWriteFailed;
}

NotesStatus Replicate(const char* server, std::uint16_t options, std::uint16_t count,
                      const char* const* files) {
  NOTES_FAULT(4108, "Replicate");
  std::string line = "replicate " + std::string(server ? server : "") + " options " +
                     std::to_string(options);
  // A null files skips the names whatever count says; otherwise the first count entries must be
  // valid strings.
  for (std::uint16_t i = 0; files && i < count; ++i) line += std::string(" ") + files[i];
  Log(line);
  return 0;
}

NotesStatus DbCompact(const char* path) {
  NOTES_FAULT(2266, "DbCompact");
  Log("compact " + std::string(path ? path : ""));
  return 0;
}
