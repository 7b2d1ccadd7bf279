#pragma once

// The player's debug switches. Game code reads them in every build
// through the static tests, which answer off without an instance (as the
// Final build, which makes none, always does). The level services make the
// one instance after the targeting manager. Main thread only.

#include <cstdint>

#include "common/bitflags.h"
#include "common/singleton.h"

class PlayerDebug : public Singleton<PlayerDebug> {
public:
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

    PlayerDebug() {}
    ~PlayerDebug() override = default;

    static bool IsFlagSet(uint32_t flag) {
        const PlayerDebug* p = GetSingletonPtr();
        return p != nullptr && p->m_flags.IsSet(flag);
    }
    static bool IsDebugFlyOn() {
        const PlayerDebug* p = GetSingletonPtr();
        return p != nullptr && p->m_debugFlyMode != FLY_OFF;
    }
    static bool IsDebugFlyTouchTriggers() {
        const PlayerDebug* p = GetSingletonPtr();
        return p != nullptr && p->m_debugFlyMode == FLY_TOUCH_TRIGGERS;
    }
    static bool IsGodMode() { return IsFlagSet(FLAG_GOD_MODE); }

    void SetFlag(uint32_t flag, bool on) {
        if (on) m_flags.Set(flag);
        else m_flags.Clear(flag);
    }
    void SetDebugFlyMode(int32_t mode) { m_debugFlyMode = mode; }
    int32_t GetDebugFlyMode() const { return m_debugFlyMode; }
    void SetDisplayActions(int32_t mode) { m_displayActions = mode; }
    int32_t GetDisplayActions() const { return m_displayActions; }

    int32_t m_debugFlyMode = FLY_OFF;
    int32_t m_displayActions = 0;
    BitFlags32 m_flags;
};
