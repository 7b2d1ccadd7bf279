#pragma once

// Shared set-up of the runtime system tests: the kernel clock in manual mode
// (time moves only when a test advances it), this thread as the runtime's
// main thread, and a recording abort handler. Waits on other threads are
// bounded only so that a fault fails the test instead of hanging it; no
// result depends on how long anything takes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basaltcore/system/thread.h"
#include "basaltcore/system/timer.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/thread.h"
#include "tests/basaltcore/recordingabort.h"

namespace test {

// Polls until `condition` holds; false when it never did.
template <class Condition>
bool WaitUntil(Condition condition) {
    for (int i = 0; i < 20000; ++i) {
        if (condition()) return true;
        platform::kernel::SleepMilliseconds(1);
    }
    return condition();
}

class SystemFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Manual);
        THREAD_init();
    }

    void TearDown() override {
        if (TIMER_getfrequency() != 0) TIMER_shutdown();
        THREAD_shutdown();
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Real);
    }

    // The message part of every runtime error reported so far.
    std::vector<std::string> AbortMessages() const {
        static const std::string kHead = "Runtime error detected!\nMessage: ";
        std::vector<std::string> messages;
        for (const RecordedAbort& abort : recorder.aborts) {
            const std::string& text = abort.text;
            if (text.compare(0, kHead.size(), kHead) != 0) {
                messages.push_back(text);
                continue;
            }
            size_t end = text.rfind("\nFile ");
            messages.push_back(text.substr(kHead.size(), end == std::string::npos ? std::string::npos
                                                                                  : end - kHead.size()));
        }
        return messages;
    }

    // Starts the timer and records the clock time from which its grid runs.
    void StartTimer(int32_t frequency) {
        start = platform::kernel::ClockNow();
        ASSERT_EQ(TIMER_init(frequency), frequency);
        period = 10'000'000 / frequency;
    }

    // Moves the clock to `ticks` periods after the start and waits until the
    // timer thread has counted them.
    bool AdvanceToTick(int32_t ticks) {
        int64_t target = start + ticks * period;
        int64_t now = platform::kernel::ClockNow();
        if (target > now) platform::kernel::AdvanceClock(target - now);
        return WaitUntil([&] { return TIMER_getcount() >= ticks; });
    }

    RecordingAbortHandler recorder;
    int64_t start = 0;
    int64_t period = 0;
};

}  // namespace test
