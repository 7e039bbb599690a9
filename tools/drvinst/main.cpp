// drvinst: installs the gateway's fax printer (see drvinst.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/drvinst/drvinst.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return drvinst::Run(args, std::cout);
}
