#pragma once

// The player's debug switches. Game code reads them in every build through
// the static tests, which answer off while there is no live record. The
// player's debug object (modules/player/playerdebug.h), which sits above the
// player and its items, holds the one record and sets it; the Final build
// makes none, so there every switch is off. Main thread only.

#include <cstdint>

#include "common/bitflags.h"

// A plain record that the live debug object holds: readers reach the
// switches through it, so that they need nothing of the debug object's
// class (which Final does not build).
struct PlayerDebugSwitches {
    enum : uint32_t {
        FLAG_GOD_MODE = 2,
        FLAG_JETPACK_LAND_ANYWHERE = 4,
        FLAG_DISPLAY_NEAREST_NODE = 8,
        FLAG_DISPLAY_ENVIRONMENT_TESTS = 16,
        FLAG_DISPLAY_AXIS = 32,
        FLAG_RAGDOLL_MODE = 64,
        FLAG_TARGETING_TRACES = 128,
        FLAG_UNLIMITED_AMMO = 256,
        FLAG_FAKE_WHIRLET_SHADOW = 512,
        FLAG_EQUIP_UPGRADE_AMMO = 1024,
    };
    // Debug fly: off, on touching triggers, on without collision.
    enum : int32_t { FLY_OFF = 0, FLY_TOUCH_TRIGGERS = 1, FLY_NO_COLLISION = 2 };

    PlayerDebugSwitches() { s_pLive = this; }
    ~PlayerDebugSwitches() {
        if (s_pLive == this) s_pLive = nullptr;
    }
    PlayerDebugSwitches(const PlayerDebugSwitches&) = delete;
    PlayerDebugSwitches& operator=(const PlayerDebugSwitches&) = delete;

    static bool IsFlagSet(uint32_t flag) { return s_pLive != nullptr && s_pLive->m_flags.IsSet(flag); }
    static bool IsDebugFlyOn() { return s_pLive != nullptr && s_pLive->m_debugFlyMode != FLY_OFF; }
    static bool IsDebugFlyTouchTriggers() {
        return s_pLive != nullptr && s_pLive->m_debugFlyMode == FLY_TOUCH_TRIGGERS;
    }
    static bool IsGodMode() { return IsFlagSet(FLAG_GOD_MODE); }

    int32_t m_debugFlyMode = FLY_OFF;
    int32_t m_displayActions = 0;
    BitFlags32 m_flags;

    // The record of the live instance; null without one.
    inline static PlayerDebugSwitches* s_pLive = nullptr;
};
