/*
 * Counts failed reads per mailbox message in a map keyed by the two reference words. Load fills
 * the map from the file and Save writes it back; in between, Failed, Forget and KeepOnly change
 * only the map and raise a flag. Load lowers that flag, while Save leaves it as it is.
 */
#include "connectors/ccmlink/skiplist.h"

#include <cstdio>
#include <sstream>

#include "platform/atomic_file.h"

namespace ccmlink {

SkippedMessages::SkippedMessages(std::string path) : path_(std::move(path)) {}

void SkippedMessages::Load() {
  tries_.clear();
  changed_ = false;
  std::string text;
  if (!platform::ReadWholeFile(path_, &text)) return;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    unsigned long first = 0, second = 0;
    int count = 0;
    char extra = 0;
    // The last conversion catches text after the count: "7 9 2" with its CR yields 3 and is kept,
    // "7 9 2 x" yields 4 and is skipped.
    if (std::sscanf(line.c_str(), "%lu %lu %d %c", &first, &second, &count, &extra) != 3 ||
        count <= 0)
      continue;
    tries_[{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(second)}] = count;
  }
}

bool SkippedMessages::Save() const {
  std::string text;
  for (const auto& [reference, count] : tries_)
    text += std::to_string(reference.first) + " " + std::to_string(reference.second) + " " +
            std::to_string(count) + "\r\n";
  return platform::ReplaceFileContents(path_, text);
}

int SkippedMessages::Tries(const std::uint32_t reference[2]) const {
  auto it = tries_.find({reference[0], reference[1]});
  return it == tries_.end() ? 0 : it->second;
}

int SkippedMessages::Failed(const std::uint32_t reference[2]) {
  changed_ = true;
  // A new key starts at 0, so the first failure returns 1.
  return ++tries_[{reference[0], reference[1]}];
}

void SkippedMessages::Forget(const std::uint32_t reference[2]) {
  if (tries_.erase({reference[0], reference[1]}) > 0) changed_ = true;
}

void SkippedMessages::KeepOnly(
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& listed) {
  // An empty list drops every record.
  for (auto it = tries_.begin(); it != tries_.end();) {
    bool kept = false;
    for (const auto& reference : listed) kept = kept || reference == it->first;
    if (kept) {
      ++it;
    } else {
      it = tries_.erase(it);
      changed_ = true;
    }
  }
}

}  // namespace ccmlink
