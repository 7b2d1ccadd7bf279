#include "platform/kernel/clock.h"

#include <time.h>

#include <atomic>
#include <cstdint>

#include "platform/kernel/waitcore.h"

namespace platform::kernel {

namespace {

std::atomic<bool> g_manual{false};
std::atomic<int64_t> g_manualNs{0};
std::atomic<uint64_t> g_epoch{0};

int64_t MonotonicNanoseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Whole seconds and the rest apart: ns x 733,333,312 would overflow 64 bits
// after ~25 s, and a 128-bit division costs more than the clock read. The
// rest's product stays below 2^60, so both divisions are by a constant in 64
// bits and the result is exactly floor(ns x f / 10^9).
uint64_t NanosecondsToCycles(uint64_t ns) {
    const uint64_t seconds = ns / 1'000'000'000u;
    const uint64_t rest = ns % 1'000'000'000u;
    return seconds * kCycleCounterFrequency + rest * kCycleCounterFrequency / 1'000'000'000u;
}

}  // namespace

namespace detail {

int64_t ClockNanoseconds() {
    return g_manual.load(std::memory_order_acquire) ? g_manualNs.load(std::memory_order_acquire)
                                                    : MonotonicNanoseconds();
}

bool ClockIsManual() { return g_manual.load(std::memory_order_acquire); }

uint64_t ClockEpoch() { return g_epoch.load(std::memory_order_acquire); }

}  // namespace detail

int64_t ClockNow() { return detail::ClockNanoseconds() / 100; }

uint32_t MillisecondTicks() {
    return static_cast<uint32_t>(static_cast<uint64_t>(detail::ClockNanoseconds() / 1'000'000));
}

uint64_t CycleCount() { return NanosecondsToCycles(static_cast<uint64_t>(detail::ClockNanoseconds())); }

uint64_t ThreadCycleCount() {
    if (detail::ClockIsManual()) return CycleCount();
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return NanosecondsToCycles(static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec));
}

ClockMode GetClockMode() { return detail::ClockIsManual() ? ClockMode::Manual : ClockMode::Real; }

ClockMode SetClockMode(ClockMode mode) {
    pthread_mutex_lock(&detail::g_waitLock);
    ClockMode previous = GetClockMode();
    if (mode == ClockMode::Manual) g_manualNs.store(0, std::memory_order_release);
    g_manual.store(mode == ClockMode::Manual, std::memory_order_release);
    g_epoch.fetch_add(1, std::memory_order_acq_rel);
    detail::WakeAllWaitersLocked();
    pthread_mutex_unlock(&detail::g_waitLock);
    return previous;
}

bool AdvanceClock(int64_t units) {
    if (units < 0) return false;
    pthread_mutex_lock(&detail::g_waitLock);
    bool manual = detail::ClockIsManual();
    // Refuse an amount that would overflow the nanosecond count.
    int64_t now = g_manualNs.load(std::memory_order_acquire);
    if (manual && units > (INT64_MAX - now) / 100) manual = false;
    if (manual) {
        g_manualNs.store(now + units * 100, std::memory_order_release);
        detail::AdvanceBarrierLocked();
    }
    pthread_mutex_unlock(&detail::g_waitLock);
    return manual;
}

size_t BlockedWaitCount() {
    pthread_mutex_lock(&detail::g_waitLock);
    size_t count = detail::BlockedWaitCountLocked();
    pthread_mutex_unlock(&detail::g_waitLock);
    return count;
}

}  // namespace platform::kernel
