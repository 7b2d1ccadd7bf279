// The vehicle brain through the car brain on kinematic vehicles: binding
// after spawn, attaching again, the stuck test, a vehicle that dies, the
// machines' base, scripted sequences taking the tree over, and the
// knowledge's sensing and target choice.
#include "modules/vehicleai/vehiclebrain.h"

#include "modules/item/itemutil.h"
#include "modules/vehicleai/vehiclescriptedsequencesm.h"
#include "tests/modules/vehicleai/brainfixture.h"

namespace {

using namespace TOVU::StateMachineSys;
using test::BrainVehicle;
using test::ScriptedCarMachine;
using test::TestCharacter;

class VehicleBrainTest : public test::BrainTest {};

TEST_F(VehicleBrainTest, PostSpawnBinding) {
    MakeVehicle(1, {0, 0, 0});
    MakeAttributes(1);
    const Guid attributes(0xDA, 0, 0, 1), vehicle(0xB, 0, 0, 1), nothing(0x77, 0, 0, 1);
    const struct {
        const char* name;
        Guid attributes, vehicle;
        bool bindsAttributes, attaches;
        const char* asserted;
    } cases[] = {
        {"no attributes identifier", Guid(), vehicle, false, false, nullptr},
        {"attributes name nothing", nothing, vehicle, false, false, nullptr},
        {"attributes name the vehicle", vehicle, vehicle, false, false, "bValid && pVoid"},
        {"vehicle names nothing", attributes, nothing, true, false, nullptr},
        {"vehicle names the attributes", attributes, attributes, true, false, "bValid && pVoid"},
        {"both", attributes, vehicle, true, true, nullptr},
    };
    uint32_t n = 0;
    for (const auto& c : cases) {
        Mark();
        CarBrain* brain = MakeBrain(++n, c.attributes, c.vehicle);
        ASSERT_NE(brain, nullptr) << c.name;
        EXPECT_EQ(brain->GetDrivingAttributes() != nullptr, c.bindsAttributes) << c.name;
        EXPECT_EQ(brain->GetAttachedVehicle() != nullptr, c.attaches) << c.name;
        EXPECT_EQ(brain->GetVehicleProxy() != nullptr, c.attaches) << c.name;
        EXPECT_EQ(brain->GetTree().GetRoot() != nullptr, c.attaches) << c.name;
        EXPECT_EQ(Asserted(c.asserted != nullptr ? c.asserted : "bValid && pVoid"),
                  test::Reported(c.asserted != nullptr ? 1 : 0))
            << c.name;
        Delete(brain);
    }
}

TEST_F(VehicleBrainTest, AttachingAgainKeepsTheProxyAndOneTargetRecord) {
    BrainVehicle* v = nullptr;
    CarBrain* brain = MakeBoundBrain(1, {0, 0, 0}, &v);
    ASSERT_NE(brain->GetVehicleProxy(), nullptr);
    VehicleProxy* proxy = brain->GetVehicleProxy();
    const test::KnownMachine root(brain->GetTree().GetRoot());
    EXPECT_EQ(targeting->GetTargetCount(), 1u);
    EXPECT_TRUE(brain->AttachVehicle(v));
    EXPECT_EQ(brain->GetVehicleProxy(), proxy);
    ASSERT_NE(brain->GetTree().GetRoot(), nullptr);
    EXPECT_FALSE(root.IsRootOf(brain));  // the default behaviour started again
    EXPECT_EQ(targeting->GetTargetCount(), 1u);
    EXPECT_FALSE(brain->AttachVehicle(nullptr));  // detaches
    EXPECT_EQ(brain->GetVehicleProxy(), nullptr);
    EXPECT_EQ(targeting->GetTargetCount(), 0u);
}

TEST_F(VehicleBrainTest, StuckCountsSlowFramesOncePerFrame) {
    BrainVehicle* v = nullptr;
    CarBrain* brain = MakeBoundBrain(1, {0, 0, 0}, &v);
    v->velocity = {0.0f, 0.0f, -0.1f};  // reversing at exactly 0.1 counts
    uint32_t ms = 2000;
    for (int frame = 0; frame < 5; ++frame) {
        ms += 100;
        EXPECT_FALSE(brain->IsStuck(ms, 0.1f)) << frame;
        EXPECT_FALSE(brain->IsStuck(ms, 0.1f)) << frame;  // a second machine asking
    }
    EXPECT_NEAR(brain->GetStuckTime(), 0.5f, 1e-6f);
    EXPECT_TRUE(brain->IsStuck(ms + 100, 0.1f));
    v->velocity = {0.0f, 0.0f, 0.11f};
    EXPECT_FALSE(brain->IsStuck(ms + 200, 0.1f));
    EXPECT_EQ(brain->GetStuckTime(), 0.0f);
}

TEST_F(VehicleBrainTest, MachineBaseConditionsAndCreation) {
    UseScriptedCombatTable();
    int ticks = 0;
    bool stuck = true, clear = false, obstacle = true, timed = false;
    ScriptedCarMachine::s_onTick = [&](ScriptedCarMachine& m, uint32_t ms, float dt) {
        ++ticks;
        EXPECT_EQ(m.GetVehicleBrain()->GetAttachedVehicle(), m.GetVehicle());
        EXPECT_EQ(m.GetVehicleProxy(), m.GetVehicleBrain()->GetVehicleProxy());
        EXPECT_EQ(m.GetCarBrain(), m.GetVehicleBrain());
        stuck = m.EvaluateTransition(ms, dt, VehicleAISM::COND_STUCK, nullptr);
        obstacle = m.EvaluateTransition(ms, dt, VehicleAISM::COND_DYNAMIC_OBSTACLE_AHEAD, nullptr);
        clear = m.EvaluateTransition(ms, dt, VehicleAISM::COND_NO_DYNAMIC_OBSTACLE_AHEAD, nullptr);
        TransitionData data{};
        data.m_typeID = c_SMFloatDataID;
        data.m_float = 1.5f;
        timed = m.EvaluateTransition(ms, dt, SM_COND_TIME_IN_STATE, &data);
    };
    BrainVehicle* v = nullptr;
    CarBrain* brain = MakeBoundBrain(1, {0, 0, 0}, &v);
    v->velocity = {0, 0, 5.0f};
    ASSERT_NE(brain->GetTree().GetRoot(), nullptr);
    EXPECT_EQ(brain->GetTree().GetRoot()->GetClassID(), CarAISM::kClassID);
    Tick(brain, 3000);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(stuck);
    EXPECT_FALSE(obstacle);
    EXPECT_TRUE(clear);
    EXPECT_FALSE(timed);

    // A machine made for a brain without a vehicle asserts and holds none.
    Mark();
    CarBrain* unbound = MakeBrain(9, Guid(), Guid());
    VehicleSMParams params(unbound);
    void* memory = StateMachine::Allocate(sizeof(CarAISM));
    auto* orphan = new (memory) CarAISM(0, &params);
    EXPECT_EQ(Asserted("m_pVehicleProxy!=0"), test::Reported(1));
    EXPECT_EQ(Asserted("m_pDrivingAttributes!=0"), test::Reported(1));
    EXPECT_EQ(Asserted("m_pVehicle!=0"), test::Reported(1));
    delete orphan;
}

TEST_F(VehicleBrainTest, TableBuildersAreIdempotent) {
    ASSERT_TRUE(BuildCombatVehicleMainTable());
    StateTable* table = StateMachineManager::GetSingleton().GetStateTableFromID(
        StateMachineManager::GetStateTableIDFromName(kCombatVehicleMainTable));
    ASSERT_NE(table, nullptr);
    const StateTable copy = *table;
    EXPECT_TRUE(BuildCombatVehicleMainTable());
    EXPECT_EQ(std::memcmp(&copy, table, sizeof copy), 0);
    EXPECT_NE(StateMachineManager::GetSingleton().FindCreateFunction(kCombatVehicleStateMachineID), nullptr);
}

TEST_F(VehicleBrainTest, DeadVehicleIsDetachedOnce) {
    BrainVehicle* v = nullptr;
    CarBrain* brain = MakeBoundBrain(1, {0, 0, 0}, &v);
    ASSERT_NE(brain->GetVehicleProxy(), nullptr);
    Mark();
    delete v;
    // The phantom that named the vehicle went with it, before the tick.
    EXPECT_EQ(brain->GetVehicleProxy()->GetPhantom(), nullptr);
    Tick(brain, 3000);
    EXPECT_EQ(brain->GetVehicleProxy(), nullptr);
    EXPECT_EQ(brain->GetTree().GetRoot(), nullptr);
    Tick(brain, 3033);
    for (size_t i = mark; i < recorded.reports.size(); ++i) ADD_FAILURE() << recorded.reports[i].message;
}

TEST_F(VehicleBrainTest, BehaviourValues) {
    BrainVehicle* v = MakeVehicle(1, {0, 0, 0});
    MakeAttributes(1);
    const struct {
        uint32_t behaviour;
        uint32_t tableHash;
        bool deleted;
    } cases[] = {
        {0, StateMachineManager::GetStateTableIDFromName(kCombatVehicleMainTable), false},
        {1, StateMachineManager::GetStateTableIDFromName(kCivilianVehicleMainTable), false},
        {2, StateMachineManager::GetStateTableIDFromName(kVehicleFleeTable), false},
        {3, 0, true},
        {7, 0, false},
    };
    uint32_t n = 0;
    for (const auto& c : cases) {
        CarBrain* brain = MakeBrain(++n, Guid(0xDA, 0, 0, 1), Guid(0xB, 0, 0, 1), c.behaviour);
        ASSERT_EQ(brain->GetAttachedVehicle(), v);
        StateMachine* root = brain->GetTree().GetRoot();
        EXPECT_EQ(root != nullptr ? root->GetTableID() : 0u, c.tableHash) << c.behaviour;
        EXPECT_EQ(IsMarkedForDeletion(*brain), c.deleted) << c.behaviour;
        Delete(brain);
    }
}

TEST_F(VehicleBrainTest, ScriptedSequenceTakesTheTreeOver) {
    BrainVehicle* v = nullptr;
    CarBrain* brain = MakeBoundBrain(1, {0, 0, 0}, &v);
    ScriptedSequence* first = MakeCarSequence(1, 0, {0, 0, 10});
    ScriptedSequence* locked = MakeCarSequence(2, ScriptedSequence::FLAG_NOT_INTERRUPTIBLE, {0, 0, 10});
    auto* target = static_cast<IScriptedSequenceTarget*>(brain);

    EXPECT_FALSE(target->StartScriptedSequence(locked, true));
    auto* machine = static_cast<VehicleScriptedSequenceSM*>(brain->GetTree().GetRoot());
    ASSERT_NE(machine, nullptr);
    ASSERT_EQ(machine->GetClassID(), CarScriptedSequenceSM::kClassID);
    EXPECT_EQ(static_cast<ScriptedSequence*>(machine->GetScriptedSequence()), locked);
    EXPECT_EQ(machine->GetFlags(), VehicleScriptedSequenceSM::FLAG_IN_POSITION);
    EXPECT_TRUE(target->IsRunningScriptedSequence(nullptr));
    EXPECT_TRUE(target->IsFacingSequence(locked));

    // A sequence that may not be interrupted refuses a second one.
    EXPECT_FALSE(target->StartScriptedSequence(first, false));
    EXPECT_EQ(brain->GetScriptedSequence(), locked);

    EXPECT_FALSE(target->StartScriptedAction(locked));
    EXPECT_EQ(machine->GetFlags(), VehicleScriptedSequenceSM::FLAG_IN_POSITION | VehicleScriptedSequenceSM::FLAG_ACTION_BEGUN);
    Mark();
    EXPECT_FALSE(target->EndScriptedSequence(first));
    EXPECT_EQ(Asserted("pSC == m_pScriptedSequence"), test::Reported(1));
    EXPECT_FALSE(target->EndScriptedSequence(locked));
    EXPECT_FALSE(target->IsRunningScriptedSequence(nullptr));

    // Once its machine has gone, the next tick starts the main machine again.
    brain->GetTree().Remove(machine);
    Tick(brain, 3000);
    ASSERT_NE(brain->GetTree().GetRoot(), nullptr);
    EXPECT_EQ(brain->GetTree().GetRoot()->GetTableID(),
              StateMachineManager::GetStateTableIDFromName(kCombatVehicleMainTable));
}

// Started from inside a machine's tick, the sequence's machine is made at
// the end of that frame's update, with the in-position signal given meanwhile.
TEST_F(VehicleBrainTest, SequenceStartedWhileTheTreeRunsIsDeferred) {
    UseScriptedCombatTable();
    ScriptedSequence* sequence = MakeCarSequence(1, 0, {0, 0, 10});
    uint32_t flagsInside = 0;
    ScriptedCarMachine::s_onTick = [&](ScriptedCarMachine& m, uint32_t, float) {
        VehicleBrain* brain = m.GetVehicleBrain();
        brain->StartScriptedSequence(sequence, false);
        brain->StartScriptedSequence(sequence, true);
        flagsInside = brain->GetScriptedSequenceFlags();
        ScriptedCarMachine::s_onTick = nullptr;
    };
    CarBrain* brain = MakeBoundBrain(1, {0, 0, 0});
    Tick(brain, 3000);
    EXPECT_EQ(flagsInside, VehicleBrain::SS_HELD | VehicleBrain::SS_CREATE_PENDING | VehicleBrain::SS_IN_POSITION_PENDING);
    EXPECT_EQ(brain->GetScriptedSequenceFlags(), VehicleBrain::SS_HELD);
    auto* machine = static_cast<VehicleScriptedSequenceSM*>(brain->GetTree().GetRoot());
    ASSERT_NE(machine, nullptr);
    ASSERT_EQ(machine->GetClassID(), CarScriptedSequenceSM::kClassID);
    EXPECT_EQ(machine->GetFlags(), VehicleScriptedSequenceSM::FLAG_IN_POSITION);
}

// --- Knowledge ------------------------------------------------------------------

class VehicleKnowledgeTest : public test::BrainTest {
protected:
    // An enemy vehicle with a driver of the team (0 hostile, 1 friendly).
    BrainVehicle* Enemy(uint32_t n, const QvV3d& at, bool friendly = false) {
        BrainVehicle* v = MakeVehicle(n, at);
        TestCharacter* driver = MakeCharacter(100 + n, at);
        if (friendly) groups->AddToGroup(driver, Sentient::GetTeamOneGroup());
        v->SetDriver(driver);
        return v;
    }
    TestCharacter* PlayerOnFoot(uint32_t n, const QvV3d& at) {
        TestCharacter* p = MakeCharacter(n, at);
        p->player = true;
        groups->AddToGroup(p, 1);
        return p;
    }
};

TEST_F(VehicleKnowledgeTest, VehiclesAreSensedBeforeThePlayer) {
    CarBrain* brain = MakeBoundBrain(1, {0, 0, 0});
    VehicleKnowledge& k = *brain->GetVehicleKnowledge();
    TestCharacter* player = PlayerOnFoot(50, {0, 0, 5});
    BrainVehicle* friendly = Enemy(2, {0, 0, 8}, true);
    k.Update(1.0f);
    ASSERT_EQ(k.GetEnemies().size(), 1u);
    EXPECT_EQ(k.GetEnemies().front()->GetEnemy(), player);
    BrainVehicle* hostile = Enemy(3, {0, 0, 20});
    k.Update(2.0f);
    EXPECT_NE(k.FindRecord(hostile), nullptr);
    EXPECT_EQ(k.FindRecord(friendly), nullptr);
    EXPECT_FALSE(k.FindRecord(player)->SensedAt(2.0f));  // the vehicle answered

    // SenseAll refreshes a friendly vehicle that has a record, never the own one.
    k.SetTargetEnemy(friendly);
    friendly->Place({0, 0, 30}, 0.0f);
    k.SenseAll(3.0f);
    EXPECT_TRUE(k.FindRecord(friendly)->SensedAt(3.0f));
    EXPECT_NEAR(k.FindRecord(friendly)->m_position.z, 30.0f, 1e-6f);
    EXPECT_EQ(k.FindRecord(brain->GetAttachedVehicle()), nullptr);
}

TEST_F(VehicleKnowledgeTest, TargetChoiceAndSituations) {
    CarBrain* brain = MakeBoundBrain(1, {0, 0, 0});
    VehicleKnowledge& k = *brain->GetVehicleKnowledge();
    BrainVehicle* far = Enemy(2, {0, 0, 20});
    BrainVehicle* tieA = Enemy(3, {10, 0, 0});
    BrainVehicle* tieB = Enemy(4, {-10, 0, 0});
    k.Update(1.0f);
    k.Think();
    // The earlier of two at the same distance, in the order they were sensed.
    ASSERT_EQ(k.GetEnemies().size(), 3u);
    for (const VehicleKnowledgeRecord* r : k.GetEnemies())
        if (r->GetEnemy() == tieA || r->GetEnemy() == tieB) {
            EXPECT_EQ(k.GetTargetRecord(), r);
            break;
        }
    EXPECT_TRUE(k.IsSituationSet(VehicleKnowledge::SIT_TARGET_SENSED));
    EXPECT_FALSE(k.IsSituationSet(VehicleKnowledge::SIT_TARGET_CLOSE));
    EXPECT_FALSE(k.IsSituationSet(VehicleKnowledge::SIT_TARGET_FAR));

    // Sensed in the latest update beats nearer: only the far one is sensed now.
    k.FindRecord(tieA)->m_time = k.FindRecord(tieB)->m_time = 0.5f;
    k.Think();
    EXPECT_EQ(k.GetTargetEntity(), far);
    EXPECT_TRUE(k.IsSituationSet(VehicleKnowledge::SIT_TARGET_FAR));

    // Distances 4.0 and 20.0 against the 4.8 and 13.0 limits, the far
    // vehicle alone.
    delete tieA;
    delete tieB;
    const struct {
        float z;
        bool close, farAway;
    } cases[] = {{4.0f, true, false}, {20.0f, false, true}, {10.0f, false, false}};
    for (const auto& c : cases) {
        far->Place({0, 0, c.z}, 0.0f);
        k.Update(2.0f + c.z);
        k.Think();
        ASSERT_EQ(k.GetTargetEntity(), far);
        EXPECT_TRUE(k.IsSituationSet(VehicleKnowledge::SIT_HAS_TARGET)) << c.z;
        EXPECT_TRUE(k.IsSituationSet(VehicleKnowledge::SIT_TARGET_AVAILABLE)) << c.z;
        EXPECT_EQ(k.IsSituationSet(VehicleKnowledge::SIT_TARGET_CLOSE), c.close) << c.z;
        EXPECT_EQ(k.IsSituationSet(VehicleKnowledge::SIT_TARGET_FAR), c.farAway) << c.z;
    }
    Mark();
    EXPECT_FALSE(k.IsSituationSet(128));
    EXPECT_EQ(Asserted("sit < NUM_SIT_ENTRIES"), test::Reported(1));
}

TEST_F(VehicleKnowledgeTest, HeldTargetsAndDeadEnemies) {
    CarBrain* brain = MakeBoundBrain(1, {0, 0, 0});
    VehicleKnowledge& k = *brain->GetVehicleKnowledge();
    BrainVehicle* held = Enemy(2, {0, 0, 30});
    BrainVehicle* near = Enemy(3, {0, 0, 5});
    k.Update(1.0f);
    k.SetTargetEnemy(held);
    k.Think();
    EXPECT_EQ(k.GetTargetEntity(), held);
    // A dead character's record stays while a target is held.
    static_cast<TestCharacter*>(near->GetDriver())->dead = true;
    k.Think();
    EXPECT_NE(k.FindRecord(near), nullptr);
    k.ClearTargetEnemy();
    k.Think();
    EXPECT_EQ(k.FindRecord(near), nullptr);
    EXPECT_EQ(k.GetTargetEntity(), held);

    // A held target whose enemy is destroyed goes, and the hold stays.
    k.SetTargetEnemy(held);
    delete held;
    k.Think();
    EXPECT_EQ(k.GetTargetRecord(), nullptr);
    EXPECT_TRUE(k.GetEnemies().empty());
    EXPECT_NE(k.GetFlags() & VehicleKnowledge::FLAG_TARGET_HELD, 0u);
}

TEST_F(VehicleKnowledgeTest, RecentlySensedBelowHalfASecond) {
    CarBrain* brain = MakeBoundBrain(1, {0, 0, 0});
    VehicleKnowledge& k = *brain->GetVehicleKnowledge();
    BrainVehicle* enemy = Enemy(2, {0, 0, 30});
    BrainVehicle* unknown = MakeVehicle(3, {0, 0, 40});
    k.Update(1.0f);
    g_gameTime.gameMs = 1499;
    EXPECT_TRUE(k.IsRecentlySensed(enemy));
    g_gameTime.gameMs = 1500;
    EXPECT_FALSE(k.IsRecentlySensed(enemy));
    EXPECT_FALSE(k.IsRecentlySensed(unknown));
}

// The shared pool holds 900 records: the next add reports and adds nothing.
TEST_F(VehicleKnowledgeTest, ExhaustedPoolAddsNothing) {
    CarBrain* brain = MakeBoundBrain(1, {0, 0, 0});
    VehicleKnowledge& k = *brain->GetVehicleKnowledge();
    uint32_t added = 0;
    while (added < VehicleKnowledge::kRecordPoolSize + 1 && k.AddBlankRecord() != nullptr) ++added;
    EXPECT_EQ(added, VehicleKnowledge::kRecordPoolSize);
    EXPECT_EQ(Asserted("pNewEnemy") > 0, test::kReportsChecks);
    BrainVehicle* enemy = Enemy(2, {0, 0, 30});
    EXPECT_EQ(k.SenseEntity(enemy, 1.0f), nullptr);
    k.SetTargetEnemy(enemy);
    EXPECT_EQ(k.GetTargetRecord(), nullptr);
    k.Think();  // blank records have no enemy: they all go
    EXPECT_TRUE(k.GetEnemies().empty());
}

}  // namespace
