#pragma once

// Polls a condition that another thread will make true. The real-time bound
// only turns a broken test into a failure instead of a hang; no test result
// depends on how long the poll takes.

#include "platform/kernel/thread.h"

namespace test {

template <typename Condition>
bool WaitFor(Condition condition) {
    for (int i = 0; i < 20000; ++i) {
        if (condition()) return true;
        platform::kernel::SleepMilliseconds(1);
    }
    return condition();
}

}  // namespace test
