/*
 * Registers a factory that builds a fresh set of pages on each call, owned by the returned
 * ConfigPages, and installs the outgoing service and import dialogs along with it. Only the e-mail
 * page receives the sheet.
 */
#include "config/configpages.h"

#include "config/applicationspage.h"
#include "config/dlgimport.h"
#include "config/dlglien.h"
#include "config/emailpage.h"
#include "config/faxserverpage.h"
#include "config/renderingpage.h"
#include "mgw32/mypropertysheet.h"

ConfigPages MakeConfigPages(CMyPropertySheet* sheet) {
  ConfigPages pages;
  pages.applications = std::make_unique<CConfApplications>();
  pages.rendering = std::make_unique<CConfRendering>();
  pages.email = std::make_unique<CConfgenPage>(sheet);
  pages.faxServer = std::make_unique<CConfFaxServer>();
  return pages;
}

void InstallConfigPages() {
  SetConfigPageFactory(&MakeConfigPages);
  InstallOutgoingServiceDialog();
  InstallImportDialog();
}
