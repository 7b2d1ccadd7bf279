#pragma once

// Internal to the kernel layer: the one lock under which every Waitable's
// state changes, the registry of blocked threads, and the clock's raw reads.

#include <pthread.h>

#include <cstdint>

#include "platform/kernel/sync.h"

namespace platform::kernel::detail {

// A blocked thread. Lives on the waiting thread's stack while it blocks.
struct Waiter {
    pthread_cond_t cond;
    uint64_t seenAdvance;  // the last clock advance this waiter measured itself against
    Waiter* prev;
    Waiter* next;
};

// Links a Waiter to one object it waits on.
struct WaitBlock {
    Waiter* waiter;
    WaitBlock* prev;
    WaitBlock* next;
};

// The kernel-wide lock of Waitable state and of the clock's manual time.
extern pthread_mutex_t g_waitLock;

// Clock time in nanoseconds. Real: CLOCK_MONOTONIC itself, so a deadline can
// be handed to a monotonic timed wait as it is.
int64_t ClockNanoseconds();
bool ClockIsManual();
// Bumped (under g_waitLock) on every mode switch, so waits restart their
// time-outs on the new clock.
uint64_t ClockEpoch();

// Wakes every blocked thread (g_waitLock held): the clock moved or changed.
void WakeAllWaitersLocked();

// After a manual advance (g_waitLock held): wakes every blocked thread and
// returns once each has measured itself against the new time or left.
void AdvanceBarrierLocked();

size_t BlockedWaitCountLocked();

struct WaitCore {
    static int Wait(Waitable* const* objects, size_t count, uint32_t timeoutMs);
    static void Signal(Waitable* object);
    static void Clear(Waitable* object);
    static void Arm(Waitable* timer, int64_t dueTime, int64_t period);
    static void Disarm(Waitable* timer);

private:
    // Whether the object is signalled at clock time `nowNs`; brings a due
    // timer to signalled first.
    static bool CheckLocked(Waitable* object, int64_t nowNs);
    // The earliest time (ns) at which one of the objects can become signalled
    // by the clock alone; INT64_MAX for none.
    static int64_t NextDueLocked(Waitable* const* objects, size_t count);
    static void WakeObjectWaitersLocked(Waitable* object);
    static void LinkLocked(Waitable* object, WaitBlock* block);
    static void UnlinkLocked(Waitable* object, WaitBlock* block);
};

}  // namespace platform::kernel::detail
