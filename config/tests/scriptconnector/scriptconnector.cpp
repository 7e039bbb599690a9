// A connector for the configuration tests, copied into a test's program
// directory under the names of the connectors it stands for
// (libmsmlink.so, libntslink.so, libgwlink.so, libexclink.so, ...).
//
// Its answers come from the INI file named by the environment variable
// MGW_SCRIPT_CONNECTOR, in the section of the copy's own file name
// ("[libmsmlink.so]"): Name (display name; default "Script <file>"),
// TestInstall, CreeBp, DetruitBp, TestLiaison (numbers; default 1), and
// Local / Global: the address book, users separated by ";", each
// "name|first|last|address|via" (via: a mail-system code, default the
// service's), or "none" for no list (the default: none).
//
// What it sees goes to the same file's [log] section, one key per event in
// order (1, 2, ...): "new", "delete", "TestInstall <fields>", "CreeBp
// <fields>", "DetruitBp <name>", "TestLiaison", "Local <fields>", "Global
// <fields>", so a test sees the service fields every call met and counts
// the drivers left alive.
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "msgkit/correspondent.h"
#include "msgkit/movdriver.h"
#include "msgkit/service.h"
#include "platform/profile.h"

namespace {

std::string ScriptFile() {
  const char* path = std::getenv("MGW_SCRIPT_CONNECTOR");
  return path ? path : "";
}

// The copy's own file name.
std::string OwnName() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ScriptFile), &info) == 0 || !info.dli_fname) return "";
  const std::string path = info.dli_fname;
  return path.substr(path.find_last_of('/') + 1);
}

std::string Answer(const char* key, const char* fallback) {
  const std::string file = ScriptFile();
  if (file.empty()) return fallback;
  return platform::ReadProfileString(file, OwnName(), key, fallback, 8192);
}

void Log(const std::string& event) {
  const std::string file = ScriptFile();
  if (file.empty()) return;
  const int next = platform::ReadProfileInt(file, "log", "count", 0) + 1;
  platform::WriteProfileString(file, "log", std::to_string(next), OwnName() + " " + event);
  platform::WriteProfileString(file, "log", "count", std::to_string(next));
}

std::string Fields(const CService* s) {
  if (!s) return "(no service)";
  std::ostringstream out;
  out << "via=" << s->ViaIn << " path=" << s->GatewayPath << " account=" << s->Account
      << " password=" << (s->AccountPassword.empty() ? "no" : "yes") << " drive=" << s->SvcText30
      << " site=" << s->Site << " domain=" << s->MailDomain << " file=" << s->SvcText24
      << " server=" << s->SvcText25 << " org=" << s->Organisation
      << " qualifier=" << s->RecipientContainer << " work=" << s->ListFile
      << " type=" << s->TypeExtension << " mode=" << s->OemMode << " import=" << s->SvcValue14;
  return out.str();
}

class CViaScript : public CMovDriver {
 public:
  CViaScript(CService* service, CMessage* message) : CMovDriver(service, message) {
    Log("new");
  }
  ~CViaScript() override { Log("delete"); }

  std::string GetDriverName() override { return Answer("Name", ("Script " + OwnName()).c_str()); }
  int TestInstall() override {
    Log("TestInstall " + Fields(Service));
    return std::atoi(Answer("TestInstall", "1").c_str());
  }
  int CreeBp() override {
    Log("CreeBp " + Fields(Service));
    return std::atoi(Answer("CreeBp", "1").c_str());
  }
  int DetruitBp(std::string name) override {
    Log("DetruitBp " + name);
    return std::atoi(Answer("DetruitBp", "1").c_str());
  }
  int TestLiaison() override {
    Log("TestLiaison");
    return std::atoi(Answer("TestLiaison", "1").c_str());
  }
  CorrespondentList* DoGetCorrListLocale(CorrespondentList* list) override {
    Log("Local " + Fields(Service));
    return Book("Local", list);
  }
  CorrespondentList* DoGetCorrListGlobale(CorrespondentList* list) override {
    Log("Global " + Fields(Service));
    return Book("Global", list);
  }

 private:
  CorrespondentList* Book(const char* key, CorrespondentList* list) {
    const std::string users = Answer(key, "none");
    if (users == "none" || !list) return nullptr;
    std::istringstream entries(users);
    std::string entry;
    while (std::getline(entries, entry, ';')) {
      std::string parts[5];
      std::istringstream fields(entry);
      for (std::string& part : parts) std::getline(fields, part, '|');
      auto address = std::make_unique<CCorrespondent>();
      address->Name = parts[0];
      address->Ext2 = parts[1];
      address->Ext1 = parts[2];
      address->Address = parts[3];
      address->Via = static_cast<MVIA>(
          parts[4].empty() ? (Service ? Service->ViaIn : 0) : std::atoi(parts[4].c_str()));
      list->push_back(std::move(address));
    }
    return list;
  }
};

}  // namespace

MGW_CONNECTOR_ENTRY CMovDriver* CreateDriver(CService* service, CMessage* message) {
  return new CViaScript(service, message);
}
