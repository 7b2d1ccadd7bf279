#pragma once

// Test doubles for the kernel layer: a manual clock and temporary drives.
// Each installs itself on construction and restores what was there before on
// destruction.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kernel/clock.h"
#include "platform/kernel/overlapped.h"

namespace test {

// Puts the kernel clock into manual mode at time 0 for the test's lifetime.
// Time-outs, timers and tick counts then move only when the test advances.
class ManualClock {
public:
    ManualClock();
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void Advance(int64_t units) { platform::kernel::AdvanceClock(units); }
    void AdvanceMilliseconds(int64_t ms) {
        platform::kernel::AdvanceClock(ms * platform::kernel::kClockUnitsPerMillisecond);
    }
    int64_t Now() const { return platform::kernel::ClockNow(); }

private:
    platform::kernel::ClockMode m_previous;
};

// Puts overlapped file transfers into manual completion for the test's
// lifetime: each stays running until the test ends it. Transfers still
// running at the end are ended then, so no buffer stays in use.
class ManualTransfers {
public:
    ManualTransfers();
    ~ManualTransfers();
    ManualTransfers(const ManualTransfers&) = delete;
    ManualTransfers& operator=(const ManualTransfers&) = delete;

    // Ends up to `max` running transfers in the order they started.
    size_t Complete(size_t max = SIZE_MAX) { return platform::kernel::CompletePendingTransfers(max); }
    size_t Running() const { return platform::kernel::PendingTransferCount(); }

private:
    platform::kernel::TransferCompletion m_previous;
};

// Maps D:, T:, U: and Z: to fresh, empty temporary directories (<base>/d, /t,
// /u, /z) and removes them again afterwards, restoring the previous roots.
class TempDrives {
public:
    TempDrives();
    ~TempDrives();
    TempDrives(const TempDrives&) = delete;
    TempDrives& operator=(const TempDrives&) = delete;

    // The temporary directory that holds the four roots.
    const std::string& Base() const { return m_base; }
    // The host path of `relative` ('/'-separated) under the drive's root.
    std::string HostPath(char drive, const std::string& relative = "") const;
    // Writes a host file under a drive's root, creating its directories.
    bool Write(char drive, const std::string& relative, const std::string& content) const;
    // Reads a host file under a drive's root ("" when it is missing).
    std::string Read(char drive, const std::string& relative) const;
    bool Exists(char drive, const std::string& relative) const;

private:
    std::string m_base;
    std::string m_previous[4];
};

}  // namespace test
