/*
 * Implements events and deadline timers on one wait routine, with a single lock guarding the state
 * of all objects. A waiting thread checks its objects, and if none is ready it links a stack-held
 * Waiter and one WaitBlock per object into the lists, then sleeps on its own condition variable.
 * Signalling or arming an object changes its state and wakes the threads linked to it, which check
 * again for themselves. Timers have no thread of their own: an expiry is noticed when a waiter
 * checks the timer. Functions ending in Locked expect g_waitLock to be held.
 */
#include "platform/kernel/sync.h"

#include <pthread.h>
#include <time.h>

#include <cstdint>

#include "platform/kernel/waitcore.h"

namespace platform::kernel {

namespace detail {

pthread_mutex_t g_waitLock = PTHREAD_MUTEX_INITIALIZER;

namespace {

// Every thread blocked in a wait, so a clock change can wake them all.
Waiter* g_allWaiters = nullptr;

// Manual advances so far, and where AdvanceClock waits for the waiters to
// catch up with the latest.
uint64_t g_advanceSerial = 0;
pthread_cond_t g_advanceSeen = PTHREAD_COND_INITIALIZER;

// Due times and periods count units of 100 ns, while the clock and deadlines are in nanoseconds.
constexpr int64_t kNsPerUnit = 100;

}  // namespace

void WakeAllWaitersLocked() {
    for (Waiter* w = g_allWaiters; w != nullptr; w = w->next) pthread_cond_signal(&w->cond);
}

// Not a pure test: it turns a timer's expiry into a signal and moves the timer on. With m_due
// 1000, period 300 and auto reset, waits at unit 1700 succeed for 1000, 1300 and 1600; the next
// finds m_due at 1900 and blocks.
bool WaitCore::CheckLocked(Waitable* object, int64_t nowNs) {
    if (object->m_signalled) return true;
    if (object->m_kind != Waitable::Kind::Timer || !object->m_armed) return false;
    if (nowNs / kNsPerUnit < object->m_due) return false;
    object->m_signalled = true;
    // Periodic expiries stay on their grid: a late check moves the due time
    // by one period only, so the expiries missed meanwhile follow one per wait.
    if (object->m_period > 0 && object->m_due <= INT64_MAX - object->m_period) {
        object->m_due += object->m_period;
    } else {
        // One-shot timers end here, as does a periodic one whose next due time would overflow. The
        // signal just set remains.
        object->m_armed = false;
    }
    return true;
}

// Returns once each registered waiter has rechecked its objects since the advance or has left. The
// condition wait releases g_waitLock meanwhile, so the lists may change and are scanned afresh
// each round. Threads that register later start with the current serial and hold nothing up.
void AdvanceBarrierLocked() {
    ++g_advanceSerial;
    WakeAllWaitersLocked();
    for (;;) {
        bool behind = false;
        for (Waiter* w = g_allWaiters; w != nullptr && !behind; w = w->next) behind = w->seenAdvance != g_advanceSerial;
        if (!behind) break;
        pthread_cond_wait(&g_advanceSeen, &g_waitLock);
    }
}

size_t BlockedWaitCountLocked() {
    size_t count = 0;
    for (Waiter* w = g_allWaiters; w != nullptr; w = w->next) ++count;
    return count;
}

int64_t WaitCore::NextDueLocked(Waitable* const* objects, size_t count) {
    int64_t next = INT64_MAX;
    for (size_t i = 0; i < count; ++i) {
        Waitable* o = objects[i];
        if (o->m_kind != Waitable::Kind::Timer || !o->m_armed) continue;
        // Clamped so the multiplication cannot overflow; INT64_MAX also means that no timer is
        // due.
        int64_t dueNs = o->m_due > INT64_MAX / kNsPerUnit ? INT64_MAX : o->m_due * kNsPerUnit;
        if (dueNs < next) next = dueNs;
    }
    return next;
}

// Wakes every waiter, even for an auto-reset object: the first to recheck takes the signal and the
// others sleep again.
void WaitCore::WakeObjectWaitersLocked(Waitable* object) {
    for (WaitBlock* b = object->m_waiters; b != nullptr; b = b->next) pthread_cond_signal(&b->waiter->cond);
}

void WaitCore::LinkLocked(Waitable* object, WaitBlock* block) {
    block->prev = nullptr;
    block->next = object->m_waiters;
    if (object->m_waiters != nullptr) object->m_waiters->prev = block;
    object->m_waiters = block;
}

void WaitCore::UnlinkLocked(Waitable* object, WaitBlock* block) {
    if (block->prev != nullptr) block->prev->next = block->next;
    else object->m_waiters = block->next;
    if (block->next != nullptr) block->next->prev = block->prev;
}

// Returns the index of the object that ended the wait, kWaitTimedOut, or kWaitFailed for bad
// arguments.
int WaitCore::Wait(Waitable* const* objects, size_t count, uint32_t timeoutMs) {
    if (objects == nullptr || count == 0 || count > kMaxWaitObjects) return kWaitFailed;
    for (size_t i = 0; i < count; ++i) {
        if (objects[i] == nullptr) return kWaitFailed;
    }

    const bool infinite = timeoutMs == kWaitInfinite;
    // Widened before multiplying, since 5000 ms is already 5,000,000,000 ns and exceeds 32 bits.
    const int64_t timeoutNs = static_cast<int64_t>(timeoutMs) * 1'000'000;

    pthread_mutex_lock(&g_waitLock);
    uint64_t epoch = ClockEpoch();
    int64_t deadline = ClockNanoseconds() + timeoutNs;

    Waiter waiter;
    WaitBlock blocks[kMaxWaitObjects];
    // Registration is put off until the thread must sleep, so a wait that ends on the first check
    // touches no list.
    bool registered = false;
    int result = kWaitTimedOut;

    for (;;) {
        // Acknowledging before the check is sound because the lock stays held: the advancing
        // thread cannot go on until this one has checked its objects and sleeps or leaves.
        if (registered && waiter.seenAdvance != g_advanceSerial) {
            waiter.seenAdvance = g_advanceSerial;
            pthread_cond_broadcast(&g_advanceSeen);
        }
        if (ClockEpoch() != epoch) {
            // The clock was switched: measure the time-out again on the new one.
            epoch = ClockEpoch();
            deadline = ClockNanoseconds() + timeoutNs;
        }
        int64_t now = ClockNanoseconds();
        int hit = -1;
        // Stops at the first hit, so the lowest index wins and later objects keep their signals
        // and expiries.
        for (size_t i = 0; i < count && hit < 0; ++i) {
            if (CheckLocked(objects[i], now)) hit = static_cast<int>(i);
        }
        if (hit >= 0) {
            if (objects[hit]->m_reset == ResetMode::Auto) objects[hit]->m_signalled = false;
            result = hit;
            break;
        }
        // Tested after the objects, so a time-out of 0 polls and still takes an object that is
        // ready.
        if (!infinite && now >= deadline) {
            result = kWaitTimedOut;
            break;
        }

        if (!registered) {
            pthread_condattr_t attr;
            pthread_condattr_init(&attr);
            // The timed wait below takes an absolute time, which must not shift when the wall
            // clock is set.
            pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
            pthread_cond_init(&waiter.cond, &attr);
            pthread_condattr_destroy(&attr);
            waiter.seenAdvance = g_advanceSerial;
            waiter.prev = nullptr;
            waiter.next = g_allWaiters;
            if (g_allWaiters != nullptr) g_allWaiters->prev = &waiter;
            g_allWaiters = &waiter;
            for (size_t i = 0; i < count; ++i) {
                blocks[i].waiter = &waiter;
                // One block per array entry, so an object listed twice is linked and unlinked
                // twice without harm.
                LinkLocked(objects[i], &blocks[i]);
            }
            registered = true;
        }

        if (ClockIsManual()) {
            // Manual time moves only through AdvanceClock, which wakes us.
            pthread_cond_wait(&waiter.cond, &g_waitLock);
        } else {
            int64_t wake = NextDueLocked(objects, count);
            // Sleep to the earlier of the two: a timer due in 8 ms with a deadline in 5 ms wakes
            // at 5.
            if (!infinite && deadline < wake) wake = deadline;
            if (wake == INT64_MAX) {
                pthread_cond_wait(&waiter.cond, &g_waitLock);
            } else {
                timespec at;
                at.tv_sec = static_cast<time_t>(wake / 1'000'000'000);
                at.tv_nsec = static_cast<long>(wake % 1'000'000'000);
                // The result is not needed: after a signal, a time-out or a spurious wake-up the
                // loop checks everything again.
                pthread_cond_timedwait(&waiter.cond, &g_waitLock, &at);
            }
        }
    }

    if (registered) {
        // The blocks and the waiter live on this stack frame, so they must leave all lists before
        // the lock is released.
        for (size_t i = 0; i < count; ++i) UnlinkLocked(objects[i], &blocks[i]);
        if (waiter.prev != nullptr) waiter.prev->next = waiter.next;
        else g_allWaiters = waiter.next;
        if (waiter.next != nullptr) waiter.next->prev = waiter.prev;
        pthread_cond_destroy(&waiter.cond);
        pthread_cond_broadcast(&g_advanceSeen);  // an advance may be waiting for us
    }
    pthread_mutex_unlock(&g_waitLock);
    return result;
}

void WaitCore::Signal(Waitable* object) {
    pthread_mutex_lock(&g_waitLock);
    // The flag persists, so a signal sent while nobody waits satisfies the next wait.
    object->m_signalled = true;
    WakeObjectWaitersLocked(object);
    pthread_mutex_unlock(&g_waitLock);
}

void WaitCore::Clear(Waitable* object) {
    pthread_mutex_lock(&g_waitLock);
    object->m_signalled = false;
    pthread_mutex_unlock(&g_waitLock);
}

void WaitCore::Arm(Waitable* timer, int64_t dueTime, int64_t period) {
    pthread_mutex_lock(&g_waitLock);
    // Arming again drops an expiry not yet consumed.
    timer->m_signalled = false;
    timer->m_armed = true;
    timer->m_due = dueTime;
    timer->m_period = period > 0 ? period : 0;
    // Waiters measure their sleep against the old due time: let them look again.
    WakeObjectWaitersLocked(timer);
    pthread_mutex_unlock(&g_waitLock);
}

void WaitCore::Disarm(Waitable* timer) {
    pthread_mutex_lock(&g_waitLock);
    // A signal already set stays and can still end a wait. Sleepers need no wake-up: at the old
    // due time they find nothing and sleep on.
    timer->m_armed = false;
    pthread_mutex_unlock(&g_waitLock);
}

}  // namespace detail

void Event::Set() { detail::WaitCore::Signal(this); }
void Event::Reset() { detail::WaitCore::Clear(this); }
bool Event::Wait(uint32_t timeoutMs) {
    Waitable* self = this;
    return detail::WaitCore::Wait(&self, 1, timeoutMs) == 0;
}

void DeadlineTimer::Arm(int64_t dueTime, int64_t period) { detail::WaitCore::Arm(this, dueTime, period); }
void DeadlineTimer::Disarm() { detail::WaitCore::Disarm(this); }
bool DeadlineTimer::Wait(uint32_t timeoutMs) {
    Waitable* self = this;
    return detail::WaitCore::Wait(&self, 1, timeoutMs) == 0;
}

int WaitAny(Waitable* const* objects, size_t count, uint32_t timeoutMs) {
    return detail::WaitCore::Wait(objects, count, timeoutMs);
}

}  // namespace platform::kernel
