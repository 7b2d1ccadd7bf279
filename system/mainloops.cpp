// The four main loops.
#include "system/mainloops.h"

#include "common/assert.h"
#include "framework/mainloop/mainloopservices.h"

int32_t BasicMainLoop::Update() {
    RunFrame();
    return MAINLOOP_STAY;
}

void InitOnceMainLoop::Init(void*, uint32_t) { ZU_ASSERT(0); }
