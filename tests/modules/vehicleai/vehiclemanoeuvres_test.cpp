// The reverse, turn-around and stop manoeuvres as the car brain's root
// machine on a kinematic vehicle: the inputs they store each tick, the
// choice of side and direction, and when they end.
#include "modules/vehicleai/vehiclemanoeuvres.h"

#include "tests/modules/vehicleai/brainfixture.h"

namespace {

using namespace TOVU::StateMachineSys;
using test::BrainVehicle;
using test::KnownMachine;

constexpr float kDt = 0.1f;

class VehicleManoeuvresTest : public test::BrainTest {
protected:
    void SetUp() override {
        BrainTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(BuildVehicleReverseTable());
        ASSERT_TRUE(BuildVehicleTurnAroundTable());
        ASSERT_TRUE(BuildVehicleStopForDynamicObstacleTable());
        g_gameTime.gameDeltaSeconds = kDt;
        brain = MakeBoundBrain(1, {0, 0, 0}, &vehicle);
    }
    // The table's machine, configured, as the brain's root.
    template <class Machine>
    Machine* Run(const char* table, const std::function<void(Machine&)>& configure = nullptr) {
        return RunAsRoot<Machine>(brain, table, kDt, configure);
    }
    // Ticks until the root is no longer `m` (or `limit` ticks); the count.
    int TicksUntilEnded(const KnownMachine& m, int limit) {
        for (int i = 1; i <= limit; ++i) {
            Tick(brain, GetGameTimeMs() + 100);
            if (!m.IsRootOf(brain)) return i;
        }
        return -1;
    }
    bool Runs(const KnownMachine& m) const { return m.IsRootOf(brain); }

    CarBrain* brain = nullptr;
    BrainVehicle* vehicle = nullptr;
};

TEST_F(VehicleManoeuvresTest, ReverseFacingTheTargetStopsOnceStill) {
    auto* m = Run<VehicleReverseStateMachine>(VehicleReverseStateMachine::kTableName,
                                              [](VehicleReverseStateMachine& r) { r.SetTargetPosition({0, 0, 50}); });
    const KnownMachine known(m);
    vehicle->velocity = {0, 0, -2.0f};
    Tick(brain, 3000);
    EXPECT_TRUE(brain->GetReverse());
    EXPECT_FALSE(brain->GetHandbrake());
    EXPECT_FLOAT_EQ(brain->GetAcceleration(), 1.0f);
    EXPECT_FLOAT_EQ(brain->GetBraking(), 0.0f);
    for (int i = 0; i < 5; ++i) Tick(brain, GetGameTimeMs() + 100);  // past 0.495 s
    EXPECT_TRUE(Runs(known));  // still rolling
    EXPECT_FLOAT_EQ(brain->GetAcceleration(), 0.0f);
    EXPECT_FLOAT_EQ(brain->GetBraking(), 1.0f);
    vehicle->velocity = {0, 0, -0.005f};
    EXPECT_LE(TicksUntilEnded(known, 2), 2);
    EXPECT_FALSE(brain->GetReverse());  // put back as it ended
}

TEST_F(VehicleManoeuvresTest, ReverseOffTargetEasesThenEndsAtItsLimit) {
    const KnownMachine known(Run<VehicleReverseStateMachine>(
        VehicleReverseStateMachine::kTableName, [](VehicleReverseStateMachine& r) { r.SetTargetPosition({50, 0, 0}); }));
    vehicle->velocity = {0, 0, -2.0f};
    Tick(brain, 3000);
    EXPECT_FLOAT_EQ(brain->GetSteering(), 1.0f);  // the wheels turn the other way backing up
    for (int i = 0; i < 10; ++i) Tick(brain, GetGameTimeMs() + 100);  // past 0.99 s
    EXPECT_FLOAT_EQ(brain->GetAcceleration(), 0.0f);
    EXPECT_FLOAT_EQ(brain->GetBraking(), 0.5f);
    const int more = TicksUntilEnded(known, 10);
    EXPECT_GE(more, 1);
    EXPECT_LE(more, 6);  // 1.5 s in the state
    EXPECT_FALSE(brain->GetReverse());
}

TEST_F(VehicleManoeuvresTest, TurnAroundForwardsOnClearRoad) {
    // Heading back along -z: the turn goes to side 0 and holds full lock.
    auto* m = Run<VehicleTurnAroundStateMachine>(VehicleTurnAroundStateMachine::kTableName,
                                                 [](VehicleTurnAroundStateMachine& t) { t.SetHeading(3.1f); });
    const KnownMachine known(m);
    EXPECT_FALSE(m->IsReversing());
    EXPECT_EQ(m->GetTurnSide(), 0u);
    vehicle->velocity = {0, 0, 12.0f};
    Tick(brain, 3000);
    EXPECT_FALSE(brain->GetReverse());
    EXPECT_FLOAT_EQ(brain->GetSteering(), -1.0f);
    EXPECT_FLOAT_EQ(brain->GetAcceleration(), 1.0f);
    EXPECT_TRUE(brain->GetHandbrake());  // above 25 mph
    vehicle->velocity = {0, 0, 11.0f};
    Tick(brain, GetGameTimeMs() + 100);
    EXPECT_FALSE(brain->GetHandbrake());
    // Facing the heading ends it.
    vehicle->Place({0, 0, 0}, 3.1f);
    brain->GetVehicleProxy()->ClearFrameCaches();
    EXPECT_EQ(TicksUntilEnded(known, 3), 1);
}

TEST_F(VehicleManoeuvresTest, TurnAroundBacksUpWhenBlockedAndChoosesByTargetSide) {
    PhysicsKit::RigidBody* wall = test::AddBox(world, nullptr, {0, 1.5f, 5.0f}, {5.0f, 2.0f, 0.5f, 0.0f}, 1);
    world->StepDeltaTime(1.0f / 60.0f);
    // The target lies to the -x side: d x up of +z is -x, side 1.
    auto* m = Run<VehicleTurnAroundStateMachine>(VehicleTurnAroundStateMachine::kTableName,
                                                 [](VehicleTurnAroundStateMachine& t) { t.SetTargetPosition({-20, 0, -5}); });
    EXPECT_TRUE(m->IsReversing());
    EXPECT_EQ(m->GetTurnSide(), 1u);
    EXPECT_LT(m->GetTargetPosition().x, -90.0f);  // pushed 100 m further along the way to it
    Tick(brain, 3000);
    EXPECT_TRUE(brain->GetReverse());
    EXPECT_FLOAT_EQ(brain->GetSteering(), -1.0f);  // full lock to side 1, reversed
    EXPECT_FLOAT_EQ(brain->GetAcceleration(), 1.0f);
    brain->GetTree().Remove(m);
    EXPECT_FALSE(brain->GetReverse());
    world->RemoveEntity(wall);
    wall->RemoveReference();
}

TEST_F(VehicleManoeuvresTest, StopBrakesThenHoldsTheHandbrake) {
    // Without an obstacle ahead the machine ends in its first tick.
    auto* free = Run<VehicleStopForDynamicObstacleStateMachine>(
        VehicleStopForDynamicObstacleStateMachine::kTableName,
        [](VehicleStopForDynamicObstacleStateMachine& s) { s.SetTargetPosition({0, 0, 10}); });
    EXPECT_FALSE(free->IsRoadTargetMode());
    const struct {
        float speed;
        float braking;
        bool handbrake;
    } cases[] = {{1.0f / 2.2363636f + 0.01f, 1.0f, false}, {0.3f, 0.0f, true}};
    for (const auto& c : cases) {
        vehicle->velocity = {0, 0, c.speed};
        const KnownMachine stop(Run<VehicleStopForDynamicObstacleStateMachine>(
            VehicleStopForDynamicObstacleStateMachine::kTableName,
            [](VehicleStopForDynamicObstacleStateMachine& s) { s.SetTargetPosition({0, 0, 10}); }));
        EXPECT_EQ(TicksUntilEnded(stop, 1), 1) << c.speed;
        EXPECT_FLOAT_EQ(brain->GetBraking(), c.braking) << c.speed;
        EXPECT_EQ(brain->GetHandbrake(), c.handbrake) << c.speed;
        EXPECT_FLOAT_EQ(brain->GetAcceleration(), 0.0f) << c.speed;
    }
}

// A child table named by a state: its machine is configured in the
// parent's hook before it is added; without memory none is made.
class ConfiguringParent : public CarAISM {
public:
    ConfiguringParent(uint32_t tableID, const VehicleSMParams* pSMParams) : CarAISM(tableID, pSMParams) {}
    void OnChildCreated(StateMachine* pChild) override {
        hadParent = pChild->GetParent() != nullptr;
        if (pChild->GetClassID() == VehicleReverseStateMachine::kClassID)
            static_cast<VehicleReverseStateMachine*>(pChild)->SetTargetPosition({0, 0, 50});
        ++created;
    }
    static inline int created = 0;
    static inline bool hadParent = true;
};

TEST_F(VehicleManoeuvresTest, ChildrenAreConfiguredBeforeTheyAreAdded) {
    StateMachineBuilder b("configuringParentTable", &smHeap);
    b.AddState("run", -1)->AddChildStateMachine(VehicleReverseStateMachine::kTableName, true);
    ASSERT_TRUE(b.RegisterStateMachine(0x51E7A001, VehicleAISM::CreateMachine<ConfiguringParent>, "ConfiguringParent"));
    ConfiguringParent::created = 0;
    auto* parent = Run<ConfiguringParent>("configuringParentTable");
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(ConfiguringParent::created, 1);
    EXPECT_FALSE(ConfiguringParent::hadParent);
    ASSERT_NE(parent->GetFirstChild(), nullptr);
    EXPECT_EQ(parent->GetFirstChild()->GetClassID(), VehicleReverseStateMachine::kClassID);

    smHeap.refuse = true;
    VehicleSMParams params(brain);
    EXPECT_EQ(StateMachineManager::GetSingleton().CreateStateMachineForTable(
                  StateMachineManager::GetStateTableIDFromName(VehicleReverseStateMachine::kTableName), &params),
              nullptr);
    smHeap.refuse = false;
}

}  // namespace
