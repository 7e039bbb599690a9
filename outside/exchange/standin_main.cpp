// exchange-standin: an Exchange organisation and its fax gateway service
// in files.
//
//   exchange-standin build <root> --gateway-path <dir> [--organisation O]
//                    [--site S]... [--mailbox SITE:alias:First:Last]...
//                    [--type TMP] [--version 2000|55|none]
//   exchange-standin send <root> --from <alias> [--to A]... [--cc A]...
//                    [--bcc A]... [--subject S] [--text T] [--attach F]...
//                    [--rtf F] [--option Key:Value]... [--sender-form dn|mailfrom]
//   exchange-standin config <root> --user <alias> [--address A] [--crid ID] [--did D]
//                    [--incoming-print 0|1] [--admcr 0|1] [--outgoing 0|1]
//                    [--outgoing-print 0|1]
#include <string>
#include <vector>

#include "outside/exchange/exchsite.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return exchange::RunCommand(args);
}
