// dsexport: the Exchange directory export tool (see dstools.h).
#include <string>
#include <vector>

#include "outside/exchange/dstools/dstools.h"

int main(int argc, char** argv) {
  return dstools::RunTool("dsexport", std::vector<std::string>(argv + 1, argv + argc));
}
