// The helicopter brain: its behaviours and commands, the thrust law (speed
// share, drift correction, the stopping test and the height band), the yaw
// law (the acceleration-limited rate and the stop-in-time rule), the
// rate-limited hand-over to the flight input, and what a missing flight
// setting, a vehicle that is no helicopter or an out-of-range request does.
#include "modules/vehicleai/helicopterbrain.h"

#include <gtest/gtest.h>

#include <cmath>

#include "modules/vehicleai/helicopterattack.h"
#include "modules/vehicleai/helicoptermachines.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "tests/modules/vehicleai/helicopterfixture.h"

namespace {

using namespace TOVU::StateMachineSys;

class HelicopterBrainTest : public test::HelicopterTest {
protected:
    // A civilian brain on a waspcopter at (0, 10, 0) with no roads: its
    // machine looks for the graph and asks for nothing.
    HelicopterBrain* Hovering(test::RecordingWaspcopter** ppWasp = nullptr) {
        test::RecordingWaspcopter* wasp = Wasp(1, {0.0f, 10.0f, 0.0f});
        if (ppWasp != nullptr) *ppWasp = wasp;
        return wasp != nullptr ? Brain(1, HelicopterBrain::BEHAVIOUR_CIVILIAN) : nullptr;
    }
};

TEST_F(HelicopterBrainTest, EachBehaviourStartsItsMachineAndFourRemovesTheBrain) {
    struct Case {
        uint32_t behaviour;
        uint32_t rootClass;  // 0: no root
    };
    const Case cases[] = {
        {HelicopterBrain::BEHAVIOUR_COMBAT, kCombatHelicopterStateMachineID},
        {HelicopterBrain::BEHAVIOUR_ATTACK_FROM_POSITION, kHelicopterAttackFromPositionSMID},
        {HelicopterBrain::BEHAVIOUR_LEAD, kHelicopterLeadSMID},
        {HelicopterBrain::BEHAVIOUR_CIVILIAN, kCivilianHelicopterStateMachineID},
        {7, 0},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        ++n;
        ASSERT_NE(Wasp(n, {40.0f * float(n), 10.0f, 0.0f}), nullptr);
        HelicopterBrain* brain = Brain(n, c.behaviour, 5);
        ASSERT_NE(brain, nullptr);
        const StateMachine* root = brain->GetTree().GetRoot();
        if (c.rootClass == 0) {
            EXPECT_EQ(root, nullptr) << c.behaviour;
        } else {
            ASSERT_NE(root, nullptr) << c.behaviour;
            EXPECT_EQ(root->GetClassID(), c.rootClass) << c.behaviour;
        }
        EXPECT_EQ(brain->GetWeaponMask(), 5u);
        void* p = nullptr;
        EXPECT_TRUE(brain->QueryInterface(Helicopter::s_classId, &p));
        EXPECT_EQ(p, static_cast<void*>(static_cast<Helicopter*>(Find<test::RecordingWaspcopter>(Guid(0xA1, 0, 0, n)))));
    }

    // Behaviour 4 by command on an attached brain: it goes at the end of
    // the tick, and its helicopter, deleted later, does not delete it again.
    auto* wasp = Find<test::RecordingWaspcopter>(Guid(0xA1, 0, 0, 1));
    HelicopterBrain* doomed = brains.front();
    test::AttributePacketBuilder b;
    b.Section("HelicopterBrain").U32(HelicopterBrain::CMD_Behaviour, HelicopterBrain::BEHAVIOUR_REMOVE);
    const std::vector<uint8_t> packet = b.Build();
    doomed->HandleAttributes(AttributePacket::FromBytes(packet.data()));
    brains.erase(brains.begin());
    CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
    EXPECT_EQ(Find<HelicopterBrain>(Guid(0xB0, 0, 0, 1)), nullptr);
    EXPECT_EQ(wasp->GetBrain(), nullptr);
}

TEST_F(HelicopterBrainTest, ThrustFollowsTheSpeedShareTheHeightBandAndTheStoppingTest) {
    test::RecordingWaspcopter* wasp = nullptr;
    HelicopterBrain* brain = Hovering(&wasp);
    ASSERT_NE(brain, nullptr);
    const float maxSpeed = wasp->GetMaxSpeed();
    struct Case {
        const char* what;
        QvV3d target;
        float speed, vertical;
        QvV3d velocity;
        QvV3d expected;
    };
    const Case cases[] = {
        {"half speed east", {50, 10, 0}, 0.5f * maxSpeed, 3, {0, 0, 0}, {0.5f, 0, 0}},
        {"beyond the maximum", {0, 10, 50}, 2.0f * maxSpeed, 3, {0, 0, 0}, {0, 0, 1}},
        {"0.5 above: inside the band", {0, 10.5f, 0}, 0, 6, {0, 0, 0}, {0, 0, 0}},
        {"20 above at rest", {0, 30, 0}, 0, 3, {0, 0, 0}, {0, 0.5f, 0}},
        {"20 above, asked for more than the most", {0, 30, 0}, 0, 12, {0, 0, 0}, {0, 1, 0}},
        {"20 below", {0, -10, 0}, 0, 3, {0, 0, 0}, {0, -0.5f, 0}},
        // Rising at 6 m/s: 0.5 x 6.4^2 / 4 = 5.12 m to stop, more than 3 m left.
        {"coasting into the height", {0, 13, 0}, 0, 6, {0, 6, 0}, {0, 0, 0}},
        // Drifting north at a quarter of the maximum while flying east.
        {"drift across", {50, 10, 0}, 0.5f * maxSpeed, 0, {0, 0, 0.25f * maxSpeed}, {0.5f, 0, -0.25f}},
    };
    for (const Case& c : cases) {
        wasp->ResetMotion();
        const_cast<QvV3d&>(wasp->GetFlightVelocity()) = c.velocity;
        QvV3d t{9, 9, 9};
        brain->ComputeThrust(&t, c.target, c.speed, c.vertical);
        EXPECT_NEAR(t.x, c.expected.x, 1e-4f) << c.what;
        EXPECT_NEAR(t.y, c.expected.y, 1e-4f) << c.what;
        EXPECT_NEAR(t.z, c.expected.z, 1e-4f) << c.what;
    }
}

TEST_F(HelicopterBrainTest, YawTurnsTowardTheHeadingAndStopsInTime) {
    test::RecordingWaspcopter* wasp = nullptr;
    HelicopterBrain* brain = Hovering(&wasp);
    ASSERT_NE(brain, nullptr);
    // Facing +z (heading 0); dt 0.1 s: the most a tick turns is 9 degrees.
    EXPECT_FLOAT_EQ(brain->ComputeSteering(0.0f), 0.0f);
    const float east = brain->ComputeSteering(1.5707964f);
    const float west = brain->ComputeSteering(-1.5707964f);
    EXPECT_NE(east, 0.0f);
    EXPECT_FLOAT_EQ(east, -west);
    EXPECT_FLOAT_EQ(std::fabs(east), 1.0f);
    // A heading 4.5 degrees off asks for half the rate.
    EXPECT_NEAR(std::fabs(brain->ComputeSteering(0.0785398f)), 0.5f, 1e-4f);
    // The same direction as TurnTowards of a point that way.
    EXPECT_FLOAT_EQ(brain->TurnTowards({100.0f, 10.0f, 0.0f}), east);
    EXPECT_FLOAT_EQ(brain->TurnTowards({0.005f, 50.0f, 0.005f}), 0.0f) << "straight above: heading 0";

    // Flying the helicopter with the law turns it onto the heading and
    // holds it there without swinging past by more than a tick's turn.
    float worst = 0.0f;
    for (int i = 0; i < 40; ++i) {
        brain->SetSteering(brain->ComputeSteering(1.5707964f));
        brain->SetThrust({0, 0, 0});
        brain->ApplyControls(kDt);
        wasp->UpdateFlight(kDt);
        const float heading = std::atan2(wasp->GetAt().x, wasp->GetAt().z);
        if (i > 20) worst = std::max(worst, std::fabs(heading - 1.5707964f));
    }
    EXPECT_LT(worst, 0.16f);
}

TEST_F(HelicopterBrainTest, MissingSettingsAnswerNoThrustAndNoYaw) {
    // A helicopter with no flight settings at all.
    test::AttributePacketBuilder b = AirPacket("Waspcopter", 1, {0, 10, 0}, test::FlightSettings{});
    ASSERT_NE(MakeAir<test::RecordingWaspcopter>(b, 1), nullptr);
    HelicopterBrain* brain = Brain(1, HelicopterBrain::BEHAVIOUR_CIVILIAN);
    ASSERT_NE(brain, nullptr);
    QvV3d t{9, 9, 9};
    brain->ComputeThrust(&t, {50, 30, 50}, 10.0f, 5.0f);
    EXPECT_EQ(t.x, 0.0f);
    EXPECT_EQ(t.y, 0.0f);
    EXPECT_EQ(t.z, 0.0f);
    EXPECT_EQ(brain->ComputeSteering(1.0f), 0.0f);
    EXPECT_EQ(brain->TurnTowards({50, 10, 0}), 0.0f);
    // A zero frame time with a yaw rate set.
    test::RecordingWaspcopter* wasp = Wasp(2, {50, 10, 0});
    HelicopterBrain* other = Brain(2, HelicopterBrain::BEHAVIOUR_CIVILIAN);
    ASSERT_NE(wasp, nullptr);
    ASSERT_NE(other, nullptr);
    g_gameTime.gameDeltaSeconds = 0.0f;
    EXPECT_EQ(other->ComputeSteering(1.0f), 0.0f);
}

TEST_F(HelicopterBrainTest, ControlsReachTheFlightInputRateLimitedSideways) {
    test::RecordingWaspcopter* wasp = nullptr;
    HelicopterBrain* brain = Hovering(&wasp);
    ASSERT_NE(brain, nullptr);
    brain->SetThrust({1.0f, -1.0f, -1.0f});
    brain->SetSteering(0.25f);
    brain->ApplyControls(0.05f);
    const FlightInput& in = *wasp->GetFlightInput();
    EXPECT_FLOAT_EQ(in.thrustX, 0.15f);
    EXPECT_FLOAT_EQ(in.thrustZ, -0.15f);
    EXPECT_FLOAT_EQ(in.thrustY, -1.0f) << "vertical thrust at once";
    EXPECT_FLOAT_EQ(in.steering, -0.25f);
    brain->ApplyControls(1.0f);
    EXPECT_FLOAT_EQ(in.thrustX, 1.0f);
    EXPECT_FLOAT_EQ(in.thrustZ, -1.0f);

    // Out of range: reported and stored all the same.
    const size_t before = recorded.reports.size();
    brain->SetThrust({1.2f, 0.0f, 0.0f});
    brain->SetSteering(-1.5f);
    EXPECT_EQ(recorded.reports.size() - before, test::Reported(2));
    EXPECT_FLOAT_EQ(brain->GetThrust().x, 1.2f);
    EXPECT_FLOAT_EQ(brain->GetSteering(), -1.5f);

    // A deleted brain leaves the helicopter with no input.
    brains.clear();
    delete brain;
    EXPECT_EQ(in.thrustX, 0.0f);
    EXPECT_EQ(in.thrustY, 0.0f);
    EXPECT_EQ(in.steering, 0.0f);
    EXPECT_EQ(wasp->GetBrain(), nullptr);
}

TEST_F(HelicopterBrainTest, AVehicleThatIsNoHelicopterAssertsAndFliesNothing) {
    test::AttributePacketBuilder b;
    b.Create("KinematicVehicle").Instance(Guid(0xA1, 0, 0, 1)).CreationFlags(1);
    Create(b);
    ASSERT_NE(Find<test::KinematicVehicle>(Guid(0xA1, 0, 0, 1)), nullptr);
    HelicopterBrain* brain = Brain(1, HelicopterBrain::BEHAVIOUR_COMBAT);
    ASSERT_NE(brain, nullptr);
    EXPECT_GE(Asserted("m_pHelicopter"), test::Reported(1));
    for (int i = 0; i < 5; ++i) TickBrain(brain);
    EXPECT_EQ(brain->GetFlightInput(), nullptr);
    EXPECT_EQ(brain->GetThrust().x, 0.0f);
    EXPECT_EQ(brain->ComputeSteering(1.0f), 0.0f);
}

}  // namespace
