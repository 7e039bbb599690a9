// CViaexch: reading the gateway messages of OUT/.
#include "connectors/exclink/viaexch.h"

#include "msgkit/message.h"

int CViaexch::GetTheMessage(const std::string&) { return 0; }

void CViaexch::ParsePriority(const std::string&) {}
