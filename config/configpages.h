// configpages: the configuration pages the property sheet of the resident
// program carries, installed as its page factory.
//
//   InstallConfigPages();      // every later CMyPropertySheet gets them
//
// The pages are built in the sheet's order (Applications, Rendering,
// E-Mail, Fax Server); the Fax Server page is provided, and a caller adds
// it where it wants it.
#pragma once

#include "mgw32/configpage.h"

ConfigPages MakeConfigPages(CMyPropertySheet* sheet);
void InstallConfigPages();
