#include "router/listservice.h"

#include "platform/archive.h"
#include "platform/fs.h"

namespace {

constexpr std::size_t kMaxServices = 0xFFFF;

// The file by its exact name, else by a match without regard to case.
std::string Resolved(const std::string& path) {
  std::string resolved;
  platform::ResolveExistingPath(path, &resolved);
  return resolved.empty() ? path : resolved;
}

}  // namespace

void CListService::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    ar.WriteWord(static_cast<std::int64_t>(Services.size()));
    for (auto& service : Services) service->Serialize(ar);
    return;
  }
  const unsigned count = ar.ReadWord();
  for (unsigned i = 0; i < count; ++i) {
    auto service = std::make_unique<CService>();
    service->Serialize(ar);
    Services.push_back(std::move(service));
    ServiceCount = static_cast<int>(Services.size());
  }
}

int CListService::LoadService(const std::string& path) {
  DeleteContents();
  std::optional<platform::Archive> archive = platform::Archive::LoadFile(Resolved(path));
  if (!archive) return 0;
  if (archive->Remaining() <= 2) return 1;
  try {
    Serialize(*archive);
  } catch (const platform::ArchiveError&) {
    // A truncated or damaged file: report it, and keep none of its services.
    DeleteContents();
    return 0;
  }
  return 1;
}

int CListService::SaveService(const std::string& path) {
  if (Services.size() > kMaxServices) return 0;
  platform::Archive archive(platform::Archive::Mode::kStore);
  try {
    Serialize(archive);
  } catch (const platform::ArchiveError&) {
    return 0;  // a password could not be sealed: write nothing
  }
  // Service records may hold the mail systems' account passwords: the
  // file is written 0600, and an existing one is narrowed to 0600.
  return StoreServiceFile(archive, Resolved(path)) ? 1 : 0;
}

void CListService::AddServiceList(CService* service) {
  if (!service) return;
  Services.emplace_back(service);
  ++ServiceCount;
}

void CListService::DeleteContents() {
  Services.clear();
  ServiceCount = 0;
}
