#include "basaltcore/system/timer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "basaltcore/debug/abort.h"
#include "basaltcore/system/thread.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/sync.h"

namespace kernel = platform::kernel;

namespace {

constexpr int64_t kUnitsPerSecond = 10'000'000;  // the timer counts in 100-ns units
constexpr int32_t kTimerThreadLevel = 2;

// Every thread reads these words; only the timer thread advances the counts.
struct TimerState {
    kernel::DeadlineTimer* timer = nullptr;  // null: no timer
    int64_t due = 0;                         // clock time of the next tick (under g_armLock)
    std::atomic<int64_t> period{0};          // 0 asks the timer thread to stop
    std::atomic<int32_t> frequency{0};
    std::atomic<int32_t> count{0};
    std::atomic<int32_t> deltaBase{0};
    std::atomic<int32_t> alarm{0};
};

TimerState g_timer;
// The clock of the system tasks: counts with the ticks, but only the first
// TIMER_init of the program sets it to 0, so tasks keep their due times
// across a restart of the timer.
std::atomic<int32_t> g_taskClock{0};
bool g_timerInitialised = false;

// The timer thread re-arms the timer after each tick. Taking the same lock
// to request the stop keeps that re-arm from wiping out the stop request
// (which would leave the thread asleep until the next due time).
kernel::RecursiveLock g_armLock;

struct TaskSlot {
    std::atomic<SYSTASK_FUNC> function{nullptr};  // null: empty
    std::atomic<uintptr_t> argument{0};
    std::atomic<uint32_t> period{0};
    std::atomic<int32_t> due{0};
    std::atomic<uint32_t> busy{0};
};

TaskSlot g_tasks[SYSTASK_MAX_TASKS];
// Adds in progress: simultaneous adds skip that many empty slots each, so
// they do not take the same one.
std::atomic<int32_t> g_addsInProgress{0};

CPUINFO g_cpu = {0, {}};
bool g_cpuDetected = false;

void iClearTimerState() {
    g_timer.due = 0;
    g_timer.period = 0;
    g_timer.frequency = 0;
    g_timer.count = 0;
    g_timer.deltaBase = 0;
    g_timer.alarm = 0;
}

uint32_t iTimerThread(uintptr_t /*argument*/) {
    kernel::DeadlineTimer* timer = g_timer.timer;
    for (;;) {
        if (!timer->Wait(kernel::kWaitInfinite)) BASALT_abortmessage("WaitForSingleObject failed\n");
        g_armLock.Lock();
        int64_t period = g_timer.period;
        if (period == 0) {
            g_armLock.Unlock();
            // The last touch of the timer state: TIMER_shutdown waits for it.
            g_timer.frequency = 0;
            return 0;
        }
        // The task clock first, so a thread that sees the new count also
        // sees the task clock of that tick.
        ++g_taskClock;
        ++g_timer.count;
        // The next tick stays on the grid of the first due time; a due time
        // already past signals at once, so missed ticks follow one per wake-up.
        g_timer.due += period;
        timer->Arm(g_timer.due);
        g_armLock.Unlock();
    }
}

void iDestroyTimer() {
    g_timer.timer->~DeadlineTimer();
    std::free(g_timer.timer);
    g_timer.timer = nullptr;
}

void iStopTimer() {
    g_armLock.Lock();
    g_timer.period = 0;
    // Due now: signals the timer at once.
    g_timer.timer->Arm(kernel::ClockNow());
    g_armLock.Unlock();
    while (g_timer.frequency != 0) THREAD_sleep(1);
    iDestroyTimer();
    iClearTimerState();
}

// One round of a timer wait: the tasks, then the rest of the time slice.
// False (reported) when no timer runs, since the count would never move.
bool iWaitRound() {
    if (g_timer.frequency == 0) {
        BASALT_RUNTIME_ERROR("Call TIMER_init first\n");
        return false;
    }
    SYSTASK_run();
    THREAD_sleep(0);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- timer

int32_t TIMER_init(int32_t frequency) {
    if (frequency < TIMER_MIN_FREQUENCY || frequency > TIMER_MAX_FREQUENCY) {
        BASALT_RUNTIME_ERROR("Bad frequency specified.  Valid range is 1 to 1000.\n");
        return 0;
    }
    // A second timer beside the first would count every tick twice.
    if (g_timer.timer != nullptr) iStopTimer();
    if (!g_timerInitialised) {
        iClearTimerState();
        g_taskClock = 0;
        g_timerInitialised = true;
    }
    g_timer.count = 0;

    // A kernel object, so it comes from the C heap rather than the program's.
    void* memory = std::malloc(sizeof(kernel::DeadlineTimer));
    if (memory == nullptr) {
        BASALT_RUNTIME_ERROR("Assertion failed\n");
        return 0;
    }
    g_timer.timer = new (memory) kernel::DeadlineTimer(kernel::ResetMode::Manual);
    g_timer.period = kUnitsPerSecond / frequency;

    if (!THREAD_create(nullptr, &iTimerThread, 0, 0, 0, kTimerThreadLevel)) {
        BASALT_RUNTIME_ERROR("Assertion failed\n");
        iDestroyTimer();
        iClearTimerState();
        return 0;
    }

    g_armLock.Lock();
    g_timer.due = kernel::ClockNow() + g_timer.period;
    g_timer.frequency = frequency;
    g_timer.timer->Arm(g_timer.due);
    g_armLock.Unlock();
    return frequency;
}

void TIMER_shutdown() {
    if (g_timer.timer == nullptr) {
        BASALT_RUNTIME_ERROR("Call TIMER_init first\n");
        return;
    }
    iStopTimer();
}

int32_t TIMER_getcount() { return g_timer.count; }

int32_t TIMER_getfrequency() { return g_timer.frequency; }

int32_t TIMER_getdelta() {
    int32_t count = g_timer.count;
    int32_t delta = static_cast<int32_t>(static_cast<uint32_t>(count) -
                                         static_cast<uint32_t>(g_timer.deltaBase.load()));
    g_timer.deltaBase = count;
    return delta;
}

void TIMER_reset() {
    g_timer.count = 0;
    g_timer.deltaBase = 0;
    g_timer.alarm = 0;
}

void TIMER_setalarm(int32_t ticks) {
    g_timer.alarm = static_cast<int32_t>(static_cast<uint32_t>(g_timer.count.load()) +
                                         static_cast<uint32_t>(ticks));
}

bool TIMER_alarmreached() { return g_timer.count >= g_timer.alarm; }

int32_t TIMER_waitalarm() {
    while (!TIMER_alarmreached()) {
        if (!iWaitRound()) return 0;
    }
    return 1;
}

int32_t TIMER_wait(int32_t ticks) {
    const uint32_t target = static_cast<uint32_t>(g_timer.count.load()) + static_cast<uint32_t>(ticks);
    for (;;) {
        int32_t difference =
            static_cast<int32_t>(static_cast<uint32_t>(g_timer.count.load()) - target);
        if (difference >= 0 || !iWaitRound()) return difference;
    }
}

// ---------------------------------------------------------------- system tasks

void SYSTASK_add(SYSTASK_FUNC function, uint32_t period, int32_t delay, uintptr_t argument) {
    if (function == nullptr) return;
    if (period == SYSTASK_EVERY_RUN) period = 0;
    else if (period == 0) period = 1;

    const int32_t skip = g_addsInProgress.fetch_add(1);
    int32_t chosen = -1;
    int32_t skipped = 0;
    for (int32_t i = 0; i < SYSTASK_MAX_TASKS; ++i) {
        SYSTASK_FUNC slotFunction = g_tasks[i].function.load(std::memory_order_acquire);
        if (slotFunction == function) {
            chosen = i;
        } else if (slotFunction == nullptr && chosen < 0) {
            if (skipped >= skip) chosen = i;
            else ++skipped;
        }
    }
    if (chosen < 0) {
        g_addsInProgress.fetch_sub(1);
        BASALT_RUNTIME_ERROR("The list is full\n");
        return;
    }
    TaskSlot& slot = g_tasks[chosen];
    slot.argument = argument;
    slot.period = period;
    slot.due = static_cast<int32_t>(static_cast<uint32_t>(g_taskClock.load()) + static_cast<uint32_t>(delay));
    slot.busy = 0;
    // Last, so SYSTASK_run never sees the function with another task's words.
    slot.function.store(function, std::memory_order_release);
    g_addsInProgress.fetch_sub(1);
}

void SYSTASK_remove(SYSTASK_FUNC function) {
    if (function == nullptr) return;
    for (TaskSlot& slot : g_tasks) {
        if (slot.function.load(std::memory_order_acquire) == function) {
            slot.function.store(nullptr, std::memory_order_release);
            return;
        }
    }
}

void SYSTASK_run() {
    if (!THREAD_iscurrent(nullptr)) return;
    if (g_timer.frequency == 0) {
        BASALT_RUNTIME_ERROR("Call TIMER_init first\n");
        return;
    }
    for (TaskSlot& slot : g_tasks) {
        SYSTASK_FUNC function = slot.function.load(std::memory_order_acquire);
        if (function == nullptr) continue;
        int32_t clock = g_taskClock;
        int32_t due = slot.due;
        // Busy: the task is running further up this thread's stack.
        if (clock < due || slot.busy != 0) continue;
        slot.busy = 1;
        function(slot.argument, static_cast<int32_t>(static_cast<uint32_t>(clock) - static_cast<uint32_t>(due)));
        slot.due = static_cast<int32_t>(static_cast<uint32_t>(g_taskClock.load()) + slot.period.load());
        slot.busy = 0;
    }
}

// ---------------------------------------------------------------- processor

uint32_t CPU_detect() {
    g_cpu.clockRate = 733'000'000u;
    std::strncpy(g_cpu.name, "Pentium3", sizeof g_cpu.name - 1);
    g_cpuDetected = true;
    return g_cpu.clockRate;
}

const CPUINFO* CPU_getinfo() {
    // The empty record rather than null, so a caller that goes on reads zeros.
    if (!g_cpuDetected) BASALT_RUNTIME_ERROR("Call CPU_detect first\n");
    return &g_cpu;
}
