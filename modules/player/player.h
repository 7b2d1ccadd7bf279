#pragma once

// The player character: a character driven by a pad. So far it carries what
// the input and camera code ask of it: it is the controller client of its
// port, registered with the player manager while it lives (its index there
// is its pad port and its viewport), it answers "Player" and "BasePlayer",
// and it says whether it is dying. Also the player's game and level set-up
// hooks. Main thread only.
//
// Without a player manager, or with the manager full, the index is
// PlayerManager::INVALID_ID and the player reads no pad.

#include <cstdint>

#include "framework/modules/controllermanager/controllerclient.h"
#include "modules/sentient/sentient.h"

class GameMusicEvents;

// The player as the camera and vehicle code reach it by a query cast.
class BasePlayer {
public:
    static const ClassID s_classId;  // "BasePlayer"
    virtual ~BasePlayer() = default;
    // The player's index: its controller port and its viewport.
    virtual uint32_t GetPlayerIndex() = 0;
};

class Player : public Sentient, public BasePlayer, public ControllerClient {
public:
    static const ClassID s_classId;  // "Player"

    explicit Player(const AttributePacket* pPacket);
    ~Player() override;

    bool QueryInterface(ClassID classId, void** ppInterface) override;

    uint32_t GetPlayerIndex() override { return m_playerIndex; }
    // The port: the low byte of the index.
    uint8_t GetClientId() override { return static_cast<uint8_t>(m_playerIndex); }
    Entity* GetEntity() override { return this; }
    // True while the death state machine runs.
    virtual bool IsDying() { return false; }

    // Game and level set-up: the character toolkit's variable table (once),
    // the game-music conditions (slots 4 and 5) and the level-end hook.
    static bool& VariableTableCreated() {
        static bool created = false;
        return created;
    }
    static void CreateVariableTable() { VariableTableCreated() = true; }
    static bool OnMusicIntense() { return false; }
    static bool OnMusicCalm() { return false; }
    static void SetMusicConditions(GameMusicEvents& events);
    static void OnLevelEnd() {}

private:
    uint32_t m_playerIndex;
};
