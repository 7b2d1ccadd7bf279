#pragma once

// Multiplayer: the character of each local player in a split-screen game.
// It is a Player that is not placed at a start checkpoint (the player code
// places it at the spawn points instead), that is a target of type 0 for
// the other players (aimed 1.2 units up its own up axis), that adds up the
// damage each other player dealt it so the death handling can credit an
// assist, and that marks a gun it picks up as the one to switch to while
// the gun in its hands has no spare ammunition.
//
// Whether the match has ended is kept here for the player's machines (no
// more deaths are handled then): the match sets it when it ends and clears
// it when a new one starts.
//
// An attacker index outside 0-3 is ignored. Main thread only.

#include <cstdint>

#include "modules/player/player.h"

class Multiplayer : public Player {
public:
    static const ClassID s_classId;  // "Multiplayer"
    enum : uint32_t { MAX_PLAYERS = 4, TARGET_TYPE = 0 };
    static constexpr float kAimHeight = 1.2f;

    explicit Multiplayer(const AttributePacket* pPacket);
    ~Multiplayer() override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void OnItemAdded(Item* pItem) override;
    void InitFromCheckpoint() override {}

    // The targeting manager's point callback: the point moves 1.2 along the
    // target's up axis.
    static void GetAimPoint(Entity* pTarget, Entity* pUser, uint32_t purpose, QvV3d* pPoint);
    void AddDamageFrom(uint32_t attackerIndex, float amount) override;
    // The index that dealt the most damage, the lowest on a tie; 0 when
    // nobody dealt any.
    uint32_t GetTopDamager() const override;
    float GetDamageFrom(uint32_t index) const override { return index < MAX_PLAYERS ? m_damageFrom[index] : 0.0f; }

    static bool IsMatchEnded() { return MatchEnded(); }
    static void SetMatchEnded(bool ended) { MatchEnded() = ended; }

private:
    static bool& MatchEnded() {
        static bool ended = false;
        return ended;
    }

    float m_damageFrom[MAX_PLAYERS] = {};
};
