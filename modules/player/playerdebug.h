#pragma once

// The player's debug options and display. The option bits are read through
// IsFlagSet by game code in every build; without an instance every option
// is off. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class PlayerDebug : public Singleton<PlayerDebug> {
public:
    enum : uint32_t {
        FLAG_TARGETING_TRACES = 128,
        FLAG_UNLIMITED_AMMO = 256,
        FLAG_EQUIP_UPGRADE_AMMO = 1024,
    };

    PlayerDebug() {}
    ~PlayerDebug() override = default;

    static bool IsFlagSet(uint32_t flag) {
        const PlayerDebug* p = GetSingletonPtr();
        return p != nullptr && (p->m_flags & flag) != 0;
    }

    uint32_t m_flags = 0;
};
