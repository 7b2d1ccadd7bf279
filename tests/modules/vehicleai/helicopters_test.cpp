// Helicopter brains flying armed waspcopters over a 3 x 3 road grid, the
// whole game loop stepped: a combat helicopter follows the roads, takes a
// hostile car moving along a road as its target, chases it and fires its
// gun and launchers at it; a helicopter sequence found through its brain
// flies the helicopter to its spot, hovers there, runs its action and
// hands the helicopter back with the sequence's weapons and behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/vehicleai/helicopterbrain.h"
#include "modules/vehicleai/helicoptermachines.h"
#include "modules/vehicleai/helicopterscriptedsequence.h"
#include "modules/vehicleai/roadnavmath.h"
#include "modules/vehicleai/vehicleknowledge.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "tests/modules/vehicleai/helicopterfixture.h"

namespace {

using namespace TOVU::StateMachineSys;
using RoadNavMath::Length;
using RoadNavMath::Sub;

float Flat(const QvV3d& v) { return Length({v.x, 0.0f, v.z}); }

class HelicoptersTest : public test::HelicopterTest {
protected:
    void SetUp() override {
        HelicopterTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(AddGrid(), nullptr);
    }
};

TEST_F(HelicoptersTest, ACombatHelicopterChasesAHostileCarAndFiresAtIt) {
    test::RecordingWaspcopter* wasp = Wasp(1, {0.0f, 3.0f, 10.0f});
    HelicopterBrain* brain = Brain(1, HelicopterBrain::BEHAVIOUR_COMBAT, HelicopterBrain::WEAPON_GUN |
                                                                             HelicopterBrain::WEAPON_LAUNCHER_1 |
                                                                             HelicopterBrain::WEAPON_LAUNCHER_2);
    ASSERT_NE(brain, nullptr);
    // Flying the roads first.
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_STREQ(RootState(brain), "followGraph");
    EXPECT_EQ(wasp->calls, 0u);

    // A car along the road z = 80, eastward at 6 m/s.
    test::HeliTarget* car = Target(1, {10.0f, 0.0f, 78.0f});
    ASSERT_NE(car, nullptr);
    car->velocity = {6.0f, 0.0f, 0.0f};
    brain->GetVehicleKnowledge()->SetTargetEnemy(car);
    bool chased = false, sought = false;
    float closest = 1e9f;
    for (int i = 0; i < 250; ++i) {
        Move(car);
        Frame();
        chased = chased || std::strcmp(RootState(brain), "chaseTarget") == 0;
        const StateMachine* root = brain->GetTree().GetRoot();
        const StateMachine* chase = root != nullptr ? root->GetFirstChild() : nullptr;
        sought = sought || (chase != nullptr && chase->GetClassID() == HelicopterChaseStateMachine::kClassID &&
                            std::strcmp(chase->GetStateName(), "seek") == 0);
        closest = std::min(closest, Flat(Sub(car->GetPosition(), wasp->GetPosition())));
    }
    EXPECT_TRUE(chased);
    EXPECT_TRUE(sought) << "in sight, flown at";
    EXPECT_LT(closest, 24.4f) << "closed in on it";
    EXPECT_TRUE(wasp->firedBits & HelicopterBrain::WEAPON_GUN);
    EXPECT_TRUE(wasp->firedBits & (HelicopterBrain::WEAPON_LAUNCHER_1 | HelicopterBrain::WEAPON_LAUNCHER_2));
    EXPECT_FALSE(wasp->firedBits & HelicopterBrain::WEAPON_DROP) << "not in its mask";
}

TEST_F(HelicoptersTest, ASequenceFliesTheHelicopterToItsSpotHoversAndHandsItBack) {
    test::RecordingWaspcopter* wasp = Wasp(1, {0.0f, 3.0f, 10.0f});
    HelicopterBrain* brain = Brain(1, HelicopterBrain::BEHAVIOUR_CIVILIAN, kAll);
    ASSERT_NE(brain, nullptr);
    for (int i = 0; i < 10; ++i) Frame();
    // The spot: over the far road, out of sight behind the block's wall.
    Wall({40.0f, 10.0f, 40.0f}, {30.0f, 10.0f, 30.0f, 0.0f});
    const QvV3d spot{80.0f, 6.0f, 120.0f};
    test::AttributePacketBuilder b;
    const std::vector<uint8_t> m = test::LoadMatrix(spot);
    const std::vector<uint8_t> g = test::GuidBytes(Guid(0xB0, 0, 0, 1));
    b.Create("HelicopterScriptedSequence").Instance(Guid(0x5C, 0, 0, 1)).CreationFlags(1);
    b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
    b.Section("ScriptedSequence").U32(ScriptedSequence::CMD_Flags, 0)
        .Command(ScriptedSequence::CMD_ScriptTarget, g.data(), uint32_t(g.size()))
        .U32(ScriptedSequence::CMD_MoveType, uint32_t(__builtin_ctz(ScriptedSequence::MOVE_WALK)));
    b.Section("VehicleScriptedSequence")
        .U32(VehicleScriptedSequence::CMD_VehicleFlags, VehicleScriptedSequence::VFLAG_STOP_AT_TARGET)
        .U32(VehicleScriptedSequence::CMD_PathSpeedMode, HelicopterFollowGraphStateMachine::SPEED_FIXED)
        .F32(VehicleScriptedSequence::CMD_PathSpeed, 20.0f)
        .F32(VehicleScriptedSequence::CMD_WaitTime, 1.0f);
    b.Section("HelicopterScriptedSequence")
        .U32(HelicopterScriptedSequence::CMD_WeaponMask, HelicopterBrain::WEAPON_GUN)
        .U32(HelicopterScriptedSequence::CMD_BehaviourAfter, HelicopterBrain::BEHAVIOUR_COMBAT);
    Create(b);
    auto* s = Find<HelicopterScriptedSequence>(Guid(0x5C, 0, 0, 1));
    ASSERT_NE(s, nullptr);
    s->Activate(true);
    ASSERT_EQ(s->GetActor(), static_cast<Base*>(brain));

    float nearest = 1e9f;
    bool hovered = true, acted = false, handedBack = false;
    for (int frame = 0; frame < 1200 && !handedBack; ++frame) {
        Frame();
        const StateMachine* root = brain->GetTree().GetRoot();
        const bool sequence = root != nullptr && root->GetClassID() == HelicopterScriptedSequenceSM::kClassID;
        if (sequence && !acted) {
            nearest = std::min(nearest, Length(Sub(wasp->GetPosition(), spot)));
            EXPECT_EQ(brain->GetWeaponMask(), HelicopterBrain::WEAPON_GUN) << "the sequence's weapons from the start";
        }
        // The wait (passed in the frame the action begins) left it hovering,
        // and an action without machines of its own keeps it so.
        if (sequence && std::strcmp(root->GetStateName(), "action") == 0) {
            acted = true;
            hovered = hovered && brain->GetThrust().x == 0.0f && brain->GetThrust().y == 0.0f &&
                      brain->GetThrust().z == 0.0f && brain->GetSteering() == 0.0f;
        }
        handedBack = acted && root != nullptr && root->GetClassID() == kCombatHelicopterStateMachineID;
    }
    EXPECT_TRUE(hovered) << "no thrust and no yaw from the wait on";
    EXPECT_LT(nearest, 4.0f);
    EXPECT_TRUE(acted);
    EXPECT_TRUE(handedBack);
    EXPECT_EQ(brain->GetBehaviour(), HelicopterBrain::BEHAVIOUR_COMBAT);
    EXPECT_EQ(brain->GetWeaponMask(), HelicopterBrain::WEAPON_GUN);
}

}  // namespace
