// CViaexch: writing results and notices into IN/ (exchwrite.h).
#include "connectors/exclink/viaexch.h"

#include "connectors/exclink/exchwrite.h"

int CViaexch::PutMessage() {
  if (Message == nullptr) return 0;
  return PutTheMessage(Message) != 0 ? 1 : 0;
}

int CViaexch::PutTheMessage(CMessage* message) {
  if (message == nullptr) return 0;
  return exclink::PutTheMessage(*this, *message);
}
