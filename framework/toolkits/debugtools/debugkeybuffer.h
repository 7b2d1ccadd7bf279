#pragma once

// The debug keyboard's keys on their way to the tools. DebugKeyboard reads
// the kit's keyboards (insertions, removals, one keystroke queue) and turns
// a keystroke into a KeyBinding; DebugKeyBuffer takes one keystroke per
// logic tick (running and paused alike) into a ring, from which the
// dispatcher takes one key per tick. A ring of n slots holds n - 1 keys;
// further keystrokes wait in the platform's queue. One key buffer per
// program (a singleton), Debug and Release only; the Final form answers no
// key buffer. Main thread only.

#if defined(HALDEN_FINAL)
#include "framework/toolkits/debugtools/final_stubs.h"
#else

#include <cstdint>

#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/modules/console/keybinding.h"
#include "platform/input/debugkeyboard.h"

class DebugKeyboard {
public:
    enum : uint32_t { kNumPorts = 4 };
    // How the keystroke queue is set up: key-down and repeat events, 25
    // keystrokes, the first repeat after 500 ms, then every 50 ms.
    enum : uint32_t { kQueueFlags = 3, kQueueSize = 25, kRepeatDelayMs = 500, kRepeatIntervalMs = 50 };

    DebugKeyboard() : m_hDevices{} {}
    // Closes every open port.
    ~DebugKeyboard();
    DebugKeyboard(const DebugKeyboard&) = delete;
    DebugKeyboard& operator=(const DebugKeyboard&) = delete;

    // Sets up the keystroke queue; true on success.
    bool Init();
    // Keystrokes the key buffer takes per tick.
    int32_t GetPollCount() const { return 1; }
    // Follows insertions and removals, then takes one keystroke per open
    // port into the record (zeroed first); true when one was read. With two
    // keyboards open the record holds the later key and the flags of both.
    bool ReadKey(KeyBinding* pKey);
    // The key code of a virtual key under the given locks and modifiers.
    static uint16_t TranslateKey(uint8_t virtualKey, uint8_t locks, uint8_t modifiers);

private:
    platform::input::KeyboardHandle m_hDevices[kNumPorts];
};

class DebugKeyBuffer : public CEventHandler, public Singleton<DebugKeyBuffer> {
public:
    // A ring of `size` slots; under 2 slots is refused (reported) and the
    // buffer then never holds a key. Sets up the keyboard, links both tick
    // messages.
    explicit DebugKeyBuffer(uint32_t size);
    ~DebugKeyBuffer() override;

    // On a running or paused tick: reads one keystroke into the ring unless
    // it is full. Other messages are ignored.
    void HandleEvents(const CMsg& msg) override;
    // Takes the oldest key into the record and answers its m_key as a signed
    // 16-bit value; -1 with the record zeroed when the ring is empty.
    int32_t GetNextKey(KeyBinding* pKey);

    uint32_t GetSize() const { return m_size; }

private:
    void Fill();

    uint32_t m_size;
    uint32_t m_readIndex;
    uint32_t m_writeIndex;
    KeyBinding* m_pKeys;
    DebugKeyboard m_keyboard;
};

#endif  // HALDEN_FINAL
