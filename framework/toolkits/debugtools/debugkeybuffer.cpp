// The debug keyboard's reader and the ring of keys between it and the tools.
#include "framework/toolkits/debugtools/debugkeybuffer.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "framework/mainloop/mainloop.h"

namespace {

namespace input = platform::input;

// Virtual-key codes to key codes, unshifted and shifted; 0 for keys that
// type nothing.
struct KeyTables {
    // Indexed by an 8-bit virtual key, so 256 entries cover every possible value and the lookup
    // needs no range test.
    uint8_t unshifted[256] = {};
    uint8_t shifted[256] = {};
};

// Evaluated at compile time, so an index outside the tables fails the build. Codes not assigned
// below keep the 0 they start with.
constexpr KeyTables MakeKeyTables() {
    KeyTables t;
    auto both = [&t](uint32_t vk, uint8_t code) { t.unshifted[vk] = t.shifted[vk] = code; };
    both(0x08, KEY_BACKSPACE);
    both(0x09, KEY_TAB);
    both(0x0D, KEY_ENTER);
    both(0x1B, KEY_ESCAPE);
    both(0x20, ' ');
    both(0x21, KEY_PAGEUP);
    both(0x22, KEY_PAGEDOWN);
    both(0x23, KEY_END);
    both(0x24, KEY_HOME);
    both(0x25, KEY_LEFT);
    both(0x26, KEY_UP);
    both(0x27, KEY_RIGHT);
    both(0x28, KEY_DOWN);
    both(0x2A, KEY_PRINT);
    both(0x2D, KEY_INSERT);
    both(0x2E, KEY_DELETE);
    // Indexed by the digit itself, so the string begins with the shifted form of 0: digit 1 gives
    // '!' and digit 9 gives '('.
    const char digitsShifted[] = ")!@#$%^&*(";
    for (uint32_t i = 0; i < 10; ++i) {
        t.unshifted[0x30 + i] = static_cast<uint8_t>('0' + i);
        t.shifted[0x30 + i] = static_cast<uint8_t>(digitsShifted[i]);
        // The second set of digit keys yields the same digit with or without Shift.
        both(0x60 + i, static_cast<uint8_t>('0' + i));
    }
    for (uint32_t i = 0; i < 26; ++i) {
        t.unshifted[0x41 + i] = static_cast<uint8_t>('a' + i);
        t.shifted[0x41 + i] = static_cast<uint8_t>('A' + i);
    }
    both(0x6A, '*');
    both(0x6B, '+');
    both(0x6C, KEY_ENTER);
    both(0x6D, '-');
    both(0x6E, '.');
    both(0x6F, '/');
    // Relies on the twelve function key codes being consecutive from KEY_F1.
    for (uint32_t i = 0; i < 12; ++i) both(0x70 + i, static_cast<uint8_t>(KEY_F1 + i));
    both(0x92, '=');
    // The order follows the key codes from 0xBA to 0xC0, and both strings must stay in step: 0xBB
    // gives '=' or '+'. The loop count leaves out the terminator.
    const char punctuation[] = ";=,-./`";
    const char punctuationShifted[] = ":+<_>?~";
    for (uint32_t i = 0; i < 7; ++i) {
        t.unshifted[0xBA + i] = static_cast<uint8_t>(punctuation[i]);
        t.shifted[0xBA + i] = static_cast<uint8_t>(punctuationShifted[i]);
    }
    const char brackets[] = "[\\]'";
    const char bracketsShifted[] = "{|}\"";
    for (uint32_t i = 0; i < 4; ++i) {
        t.unshifted[0xDB + i] = static_cast<uint8_t>(brackets[i]);
        t.shifted[0xDB + i] = static_cast<uint8_t>(bracketsShifted[i]);
    }
    return t;
}

constexpr KeyTables kKeyTables = MakeKeyTables();

// The polling record a keyboard port is opened with.
constexpr input::KeyboardPolling kPolling = {{3, 32, 32, 0}};

}  // namespace

DebugKeyboard::~DebugKeyboard() {
    for (input::KeyboardHandle& handle : m_hDevices) {
        if (handle != nullptr) input::CloseKeyboard(handle);
        handle = nullptr;
    }
}

bool DebugKeyboard::Init() {
    return input::InitKeystrokeQueue(kQueueFlags, kQueueSize, kRepeatDelayMs, kRepeatIntervalMs);
}

uint16_t DebugKeyboard::TranslateKey(uint8_t virtualKey, uint8_t locks, uint8_t modifiers) {
    // The unshifted code decides whether the key is a letter. With Caps Lock and Shift both on,
    // the A key gives 'a'; with Caps Lock alone it gives 'A', while the 1 key stays '1'.
    const uint8_t plain = kKeyTables.unshifted[virtualKey];
    const bool shift = (modifiers & KEYMOD_SHIFT) != 0;
    // Caps Lock turns letters only, and Shift turns them back.
    const bool shifted = plain >= 'a' && plain <= 'z' ? shift != ((locks & KEYLOCK_CAPS) != 0) : shift;
    return shifted ? kKeyTables.shifted[virtualKey] : plain;
}

bool DebugKeyboard::ReadKey(KeyBinding* pKey) {
    ZU_CHECK(pKey, false);
    *pKey = KeyBinding();
    bool read = false;
    uint32_t inserted = 0;
    uint32_t removed = 0;
    input::GetKeyboardChanges(&inserted, &removed);
    for (uint32_t port = 0; port < kNumPorts; ++port) {
        const uint32_t bit = 1u << port;
        // Removal is handled before insertion, so a port with both bits set in one poll closes its
        // old handle before opening the new one.
        if ((removed & bit) != 0 && m_hDevices[port] != nullptr) {
            input::CloseKeyboard(m_hDevices[port]);
            m_hDevices[port] = nullptr;
        }
        if ((inserted & bit) != 0) m_hDevices[port] = input::OpenKeyboard(port, kPolling);
        input::Keystroke keystroke;
        // A null handle marks a port that is not open. GetKeystroke takes no port, so an open
        // keyboard only permits a read from the shared queue; with none open, nothing is taken.
        if (m_hDevices[port] == nullptr || !input::GetKeystroke(&keystroke)) continue;
        // Set before translation, so a key that types nothing still counts as read and reaches the
        // ring with code 0.
        read = true;
        if (keystroke.flags & input::kKeystrokeCtrl) pKey->m_modifiers |= KEYMOD_CTRL;
        if (keystroke.flags & input::kKeystrokeShift) pKey->m_modifiers |= KEYMOD_SHIFT;
        if (keystroke.flags & input::kKeystrokeAlt) pKey->m_modifiers |= KEYMOD_ALT;
        if (keystroke.flags & input::kKeystrokeCapsLock) pKey->m_locks |= KEYLOCK_CAPS;
        if (keystroke.flags & input::kKeystrokeNumLock) pKey->m_locks |= KEYLOCK_NUM;
        if (keystroke.flags & input::kKeystrokeScrollLock) pKey->m_locks |= KEYLOCK_SCROLL;
        // Must follow the flag tests, since the translation depends on the locks and modifiers
        // just gathered.
        pKey->m_key = TranslateKey(keystroke.virtualKey, pKey->m_locks, pKey->m_modifiers);
    }
    return read;
}

// A refused or failed ring leaves m_size 0: the buffer then stays empty.
DebugKeyBuffer::DebugKeyBuffer(uint32_t size) : m_size(0), m_readIndex(0), m_writeIndex(0), m_pKeys(nullptr) {
    m_keyboard.Init();
    // Linked before the size is checked, so the destructor's unlinking has its match even when the
    // ring is refused.
    LinkMsg(iMsgRunningTick, nullptr, EVENT_PRIORITY_DEFAULT);
    LinkMsg(iMsgPausedTick, nullptr, EVENT_PRIORITY_DEFAULT);
    // One slot always stays free to tell a full ring from an empty one, so
    // fewer than two would hold nothing (and none would divide by zero).
    ZU_CHECK_MSG(size >= 2, , "DebugKeyBuffer: a ring of %u slots cannot hold a key", static_cast<unsigned>(size));
    m_pKeys = new (std::nothrow) KeyBinding[size];
    // Set only once the slots exist, so a nonzero size also means that m_pKeys is valid.
    if (m_pKeys != nullptr) m_size = size;
}

DebugKeyBuffer::~DebugKeyBuffer() {
    UnLinkMsg(iMsgRunningTick);
    UnLinkMsg(iMsgPausedTick);
    delete[] m_pKeys;
}

void DebugKeyBuffer::HandleEvents(const CMsg& msg) {
    if (msg.Id != GetMsgId(iMsgRunningTick) && msg.Id != GetMsgId(iMsgPausedTick)) return;
    for (int32_t i = 0; i < m_keyboard.GetPollCount(); ++i) Fill();
}

void DebugKeyBuffer::Fill() {
    // Guards the modulo below against a size of zero; the keyboard is then not polled at all.
    if (m_size == 0) return;
    // Both indices name the last slot used, not the next one. With 4 slots, keys go to 1, 2 and 3;
    // the next would be 0, where the read index still stands, so the ring is full with three keys.
    const uint32_t next = (m_writeIndex + 1) % m_size;
    // The test has to come before ReadKey, which takes the keystroke out of the platform's queue.
    // Keyboard insertions and removals also wait while the ring is full.
    if (next == m_readIndex) return;  // full: the keystroke waits in the platform's queue
    // ReadKey clears the slot even when it finds nothing. That is harmless because the slot is
    // free and the write index has not moved yet.
    if (!m_keyboard.ReadKey(&m_pKeys[next])) return;
    m_writeIndex = next;
}

int32_t DebugKeyBuffer::GetNextKey(KeyBinding* pKey) {
    ZU_CHECK(pKey, -1);
    *pKey = KeyBinding();
    // This also covers a ring without slots: both indices stay 0, so the modulo below is not
    // reached.
    if (m_readIndex == m_writeIndex) return -1;
    m_readIndex = (m_readIndex + 1) % m_size;
    *pKey = m_pKeys[m_readIndex];
    // Translated keys come from 8-bit tables and lie between 0 and 255, so they cannot be mistaken
    // for the -1 of an empty ring. A result of 0 is a key that types nothing.
    return static_cast<int16_t>(pKey->m_key);
}
