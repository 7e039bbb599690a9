// msmail-standin: an MS Mail post office in files and its gateway
// programs (see postoffice.h).
//   msmail-standin build <share> <password-variable> [MAILBOX:Name ...]
//   msmail-standin send <share> <from> <to> <subject> <text> [--cc <address>]
//                  [attachment ...]
//       <to> "Name@number" for the gateway post office, or "FAX:<line>|...|
//       <number>" for the FAX gateway
//   msmail-standin directory <share> <net/po/mailbox> <name> <kind>
//   msmail-standin mailbox <share> <mailbox>
//   msmail-standin msget|msgetf|msput|mscre|mscref|import|impprofs|impmhs
//                  <program arguments>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>

#include "outside/msmail/postoffice.h"

namespace {

// A verb without its arguments, or a name that is neither a verb nor one of
// the gateway programs, gets the whole usage.
int Usage() {
  std::cerr
      << "usage: msmail-standin build <share> <password-variable> [MAILBOX:Name ...]\n"
         "       msmail-standin send <share> <from> <to> <subject> <text> [--cc <address>]\n"
         "                      [attachment ...]\n"
         "       msmail-standin directory <share> <net/po/mailbox> <name> <kind>\n"
         "       msmail-standin mailbox <share> <mailbox>\n"
         "       msmail-standin msget|msgetf|msput|mscre|mscref|import|impprofs|impmhs\n"
         "                      <program arguments>\n";
  return 2;
}

bool IsGatewayProgram(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* program :
       {"msget", "msgetf", "msput", "mscre", "mscref", "import", "impprofs", "impmhs"})
    if (name == program) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  std::vector<std::string> rest(argv + 2, argv + argc);
  std::string error;
  if (command == "build" && rest.size() >= 2) {
    msmail::BuildOptions options;
    options.share = rest[0];
    const char* password = std::getenv(rest[1].c_str());
    options.password = password ? password : "";
    options.users.assign(rest.begin() + 2, rest.end());
    if (!msmail::Build(options, &error)) return std::cerr << error << "\n", 1;
    return 0;
  }
  if (command == "send" && rest.size() >= 5) {
    msmail::OutgoingMail mail;
    mail.from = rest[1];
    if (rest[2].rfind("FAX:", 0) == 0) mail.fax = {rest[2].substr(4)};
    else mail.to = {rest[2]};
    mail.subject = rest[3];
    mail.text = rest[4];
    for (std::size_t i = 5; i < rest.size(); ++i) {
      if (rest[i] == "--cc" && i + 1 < rest.size()) mail.cc.push_back(rest[++i]);
      else mail.attachments.push_back(rest[i]);
    }
    if (!msmail::Send(rest[0], mail, &error)) return std::cerr << error << "\n", 1;
    return 0;
  }
  if (command == "directory" && rest.size() == 4) {
    if (!msmail::AddDirectoryEntry(rest[0], rest[1], rest[2], rest[3]))
      return std::cerr << "cannot write the directory\n", 1;
    return 0;
  }
  if (command == "mailbox" && rest.size() == 2) {
    for (const std::string& path : msmail::Mailbox(rest[0], rest[1])) std::cout << path << "\n";
    return 0;
  }
  if (!IsGatewayProgram(command)) return Usage();
  return msmail::RunProgram(command, rest);
}
