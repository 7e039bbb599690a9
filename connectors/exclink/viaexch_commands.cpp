// CViaexch: the queue command files "cmd*.tmp" of OUT/.
#include "connectors/exclink/viaexch.h"

void CViaexch::ProcessCommandFiles() {}

void CViaexch::RunCommandFile(const std::string&) {}
