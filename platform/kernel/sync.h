#pragma once

// Locks, events and timers.
//
// RecursiveLock is an ordinary recursive mutex. Events and deadline timers
// are Waitables: their state lives under one kernel-wide lock, a waiting
// thread sleeps until an object it waits on becomes signalled or its time-out
// on the kernel clock (clock.h) passes. In manual clock mode time-outs and
// timers come due only when a test advances the clock.
//
// Objects may be embedded in caller-owned records (construct with placement
// new, destroy explicitly). None may be destroyed while a thread waits on it.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/kernel/thread.h"  // kWaitInfinite

namespace platform::kernel {

// A recursive mutual-exclusion lock: the owning thread may lock again and
// must unlock as often. No time-out, no ownership check on Unlock (unlocking a
// lock the caller does not hold is the caller's fault, as with any mutex).
class RecursiveLock {
public:
    RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void Lock() { m_mutex.lock(); }
    bool TryLock() { return m_mutex.try_lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

namespace detail {
struct WaitBlock;
struct WaitCore;
}  // namespace detail

enum class ResetMode : uint8_t {
    Auto,    // a wait that sees the object signalled consumes it (releases one waiter)
    Manual,  // stays signalled until Reset (releases every waiter)
};

// Base of the objects a thread can wait on. Not constructed directly.
class Waitable {
public:
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;

protected:
    enum class Kind : uint8_t { Event, Timer };
    Waitable(Kind kind, ResetMode reset, bool signalled)
        : m_kind(kind), m_reset(reset), m_signalled(signalled) {}
    ~Waitable() = default;

private:
    friend struct detail::WaitCore;
    friend class Event;
    friend class DeadlineTimer;

    Kind m_kind;
    ResetMode m_reset;
    bool m_signalled;
    bool m_armed = false;         // timer: a due time is set
    int64_t m_due = 0;            // timer: absolute clock time (100 ns) of the next expiry
    int64_t m_period = 0;         // timer: 100-ns units between expiries, 0 = once
    detail::WaitBlock* m_waiters = nullptr;
};

// An event. Setting an already set event has no further effect (no counting).
class Event : public Waitable {
public:
    explicit Event(ResetMode reset, bool initiallySet = false)
        : Waitable(Kind::Event, reset, initiallySet) {}

    // Signals the event. Auto: releases exactly one waiting thread, or, with
    // nobody waiting, stays set until one wait consumes it. Manual: releases
    // every waiter and stays set.
    void Set();
    // Clears the event.
    void Reset();
    // Waits until the event is signalled (consuming it when auto-reset) or
    // `timeoutMs` of kernel clock have passed; true when signalled. 0 only
    // polls; kWaitInfinite waits without limit.
    bool Wait(uint32_t timeoutMs = kWaitInfinite);
};

// A timer that becomes signalled at an absolute due time of the kernel clock,
// and again every `period` after that when a period is given.
class DeadlineTimer : public Waitable {
public:
    explicit DeadlineTimer(ResetMode reset) : Waitable(Kind::Timer, reset, false) {}

    // Clears the timer and arms it for `dueTime` (absolute, ClockNow units).
    // A due time at or before now signals it at once. `period` (100-ns units,
    // 0 = one expiry) adds further expiries on a fixed grid: due + period,
    // due + 2 x period, ...; a late waiter sees one expiry per wait and no
    // expiry is skipped. A negative period counts as 0.
    void Arm(int64_t dueTime, int64_t period = 0);
    // Stops further expiries; the signalled state is left as it is.
    void Disarm();
    // As Event::Wait. An auto-reset timer is cleared by the wait that sees it.
    bool Wait(uint32_t timeoutMs = kWaitInfinite);
};

inline constexpr int kWaitTimedOut = -1;
inline constexpr int kWaitFailed = -2;
inline constexpr size_t kMaxWaitObjects = 64;

// Waits until any of the objects is signalled or the time-out passes. Returns
// the index of the signalled object (the lowest index when several are; only
// that one is consumed), kWaitTimedOut on time-out, and kWaitFailed without
// waiting when objects is null, count is 0 or above kMaxWaitObjects, or an
// entry is null.
int WaitAny(Waitable* const* objects, size_t count, uint32_t timeoutMs);

}  // namespace platform::kernel
