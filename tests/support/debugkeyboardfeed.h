#pragma once

// Test double of the debug keyboard: resets the platform's virtual keyboards
// at both ends of a test, plugs one in and types keys on it. A typed key is a
// press and a release, so it repeats only when the test holds it.

#include <cstdint>

#include "platform/input/debugkeyboard.h"

namespace test {

class DebugKeyboardFeed {
public:
    explicit DebugKeyboardFeed(uint32_t port = 0) : m_port(port) {
        platform::input::ResetKeyboards();
        platform::input::InsertKeyboard(port);
    }
    ~DebugKeyboardFeed() { platform::input::ResetKeyboards(); }
    DebugKeyboardFeed(const DebugKeyboardFeed&) = delete;
    DebugKeyboardFeed& operator=(const DebugKeyboardFeed&) = delete;

    void Type(uint8_t virtualKey, uint8_t flags = 0) {
        platform::input::PressKey(m_port, virtualKey, 0, flags);
        platform::input::ReleaseKey(m_port);
    }
    void Hold(uint8_t virtualKey, uint8_t flags = 0) { platform::input::PressKey(m_port, virtualKey, 0, flags); }
    void Release() { platform::input::ReleaseKey(m_port); }

private:
    uint32_t m_port;
};

}  // namespace test
