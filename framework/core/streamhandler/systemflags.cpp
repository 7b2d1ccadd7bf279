// The system flags that chunk handlers, polls and debug tools share.
#include "common/assert.h"
#include "framework/core/streamhandler/streamhandler.h"

namespace {

// Keeps the shared flag bytes in file-local storage; both indexed accessors go through ValidIndex,
// so index 23 reaches the last byte and index 24 reaches none.
uint8_t g_systemFlags[NUM_SYSTEM_FLAGS] = {};
uint8_t g_freshStartFlag = 0;

bool ValidIndex(uint32_t index) {
    ZU_ASSERT(index < NUM_SYSTEM_FLAGS);
    // The comparison is repeated because the assertion alone does not stop an out-of-range access.
    return index < NUM_SYSTEM_FLAGS;
}

}  // namespace

uint8_t GetSystemFlag(uint32_t index) { return ValidIndex(index) ? g_systemFlags[index] : 0; }

void SetSystemFlag(uint32_t index, uint8_t value) {
    if (ValidIndex(index)) g_systemFlags[index] = value;
}

uint8_t GetFreshStartFlag() { return g_freshStartFlag; }
void SetFreshStartFlag(uint8_t value) { g_freshStartFlag = value; }

void InitSystemFlags() {
    g_systemFlags[0] = 1;
    g_systemFlags[1] = 1;
    for (uint32_t i = 2; i <= 6; ++i) g_systemFlags[i] = 0;
}
