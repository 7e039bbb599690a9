// CViaexch: writing results and notices into IN/.
#include "connectors/exclink/viaexch.h"

int CViaexch::PutMessage() { return 0; }

int CViaexch::PutTheMessage(CMessage*) { return 0; }
