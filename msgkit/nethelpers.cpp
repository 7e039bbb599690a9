#include "msgkit/nethelpers.h"

#include "msgkit/stringhelpers.h"
#include "platform/fs.h"

namespace {

// "Z" or "Z:" (any case).
bool IsDriveLetter(const std::string& text) {
  if (text.empty() || text.size() > 2) return false;
  const char c = text[0];
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return letter && (text.size() == 1 || text[1] == ':');
}

// A share is reachable when its mounted directory is there.
bool ShareIsMounted(const std::string& share) {
  return !share.empty() && platform::IsDirectory(share);
}

}  // namespace

std::string GetNetworkConnection(std::string drive) {
  if (drive.empty() || IsDriveLetter(drive)) return std::string();
  return ShareIsMounted(drive) ? drive : std::string();
}

int ConnectToNetwork(std::string drive, const std::string& share) {
  return ShareIsMounted(share) ? 1 : 0;
}

int ConnectToNetwork2(std::string* drive, const std::string& share) {
  if (share.empty()) return 0;
  if (drive != nullptr && !drive->empty()) {
    std::string upper = msgkit::AnsiUpper(*drive);
    if (upper[0] < 'A' || upper[0] > 'Z') return 0;
    if (upper.size() == 1) upper += ':';
    *drive = upper;
  }
  return ShareIsMounted(share) ? 2 : 0;
}

int DisconnectToNetwork(std::string drive) { return 0; }
