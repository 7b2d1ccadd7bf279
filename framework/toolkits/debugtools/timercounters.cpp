// The stopwatch counters and their cycle-counter time base.
#include "framework/toolkits/debugtools/timercounters.h"

#include <cstdio>

#include "common/assert.h"
#include "platform/kernel/clock.h"

namespace {

TI_State s_state;
TI_State* s_pState = &s_state;

uint32_t ReadLowCycleWord() { return static_cast<uint32_t>(platform::kernel::CycleCount()); }

}  // namespace

// Both bounds, each its own site: a negative id must not index the table either.
#define TI_CHECK_COUNTER_ID(failValue, ...)                                     \
    ZU_CHECK_MSG(iCounterID_p < TI_NUMBER_OF_COUNTERS, failValue, __VA_ARGS__); \
    ZU_CHECK_MSG(iCounterID_p >= 0, failValue, __VA_ARGS__)

void TI_vInit() {
    s_pState->u64Base_m = ReadLowCycleWord();
    s_pState->u64Last_m = s_pState->u64Base_m;
    for (int32_t id = 0; id < TI_NUMBER_OF_COUNTERS; ++id) {
        s_pState->counters_m[id].boRunning_m = false;
        TI_vResetCounter(id);
    }
}

void TI_vTerm() {}

TI_State* TI_vSetState(TI_State* pState_p) {
    ZU_CHECK(pState_p, s_pState);
    TI_State* pPrevious = s_pState;
    s_pState = pState_p;
    return pPrevious;
}

uint64_t TI_u64GetTime() {
    const uint32_t low = ReadLowCycleWord();
    uint64_t& last = s_pState->u64Last_m;
    if (low < static_cast<uint32_t>(last)) last += uint64_t{1} << 32;
    last = (last & ~uint64_t{0xFFFFFFFF}) | low;
    return last - s_pState->u64Base_m;
}

void TI_vStartCounter(int32_t iCounterID_p) {
    TI_CHECK_COUNTER_ID(, "TI_vStartCounter: Invalid counter ID\n");
    TI_Counter* spCounter = &s_pState->counters_m[iCounterID_p];
    ZU_ASSERT_MSG(!spCounter->boRunning_m, "TI_vStartCounter: Counter is currently running\n");
    spCounter->u64Start_m += TI_u64GetTime() - spCounter->u64Stop_m;
    spCounter->boRunning_m = true;
}

bool TI_bCounterIsRunning(int32_t iCounterID_p) {
    TI_CHECK_COUNTER_ID(false, "TI_bCounterIsRunning: Invalid counter ID\n");
    return s_pState->counters_m[iCounterID_p].boRunning_m;
}

uint64_t TI_vStopCounter(int32_t iCounterID_p) {
    TI_CHECK_COUNTER_ID(0, "TI_vStopCounter: Invalid counter ID\n");
    TI_Counter* spCounter = &s_pState->counters_m[iCounterID_p];
    ZU_ASSERT_MSG(spCounter->boRunning_m, "TI_vStopCounter: Counter is not currently running\n");
    spCounter->u64Stop_m = TI_u64GetTime();
    spCounter->boRunning_m = false;
    return spCounter->u64Stop_m - spCounter->u64Start_m;
}

uint64_t TI_u64ReadCounter(int32_t iCounterID_p) {
    ZU_CHECK(iCounterID_p < TI_NUMBER_OF_COUNTERS, 0);
    ZU_CHECK(iCounterID_p >= 0, 0);
    const TI_Counter& counter = s_pState->counters_m[iCounterID_p];
    return (counter.boRunning_m ? TI_u64GetTime() : counter.u64Stop_m) - counter.u64Start_m;
}

void TI_vResetCounter(int32_t iCounterID_p) {
    TI_CHECK_COUNTER_ID(, "TI_vResetCounter: Invalid counter ID\n");
    TI_Counter& counter = s_pState->counters_m[iCounterID_p];
    counter.u64Stop_m = TI_u64GetTime();
    counter.u64Start_m = counter.u64Stop_m;
}

void TI_vSetCounter(int32_t iCounterID_p, uint64_t u64Value_p) {
    TI_CHECK_COUNTER_ID(, "TI_vSetCounter: Invalid counter ID\n");
    TI_Counter& counter = s_pState->counters_m[iCounterID_p];
    counter.u64Stop_m = TI_u64GetTime();
    counter.u64Start_m = counter.u64Stop_m - u64Value_p;
}

void TI_vZeroSlots() {
    s_pState->u32SlotCount_m = 0;
    for (uint64_t& slot : s_pState->slots_m) slot = 0;
}

uint32_t TI_u32GetSlotWord() { return s_pState->u32SlotWord_m; }

int32_t TI_vFormatTime(uint32_t u32Time_p, char* pcBuffer_p) {
    ZU_CHECK(pcBuffer_p, 0);
    const uint32_t hours = u32Time_p / 4320000;
    const uint32_t minutes = (u32Time_p % 4320000) / 72000;
    const uint32_t seconds = (u32Time_p % 72000) / 1200;
    const uint32_t tenths = (u32Time_p % 1200) * 10 / 1200;
    return std::snprintf(pcBuffer_p, TI_FORMAT_TIME_SIZE, "%02d:%02d:%02d.%1d", static_cast<int>(hours),
                         static_cast<int>(minutes), static_cast<int>(seconds), static_cast<int>(tenths));
}
