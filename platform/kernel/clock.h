#pragma once

// The one clock of the program. Every time the kernel layer hands out or
// waits for (tick counts, cycle counts, time-outs, timer due times) is read
// from it. It runs in one of two modes:
//  - Real: CLOCK_MONOTONIC.
//  - Manual: time stands still until a test moves it with AdvanceClock, so a
//    test decides exactly when a time-out or a timer comes due and nothing it
//    checks depends on wall time.

#include <cstddef>
#include <cstdint>

namespace platform::kernel {

// Clock time is counted in 100-ns units.
inline constexpr int64_t kClockUnitsPerSecond = 10'000'000;
inline constexpr int64_t kClockUnitsPerMillisecond = 10'000;

// The rate of the virtual cycle counter, in cycles per second.
inline constexpr uint64_t kCycleCounterFrequency = 733'333'312;

enum class ClockMode { Real, Manual };

// The current clock time in 100-ns units. Never goes backwards while the mode
// stays the same. Real mode: CLOCK_MONOTONIC; manual mode: 0 when manual mode
// was entered plus everything AdvanceClock added since.
int64_t ClockNow();

// Milliseconds of the clock, truncated to 32 bits (wraps after ~49.7 days).
uint32_t MillisecondTicks();

// The virtual cycle counter: clock time converted at exactly
// kCycleCounterFrequency cycles per second (1 s of clock = 733,333,312
// cycles). Never the processor's time stamp counter.
uint64_t CycleCount();

// The calling thread's own running time on the virtual cycle counter's scale.
// Real mode: the thread's processor time (CLOCK_THREAD_CPUTIME_ID), so time
// it spends asleep, blocked or descheduled while other processes have the
// processor does not count. Manual mode: CycleCount, the test moving time by
// hand as the thread's work. Only differences of two readings on one thread
// mean anything.
uint64_t ThreadCycleCount();

ClockMode GetClockMode();

// Switches the clock; returns the previous mode. Entering Manual (even from
// Manual) sets the manual time to 0. Every waiting thread is woken to measure
// its deadline again on the new clock. Switch only while no thread depends on
// a time-out in progress (tests switch in their set-up and tear-down).
ClockMode SetClockMode(ClockMode mode);

// Manual mode only: moves the clock forward by `units` (100 ns each) and
// wakes every wait, timer and time-out that has come due. Returns once every
// thread blocked in a kernel wait has measured itself against the new time:
// a wait whose time-out or timer came due has then ended (it no longer counts
// in BlockedWaitCount). Returns false and does nothing in real mode, for a
// negative amount or one that would overflow the clock.
bool AdvanceClock(int64_t units);

// Test support: the number of threads blocked in a kernel wait right now
// (Event, DeadlineTimer, WaitAny, JoinThread; polls with time-out 0 never
// block). Lets a test know that a thread has started its wait before it
// moves the clock.
size_t BlockedWaitCount();

}  // namespace platform::kernel
