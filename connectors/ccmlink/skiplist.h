// skiplist: the record of mailbox messages that could not be read
// (CCMSKIP.DAT in the service directory), so that one damaged message
// never blocks the messages behind it.
//
// One line per message: its two reference words and the number of failed
// tries, "ref1 ref2 count" CR LF.  Load reads the file once; Save replaces
// it whole (platform/atomic_file.h), so a reader never sees half of it.
// A missing or damaged file reads as empty.
//
// Threads: one object belongs to one thread; the file may be shared by
// several drivers of one service, the last Save wins.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ccmlink {

class SkippedMessages {
 public:
  // Tries after which a message is passed over.
  static constexpr int kMaxTries = 3;

  explicit SkippedMessages(std::string path);
  void Load();
  bool Save() const;

  int Tries(const std::uint32_t reference[2]) const;
  // One more failed try; the new count.
  int Failed(const std::uint32_t reference[2]);
  void Forget(const std::uint32_t reference[2]);
  // Drops every record whose message is not among `listed` (the whole
  // mailbox was listed).
  void KeepOnly(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& listed);
  bool changed() const { return changed_; }

 private:
  std::string path_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> tries_;
  bool changed_ = false;
};

}  // namespace ccmlink
