// mapi-standin: lays out and fills the address book of the messaging
// stand-in (<windows>/MAPI/ADDRBOOK.TXT, the Windows directory from WINDIR)
// as an Exchange administrator would, and lists it.
//
//   mapi-standin build [--profile <name>]... [--default <name>]
//   mapi-standin container <id> <parent id or -> <display name> [--type <n>] [--object <n>]
//   mapi-standin user <container id> <display name> [--surname <s>] [--given <g>]
//                [--address <Exchange address>] [--type <address type>] [--object <n>]
//                [--no-entry]
//   mapi-standin fail <function> <result hex> <calls that pass first> [<text> <component> <code>]
//   mapi-standin list
//
// "build" starts an empty book (one default profile "MS Exchange Settings"
// unless profiles are named).  A user's address type is "EX" unless given,
// its object type 6 (a mail user).  Exit codes: 0 done, 1 failure, 2 usage.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "outside/mapi/addressbook.h"

namespace {

using namespace mapistandin;

int Usage() {
  std::fprintf(stderr,
               "usage: mapi-standin build [--profile <name>]... [--default <name>]\n"
               "       mapi-standin container <id> <parent or -> <name> [--type <n>] [--object <n>]\n"
               "       mapi-standin user <container> <display name> [--surname <s>] [--given <g>]"
               " [--address <a>] [--type <t>] [--object <n>] [--no-entry]\n"
               "       mapi-standin fail <function> <result hex> <passes> [<text> <component> <code>]\n"
               "       mapi-standin list\n");
  return 2;
}

int Fail(const std::string& error) {
  std::fprintf(stderr, "mapi-standin: %s\n", error.c_str());
  return 1;
}

int Update(int argc, char** argv, const std::string& verb) {
  AddressBook book;
  std::string error;
  if (!LoadAddressBook(AddressBookPath(), &book, &error)) return Fail(error);
  if (verb == "container") {
    if (argc < 5) return Usage();
    Container c{argv[2], std::string(argv[3]) == "-" ? "" : argv[3], argv[4]};
    for (int i = 5; i + 1 < argc; i += 2) {
      const std::string option = argv[i];
      const auto value = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 0));
      if (option == "--type") c.displayType = value;
      else if (option == "--object") c.objectType = value;
      else return Usage();
    }
    book.containers.push_back(c);
  } else if (verb == "user") {
    if (argc < 4) return Usage();
    Entry e;
    e.container = argv[2];
    e.displayName = argv[3];
    e.addressType = "EX";
    for (int i = 4; i < argc; ++i) {
      const std::string option = argv[i];
      if (option == "--no-entry") {
        e.exchangeEntry = false;
        continue;
      }
      if (i + 1 >= argc) return Usage();
      const std::string value = argv[++i];
      if (option == "--surname") e.surname = value;
      else if (option == "--given") e.givenName = value;
      else if (option == "--address") e.emailAddress = value;
      else if (option == "--type") e.addressType = value;
      else if (option == "--object") e.objectType = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
      else return Usage();
    }
    book.entries.push_back(e);
  } else {
    if (argc != 5 && argc != 8) return Usage();
    Failure f;
    f.function = argv[2];
    f.result = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 16));
    f.passFirst = std::atoi(argv[4]);
    if (argc == 8) {
      f.errorText = argv[5];
      f.component = argv[6];
      f.lowLevel = static_cast<std::uint32_t>(std::strtoul(argv[7], nullptr, 0));
    }
    book.failures.push_back(f);
  }
  if (!SaveAddressBook(AddressBookPath(), book, &error)) return Fail(error);
  return 0;
}

void ListUnder(const AddressBook& book, const std::string& parent, int depth) {
  for (const Container& c : book.containers) {
    if (c.parent != parent) continue;
    std::printf("%*s[%s] %s (display type 0x%08X, object %u)\n", depth * 2, "", c.id.c_str(),
                c.displayName.c_str(), c.displayType, c.objectType);
    for (const Entry& e : book.entries)
      if (e.container == c.id)
        std::printf("%*s%s <%s:%s>\n", depth * 2 + 2, "", e.displayName.value_or("~").c_str(),
                    e.addressType.value_or("~").c_str(), e.emailAddress.value_or("~").c_str());
    ListUnder(book, c.id, depth + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string verb = argv[1];
  if (verb == "build") {
    AddressBook book;
    std::string defaultName;
    for (int i = 2; i + 1 < argc; i += 2) {
      const std::string option = argv[i];
      if (option == "--profile") book.profiles.push_back({argv[i + 1], false});
      else if (option == "--default") defaultName = argv[i + 1];
      else return Usage();
    }
    if (argc % 2 != 0) return Usage();
    if (book.profiles.empty()) book.profiles.push_back({"MS Exchange Settings", true});
    for (Profile& p : book.profiles)
      if (p.name == defaultName) p.isDefault = true;
    std::string error;
    if (!SaveAddressBook(AddressBookPath(), book, &error)) return Fail(error);
    return 0;
  }
  if (verb == "container" || verb == "user" || verb == "fail") return Update(argc, argv, verb);
  if (verb == "list") {
    AddressBook book;
    std::string error;
    if (!LoadAddressBook(AddressBookPath(), &book, &error)) return Fail(error);
    for (const Profile& p : book.profiles)
      std::printf("profile %s%s\n", p.name.c_str(), p.isDefault ? " (default)" : "");
    ListUnder(book, "", 0);
    return 0;
  }
  return Usage();
}
