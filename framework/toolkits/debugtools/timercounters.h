#pragma once

// Stopwatch counters for measurements by hand: five numbered counters that
// start, stop, read, reset and set, all in cycles of the virtual cycle
// counter since TI_vInit, and a formatter of times as hours, minutes,
// seconds and tenths. In every configuration. One thread at a time (the main
// thread in this program); no locks.
//
// A counter id outside 0 to 4 is an assertion; the call then touches no
// counter and answers 0 (false for TI_bCounterIsRunning).

#include <cstdint>

inline constexpr int32_t TI_NUMBER_OF_COUNTERS = 5;
inline constexpr uint32_t TI_NUMBER_OF_SLOTS = 16;
// Room TI_vFormatTime needs: the longest time, "994:12:19.4", and its zero.
inline constexpr uint32_t TI_FORMAT_TIME_SIZE = 12;

struct TI_Counter {
    uint64_t u64Start_m;  // the time from which the elapsed time counts
    uint64_t u64Stop_m;   // the time of the last stop, reset or set
    bool boRunning_m;
};

struct TI_State {
    uint64_t u64Base_m;  // the cycle counter's low word at TI_vInit
    // Low word: the last low word read; high word: the wraps seen.
    uint64_t u64Last_m;
    TI_Counter counters_m[TI_NUMBER_OF_COUNTERS];
    uint64_t slots_m[TI_NUMBER_OF_SLOTS];
    uint32_t u32SlotCount_m;
    uint32_t u32SlotWord_m;  // never written by the module
};

// Takes the cycle counter as the start; every counter stopped at 0.
void TI_vInit();
void TI_vTerm();
// Makes the module use another state record (null is refused); answers the
// record used before.
TI_State* TI_vSetState(TI_State* pState_p);

// Cycles since TI_vInit. A wrap of the cycle counter's low 32 bits is seen
// only when the time is read at least once per wrap (about 5.86 s).
uint64_t TI_u64GetTime();

// Asserts that the counter stands; the start moves forward by the time it
// stood, so the elapsed time goes on from where it stopped.
void TI_vStartCounter(int32_t iCounterID_p);
bool TI_bCounterIsRunning(int32_t iCounterID_p);
// Asserts that the counter runs; answers the elapsed time.
uint64_t TI_vStopCounter(int32_t iCounterID_p);
uint64_t TI_u64ReadCounter(int32_t iCounterID_p);
// Elapsed time 0, or `u64Value_p`; the running state stays.
void TI_vResetCounter(int32_t iCounterID_p);
void TI_vSetCounter(int32_t iCounterID_p, uint64_t u64Value_p);

void TI_vZeroSlots();
uint32_t TI_u32GetSlotWord();

// Writes "%02d:%02d:%02d.%1d" (hours, minutes, seconds, tenths) of a time in
// 1/1200 s into at least TI_FORMAT_TIME_SIZE characters; answers the
// characters written.
int32_t TI_vFormatTime(uint32_t u32Time_p, char* pcBuffer_p);
