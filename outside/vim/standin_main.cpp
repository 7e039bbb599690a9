// vim-standin: lays out a post office of the messaging library stand-in,
// posts messages into it as a user of the post office would, and lists a
// mailbox.
//
//   vim-standin build <root> --name <post office> [--user <name>[=<password>]]...
//                     [--board <name>]... [--route <post office>=<user>]...
//   vim-standin post <root> --from <user> (--to|--cc|--bcc <address>)...
//                    [--subject <text>] [--priority <0-2>] [--receipt]
//                    [--text <file>] [--file <file>]...
//   vim-standin list <root> <user or board>
//
// An address is "<name> at <post office>" or a local user's name.  --text
// adds a text part (class 62, "VIM_TEXT"), --file an attached file (class
// 6) named by its file name.  "list" prints one line per message: its
// number, read flag, originator, subject and item names.  Exit codes: 0
// done, 1 failure (reason on standard error), 2 usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "outside/vim/postoffice.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vim-standin build <root> --name <post office> [--user <name>[=<password>]]..."
               " [--board <name>]... [--route <post office>=<user>]...\n"
               "       vim-standin post <root> --from <user> (--to|--cc|--bcc <address>)..."
               " [--subject <text>] [--priority <n>] [--receipt] [--text <file>] [--file <file>]...\n"
               "       vim-standin list <root> <user or board>\n");
  return 2;
}

std::pair<std::string, std::string> SplitPair(const std::string& text) {
  std::size_t eq = text.find('=');
  if (eq == std::string::npos) return {text, ""};
  return {text.substr(0, eq), text.substr(eq + 1)};
}

int Build(int argc, char** argv) {
  vimstandin::PostOfficeLayout layout;
  layout.root = argv[2];
  for (int i = 3; i < argc; ++i) {
    std::string option = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string value = argv[++i];
    if (option == "--name") layout.name = value;
    else if (option == "--user") layout.users.push_back(SplitPair(value));
    else if (option == "--board") layout.boards.push_back(value);
    else if (option == "--route") layout.routes.push_back(SplitPair(value));
    else return Usage();
  }
  std::string error;
  if (!vimstandin::BuildPostOffice(layout, &error)) {
    std::fprintf(stderr, "vim-standin: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int Post(int argc, char** argv) {
  vimstandin::PostedMessage message;
  for (int i = 3; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--receipt") {
      message.receipt = 1;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    std::string value = argv[++i];
    if (option == "--from") message.from = value;
    else if (option == "--to") message.recipients.emplace_back(97, value);
    else if (option == "--cc") message.recipients.emplace_back(10, value);
    else if (option == "--bcc") message.recipients.emplace_back(9, value);
    else if (option == "--subject") message.subject = value;
    else if (option == "--priority") message.priority = std::atoi(value.c_str());
    else if (option == "--text") message.items.push_back({62, "VIM_TEXT", "", value});
    else if (option == "--file")
      message.items.push_back({6, "", std::filesystem::path(value).filename().string(), value});
    else return Usage();
  }
  std::string error;
  if (!vimstandin::PostMessage(argv[2], message, &error)) {
    std::fprintf(stderr, "vim-standin: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int List(int argc, char** argv) {
  if (argc != 4) return Usage();
  for (const vimstandin::StoredMessage& m : vimstandin::ListMailbox(argv[2], argv[3])) {
    std::printf("%08u %s %s | %s |", m.number, m.read ? "read" : "unread",
                m.originator.address2.c_str(), m.subject.c_str());
    for (const vimstandin::StoredItem& item : m.items) std::printf(" %s", item.name.c_str());
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  if (std::strcmp(argv[1], "build") == 0) return Build(argc, argv);
  if (std::strcmp(argv[1], "post") == 0) return Post(argc, argv);
  if (std::strcmp(argv[1], "list") == 0) return List(argc, argv);
  return Usage();
}
