#pragma once

// Multiplayer spawn points: places where a multiplayer player appears. Each
// is a plain behaviour made from a packet: its "CSystemCommands" command 1
// places it (ortho-normalised) and its own commands 0-10 (bools) set the
// flag of the same bit number, which ties it to game types, teams and
// player counts. While it lives it is listed, in construction order, in a
// program-wide list of at most 32; a 33rd is never listed.
//
// The searches answer null when nothing fits. Random picks draw from the
// shared random table and always stay below the candidate count. Main
// thread only.

#include <cstdint>

#include "common/bitflags.h"
#include "framework/core/entity/base.h"
#include "vandre/src/qvmatrix.h"

class MPSpawnpoint : public Base {
public:
    static const ClassID s_classId;  // "MPSpawnpoint"
    enum : uint32_t {
        MAX_SPAWNPOINTS = 32,
        NUM_FLAG_COMMANDS = 11,
        // Bits 1, 2, 4 and 8: usable in game types 0 to 3.
        FLAG_GAME_TYPE_0 = 0x1,
        FLAG_SPECIAL = 0x10,
        FLAG_TEAM_1 = 0x40,
        FLAG_TEAM_2 = 0x80,
        FLAG_NOT_TWO_PLAYERS = 0x400,
    };

    explicit MPSpawnpoint(const AttributePacket* pPacket);
    ~MPSpawnpoint() override;
    void HandleAttributes(const AttributePacket* pPacket) override;

    void GetMatrix(QvMatrix& out) const { out = m_matrix; }
    QvV3d GetPosition() const { return m_matrix.pos; }
    uint32_t GetFlags() const { return m_flags.Get(); }

    // The number of listed spawn points.
    static uint32_t GetCount();
    // The point whose nearest player (of the player manager) is farthest
    // away, the earlier one on a tie; null with no points, no players or a
    // player on every point.
    static MPSpawnpoint* FindFarthestSpawnpoint();
    static MPSpawnpoint* GetRandom();
    // A random point of the current multiplayer game's type: of the special
    // points when `special`, else of the ordinary ones (in game types 1 and
    // 2 only those of the team, 1 or 2); points flagged 1024 are left out
    // of two-player games. Null outside a multiplayer game.
    static MPSpawnpoint* PickForGame(uint32_t team, bool special);

private:
    QvMatrix m_matrix{};
    BitFlags32 m_flags;
};
