#pragma once

// The runtime's clock: a tick counter driven by its own timer thread at a
// frequency fixed by TIMER_init, and up to 16 periodic system tasks that run
// on the main thread whenever it waits (TIMER_wait, TIMER_waitalarm and the
// waits of the file system call SYSTASK_run). Ticks follow a fixed grid from
// the first due time, so a late wake-up never shifts the ticks after it.

#include <cstdint>

enum : int32_t {
    TIMER_MIN_FREQUENCY = 1,
    TIMER_MAX_FREQUENCY = 1000,
    SYSTASK_MAX_TASKS = 16,
};

// A task period that makes the task due at every SYSTASK_run.
inline constexpr uint32_t SYSTASK_EVERY_RUN = 0xFFFFFFFFu;

// Called with the task's argument and how many ticks late the call is (>= 0).
typedef void (*SYSTASK_FUNC)(uintptr_t argument, int32_t lateness);

// Starts the timer thread at `frequency` ticks a second (1 to 1000) and
// answers the frequency; 0 when refused. A call while a timer runs stops the
// running one first.
int32_t TIMER_init(int32_t frequency);
void TIMER_shutdown();
int32_t TIMER_getcount();
// 0 while no timer runs.
int32_t TIMER_getfrequency();
// Ticks since the previous call (or TIMER_reset).
int32_t TIMER_getdelta();
void TIMER_reset();
void TIMER_setalarm(int32_t ticks);
bool TIMER_alarmreached();
// Runs the system tasks until the alarm is reached; answers 1 (0 when no
// timer runs, which would never reach it).
int32_t TIMER_waitalarm();
// Runs the system tasks until `ticks` have passed; answers by how many ticks
// the wait overshot (negative only when it gave up because no timer runs).
int32_t TIMER_wait(int32_t ticks);

// Registers a task, or updates the slot of a function already registered.
// Period 0 runs it once a tick, SYSTASK_EVERY_RUN at every SYSTASK_run; it is
// first due `delay` ticks from now.
void SYSTASK_add(SYSTASK_FUNC function, uint32_t period, int32_t delay, uintptr_t argument);
void SYSTASK_remove(SYSTASK_FUNC function);
// Runs the due tasks; does nothing on any thread but the main thread.
void SYSTASK_run();

struct CPUINFO {
    uint32_t clockRate;  // Hz
    char name[16];
};

// Fills the CPU record and answers the clock rate.
uint32_t CPU_detect();
const CPUINFO* CPU_getinfo();
