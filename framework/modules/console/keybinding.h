#pragma once

// The 4-byte key record of the debug keyboard: what a keystroke carries and
// the key under which a debug tool or a console shortcut is bound. Passed by
// reference and copied by value. Two records are the same binding only when
// all four bytes match; bindings are ordered by the record read as one
// signed 32-bit word (key in bits 0-15, locks 16-23, modifiers 24-31).

#include <cstdint>

// Key codes: printable keys are their ASCII character (32 to 126).
enum : uint16_t {
    KEY_RIGHT = 1,
    KEY_LEFT = 2,
    KEY_DOWN = 3,
    KEY_UP = 4,
    KEY_INSERT = 5,
    KEY_HOME = 6,
    KEY_PAGEUP = 7,
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    KEY_DELETE = 10,
    KEY_END = 11,
    KEY_PAGEDOWN = 12,
    KEY_ENTER = 13,
    KEY_F1 = 14,
    KEY_F2 = 15,
    KEY_F3 = 16,
    KEY_F4 = 17,
    KEY_F5 = 18,
    KEY_F6 = 19,
    KEY_F7 = 20,
    KEY_F8 = 21,
    KEY_F9 = 22,
    KEY_F10 = 23,
    KEY_F11 = 24,
    KEY_F12 = 25,
    KEY_PRINT = 26,
    KEY_ESCAPE = 29,
};

// Lock states, as the keyboard's LED byte holds them.
enum : uint8_t { KEYLOCK_NUM = 1, KEYLOCK_CAPS = 2, KEYLOCK_SCROLL = 4 };

// Modifiers: each is a pair of bits, left and right, as in the keyboard's
// modifier byte; the reader always sets both bits of a pair.
enum : uint8_t { KEYMOD_CTRL = 0x11, KEYMOD_SHIFT = 0x22, KEYMOD_ALT = 0x44 };

struct KeyBinding {
    KeyBinding() : m_key(0), m_locks(0), m_modifiers(0) {}
    KeyBinding(uint16_t key, uint8_t locks, uint8_t modifiers) : m_key(key), m_locks(locks), m_modifiers(modifiers) {}

    // The record as the signed word bindings are ordered by.
    int32_t AsInt32() const {
        return static_cast<int32_t>(uint32_t{m_key} | uint32_t{m_locks} << 16 | uint32_t{m_modifiers} << 24);
    }
    bool operator==(const KeyBinding& other) const { return AsInt32() == other.AsInt32(); }
    bool operator<(const KeyBinding& other) const { return AsInt32() < other.AsInt32(); }

    // Copies key and locks; the destination's modifiers hold the union of
    // the source's two nibbles in both nibbles, so that a binding given
    // with one bit of a pair matches the keyboard's report of both.
    static void FoldModifiers(const KeyBinding& source, KeyBinding* pDestination) {
        if (pDestination == nullptr) return;
        const uint32_t m = source.m_modifiers;
        pDestination->m_key = source.m_key;
        pDestination->m_locks = source.m_locks;
        pDestination->m_modifiers = static_cast<uint8_t>(m | m >> 4 | ((m << 4) & 0xF0u));
    }

    uint16_t m_key;
    uint8_t m_locks;
    uint8_t m_modifiers;
};

static_assert(sizeof(KeyBinding) == 4);
