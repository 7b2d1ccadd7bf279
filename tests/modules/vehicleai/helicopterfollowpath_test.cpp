// The helicopter follow-path and attack-from-position machines: a
// destination in sight is flown to straight, stopping on it when asked
// and ending within 4 m; one behind a wall is reached over a searched road
// route; no route interrupts the root with bit 8. An attack helicopter
// without a target ends; with one it drifts between points of its box,
// flies home when pushed out sideways (not when pushed down). The lead
// machine's speed bands, and its hover while there is no target.
#include "modules/vehicleai/helicopterfollowpath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "modules/vehicleai/helicopterattack.h"
#include "modules/vehicleai/helicopterbrain.h"
#include "modules/vehicleai/roadnavmath.h"
#include "modules/vehicleai/vehicleknowledge.h"
#include "statemachine/statemachinebuilder.h"
#include "tests/modules/vehicleai/helicopterfixture.h"

namespace {

using namespace TOVU::StateMachineSys;
using RoadNavMath::Length;
using RoadNavMath::Sub;

class HelicopterPathTest : public test::HelicopterTest {
protected:
    void SetUp() override {
        HelicopterTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(BuildHelicopterFollowPathTable());
        ASSERT_TRUE(BuildHelicopterAttackFromPosTable());
        ASSERT_TRUE(BuildHelicopterLeadTable());
    }
    // Flies a follow-path machine to the destination until it ends; the
    // states it went through, and the nearest it came.
    std::pair<std::set<std::string>, float> FlyTo(HelicopterBrain* brain, const QvV3d& destination, bool stop,
                                                  int frames) {
        HelicopterFollowPathStateMachine* m = RunAsRoot<HelicopterFollowPathStateMachine>(
            brain, HelicopterFollowPathStateMachine::kTableName, [&](HelicopterFollowPathStateMachine& p) {
                p.SetDestination(destination);
                p.SetSpeedMode(HelicopterFollowGraphStateMachine::SPEED_FIXED, 10.0f);
                p.SetStopAtDestination(stop);
            });
        const test::KnownMachine known(m);
        std::set<std::string> states;
        float nearest = 1e9f;
        for (int i = 0; i < frames && known.IsRootOf(brain); ++i) {
            states.insert(m->GetStateName());
            const QvV3d p = brain->GetAttachedVehicle()->GetPosition();
            nearest = std::min(nearest, Length(Sub(destination, p)));
            if (stop && std::strcmp(m->GetStateName(), "seekToTarget") == 0) {
                const float s = brain->GetHelicopter()->GetStoppingDistance();
                const QvV3d d = Sub(destination, p);
                if (s * s >= RoadNavMath::Dot(d, d)) {
                    EXPECT_EQ(m->SeekSpeed(), 0.0f);
                }
            }
            Frame();
            nearest = std::min(nearest, Length(Sub(destination, brain->GetAttachedVehicle()->GetPosition())));
        }
        EXPECT_FALSE(known.IsRootOf(brain)) << "the machine ended";
        return {states, nearest};
    }
};

TEST_F(HelicopterPathTest, ADestinationInSightIsFlownToStraightAndStoppedOn) {
    ASSERT_NE(AddGrid(), nullptr);
    ASSERT_NE(Wasp(1, {0.0f, 10.0f, 0.0f}), nullptr);
    HelicopterBrain* brain = Brain(1, HelicopterBrain::BEHAVIOUR_CIVILIAN);
    ASSERT_NE(brain, nullptr);
    const auto [states, nearest] = FlyTo(brain, {10.0f, 12.0f, 50.0f}, true, 400);
    EXPECT_EQ(states, (std::set<std::string>{"init", "seekToTarget"})) << "no search";
    EXPECT_LT(nearest, 4.0f);
}

TEST_F(HelicopterPathTest, ADestinationBehindAWallIsReachedOverTheRoads) {
    ASSERT_NE(AddGrid(), nullptr);
    ASSERT_NE(Wasp(1, {0.0f, 4.0f, 10.0f}), nullptr);
    HelicopterBrain* brain = Brain(1, HelicopterBrain::BEHAVIOUR_CIVILIAN);
    ASSERT_NE(brain, nullptr);
    // The block between the roads, higher than the helicopter flies.
    Wall({40.0f, 10.0f, 40.0f}, {30.0f, 10.0f, 30.0f, 0.0f});
    const auto [states, nearest] = FlyTo(brain, {80.0f, 4.0f, 80.0f}, false, 1200);
    // The search has its answer at once: the route is flown from the start.
    EXPECT_TRUE(states.count("followGraphClient"));
    EXPECT_LT(nearest, 4.0f);
}

// A root over a follow-path child to a point behind a wall, counting the
// evaluations that find interrupt bit 8 pending.
class InterruptProbe : public HelicopterAISM {
public:
    static constexpr uint32_t kClassID = 0x7E57AB1E;
    static constexpr const char* kTableName = "interruptProbeTable";
    InterruptProbe(uint32_t tableID, const VehicleSMParams* pSMParams) : HelicopterAISM(tableID, pSMParams) {
        SetInterruptMask(HelicopterFollowPathStateMachine::kNoPathInterrupt);
    }
    uint32_t GetClassID() const override { return kClassID; }
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override {
        if (conditionID != 20) return HelicopterAISM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
        if (TestFlags(HelicopterFollowPathStateMachine::kNoPathInterrupt)) ++interrupts;
        return false;
    }
    void OnChildCreated(StateMachine* pChild) override {
        if (pChild->GetClassID() == HelicopterFollowPathStateMachine::kClassID)
            static_cast<HelicopterFollowPathStateMachine*>(pChild)->SetDestination({100.0f, 10.0f, 0.0f});
    }
    int interrupts = 0;
};

TEST_F(HelicopterPathTest, NoRouteInterruptsTheRootWithBitEightAndEnds) {
    // No roads, and the destination behind a wall.
    Wall({50.0f, 10.0f, 0.0f}, {2.0f, 20.0f, 20.0f, 0.0f});
    ASSERT_NE(Wasp(1, {0.0f, 10.0f, 0.0f}), nullptr);
    HelicopterBrain* brain = Brain(1, HelicopterBrain::BEHAVIOUR_CIVILIAN);
    ASSERT_NE(brain, nullptr);
    StateMachineBuilder b(InterruptProbe::kTableName, &smHeap);
    StateBuilder* pRun = b.AddState("run");
    pRun->AddChildStateMachine(HelicopterFollowPathStateMachine::kTableName, true);
    pRun->AddTransition("run", 20);
    ASSERT_TRUE(b.RegisterStateMachine(InterruptProbe::kClassID, VehicleAISM::CreateMachine<InterruptProbe>, "InterruptProbe"));
    InterruptProbe* probe = RunAsRoot<InterruptProbe>(brain, InterruptProbe::kTableName);
    ASSERT_NE(probe, nullptr);
    TickBrain(brain);
    EXPECT_EQ(probe->interrupts, 1);
    EXPECT_FALSE(probe->HasChild()) << "the follow-path machine ended";
}

TEST_F(HelicopterPathTest, AnAttackHelicopterWithoutATargetEnds) {
    ASSERT_NE(Wasp(1, {0.0f, 10.0f, 0.0f}), nullptr);
    HelicopterBrain* brain = Brain(1, HelicopterBrain::BEHAVIOUR_ATTACK_FROM_POSITION);
    ASSERT_NE(brain, nullptr);
    const StateMachine* first = brain->GetTree().GetRoot();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetStateName(), "init");
    TickBrain(brain);
    EXPECT_EQ(brain->GetTree().GetRoot(), nullptr) << "done, and ended";
    // Each tick the brain starts the behaviour again, which ends at once.
    TickBrain(brain);
    EXPECT_EQ(brain->GetTree().GetRoot(), nullptr);
    EXPECT_EQ(brain->GetBehaviour(), HelicopterBrain::BEHAVIOUR_ATTACK_FROM_POSITION);
}

TEST_F(HelicopterPathTest, TheAttackDriftsInItsBoxAndFliesHomeWhenPushedOutSideways) {
    ASSERT_NE(AddGrid(), nullptr);
    const QvV3d home{0.0f, 10.0f, 40.0f};
    test::RecordingWaspcopter* wasp = Wasp(1, home);
    test::HeliTarget* target = Target(1, {0.0f, 4.0f, 70.0f}, false);
    ASSERT_NE(target, nullptr);
    HelicopterBrain* brain = Brain(1, HelicopterBrain::BEHAVIOUR_CIVILIAN);
    ASSERT_NE(brain, nullptr);
    brain->GetVehicleKnowledge()->SetTargetEnemy(target);
    brain->SetWeaponMask(0);
    HelicopterAttackFromPositionStateMachine* m =
        RunAsRoot<HelicopterAttackFromPositionStateMachine>(brain, kHelicopterAttackFromPosTable);
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->GetHome().z, home.z) << "home where it started";
    std::set<float> points;
    for (int i = 0; i < 600; ++i) {
        Frame();
        ASSERT_STREQ(m->GetStateName(), "attack") << i;
        const QvV3d a = m->GetAttackPoint();
        EXPECT_LE(std::fabs(a.x - home.x), 6.0f);
        EXPECT_LE(std::fabs(a.y - home.y), 2.0f);
        EXPECT_LE(std::fabs(a.z - home.z), 6.0f);
        points.insert(a.x);
    }
    EXPECT_GE(points.size(), 3u) << "a new point after each dwell";

    // 7.5 below home: still in the box as far as the attack is concerned.
    wasp->SetPosition({home.x, home.y - 7.5f, home.z});
    Frame();
    EXPECT_STREQ(m->GetStateName(), "attack");
    // 7.5 along x: away, and the way home is flown.
    wasp->SetPosition({home.x + 7.5f, home.y, home.z});
    Frame();
    EXPECT_STREQ(m->GetStateName(), "pathToPosition");
}

TEST_F(HelicopterPathTest, LeadSpeedBandsAheadAndBehind) {
    struct Case {
        bool ahead;
        float q, speed;
    };
    // A target at 10 m/s, the predicted position 3, 6 and 12 m away.
    const Case cases[] = {
        {true, 9.0f, 10.0f},   {true, 36.0f, 6.7642276f},   {true, 144.0f, 2.7642276f},
        {false, 9.0f, 12.0f},  {false, 36.0f, 23.178862f},  {false, 144.0f, 26.178862f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(HelicopterLeadStateMachine::LeadSpeed(c.ahead, c.q, 10.0f), c.speed, 1e-4f) << c.ahead << " " << c.q;
    EXPECT_EQ(HelicopterLeadStateMachine::LeadSpeed(true, 144.0f, 1.0f), 0.0f);
}

TEST_F(HelicopterPathTest, TheLeadHoversWithoutATargetAndStartsOverWithOne) {
    ASSERT_NE(AddGrid(), nullptr);
    ASSERT_NE(Wasp(1, {0.0f, 6.0f, 20.0f}), nullptr);
    HelicopterBrain* brain = Brain(1, HelicopterBrain::BEHAVIOUR_LEAD);
    ASSERT_NE(brain, nullptr);
    ASSERT_NE(brain->GetTree().GetRoot(), nullptr);
    brain->SetThrust({0.5f, 0.5f, 0.5f});
    brain->SetSteering(0.5f);
    TickBrain(brain);
    TickBrain(brain);
    EXPECT_STREQ(RootState(brain), "wait");
    EXPECT_EQ(brain->GetThrust().x, 0.0f);
    EXPECT_EQ(brain->GetThrust().y, 0.0f);
    EXPECT_EQ(brain->GetSteering(), 0.0f);
    test::HeliTarget* target = Target(1, {0.0f, 0.0f, 60.0f});
    ASSERT_NE(target, nullptr);
    brain->GetVehicleKnowledge()->SetTargetEnemy(target);
    TickBrain(brain);
    EXPECT_STRNE(RootState(brain), "wait");
}

}  // namespace
