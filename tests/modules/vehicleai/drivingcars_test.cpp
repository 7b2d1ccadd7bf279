// Car brains driving the default car under physics on a 3 x 3 road grid
// over a flat track, the whole game loop stepped at 60 frames a second: a
// civilian car wanders a minute of game time on the roads; a combat car
// chases a civilian one and keeps behind it at its speed; a car sequence
// found through its brain drives the car to its spot, stops it there, runs
// its action and hands the car back to the behaviour named for afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "modules/vehicleai/carbrain.h"
#include "modules/vehicleai/carmaintables.h"
#include "modules/vehicleai/roadnavmath.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "modules/vehicleai/vehicleknowledge.h"
#include "modules/vehicleai/vehiclescriptedsequence.h"
#include "modules/vehicleai/vehiclescriptedsequencesm.h"
#include "modules/vehicles/haldenvehiclemodel.h"
#include "modules/vehicles/vehiclemodels.h"
#include "tests/modules/vehicleai/drivingfixture.h"
#include "tests/support/kitcarpacket.h"
#include "tests/support/storagetrack.h"

namespace {

using namespace TOVU::StateMachineSys;
using RoadNavMath::Length;
using RoadNavMath::Sub;

constexpr float kStep = 1.0f / 60.0f;
constexpr float kGridSpacing = 80.0f;
constexpr float kOrigin = -80.0f;  // the grid's first junction; the track spans +-120
constexpr float kEast = 1.5707964f;

// The default car on the characters' toolkit character.
class PhysicsCar : public DefaultHaldenCar {
public:
    explicit PhysicsCar(const AttributePacket* pPacket) : DefaultHaldenCar(pPacket) {
        m_pChrInfo = test::g_sentientCharacter;
    }
};

// How far a point lies from the nearest road of the grid (its centre line).
float OffRoad(const QvV3d& p) {
    const auto offLine = [](float v) {
        const float r = std::fmod(v - kOrigin + 100.0f * kGridSpacing, kGridSpacing);
        return std::min(r, kGridSpacing - r);
    };
    const float outside = std::max(std::fabs(p.x), std::fabs(p.z)) + kOrigin;  // beyond the outer roads
    return std::max(std::min(offLine(p.x), offLine(p.z)), outside);
}

float Flat(const QvV3d& v) { return Length({v.x, 0.0f, v.z}); }

class DrivingCarsTest : public test::DrivingTest {
protected:
    void SetUp() override {
        DrivingTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("DefaultHaldenCar", CreateFromPacket<PhysicsCar>, sizeof(PhysicsCar));
        // The sim's first entity holds collision id 0, which stands for "no
        // entity" in every body's word: a car must not hold it.
        MakeVehicle(99, {-500, 0, -500});
        track = test::AddStorageTrack(world, 20, 12.0f, 7, 1 << PhysicsCar::kCollisionMaterial);
        test::GraphImageBuilder g = test::RoadGrid(3, kGridSpacing, test::RoadShape(2, 2, 16.0f, 4.0f, 0.0f));
        for (auto& node : g.nodes) {
            node.position[0] += kOrigin;
            node.position[2] += kOrigin;
        }
        g.guid = Guid(0x6A, 0, 0, 1);
        g.RTreeOver(4);
        ASSERT_NE(test::LoadGraph(*graphs, g), nullptr);
        ASSERT_TRUE(BuildCivilianVehicleMainTable());
        ASSERT_TRUE(BuildCombatVehicleMainTable());
        clockMs = 1000.0;
    }
    void TearDown() override {
        for (CarBrain* b : brains) delete b;
        brains.clear();
        sim.reset();
        if (track != nullptr) {
            world->RemoveEntity(track);
            track->RemoveReference();
        }
        DrivingTest::TearDown();
    }
    // A default car at (x, z) facing `yaw`, driven by a brain of the behaviour.
    CarBrain* MakeDrivenCar(uint32_t n, float x, float z, float yaw, uint32_t behaviour, PhysicsCar** ppCar) {
        test::AttributePacketBuilder b;
        b.Create("DefaultHaldenCar").Instance(Guid(0xCA, 0, 0, n)).CreationFlags(1);
        test::KitCarSections(b, x, z, yaw);
        Create(b);
        auto* car = Find<PhysicsCar>(Guid(0xCA, 0, 0, n));
        if (car == nullptr) return nullptr;
        CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, car);
        *ppCar = car;
        MakeAttributes(n);
        return MakeBrain(n, Guid(0xDA, 0, 0, n), Guid(0xCA, 0, 0, n), behaviour);
    }
    // One game frame: the clock, the physics step, then every entity's tick.
    void Frame() {
        clockMs += 1000.0 * double(kStep);
        g_gameTime.gameMs = uint32_t(clockMs);
        g_gameTime.gameDeltaSeconds = kStep;
        world->StepDeltaTime(kStep);
        CEventHandler::SendMsg(CMsg(iMsgRunningTick, 0));
    }
    void Settle() {
        for (int i = 0; i < 30; ++i) Frame();
    }

    PhysicsKit::RigidBody* track = nullptr;
    double clockMs = 0.0;
};

TEST_F(DrivingCarsTest, ACivilianCarWandersAMinuteOnTheRoads) {
    PhysicsCar* car = nullptr;
    CarBrain* brain = MakeDrivenCar(1, kOrigin + 20.0f, kOrigin + 2.0f, kEast, CarBrain::BEHAVIOUR_CIVILIAN, &car);
    ASSERT_NE(brain, nullptr);
    ASSERT_EQ(brain->GetWheeledVehicle(), static_cast<WheeledVehicle*>(car));
    Settle();
    float travelled = 0.0f, widestOffRoad = 0.0f, fastest = 0.0f;
    std::set<uint32_t> junctions;
    QvV3d last = car->GetPosition();
    for (int frame = 0; frame < 60 * 60; ++frame) {
        Frame();
        const QvV3d p = car->GetPosition();
        travelled += Flat(Sub(p, last));
        last = p;
        widestOffRoad = std::max(widestOffRoad, OffRoad(p));
        fastest = std::max(fastest, car->GetSpeed());
        for (uint32_t j = 0; j < 9; ++j) {
            const QvV3d at{kOrigin + kGridSpacing * float(j % 3), 0.0f, kOrigin + kGridSpacing * float(j / 3)};
            if (Flat(Sub(p, at)) < 10.0f) junctions.insert(j);
        }
    }
    ASSERT_NE(brain->GetTree().GetRoot(), nullptr);
    EXPECT_EQ(brain->GetTree().GetRoot()->GetClassID(), CivilianVehicleStateMachine::kClassID);
    EXPECT_GT(travelled, 200.0f);
    EXPECT_GE(junctions.size(), 3u);
    // Its centre within the road's half width and, cutting a corner, its
    // own half width more: its wheels stay on the road.
    EXPECT_LT(widestOffRoad, 8.0f + test::KitCarSpec::kHalfWidth);
    EXPECT_GT(car->GetPosition().y, 0.0f);
    EXPECT_LT(fastest, 15.0f);
}

TEST_F(DrivingCarsTest, ACombatCarChasesAndKeepsBehindItsTargetAtItsSpeed) {
    PhysicsCar* target = nullptr;
    PhysicsCar* chaser = nullptr;
    // Both nearer the junction ahead than the one behind, so the civilian
    // car sets off along the road.
    CarBrain* fleeing = MakeDrivenCar(1, kOrigin + 55.0f, kOrigin + 2.0f, kEast, CarBrain::BEHAVIOUR_CIVILIAN, &target);
    CarBrain* brain = MakeDrivenCar(2, kOrigin + 20.0f, kOrigin + 2.0f, kEast, CarBrain::BEHAVIOUR_COMBAT, &chaser);
    ASSERT_NE(fleeing, nullptr);
    ASSERT_NE(brain, nullptr);
    Settle();
    brain->GetVehicleKnowledge()->SetTargetEnemy(target);
    int matchedFrames = 0;
    bool chased = false, braked = false, alwaysBehind = true;
    for (int frame = 0; frame < 60 * 30; ++frame) {
        Frame();
        const StateMachine* root = brain->GetTree().GetRoot();
        chased = chased || (root != nullptr && std::strcmp(root->GetStateName(), "chaseTarget") == 0);
        braked = braked || (brain->GetBraking() > 0.0f && chaser->GetSpeed() > target->GetSpeed());
        const QvV3d ahead = Sub(target->GetPosition(), chaser->GetPosition());
        alwaysBehind = alwaysBehind && QvV3dDot(ahead, chaser->GetAt()) > 0.0f;
        if (Flat(ahead) < 24.39f && std::fabs(chaser->GetSpeed() - target->GetSpeed()) < 1.0f && target->GetSpeed() > 5.0f)
            ++matchedFrames;
    }
    EXPECT_TRUE(chased);
    EXPECT_TRUE(braked) << "closing in faster than the target";
    EXPECT_TRUE(alwaysBehind);
    EXPECT_GT(matchedFrames, 60 * 10) << "ten seconds close behind at its speed";
}

TEST_F(DrivingCarsTest, ACarSequenceDrivesToItsSpotActsAndHandsTheCarBack) {
    PhysicsCar* car = nullptr;
    CarBrain* brain = MakeDrivenCar(1, kOrigin + 10.0f, kOrigin + 2.0f, kEast, CarBrain::BEHAVIOUR_CIVILIAN, &car);
    ASSERT_NE(brain, nullptr);
    Settle();
    // The spot: along the road and round the corner at junction 1.
    const QvV3d spot{kGridSpacing + kOrigin + 2.0f, 0.0f, kOrigin + 40.0f};
    CarScriptedSequence* s = MakeCarSequence(1, 0, spot, [](test::AttributePacketBuilder& b) {
        // A car's sequence names its brain, which acts for the car.
        const std::vector<uint8_t> g = test::GuidBytes(Guid(0xCB, 0, 0, 1));
        b.Command(ScriptedSequence::CMD_ScriptTarget, g.data(), uint32_t(g.size()));
        b.U32(ScriptedSequence::CMD_MoveType, uint32_t(__builtin_ctz(ScriptedSequence::MOVE_WALK)));
        b.Section("VehicleScriptedSequence")
            .U32(VehicleScriptedSequence::CMD_VehicleFlags, VehicleScriptedSequence::VFLAG_STOP_AT_TARGET)
            .F32(VehicleScriptedSequence::CMD_WaitTime, 1.0f);
        b.Section("CarScriptedSequence").U32(CarScriptedSequence::CMD_BehaviourAfter, CarBrain::BEHAVIOUR_CIVILIAN);
    });
    ASSERT_NE(s, nullptr);
    s->Activate(true);
    ASSERT_EQ(s->GetActor(), static_cast<Base*>(brain));
    float nearestFront = 1e9f, speedAtAction = -1.0f;
    bool acted = false, handedBack = false;
    for (int frame = 0; frame < 60 * 60 && !handedBack; ++frame) {
        Frame();
        const StateMachine* root = brain->GetTree().GetRoot();
        if (!acted) nearestFront = std::min(nearestFront, Flat(Sub(brain->GetVehicleProxy()->GetPosition(), spot)));
        if (!acted && root != nullptr && root->GetClassID() == CarScriptedSequenceSM::kClassID &&
            std::strcmp(root->GetStateName(), "action") == 0) {
            acted = true;
            speedAtAction = car->GetSpeed();
        }
        handedBack = acted && root != nullptr && root->GetClassID() == CivilianVehicleStateMachine::kClassID;
    }
    ASSERT_TRUE(acted);
    EXPECT_LE(nearestFront, 2.0f) << "reached within 2 m";
    EXPECT_LT(speedAtAction, 1.5f) << "stopped there";
    EXPECT_TRUE(handedBack);
    EXPECT_EQ(brain->GetBehaviour(), CarBrain::BEHAVIOUR_CIVILIAN);
}

}  // namespace
