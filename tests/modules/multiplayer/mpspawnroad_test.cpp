// A two-player multiplayer level in the running program: a spawn object
// makes an armour pickup once its spawn time has passed on the running
// ticks, the second player walks into it and collects it, and the next one
// follows after the respawn time.
#include <gtest/gtest.h>

#include <vector>

#include "framework/core/streammanager/streammanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/mainloop/mainloopservices.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/multiplayer/mppickup.h"
#include "modules/multiplayer/mpspawnobj.h"
#include "modules/multiplayer/multiplayer.h"
#include "modules/player/combat/playerdeathsm.h"
#include "modules/player/settings/playersettings.h"
#include "system/levels.h"
#include "system/localplayercount.h"
#include "system/multiplayergame.h"
#include "tests/modules/placedobjectsfixture.h"

namespace {

using test::MatrixAt;

const Guid kPickup(0x59, 0, 0, 1);

class MPSpawnRoadTest : public test::PlacedObjectsTest {
protected:
    void TearDown() override {
        SimManager::GetSingleton().DeleteAllEntities();
        ResetLevelState();
        MultiplayerGame::GetSingleton().m_numPlayers = 1;
        MultiplayerGame::GetSingleton().StopGame();
        g_gameTime.gameDeltaSeconds = 0.0f;
        PlacedObjectsTest::TearDown();
    }
    // Running ticks of a quarter second until `done` holds; the ticks run.
    template <class Done>
    static int TicksUntil(Done done, int limit = 400) {
        g_gameTime.gameDeltaSeconds = 0.25f;
        for (int i = 1; i <= limit; ++i) {
            CEventHandler::SendMsg(CMsg(iMsgRunningTick, uintptr_t(i)));
            if (done()) return i;
        }
        return -1;
    }
};

TEST_F(MPSpawnRoadTest, ASpawnedPickupIsCollectedByAPlayerAndComesBack) {
    MultiplayerGame::GetSingleton().m_numPlayers = 2;
    LocalPlayerCount::Reset();
    auto* level = new MultiplayerLevel(nullptr, nullptr);
    CEventHandler::SendMsg(CMsg(iMsgStreamLoadComplete));
    ASSERT_EQ(level->GetState(), Level::LOADED);

    std::vector<Multiplayer*> players;
    for (uint32_t n = 1; n <= 2; ++n) {
        players.push_back(Make<Multiplayer>("Multiplayer", n, MatrixAt(float(n), 0, 0), [](test::AttributePacketBuilder& b) {
            b.Section("PlayerSettings").F32(PlayerSettings::CMD_InitialArmour, 0.0f).F32(PlayerSettings::CMD_MaxArmour, 100.0f);
        }));
        ASSERT_NE(players.back(), nullptr);
    }
    CEventHandler::SendMsg(CMsg(iMsgPostSpawnInitialize));
    // The pickup's packet is kept for spawning; the spawn object names it
    // and leaves its other slots empty.
    test::AttributePacketBuilder pickup;
    pickup.Create("MPPickup").Instance(kPickup).CreationFlags(0);
    pickup.Section("MPPickup").U32(MPPickup::CMD_GivesArmor, 1).F32(MPPickup::CMD_Armor, 40.0f);
    const std::vector<uint8_t> payload = pickup.CreationPayload(0);
    SimManager::GetSingleton().CreateEntity(payload.data(), uint32_t(payload.size()), SimManager::CREATE_ENTITY_CHUNK_ID);
    MPSpawnObj* spawner = Make<MPSpawnObj>("MPSpawnObj", 3, MatrixAt(4, 0, 6), [](test::AttributePacketBuilder& b) {
        b.Command(0, test::GuidBytes(kPickup).data(), 16).F32(1, 1.0f);
        for (uint32_t slot = 1; slot < MPSpawnObj::NUM_OBJECTS; ++slot) b.Command(slot * 2, test::GuidBytes(Guid(0, 0, 0, 0)).data(), 16);
        b.F32(MPSpawnObj::CMD_SpawnTime, 1.0f).F32(MPSpawnObj::CMD_RespawnTime, 5.0f);
    });
    ASSERT_NE(spawner, nullptr);

    // The first tick that finds more than a second gone: the sixth.
    EXPECT_EQ(TicksUntil([&] { return spawner->GetSpawned() != nullptr; }), 6);
    Item* item = spawner->GetSpawned();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetPosition().x, 4.0f);
    EXPECT_EQ(item->GetPosition().z, 6.0f);

    Multiplayer* collector = players[1];
    item->OnContact(collector, 0, 0);
    EXPECT_EQ(item->GetOwner(), collector);
    EXPECT_EQ(collector->GetHealthRecord()->GetArmour(), 40.0f);
    EXPECT_EQ(players[0]->GetHealthRecord()->GetArmour(), 0.0f);
    // The pick-up is noticed on the next tick; the next pickup comes just
    // over 5 s later.
    EXPECT_EQ(TicksUntil([&] { return spawner->GetSpawned() == nullptr; }), 1);
    EXPECT_EQ(TicksUntil([&] { return spawner->GetSpawned() != nullptr; }), 21);
    EXPECT_NE(spawner->GetSpawned(), item);
}

}  // namespace
