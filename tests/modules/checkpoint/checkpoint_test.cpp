// Checkpoints and multiplayer spawn points made from packets in the running
// program: their lists, the start checkpoint and the spawn-point searches.
#include "modules/checkpoint/checkpoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/entity/entity.h"
#include "framework/core/player/playermanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/modules/controllermanager/controllerclient.h"
#include "modules/checkpoint/mpspawnpoint.h"
#include "modules/vehicleai/roadnetwork.h"
#include "system/multiplayergame.h"
#include "tests/modules/placedobjectsfixture.h"

namespace {

// A pad user standing where its entity stands.
struct StandingPlayer : ControllerClient {
    // The entity is borrowed, so it must outlive this player; a test moves the player by moving
    // the entity.
    explicit StandingPlayer(Entity* p) : pEntity(p) {}
    uint8_t GetClientId() override { return 0; }
    Entity* GetEntity() override { return pEntity; }
    Entity* pEntity;
};

using test::MatrixAt;

// The start index, the game settings and the random counter are shared by the whole process, so
// the fixture puts them back around each test. The objects themselves come from packets through
// the base fixture's Make.
class CheckpointTest : public test::PlacedObjectsTest {
protected:
    void SetUp() override {
        PlacedObjectsTest::SetUp();
        // Index 0 names no checkpoint, which leaves the search to the default flag.
        Checkpoint::SetStartIndex(0);
    }
    void TearDown() override {
        Checkpoint::SetStartIndex(0);
        // PickForGame reads the player count and game type; values left by one test would change
        // the picks of a later one.
        MultiplayerGame::GetSingleton().m_numPlayers = 1;
        MultiplayerGame::GetSingleton().m_gameType = MultiplayerGame::GAME_DEATH_MATCH;
        g_randomFloatCounter = 0;
        PlacedObjectsTest::TearDown();
    }
    // The number n is both the instance and the x position, so a checkpoint can be deleted or
    // recognised by it. Flags of 1, 2 and 7 all make a default checkpoint in these tests, and 0
    // does not.
    Checkpoint* MakeCheckpoint(uint32_t n, uint32_t flags, const Guid& set = Guid(0, 0, 0, 0)) {
        QvMatrix at = MatrixAt(float(n), 0, 0);
        at.right = {2, 0, 0};  // not normalised: the checkpoint normalises it
        return Make<Checkpoint>("Checkpoint", n, at, [&](test::AttributePacketBuilder& b) {
            b.Command(Checkpoint::CMD_StreamSet, test::GuidBytes(set).data(), 16).U32(Checkpoint::CMD_Flags, flags);
        });
    }
    MPSpawnpoint* MakeSpawnpoint(uint32_t n, uint32_t flags, const QvMatrix& at) {
        return Make<MPSpawnpoint>("MPSpawnpoint", n, at, [&](test::AttributePacketBuilder& b) {
            // Each flag bit travels as its own command holding 0 or 1. Flags of 0x401, for
            // example, send 1 for commands 0 and 10 and 0 for the rest.
            for (uint32_t bit = 0; bit < MPSpawnpoint::NUM_FLAG_COMMANDS; ++bit) b.U32(bit, (flags >> bit) & 1);
        });
    }
};

TEST_F(CheckpointTest, TheStartCheckpointIsTheIndexedOneElseTheLastDefault) {
    Checkpoint* first = MakeCheckpoint(1, 1, Guid(0x5E7, 0, 0, 1));
    Checkpoint* plain = MakeCheckpoint(2, 0);
    Checkpoint* last = MakeCheckpoint(3, 7);
    ASSERT_EQ(Checkpoint::GetCount(), 3u);
    EXPECT_EQ(first->GetStreamSetGuid(), Guid(0x5E7, 0, 0, 1));
    EXPECT_TRUE(plain->GetStreamSetGuid().IsNull());
    QvMatrix m;
    first->GetMatrix(m);
    EXPECT_NEAR(m.right.x, 1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(m.pos.x, 1.0f);

    // The first and the third are both defaults; the later one in the list wins.
    EXPECT_EQ(Checkpoint::FindStartCheckpoint(), last);
    Checkpoint::SetStartIndex(2);
    // Indices count from 1, and an index wins over the default flag: the second checkpoint is
    // found although it is not a default.
    EXPECT_EQ(Checkpoint::FindStartCheckpoint(), plain);
    // Out of range: reported with the index, then the default.
    Checkpoint::SetStartIndex(4);
    EXPECT_EQ(Checkpoint::FindStartCheckpoint(), last);
    // The whole text is compared, so a second matching report would fail this too.
    EXPECT_EQ(ReportsWith({"out of range"}), "Checkpoint index 4 out of range\n|");
    // Removal from the middle keeps the order: index 2 now names the last.
    Delete(2);
    Checkpoint::SetStartIndex(2);
    EXPECT_EQ(Checkpoint::FindStartCheckpoint(), last);
    Checkpoint::SetStartIndex(0);
    Delete(3);
    // With the later default gone, the search falls back to the earlier one.
    EXPECT_EQ(Checkpoint::FindStartCheckpoint(), first);
    Delete(1);
    EXPECT_EQ(Checkpoint::FindStartCheckpoint(), nullptr);
}

TEST_F(CheckpointTest, ListsHoldSixteenCheckpointsAndThirtyTwoSpawnPoints) {
    std::vector<Checkpoint*> made;
    for (uint32_t n = 1; n <= 17; ++n) made.push_back(MakeCheckpoint(n, 1));
    // Seventeen were made, but the list stops at 16 and the extra object stays out of it.
    EXPECT_EQ(Checkpoint::GetCount(), 16u);
    // The 17th is never found, though flagged.
    EXPECT_EQ(Checkpoint::FindStartCheckpoint(), made[15]);
    // Numbers start at 101 to keep clear of the checkpoints' 1 to 17.
    for (uint32_t n = 1; n <= 33; ++n) MakeSpawnpoint(100 + n, 1, MatrixAt(0, 0, 0));
    EXPECT_EQ(MPSpawnpoint::GetCount(), 32u);
}

TEST_F(CheckpointTest, AShortGuidIsReportedAndSkipped) {
    const std::vector<uint8_t> guid = test::GuidBytes(Guid(1, 2, 3, 4));
    Checkpoint* c = Make<Checkpoint>("Checkpoint", 1, MatrixAt(0, 0, 0), [&](test::AttributePacketBuilder& b) {
        // Only 12 of the 16 GUID bytes are sent. The flags command behind it shows that reading
        // goes on after the bad one.
        b.Command(Checkpoint::CMD_StreamSet, guid.data(), 12).U32(Checkpoint::CMD_Flags, 2);
    });
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->GetStreamSetGuid().IsNull());
    EXPECT_TRUE(c->IsDefault());
    EXPECT_EQ(Asserted("pGuid"), test::Reported(1));
}

// Each spawn point is scored by the distance to its nearest player, and the highest score wins.
TEST_F(CheckpointTest, TheFarthestSpawnPointIsFarthestFromItsNearestPlayer) {
    EXPECT_EQ(MPSpawnpoint::FindFarthestSpawnpoint(), nullptr);
    MPSpawnpoint* onPlayer = MakeSpawnpoint(1, 1, MatrixAt(0, 0, 0));
    MPSpawnpoint* near = MakeSpawnpoint(2, 1, MatrixAt(3, 0, 0));
    MPSpawnpoint* far = MakeSpawnpoint(3, 1, MatrixAt(0, 0, 10));
    // The same place as the point before it: on equal scores the one listed first must be kept.
    MPSpawnpoint* tie = MakeSpawnpoint(4, 1, MatrixAt(0, 0, 10));
    (void)onPlayer, (void)tie;
    // No players: every distance is 0.
    EXPECT_EQ(MPSpawnpoint::FindFarthestSpawnpoint(), nullptr);
    Entity* a = Make<Entity>("Entity", 50, MatrixAt(0, 0, 0));
    Entity* b = Make<Entity>("Entity", 51, MatrixAt(6, 0, 0));
    ASSERT_NE(a, nullptr);
    a->SetMatrix(MatrixAt(0, 0, 0));
    b->SetMatrix(MatrixAt(6, 0, 0));
    StandingPlayer pa(a), pb(b);
    PlayerManager::GetSingleton().AddPlayer(&pa);
    // With one player at the origin the scores are 0, 3, 10 and 10.
    EXPECT_EQ(MPSpawnpoint::FindFarthestSpawnpoint(), far);
    PlayerManager::GetSingleton().AddPlayer(&pb);
    // The second player stands at x = 6. The point at x = 3 is 3 from both, and the points at z =
    // 10 are still 10 from the first player, so the answer stays.
    EXPECT_EQ(MPSpawnpoint::FindFarthestSpawnpoint(), far);
    b->SetMatrix(MatrixAt(0, 0, 10));
    // Now a player stands on both far points, which score 0. The point at x = 3 still scores 3 and
    // wins.
    EXPECT_EQ(MPSpawnpoint::FindFarthestSpawnpoint(), near);
    // Both players are locals, so they leave the manager before they go out of scope.
    PlayerManager::GetSingleton().RemovePlayer(&pa);
    PlayerManager::GetSingleton().RemovePlayer(&pb);
}

// The points differ in their flag bits and share one position, so distance can play no part in the
// picks.
TEST_F(CheckpointTest, PickForGameFollowsTypeTeamSpecialAndPlayerCount) {
    MultiplayerGame& game = MultiplayerGame::GetSingleton();
    MPSpawnpoint* dm = MakeSpawnpoint(1, 0x1, MatrixAt(0, 0, 0));
    MPSpawnpoint* dmNotTwo = MakeSpawnpoint(2, 0x1 | 0x400, MatrixAt(0, 0, 0));
    // This point has both game bits and no team bit. It must come up only when a special point is
    // asked for, and then for a team as well.
    MPSpawnpoint* special = MakeSpawnpoint(3, 0x1 | 0x2 | 0x10, MatrixAt(0, 0, 0));
    MPSpawnpoint* team1 = MakeSpawnpoint(4, 0x2 | 0x40, MatrixAt(0, 0, 0));
    MPSpawnpoint* team2 = MakeSpawnpoint(5, 0x2 | 0x80, MatrixAt(0, 0, 0));
    // Draws every value of the shared table (1.0 among them) once per case.
    auto picks = [](uint32_t team, bool isSpecial) {
        std::vector<MPSpawnpoint*> seen;
        for (uint32_t i = 0; i < 1024; ++i) {
            // Setting the counter fixes which table value the next pick draws, so the loop gives
            // the same result on every run.
            g_randomFloatCounter = i;
            MPSpawnpoint* p = MPSpawnpoint::PickForGame(team, isSpecial);
            // A null answer is collected like any other, so a draw that finds nothing shows up in
            // the result.
            if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
        }
        // Sorting by address lets the results be compared as sets, whatever order the draws came
        // in.
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    auto sorted = [](std::vector<MPSpawnpoint*> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    game.m_numPlayers = 3;
    EXPECT_EQ(picks(0, false), sorted({dm, dmNotTwo}));
    EXPECT_EQ(picks(0, true), sorted({special}));
    // With exactly two players the point flagged 0x400 drops out.
    game.m_numPlayers = 2;
    EXPECT_EQ(picks(0, false), sorted({dm}));
    game.m_gameType = MultiplayerGame::GAME_SABOTAGE;
    EXPECT_EQ(picks(1, false), sorted({team1}));
    EXPECT_EQ(picks(2, false), sorted({team2}));
    // No point has a bit for team 3, so each of the 1024 draws gives null.
    EXPECT_EQ(picks(3, false), sorted({nullptr}));
    EXPECT_EQ(picks(1, true), sorted({special}));
    game.m_gameType = MultiplayerGame::GAME_RACE;
    EXPECT_EQ(picks(0, false), sorted({nullptr}));
    // Every listed point can come from GetRandom, and nothing past the list.
    std::vector<MPSpawnpoint*> seen;
    // GetRandom looks at no flags, so the special and team points come up too. A draw of 1.0
    // scaled by five points would give index 5, one past the last, and must still land on a listed
    // point.
    for (uint32_t i = 0; i < 1024; ++i) {
        g_randomFloatCounter = i;
        MPSpawnpoint* p = MPSpawnpoint::GetRandom();
        if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
    }
    EXPECT_EQ(sorted(seen), sorted({dm, dmNotTwo, special, team1, team2}));
}

}  // namespace
