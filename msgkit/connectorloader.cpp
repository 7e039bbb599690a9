// The connector loader: connector libraries opened once per process from
// the program directory, drivers built through their creation entry.

#include "msgkit/connectorloader.h"

#include <list>
#include <map>
#include <mutex>

#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/library.h"

namespace msgkit {
namespace {

struct OpenLibrary {
  CreateDriverFunction entry = nullptr;
};

// Libraries opened so far, by resolved path and by the path asked for.  Never destroyed: the
// libraries stay loaded until the process ends, and drivers may be deleted
// during exit.
struct LibraryTable {
  std::mutex mutex;
  std::map<std::string, OpenLibrary> libraries;
  std::list<platform::Library> loaded;
};

LibraryTable& Table() {
  static LibraryTable* table = new LibraryTable;
  return *table;
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

void Report(ConnectorStatus value, std::string why, ConnectorStatus* status,
            std::string* error) {
  if (status) *status = value;
  if (error) *error = std::move(why);
}

}  // namespace

CreateDriverFunction OpenConnectorLibrary(const std::string& fileName,
                                          ConnectorStatus* status,
                                          std::string* error) {
  if (!IsPlainFileName(fileName)) {
    Report(ConnectorStatus::kBadName, "not a connector file name", status, error);
    return nullptr;
  }
  const std::string path = platform::JoinPath(platform::ProgramDirectory(), fileName);
  LibraryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  // A library opened before is served from the table, by the name it was
  // asked for or by its file's own spelling.
  auto found = table.libraries.find(path);
  std::string resolved;
  if (found == table.libraries.end()) {
    if (!platform::ResolveExistingPath(path, &resolved) || platform::IsDirectory(resolved)) {
      Report(ConnectorStatus::kMissing, path + ": no such connector library", status, error);
      return nullptr;
    }
    found = table.libraries.find(resolved);
  }
  if (found != table.libraries.end()) {
    Report(ConnectorStatus::kOk, std::string(), status, error);
    return found->second.entry;
  }
  platform::Library loaded;
  std::string why;
  if (!loaded.Open(resolved, &why)) {
    Report(ConnectorStatus::kLoadFailed, why, status, error);
    return nullptr;
  }
  void* symbol = loaded.Symbol(kCreateDriverSymbol);
  if (symbol == nullptr) {
    Report(ConnectorStatus::kNoEntry, resolved + ": no " + kCreateDriverSymbol,
           status, error);
    return nullptr;  // the library is closed again
  }
  table.loaded.push_back(std::move(loaded));
  OpenLibrary library;
  library.entry = reinterpret_cast<CreateDriverFunction>(symbol);
  table.libraries.emplace(resolved, library);
  table.libraries.emplace(path, library);
  Report(ConnectorStatus::kOk, std::string(), status, error);
  return library.entry;
}

CMovDriver* CreateConnectorDriver(const std::string& fileName, CService* service,
                                  CMessage* message, ConnectorStatus* status,
                                  std::string* error) {
  CreateDriverFunction entry = OpenConnectorLibrary(fileName, status, error);
  if (entry == nullptr) return nullptr;
  CMovDriver* driver = nullptr;
  try {
    driver = entry(service, message);
  } catch (...) {
    Report(ConnectorStatus::kNoDriver, fileName + ": the connector failed to build its driver",
           status, error);
    return nullptr;
  }
  if (driver == nullptr) {
    Report(ConnectorStatus::kNoDriver, fileName + ": the connector gives no driver",
           status, error);
    return nullptr;
  }
  Report(ConnectorStatus::kOk, std::string(), status, error);
  return driver;
}

const char* ConnectorStatusText(ConnectorStatus status) {
  switch (status) {
    case ConnectorStatus::kOk: return "loaded";
    case ConnectorStatus::kNoDriver: return "no driver";
    case ConnectorStatus::kMissing: return "missing";
    case ConnectorStatus::kLoadFailed: return "cannot be loaded";
    case ConnectorStatus::kNoEntry: return "not a connector library";
    case ConnectorStatus::kBadName: return "bad connector name";
  }
  return "unknown";
}

}  // namespace msgkit
