// groupwise-standin: a GroupWise system and its API gateway in files.
//
//   groupwise-standin build <root> --gateway-path <dir> [--domain D]
//                     [--post-office PO]... [--gateway NAME]
//                     [--user PO:id:First:Last]... [--program <path>]
//   groupwise-standin send <root> --from <id> [--to A]... [--cc A]...
//                     [--bcc A]... [--subject S] [--text T] [--attach F]...
//                     [--priority Low|High] [--status-request Delivered]
//   groupwise-standin launch [--root <root>] /ph-<gateway path> /sc
//   groupwise-standin serve <root> [--interval N]      (until SIGTERM)
//   groupwise-standin mailbox <root> <user id>
#include <string>
#include <vector>

#include "outside/groupwise/gwsystem.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return groupwise::RunCommand(args);
}
