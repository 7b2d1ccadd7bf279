// Multiplayer spawn points: the list and the three searches.
#include "modules/checkpoint/mpspawnpoint.h"

#include "common/array.h"
#include "framework/core/entity/entity.h"
#include "framework/core/player/playermanager.h"
#include "framework/modules/controllermanager/controllerclient.h"
#include "modules/checkpoint/checkpoint.h"
#include "modules/checkpoint/multiplayersettings.h"
#include "modules/vehicleai/randomfloat.h"

// Lists the living multiplayer spawn points and chooses among them by distance from the players,
// at random, or at random among those that suit the current game. Packet commands fill the flags
// and the matrix; the flags decide which points PickForGame accepts, while the position is what
// FindFarthestSpawnpoint measures. The other two searches ignore the flags.
const ClassID MPSpawnpoint::s_classId = "MPSpawnpoint";

namespace {

StaticArray<MPSpawnpoint*, MPSpawnpoint::MAX_SPAWNPOINTS> s_spawnpoints;

// The searches only compare distances, and squares sort the same way, so no square root is taken.
float DistanceSquared(const QvV3d& a, const QvV3d& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

MPSpawnpoint::MPSpawnpoint(const AttributePacket* pPacket) : Base(pPacket) { s_spawnpoints.PushBack(this); }

MPSpawnpoint::~MPSpawnpoint() { RemoveListed(s_spawnpoints, this); }

void MPSpawnpoint::HandleAttributes(const AttributePacket* pPacket) {
    ReadPlacementMatrix(pPacket, m_matrix);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        // The range test also keeps the shift within 32 bits. Command 4 sets 0x10, the special
        // flag; a false value leaves an earlier flag set.
        if (id < NUM_FLAG_COMMANDS && it->GetAs_bool()) m_flags.Set(1u << id);
    }
}

uint32_t MPSpawnpoint::GetCount() { return s_spawnpoints.Size(); }

MPSpawnpoint* MPSpawnpoint::FindFarthestSpawnpoint() {
    const PlayerManager* pPlayers = PlayerManager::GetSingletonPtr();
    const uint32_t numPlayers = pPlayers != nullptr ? pPlayers->GetNumPlayers() : 0;
    float best = 0.0f;
    MPSpawnpoint* pBest = nullptr;
    for (uint32_t i = 0; i < s_spawnpoints.Size(); ++i) {
        MPSpawnpoint* pPoint = s_spawnpoints[i];
        float nearest = 0.0f;
        bool any = false;
        for (uint32_t p = 0; p < numPlayers; ++p) {
            ControllerClient* pClient = pPlayers->GetPlayer(p);
            Entity* pPlayer = pClient != nullptr ? pClient->GetEntity() : nullptr;
            ZU_ASSERT_MSG(pPlayer != nullptr, "player");
            if (pPlayer == nullptr) continue;
            const float d = DistanceSquared(pPoint->GetPosition(), pPlayer->GetPosition());
            // The first player must be taken whatever his distance, since nearest starts at 0 and
            // no distance is below that.
            if (!any || d < nearest) nearest = d;
            any = true;
        }
        // Points with squared player distances of 25 and of 9 and 400 score 25 and 9, so the first
        // wins. The strict comparison keeps the earlier of equals and rejects a score of 0.
        if (nearest > best) {
            best = nearest;
            pBest = pPoint;
        }
    }
    return pBest;
}

MPSpawnpoint* MPSpawnpoint::GetRandom() {
    const uint32_t count = s_spawnpoints.Size();
    if (count == 0) return nullptr;
    return s_spawnpoints[RandomIndex(count)];
}

MPSpawnpoint* MPSpawnpoint::PickForGame(uint32_t team, bool special) {
    const MultiplayerSettings* pGame = MultiplayerSettings::Get();
    if (pGame == nullptr) return nullptr;
    const uint32_t gameType = pGame->GetGameType();
    const bool teamGame = gameType == MultiplayerSettings::GAME_SABOTAGE || gameType == MultiplayerSettings::GAME_ESCAPE;
    // As large as the list itself, so it cannot overflow even when every point qualifies.
    MPSpawnpoint* candidates[MAX_SPAWNPOINTS];
    uint32_t count = 0;
    for (uint32_t i = 0; i < s_spawnpoints.Size(); ++i) {
        MPSpawnpoint* pPoint = s_spawnpoints[i];
        const BitFlags32& flags = pPoint->m_flags;
        // Game type 2 tests bit 4. The upper limit matters: type 4 would shift onto the special
        // flag and match the wrong points.
        if (gameType > MultiplayerSettings::GAME_RACE || !flags.IsSet(FLAG_GAME_TYPE_0 << gameType)) continue;
        if (pGame->GetNumPlayers() == 2 && flags.IsSet(FLAG_NOT_TWO_PLAYERS)) continue;
        bool candidate = false;
        if (special)
            candidate = flags.IsSet(FLAG_SPECIAL);
        else if (!flags.IsSet(FLAG_SPECIAL))
            candidate = !teamGame || (team == 1 && flags.IsSet(FLAG_TEAM_1)) || (team == 2 && flags.IsSet(FLAG_TEAM_2));
        if (candidate) candidates[count++] = pPoint;
    }
    return count == 0 ? nullptr : candidates[RandomIndex(count)];
}
