#pragma once

// The settings of the multiplayer game as the multiplayer objects of a level
// read them. The spawn points, the lowest of them, own the interface; the
// game, far above, fills it and registers itself here while it lives. Null
// when no game object exists. Main thread only.

#include <cstdint>

class MultiplayerSettings {
public:
    enum GameType : uint32_t { GAME_DEATH_MATCH, GAME_SABOTAGE, GAME_ESCAPE, GAME_RACE };
    enum Flags : uint32_t {
        FLAG_VEHICLES = 0x1,
        FLAG_RADAR = 0x2,
        FLAG_PLAYER_ID = 0x4,
        FLAG_GADGETS = 0x8,
        FLAG_TIME_LIMIT = 0x10,
        FLAG_FRIENDLY_FIRE = 0x20,
    };

    static const MultiplayerSettings* Get() { return s_pInstance; }

    virtual uint32_t GetGameType() const = 0;
    // 0 "Default", 1-4 a weapon class, 5 "Unarmed".
    virtual uint32_t GetWeaponSet() const = 0;
    virtual uint32_t GetNumPlayers() const = 0;
    // True when any bit of the mask is switched on.
    virtual bool IsFlagSet(uint32_t mask) const = 0;

protected:
    MultiplayerSettings() { s_pInstance = this; }
    ~MultiplayerSettings() {
        if (s_pInstance == this) s_pInstance = nullptr;
    }
    MultiplayerSettings(const MultiplayerSettings&) = delete;
    MultiplayerSettings& operator=(const MultiplayerSettings&) = delete;

private:
    static inline MultiplayerSettings* s_pInstance = nullptr;
};
