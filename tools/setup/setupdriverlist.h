// setupdriverlist: the connector list that setup builds from file names
// alone.  setup never loads a connector: each file of a listed code (2, 3,
// 4, 10, 27) becomes a plain CMovDriver whose service carries the upper-
// cased file name, the code and the display name string 5000 + code of the
// language resource library.  Files of other codes, and codes whose
// display name is empty, are left out.  An SMTP file (27) first gives
// Driver.ini its [SMTP fields] alias defaults when that section is empty.
//
//   CSetupDriverList available;
//   available.LoadIdent(programDir, ".DL_");   // distribution copies
#pragma once

#include <string>

#include "router/connectorlist.h"

class CSetupDriverList : public CListDriver {
 public:
  int AddDriverFile(const std::string& directory, const std::string& fileName) override;
};
