// A connector for the factory's tests.  Copied under every connector's
// file name, it tells which file built it and what its constructor saw of
// the service: GetDriverName() returns
//   "<file name>|<TypeExtension>|<OemMode>|<MailVersion>|<ServiceDir>"
// as they were when the driver was constructed.
#include <dlfcn.h>

#include <string>

#include "msgkit/movdriver.h"
#include "msgkit/service.h"

namespace {

std::string OwnFileName();

class CViaProbe : public CMovDriver {
 public:
  CViaProbe(CService* service, CMessage* message)
      : CMovDriver(service, message) {
    seen_ = OwnFileName();
    if (service) {
      seen_ += "|" + service->TypeExtension + "|" +
               std::to_string(service->OemMode) + "|" + service->MailVersion +
               "|" + service->ServiceDir;
    }
  }
  std::string GetDriverName() override { return seen_; }
  int TestLiaison() override { return 1; }

 private:
  std::string seen_;
};

}  // namespace

MGW_CONNECTOR_ENTRY CMovDriver* CreateDriver(CService* service,
                                             CMessage* message) {
  return new CViaProbe(service, message);
}

namespace {

std::string OwnFileName() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&CreateDriver), &info) ||
      !info.dli_fname) {
    return "?";
  }
  std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace
