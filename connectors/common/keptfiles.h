// keptfiles: the record of gateway files that were fetched but kept in
// OUT/ (the service's keep flag), so that a kept mail is faxed once.
//
//   KeptFiles kept(serviceDir + "/SMTPKEPT.DAT");
//   if (kept.IsKept(path, entry)) ...          // fetched before, unchanged
//   kept.Remember(path, entry);                // after a fetch
//   kept.Forget(outDir, listing);              // drop entries that went
//   kept.Save();                               // writes when changed
//
// A file is known by its full path, size and modification time; a file
// that changed (or was replaced) is fetched again.  The record is a text
// file of lines "size|mtime|path" ending in CR LF; Save reads it again
// under the directory lock, merges this object's changes for the paths it
// touched, and replaces it whole (platform/atomic_file.h), so two writers
// lose nothing and a reader never sees half a file.  A missing or
// unreadable record is empty.  Paths holding a control byte are never
// recorded (the caller passes such files over).
//
// With the pass journal (msgkit/passjournal.h), a connector that fetches
// gateway files asks ToFetch before it reads a file of a listing and
// tells Fetched after it took one; a file that stays in OUT/ is recorded
// in the journal under `keptSource` + its file source, a source the
// journal never removes, until the record knows it.
//
// One object belongs to one thread; the file may be shared between
// processes.  Within a mail pass (msgkit::PassJournal::LookScope) the
// record is read once, then known as this process left it: only the
// router, of which one runs per install, writes it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace msgkit {
class PassJournal;
}

namespace connectors {

class KeptFiles {
 public:
  explicit KeptFiles(std::string recordPath);

  bool IsKept(const std::string& path, const platform::FileEntry& entry) const;
  void Remember(const std::string& path, const platform::FileEntry& entry);
  // Forgets every entry of `directory` (ending in '/') whose name is not
  // in `listing` or whose size or time differ from the listing's.
  void Forget(const std::string& directory,
              const std::vector<platform::FileEntry>& listing);
  // Writes the record when something changed; false when that failed.
  bool Save();

  // Before the file `path` of a listing is read: false when it is not to
  // be read now, because it is kept and unchanged, or because a killed
  // pass's journal entry holds it (it is then removed, or, kept,
  // remembered).
  bool ToFetch(msgkit::PassJournal* journal, const std::string& path,
               const platform::FileEntry& entry, const std::string& keptSource);
  // After the file was fetched: a file that stays in its directory (kept,
  // or not deletable) is remembered so that it is not fetched again, and a
  // kept one's journal source is confirmed once the record holds it.
  // `removed`: the caller knows that the file left its directory (the
  // journal removed it), so it is not looked for.
  void Fetched(msgkit::PassJournal* journal, const std::string& path,
               const platform::FileEntry& entry, bool keep, const std::string& keptSource,
               bool removed = false);

  // What the record keeps of a file: its size and modification time.
  struct Stamp {
    std::int64_t size = 0;
    std::int64_t modified = 0;
    bool operator==(const Stamp&) const = default;
  };

 private:
  static std::map<std::string, Stamp> Parse(const std::string& text);
  // Keeps entries_ as the record of this pass (see keptfiles.cpp).
  void Known() const;

  std::string recordPath_;
  std::map<std::string, Stamp> entries_;
  // Paths changed since loading: a stamp to set, or none to remove.
  std::map<std::string, std::pair<bool, Stamp>> changes_;
};

}  // namespace connectors
