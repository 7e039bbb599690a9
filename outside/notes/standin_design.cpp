// notes-standin's verbs for templates and access control.
#include <cstdio>
#include <cstdlib>

#include "outside/notes/designstore.h"

namespace notesstandin {

int BuildTemplateCommand(const std::string& directory, const std::string& listingPath) {
  std::string error;
  if (!BuildTemplate(directory, listingPath, &error)) {
    std::fprintf(stderr, "notes-standin: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// Returns 2 for arguments refused before the database is touched, and 1 when the ACL cannot be
// written.
int SetAclCommand(const std::string& directory, const std::string& user, const std::string& level) {
  char* end = nullptr;
  const long value = std::strtol(level.c_str(), &end, 10);
  // An empty level would parse as 0 with *end at the terminator, so it is tested apart. "6x" stops
  // at the x and is refused, and 7 is above the range.
  if (level.empty() || *end != '\0' || value < 0 || value > kAccessManager || user.empty()) {
    std::fprintf(stderr, "notes-standin: an access level is 0 to 6\n");
    return 2;
  }
  if (!SetAccessLevel(directory, user, static_cast<int>(value))) {
    std::fprintf(stderr, "notes-standin: cannot write the ACL of %s\n", directory.c_str());
    return 1;
  }
  return 0;
}

}  // namespace notesstandin
