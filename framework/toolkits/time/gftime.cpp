// The framework clock over the kernel's millisecond ticks.
#include "framework/toolkits/time/gftime.h"

#include "common/assert.h"
#include "platform/kernel/clock.h"

namespace {
bool gIsInited = false;
}  // namespace

namespace GFTime {

void Init() {
    ZU_ASSERT(!gIsInited);
    gIsInited = true;
}

void Shutdown() {
    ZU_ASSERT(gIsInited);
    gIsInited = false;
}

bool IsInited() { return gIsInited; }

uint32_t GetTime() {
    ZU_ASSERT(gIsInited);
    return platform::kernel::MillisecondTicks();
}

}  // namespace GFTime
