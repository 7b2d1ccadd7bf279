#pragma once

// The registry of the level's pad users: controller clients by player index.
// Players add themselves when built (taking the first free index) and remove
// themselves when destroyed. A client added twice, an index taken or out of
// range and a full registry answer INVALID_ID; GetPlayer past the maximum
// answers null. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class ControllerClient;

class PlayerManager : public Singleton<PlayerManager> {
public:
    static constexpr uint32_t INVALID_ID = 0xFFFFFFFF;

    explicit PlayerManager(uint32_t maxPlayers);
    ~PlayerManager() override;
    PlayerManager(const PlayerManager&) = delete;
    PlayerManager& operator=(const PlayerManager&) = delete;

    uint32_t AddPlayer(ControllerClient* pPlayer, uint32_t id = INVALID_ID);
    bool RemovePlayer(ControllerClient* pPlayer);
    ControllerClient* GetPlayer(uint32_t id) const;
    uint32_t GetId(const ControllerClient* pPlayer) const;
    uint32_t GetNumPlayers() const { return m_numPlayers; }
    uint32_t GetMaxPlayers() const { return m_maxPlayers; }

private:
    ControllerClient** m_pPlayerArr;
    uint32_t m_maxPlayers;
    uint32_t m_numPlayers;
};
