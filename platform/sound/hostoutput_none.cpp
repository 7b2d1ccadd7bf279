// No host output in this build.
#include "platform/sound/hostoutput.h"

namespace platform::sound {

bool HostOutputBuilt() { return false; }
HostOutput* OpenHostOutput(uint32_t) { return nullptr; }
void QueueHostOutput(HostOutput*, const int16_t*, size_t) {}
void CloseHostOutput(HostOutput*) {}

}  // namespace platform::sound
