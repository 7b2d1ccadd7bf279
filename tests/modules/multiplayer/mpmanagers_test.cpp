// The multiplayer managers and spawn objects made from packets in the
// running program: the gadget list, the vehicles spawned, the spawn
// manager's weighted lists and the spawn objects' timing and choices.
#include "modules/multiplayer/mpspawnobj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/multiplayer/mpgadgetmanager.h"
#include "modules/multiplayer/mppickup.h"
#include "modules/multiplayer/mpspawnmanager.h"
#include "modules/multiplayer/mpvehiclemanager.h"
#include "modules/multiplayer/multiplayer.h"
#include "modules/vehicleai/roadnetwork.h"
#include "system/multiplayergame.h"
#include "tests/modules/placedobjectsfixture.h"

namespace {

using test::MatrixAt;

const Guid kNull(0, 0, 0, 0);
Guid Stored(uint32_t n) { return Guid(0x57, 0, 0, n); }

class MPManagersTest : public test::PlacedObjectsTest {
protected:
    void TearDown() override {
        MultiplayerGame& game = MultiplayerGame::GetSingleton();
        game.m_weaponSet = 0;
        game.m_flags.Set(MultiplayerGame::FLAG_VEHICLES | MultiplayerGame::FLAG_GADGETS);
        g_randomFloatCounter = 0;
        PlacedObjectsTest::TearDown();
    }
    // A creation packet kept for spawning, not created.
    static void Store(const char* className, const Guid& id) {
        test::AttributePacketBuilder b;
        b.Create(className).Instance(id).CreationFlags(0);
        const std::vector<uint8_t> payload = b.CreationPayload(0);
        SimManager::GetSingleton().CreateEntity(payload.data(), static_cast<uint32_t>(payload.size()),
                                                SimManager::CREATE_ENTITY_CHUNK_ID);
    }
    static void GuidCommand(test::AttributePacketBuilder& b, uint32_t id, const Guid& guid) {
        b.Command(id, test::GuidBytes(guid).data(), 16);
    }
    static uint32_t CountOf(const Guid& id) {
        const SimManager& sim = SimManager::GetSingleton();
        uint32_t n = 0;
        for (const CAttributeHandler* p = sim.FindEntity(id, nullptr); p != nullptr; p = sim.FindEntity(id, p)) ++n;
        return n;
    }
    MPSpawnObj* MakeSpawnObj(uint32_t n, const std::vector<Guid>& objects, float spawnTime, float respawnTime,
                             uint32_t flagCommands = 0, const Guid& manager = kNull) {
        return Make<MPSpawnObj>("MPSpawnObj", n, MatrixAt(7, 8, 9), [&](test::AttributePacketBuilder& b) {
            // Slots the level leaves unused carry the null GUID.
            for (uint32_t i = 0; i < MPSpawnObj::NUM_OBJECTS; ++i)
                GuidCommand(b.F32(i * 2 + 1, float(i + 1)), i * 2, i < objects.size() ? objects[i] : kNull);
            b.F32(MPSpawnObj::CMD_SpawnTime, spawnTime).F32(MPSpawnObj::CMD_RespawnTime, respawnTime);
            for (uint32_t bit = 0; bit < 3; ++bit) b.U32(MPSpawnObj::CMD_Random + bit, (flagCommands >> bit) & 1);
            GuidCommand(b, MPSpawnObj::CMD_SpawnManager, manager);
        });
    }
    // Ticks of `dt` seconds until the spawn count moves; the ticks taken.
    static int TicksToNextAttempt(MPSpawnObj* s, float dt, int limit = 1000) {
        const uint32_t before = s->GetSpawnCount();
        for (int i = 1; i <= limit; ++i) {
            s->Update(0, dt);
            if (s->GetSpawnCount() != before) return i;
        }
        return -1;
    }
    static Guid SpawnedId(MPSpawnObj* s) { return s->GetSpawned() != nullptr ? *s->GetSpawned()->InqInstanceId() : kNull; }
};

TEST_F(MPManagersTest, TheGadgetListHoldsFourAndAnyManagerEmptiesIt) {
    Make<MPGadgetManager>("MPGadgetManager", 1, MatrixAt(0, 0, 0), [](test::AttributePacketBuilder& b) {
        for (uint32_t i = 0; i < 4; ++i) GuidCommand(b, i, Stored(i + 1));
        GuidCommand(b, 4, Stored(9));  // not a gadget command
        GuidCommand(b, 0, Stored(5));  // a fifth: dropped
    });
    for (uint32_t i = 1; i <= 4; ++i) EXPECT_TRUE(MPGadgetManager::IsGadget(Stored(i))) << i;
    EXPECT_FALSE(MPGadgetManager::IsGadget(Stored(5)));
    EXPECT_FALSE(MPGadgetManager::IsGadget(Stored(9)));
    EXPECT_FALSE(MPGadgetManager::IsGadget(BAD_GUID));
    EXPECT_FALSE(MPGadgetManager::IsGadget(kNull));
    // A second manager's construction empties the list before it fills it.
    Make<MPGadgetManager>("MPGadgetManager", 2, MatrixAt(0, 0, 0),
                          [](test::AttributePacketBuilder& b) { GuidCommand(b, 0, kNull); });
    EXPECT_FALSE(MPGadgetManager::IsGadget(Stored(1)));
    EXPECT_TRUE(MPGadgetManager::IsGadget(kNull));
    // Destroying the first empties it though the second lives.
    Delete(1);
    EXPECT_FALSE(MPGadgetManager::IsGadget(kNull));
}

TEST_F(MPManagersTest, VehiclesSpawnOnlyWithVehiclesOnAndTheirGuidsAreKept) {
    Store("Entity", Stored(1));
    const auto make = [&](uint32_t n) {
        return Make<MPVehicleManager>("MPVehicleManager", n, MatrixAt(0, 0, 0), [](test::AttributePacketBuilder& b) {
            GuidCommand(b, 0, Stored(1));
            GuidCommand(b, 2, Stored(1));
            GuidCommand(b, 3, Stored(8));  // nothing stored under it: nothing made, nothing reported
        });
    };
    MPVehicleManager* on = make(1);
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(CountOf(Stored(1)), 2u);
    EXPECT_EQ(on->GetVehicle(2), Stored(1));
    EXPECT_EQ(on->GetVehicle(1), BAD_GUID);
    MultiplayerGame::GetSingleton().m_flags.Clear(MultiplayerGame::FLAG_VEHICLES);
    MPVehicleManager* off = make(2);
    EXPECT_EQ(CountOf(Stored(1)), 2u);
    EXPECT_EQ(off->GetVehicle(3), Stored(8));
}

TEST_F(MPManagersTest, TheSpawnManagerChoosesByWeightAmongTheLeadingUsedSlots) {
    MPSpawnManager* m = Make<MPSpawnManager>("MPSpawnManager", 1, MatrixAt(0, 0, 0), [](test::AttributePacketBuilder& b) {
        // Shotguns: weights 1 and 3, then a gap that hides slot 3.
        GuidCommand(b.F32(17, 1.0f), 16, Stored(1));
        GuidCommand(b.F32(19, 3.0f), 18, Stored(2));
        GuidCommand(b, 20, kNull);
        GuidCommand(b.F32(23, 100.0f), 22, Stored(3));
        // Rifles: four slots, every weight 0.
        for (uint32_t slot = 0; slot < 4; ++slot) GuidCommand(b.F32(25 + slot * 2, 0.0f), 24 + slot * 2, Stored(4));
        GuidCommand(b, 32, Stored(9));  // past the table
    });
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(MPSpawnManager::FromGuid(InstanceId(1)), m);
    EXPECT_EQ(MPSpawnManager::FromGuid(kNull), nullptr);
    guidstr_t text;
    EXPECT_NE(ReportsWith({"m_object["}).find(std::string("m_object[SHOTGUN][OBJECT_4]: ") + Stored(3).ToString(text).c_str()),
              std::string::npos);
    EXPECT_EQ(m->CountObjects(MPSpawnManager::SHOTGUNS), 2u);
    EXPECT_EQ(m->TotalWeight(MPSpawnManager::SHOTGUNS), 4.0f);
    EXPECT_EQ(m->CountObjects(MPSpawnManager::RIFLE_AND_SUBS), 4u);
    EXPECT_EQ(m->CountObjects(MPSpawnManager::PISTOLS), 4u) << "unset slots hold the bad GUID, which counts";
    uint32_t first = 0, second = 0;
    for (uint32_t i = 0; i < 1024; ++i) {
        g_randomFloatCounter = i;
        const Guid g = m->ChooseWeighted(MPSpawnManager::SHOTGUNS);
        first += g == Stored(1);
        second += g == Stored(2);
        g_randomFloatCounter = i;
        EXPECT_EQ(m->ChooseWeighted(MPSpawnManager::RIFLE_AND_SUBS), kNull);
    }
    EXPECT_GT(first, 0u);
    EXPECT_GT(second, 2 * first);
    EXPECT_LE(first + second, 1024u);

    MultiplayerGame& game = MultiplayerGame::GetSingleton();
    bool noClass = true;
    game.m_weaponSet = 0;
    EXPECT_EQ(m->ChooseObject(noClass), kNull);
    EXPECT_FALSE(noClass);
    game.m_weaponSet = 3;
    g_randomFloatCounter = 0;
    EXPECT_NE(m->ChooseObject(noClass), kNull);
    game.m_weaponSet = 5;
    EXPECT_EQ(m->ChooseObject(noClass), kNull);
    EXPECT_TRUE(noClass);
}

TEST_F(MPManagersTest, ASpawnObjectWaitsItsTimesAndPlacesItsItem) {
    Store("MPPickup", Stored(1));
    MPSpawnObj* s = MakeSpawnObj(1, {Stored(1)}, 2.0f, 30.0f);
    ASSERT_NE(s, nullptr);
    // The first item just over 2 seconds in.
    EXPECT_EQ(TicksToNextAttempt(s, 0.5f), 6);
    ASSERT_NE(s->GetSpawned(), nullptr);
    QvMatrix at = *s->GetSpawned()->GetMatrix();
    EXPECT_EQ(at.pos.x, 7.0f);
    EXPECT_EQ(at.pos.z, 9.0f);
    // Lying there unowned, it holds the timer.
    for (int i = 0; i < 100; ++i) s->Update(0, 1.0f);
    EXPECT_EQ(s->GetSpawnCount(), 1u);
    // Picked up: noticed on the next tick, the next one just over 30 s later.
    Multiplayer* player = Make<Multiplayer>("Multiplayer", 2, MatrixAt(0, 0, 0));
    ASSERT_TRUE(s->GetSpawned()->PickUp(player, false));
    s->Update(0, 1.0f);
    EXPECT_EQ(s->GetSpawned(), nullptr);
    EXPECT_EQ(TicksToNextAttempt(s, 1.0f), 31);
    EXPECT_NE(s->GetSpawned(), nullptr);
}

TEST_F(MPManagersTest, OwnListsChooseInTurnFirstFirstAtRandomAndByWeight) {
    for (uint32_t n = 1; n <= 3; ++n) Store("MPPickup", Stored(n));
    // Each spawned item is taken away at once, so every tick past the
    // respawn time is an attempt.
    const auto picks = [&](MPSpawnObj* s, int attempts) {
        std::vector<uint32_t> out;
        for (int i = 0; i < attempts; ++i) {
            TicksToNextAttempt(s, 1.0f);
            out.push_back(SpawnedId(s).GetWord(3));
            SimManager::GetSingleton().DeleteAttributeHandlers(SpawnedId(s));
        }
        return out;
    };
    // Sequential, counting an attempt that made nothing (Stored(8) is unknown).
    MPSpawnObj* inTurn = MakeSpawnObj(1, {Stored(1), Stored(8), Stored(3)}, 0.0f, 0.0f);
    EXPECT_EQ(picks(inTurn, 4), (std::vector<uint32_t>{1, 0, 3, 1}));
    // First object first, then random (the table's first values pick 2, 1, ...).
    MPSpawnObj* firstFirst = MakeSpawnObj(2, {Stored(1), Stored(2), Stored(3)}, 0.0f, 0.0f, 0x5);
    g_randomFloatCounter = 0;
    const std::vector<uint32_t> random = picks(firstFirst, 40);
    EXPECT_EQ(random[0], 1u);
    for (uint32_t id : random) EXPECT_TRUE(id >= 1 && id <= 3);
    EXPECT_NE(std::count(random.begin() + 1, random.end(), 3u), 0);
    // Random by weight: 1, 2 and 3 for the three slots; a weight of 0 never.
    MPSpawnObj* weighted = Make<MPSpawnObj>("MPSpawnObj", 3, MatrixAt(0, 0, 0), [](test::AttributePacketBuilder& b) {
        GuidCommand(b.F32(1, 0.0f), 0, Stored(1));
        GuidCommand(b.F32(3, 1.0f), 2, Stored(2));
        GuidCommand(b, 4, kNull);
        b.U32(MPSpawnObj::CMD_Random, 1).U32(MPSpawnObj::CMD_Weighted, 1);
    });
    for (uint32_t id : picks(weighted, 20)) EXPECT_EQ(id, 2u);
}

TEST_F(MPManagersTest, UnarmedGamesAndDisabledGadgetsSpawnNothingButKeepTheTimer) {
    Store("MPPickup", Stored(1));
    MPSpawnManager* manager = Make<MPSpawnManager>("MPSpawnManager", 1, MatrixAt(0, 0, 0), [](test::AttributePacketBuilder& b) {
        GuidCommand(b.F32(1, 1.0f), 0, Stored(1));
    });
    ASSERT_NE(manager, nullptr);
    MultiplayerGame& game = MultiplayerGame::GetSingleton();
    game.m_weaponSet = 5;
    MPSpawnObj* bound = MakeSpawnObj(2, {Stored(1)}, 0.0f, 1.0f, 0, InstanceId(1));
    MPSpawnObj* free = MakeSpawnObj(3, {Stored(1)}, 0.0f, 1.0f);
    EXPECT_EQ(TicksToNextAttempt(bound, 1.0f), 2);
    EXPECT_EQ(bound->GetSpawned(), nullptr);
    EXPECT_EQ(TicksToNextAttempt(free, 1.0f), 2);
    EXPECT_NE(free->GetSpawned(), nullptr);
    // A manager naming pistols spawns them for a bound object; a manager
    // GUID naming something else leaves the object to its own list.
    game.m_weaponSet = 1;
    EXPECT_EQ(TicksToNextAttempt(bound, 1.0f), 2);
    EXPECT_EQ(SpawnedId(bound), Stored(1));

    Make<MPGadgetManager>("MPGadgetManager", 4, MatrixAt(0, 0, 0),
                          [](test::AttributePacketBuilder& b) { GuidCommand(b, 0, Stored(1)); });
    game.m_flags.Clear(MultiplayerGame::FLAG_GADGETS);
    MPSpawnObj* gadgets = MakeSpawnObj(5, {Stored(1)}, 0.0f, 1.0f, 0, InstanceId(4));
    EXPECT_EQ(TicksToNextAttempt(gadgets, 1.0f), 2);
    EXPECT_EQ(TicksToNextAttempt(gadgets, 1.0f), 2);
    EXPECT_EQ(gadgets->GetSpawned(), nullptr);
    EXPECT_EQ(gadgets->GetSpawnCount(), 2u);
}

}  // namespace
