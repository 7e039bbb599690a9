// CViaexch: the Exchange directory (reading mailboxes, writing fax
// recipients) through the directory tools.
#include "connectors/exclink/viaexch.h"

CorrespondentList* CViaexch::DoGetCorrListGlobale(CorrespondentList*) { return nullptr; }

CorrespondentList* CViaexch::DoGetCorrListLocale(CorrespondentList*) { return nullptr; }

int CViaexch::ADERecipientInAdressBook(CCorrespondent*) { return 0; }

int CViaexch::ADEListRecipientInAdressBook(CorrespondentList*) { return 0; }
