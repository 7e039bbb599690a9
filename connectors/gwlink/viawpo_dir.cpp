// CViawpo: the directory requests (ADMIN files) and their list responses.
#include <cctype>

#include "connectors/common/gatewaycommon.h"
#include "connectors/common/gatewayprogram.h"
#include "connectors/gwlink/viawpo.h"
#include "msgkit/correspondent.h"
#include "msgkit/filehelpers.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/codepage.h"
#include "platform/profile.h"

using msgkit::AnsiEqualNoCase;
using msgkit::AnsiLower;
using msgkit::AnsiUpper;
using platform::File;

namespace {

// Sends directory requests to the GroupWise gateway as ADMIN files and turns its list responses
// into sorted correspondents. Both list requests share ListRequest, which publishes the request,
// waits in GatewayCycle, looks for a response in API_OUT/ and reads it into the caller's list. Add
// requests go through AddRequest, where the outcome of the cycle alone decides. Writing, cycle and
// search must keep this order, since the gateway answers only what it has already been given. A
// null list or a 0 tells the caller that a step failed.
constexpr int kLineLimit = 258;
constexpr int kResponseLineLimit = 512;
// Longest launcher command line a list request accepts.
constexpr std::size_t kCommandLineLimit = 127;

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool TypeIsAdmin(const std::string& upper) {
  // The value is expected at offset 10, after the nine characters of "MSG-TYPE=" and one blank, so
  // "MSG-TYPE= ADMIN;" matches. The size test comes first because compare throws when the offset
  // lies beyond the text.
  return upper.size() >= 15 && upper.compare(10, 5, "ADMIN") == 0;
}

// A value written into a request: one line, and no ";" that would end
// its field early.
std::string RequestValue(std::string_view text) {
  std::string value = connectors::GatewayLineText(text);
  std::erase(value, ';');
  return value;
}

// The sort key of a list entry (see ReadDsUserRecord).
std::string SortKey(const CCorrespondent& entry, bool formatted) {
  // FormatAliasName may have put the first name in front, so a formatted entry sorts by its name
  // parts: Ext1 "Dupont" and Ext2 "Anne" give "DupontAnne".
  if (formatted && !entry.Ext1.empty()) return entry.Ext1 + entry.Ext2;
  return entry.Name;
}

}  // namespace

// ------------------------------------------------------------ requests

bool CViawpo::WriteAdminHeader(File* file) {
  bool ok = OemPutaline("WPC-API=1.0;", file);
  // The call stands left of "&& ok" so that this line is written even after the first one failed;
  // the result covers both.
  return OemPutaline("MSG-TYPE=ADMIN;", file) && ok;
}

std::string CViawpo::AddObjectName(const CCorrespondent& address) const {
  auto cut = [](std::string text) {
    EnleveDial(text);
    return text;
  };
  const std::string& text1 = address.Name;
  std::string last = address.Ext1;
  std::string first = address.Ext2;
  std::string object;
  // Name parts are used here only when Name holds ", ": Ext1 "Dupont" and Ext2 "Anne" then give
  // "Anne Dupont". Without Ext1 the text before the comma is taken, without Ext2 the last name
  // alone.
  std::size_t comma = text1.find(", ");
  if (comma == std::string::npos) object = cut(text1);
  else if (last.empty()) object = cut(text1.substr(0, comma));
  else if (first.empty()) object = cut(last);
  else object = cut(first) + " " + cut(last);
  if (comma != std::string::npos && !last.empty()) {
    last = cut(last);
    if (!first.empty()) first = cut(first);
  }
  // IdForAde 1 takes the object from Name instead, unless EnleveAttention leaves nothing of it. If
  // the result has no "_" and LastFirst is 1, it is rebuilt from the name parts: "Dupont" and
  // "ANNE" give "DUPONT_Anne".
  if (IdForAde == 1) {
    std::string id = cut(text1);
    EnleveAttention(id, AliasFlag);
    if (!id.empty()) object = id;
    if (object.find('_') == std::string::npos && LastFirst == 1) {
      std::string given = AnsiLower(first);
      if (!given.empty()) given[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(given[0])));
      object = AnsiUpper(last) + "_" + given;
    }
  }
  return object;
}

bool CViawpo::WriteDsUserAdd(CCorrespondent* address, File* file) {
  // Returns true with nothing written, so that one missing address does not make the whole request
  // of AddRequest fail.
  if (address == nullptr || Service == nullptr || Service->Account.empty()) return true;
  std::string object = RequestValue(AddObjectName(*address));
  std::erase_if(object, [](char c) { return c == '.' || c == ','; });
  const std::string first = RequestValue(address->Ext2);
  // Last-Name is written in any case, so an empty Ext1 falls back on the object name; an empty
  // first name just leaves its line out.
  const std::string last = address->Ext1.empty() ? object : RequestValue(address->Ext1);
  bool ok = true;
  auto put = [&](const std::string& line) { ok = OemPutaline(line, file) && ok; };
  put("DS-USER=");
  put("    OPERATION=add;");
  put("    Domain=" + RequestValue(address->Domain) + ";");
  put("    Post-Office=" + RequestValue(address->PostOffice) + ";");
  put("    Object=" + object + ";");
  if (!first.empty()) put("    First-Name=" + first + ";");
  put("    Last-Name=" + last + ";");
  put("    GW-ALIAS=");
  put("        External-Name=" + RequestValue(address->Address) + ";");
  put("        Type=" + RequestValue(Service->Account) + ";;");
  put("    ;");
  return ok;
}

CorrespondentList* CViawpo::DoGetCorrListGlobale(CorrespondentList* list) {
  return ListRequest({"WPC-API=1.0;", "MSG-TYPE=ADMIN;", "-GET-DIRECTORY-", "-END-"}, list);
}

CorrespondentList* CViawpo::DoGetCorrListLocale(CorrespondentList* list) {
  // Tested here because the request text below already reads Service, before ListRequest can make
  // its own test.
  if (Service == nullptr) return nullptr;
  return ListRequest({"WPC-API=1.0;", "MSG-TYPE=ADMIN;", "DS-USER=", "    OPERATION= LIST;",
                      "    Domain= " + RequestValue(Service->MailDomain) + ";",
                      "    Post-Office= " + RequestValue(Service->Site) + ";", "    ;", "-END-"},
                     list);
}

CorrespondentList* CViawpo::ListRequest(const std::vector<std::string>& lines,
                                        CorrespondentList* list) {
  if (Service == nullptr || list == nullptr || Root().empty()) return nullptr;
  const std::string root = Root();
  // The fixed parts add 19 to twice the length of the root: 54 characters just fit (127), 55 are
  // refused (129). The test precedes the write, so a refused request leaves nothing in API_IN/.
  if (root.size() + std::string("MGWAPI.PIF").size() + root.size() + 9 > kCommandLineLimit)
    return nullptr;
  std::string request;
  if (!WriteApiInFile(
          [&](File* file) {
            bool ok = true;
            for (const std::string& line : lines) ok = fputline(line, file) && ok;
            return ok;
          },
          &request))
    return nullptr;
  // After a failed cycle API_OUT/ is not searched, so an older list is not taken for the answer.
  if (GatewayCycle(Operation::kList, request) != Cycle::kDone) return nullptr;
  const std::string response = FindListResponse();
  if (response.empty()) return nullptr;
  return ReadListResponse(response, list);
}

int CViawpo::ADERecipientInAdressBook(CCorrespondent* address) {
  if (address == nullptr || address->Name.empty()) return 0;
  return AddRequest({address});
}

int CViawpo::ADEListRecipientInAdressBook(CorrespondentList* list) {
  if (list == nullptr) return 0;
  // The pointers are borrowed from the list, which must keep its entries until AddRequest returns.
  // If no entry has a name, a request with only the header and "-END-" is still sent.
  std::vector<CCorrespondent*> addresses;
  for (const auto& entry : *list)
    if (entry && !entry->Name.empty()) addresses.push_back(entry.get());
  return AddRequest(addresses);
}

int CViawpo::AddRequest(const std::vector<CCorrespondent*>& addresses) {
  if (Service == nullptr) return 0;
  std::string request;
  if (!WriteApiInFile(
          [&](File* file) {
            bool ok = WriteAdminHeader(file);
            for (CCorrespondent* address : addresses) ok = WriteDsUserAdd(address, file) && ok;
            return fputline("-END-", file) && ok;
          },
          &request))
    return 0;
  return GatewayCycle(Operation::kAdd, request) == Cycle::kDone ? 1 : 0;
}

// ------------------------------------------------------------ responses

std::string CViawpo::FindListResponse() {
  if (Service == nullptr) return "";
  std::vector<platform::FileEntry> listing;
  platform::FindFiles(Dir("API_OUT"), "*.*", &listing);
  // The first list response in listing order wins. The bare name is returned; ReadListResponse
  // adds the directory itself.
  for (const platform::FileEntry& entry : listing) {
    if (entry.directory || connectors::HasControlByte(entry.name)) continue;
    if (IsListResponse(entry.name) == 1) return entry.name;
  }
  return "";
}

int CViawpo::IsListResponse(const std::string& name) {
  File file;
  if (Service == nullptr || OpenRead(&file, Dir("API_OUT") + name) != 0) return 0;
  std::string line;
  // The first line that settles the question decides: a type other than ADMIN, any OPERATION=
  // line, or "-END-". "    OPERATION= LIST;" gives 1, "OPERATION=add;" gives 0, and so does a file
  // that ends undecided.
  while (connectors::ReadGatewayLine(&file, line, kLineLimit) >= 0) {
    const std::string upper = AnsiUpper(line);
    if (StartsWith(upper, "MSG-TYPE=")) {
      if (!TypeIsAdmin(upper)) return 0;
    } else if (upper.find("OPERATION=") != std::string::npos) {
      return upper.find("LIST") != std::string::npos ? 1 : 0;
    } else if (StartsWith(line, "-END-")) {
      return 0;
    }
  }
  return 0;
}

CorrespondentList* CViawpo::ReadListResponse(const std::string& name, CorrespondentList* list) {
  if (Service == nullptr || list == nullptr) return nullptr;
  const std::string path = Dir("API_OUT") + name;
  File file;
  if (OpenRead(&file, path) != 0) return nullptr;
  std::string line;
  while (connectors::ReadGatewayLine(&file, line, kResponseLineLimit) >= 0) {
    const std::string upper = AnsiUpper(line);
    if (StartsWith(upper, "MSG-TYPE=")) {
      if (!TypeIsAdmin(upper)) return nullptr;
    } else if (StartsWith(upper, "DS-USER=")) {
      // The record is read from the same open file, so this loop resumes after the record's last
      // line.
      ReadDsUserRecord(&file, list);
    } else if (StartsWith(line, "-END-")) {
      break;
    }
  }
  file.Close();
  // Deleted even when no record was usable; otherwise FindListResponse could return the same
  // answer to the next request.
  platform::DeleteFile(path);
  return list;
}

void CViawpo::ReadDsUserRecord(File* file, CorrespondentList* list) {
  if (file == nullptr || list == nullptr) return;
  std::string text;
  std::string line;
  bool first = true;
  while (connectors::ReadGatewayLine(file, line, kLineLimit) >= 0) {
    text += line;
    if (first) text += line;
    first = false;
    if (StartsWith(line, ";") || line.find("ARI= ") != std::string::npos ||
        line.find("Msg-Id= ") != std::string::npos)
      break;
  }
  // The cut keeps the ";" in front, which GetKeyValue needs to end the last value: "Object= anne;
  // ," becomes "Object= anne;".
  if (std::size_t cut = text.find("; ,"); cut != std::string::npos) text.resize(cut + 1);
  text = platform::OemToAnsi(text);
  const std::string domain = GetKeyValue(text, "Domain= ");
  const std::string postOffice = GetKeyValue(text, "Post-Office= ");
  const std::string firstName = GetKeyValue(text, "First-Name= ");
  const std::string lastName = GetKeyValue(text, "Last-Name= ");
  const std::string object = GetKeyValue(text, "Object= ");
  if (object.empty() || domain.empty() || postOffice.empty()) return;

  auto entry = std::make_unique<CCorrespondent>();
  entry->PutCorrespondent("", MVIA_GROUPWISE, "", "", "", "", "", "", "",
                          static_cast<COPYTYPE>(0), "", "", "", static_cast<ADRESSTYPE>(1));
  entry->Address = object;
  entry->Domain = domain;
  entry->PostOffice = postOffice;
  entry->Ext1 = lastName.empty() ? object : lastName;
  entry->Ext2 = firstName;
  entry->Name = object;
  entry->Handled = 1;
  bool formatted = false;
  // FormatAliasName changes nothing unless AliasFlag is 1, but formatted is set either way and
  // selects the sort key for the new entry and the old ones alike.
  if (platform::ReadProfileInt(DriverIni(), "GrWise", "AliasForAde", 1) == 1) {
    FormatAliasName(entry.get());
    formatted = true;
  }
  const std::string key = SortKey(*entry, formatted);
  // The entry goes before the first one with a greater key, so equal keys keep their order of
  // arrival. This holds only for a list that is already sorted by the same key; bytes are
  // compared, so "Z" comes before "a".
  auto place = list->begin();
  for (; place != list->end(); ++place)
    if (*place && SortKey(**place, formatted) > key) break;
  list->insert(place, std::move(entry));
}
