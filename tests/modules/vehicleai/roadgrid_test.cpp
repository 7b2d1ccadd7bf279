// The whole way on a generated road grid: an automobile on a flat track,
// steered every frame at the road navigator's target by a plain loop,
// wanders along the roads over junctions and changes lane around a car
// parked in its lane.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "modules/vehicleai/roadnav.h"
#include "modules/vehicleai/roadnavmath.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "modules/vehicles/vehiclecomponents.h"
#include "modules/vehicles/wheeledkinds.h"
#include "tests/modules/vehicleai/vehicleaifixture.h"
#include "tests/support/kitcar.h"
#include "tests/support/locatorlessvehicle.h"
#include "tests/support/storagetrack.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

using test::AttributePacketBuilder;
using test::RoadObstacle;
using test::KitCarSpec;
namespace cls = VehicleComponentClass;

constexpr uint32_t kMaterial = 3;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kSpacing = 80.0f;
constexpr float kGridOrigin = -80.0f;  // a 3 x 3 grid centred on the track
constexpr float kCruise = 7.0f;        // m/s
// Two lanes each way; within a road's width of a junction the car turns
// through it.
constexpr float kRoadWidth = 16.0f;

// An automobile as a vehicle model makes it: one seat, no locators.
class GridCar : public test::LocatorlessVehicle<Automobile> {
public:
    explicit GridCar(const AttributePacket* pPacket) : LocatorlessVehicle(pPacket) { m_pChrInfo = test::g_character; }
    uint32_t GetCollisionMaterial() const override { return kMaterial; }
};

class RoadGridTest : public test::VehicleAITest {
protected:
    void SetUp() override {
        VehicleAITest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("Automobile", CreateFromPacket<GridCar>, sizeof(GridCar));
        track = test::AddStorageTrack(world, 20, 12.0f, 7, 1 << kMaterial);
        test::GraphImageBuilder g = test::RoadGrid(3, kSpacing, test::RoadShape(2, 2, kRoadWidth, 4.0f, 0.0f));
        for (auto& node : g.nodes) {
            node.position[0] += kGridOrigin;
            node.position[2] += kGridOrigin;
        }
        grid = AddGraph(g);
        ASSERT_NE(grid, nullptr);
    }
    void TearDown() override {
        proxy.reset();
        sim.reset();
        if (track != nullptr) {
            world->RemoveEntity(track);
            track->RemoveReference();
        }
        VehicleAITest::TearDown();
    }
    // The test car's components from a packet, placed at `at` facing +x.
    GridCar* MakeCar(const QvV3d& at) {
        using S = KitCarSpec;
        AttributePacketBuilder b;
        b.Create("Automobile").Instance(Guid(0xD, 0, 0, 1)).CreationFlags(1);
        const QvMatrix m = test::Heading(at, 1.5707964f);
        const float placement[16] = {m.right.x, m.right.y, m.right.z, 0, m.up.x, m.up.y, m.up.z, 0,
                                     m.at.x,    m.at.y,    m.at.z,    0, at.x,   at.y,   at.z,   0};
        b.Section("CSystemCommands").Command(1, placement, sizeof(placement));
        b.Section(cls::kSteering).F32(0, S::kMaxSteeringAngle * 45.0f).U32(1, 1).U32(2, 0)
            .Section(cls::kTransmission).F32(0, S::kDownshiftRPM).F32(1, S::kUpshiftRPM).F32(9, 0.6f)
            .Section(cls::kWheels).F32(0, S::kRadius).F32(1, S::kWidth).F32(2, S::kWheelMass)
            .Section(cls::kBrake).F32(0, 1500.0f).F32(1, 1500.0f).F32(2, 0.95f).F32(3, 0.95f).F32(4, 1.0f)
            .Section(cls::kChassis).F32(0, S::kMass)
            .Section(cls::kEngine).F32(0, 2500.0f).F32(1, 1000.0f).F32(2, 4000.0f).F32(3, 6500.0f).F32(4, 400.0f)
            .Section(cls::kSuspension).F32(0, S::kStrength).F32(1, S::kStrength)
            .F32(2, S::kDampingCompression).F32(3, S::kDampingCompression)
            .F32(4, S::kDampingRelaxation).F32(5, S::kDampingRelaxation);
        b.Section(Automobile::kSuspensionClass);
        for (int w = 0; w < 4; ++w) {
            const float x = (w & 1) ? -S::kHardpointX : S::kHardpointX;
            const float z = w < 2 ? 1.3f : -0.8f;
            const float hardpoint[3] = {x, S::kHardpointY, z};
            const float end[3] = {x, S::kHardpointY - S::kRestLength, z};
            b.Command(uint32_t(w), hardpoint, sizeof(hardpoint));
            b.Command(uint32_t(4 + w), end, sizeof(end));
        }
        Create(b);
        PostSpawn();
        return Find<GridCar>(Guid(0xD, 0, 0, 1));
    }

    PhysicsKit::RigidBody* track = nullptr;
    NavGraph* grid = nullptr;
    std::unique_ptr<VehicleProxy> proxy;
};

TEST_F(RoadGridTest, AnAutomobileFollowsTheRoadsOverJunctionsAndPassesAParkedCar) {
    // Lane 1 of the road from node 0 to node 1, 36 m short of node 1; a car
    // parked in the same lane 22 m ahead.
    const QvV3d start{kGridOrigin + 44.0f, 0.6f, kGridOrigin + 2.0f};
    GridCar* car = MakeCar(start);
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(car->IsInWorld());
    RoadObstacle* parked = MakeObstacle({kGridOrigin + 66.0f, 0.0f, kGridOrigin + 2.0f});
    proxy = std::make_unique<VehicleProxy>(car);
    RoadNav& nav = proxy->GetRoadNav();
    nav.SetOwners(nullptr, proxy.get());
    ASSERT_TRUE(proxy->CreatePhantom());
    for (int i = 0; i < 30; ++i) {  // settle
        world->StepDeltaTime(kStep);
        Tick();
    }
    g_randomFloatCounter = 0;
    ASSERT_TRUE(nav.StartWander(proxy->GetPosition(), proxy->GetForward()));
    EXPECT_EQ(nav.GetGraphClient().GetNextNode(), Node(grid, 1));

    std::set<uint32_t> junctionsPassed;
    float nearestToParked = 1e9f;
    float widestOffRoad = 0.0f, widestOffRoadTurning = 0.0f;
    bool changedLane = false;
    VehicleDriverInput* input = car->GetDriverInput();
    ASSERT_NE(input, nullptr);
    input->m_handbrake = false;
    for (int frame = 0; frame < 60 * 45 && junctionsPassed.size() < 2; ++frame) {
        proxy->ClearFrameCaches();
        proxy->UpdatePhantom();
        ASSERT_TRUE(nav.UpdateOnGraph(kStep, proxy->GetPosition(), proxy->GetForward())) << frame;
        changedLane = changedLane || nav.GetTargetLane() == 2.0f;
        // The plain driver: steer at the target, hold a cruising speed.
        input->m_steering = proxy->GetSteeringToPoint(nav.GetTargetPosition());
        const float speed = car->GetSpeed();
        input->m_acceleratorPedal = speed < kCruise ? 0.6f : 0.0f;
        input->m_brakePedal = speed > kCruise + 2.0f ? 0.5f : 0.0f;
        world->StepDeltaTime(kStep);
        Tick();

        const QvV3d p = car->GetPosition();
        const QvV3d toParked = RoadNavMath::Sub(p, parked->GetPosition());
        nearestToParked = std::min(nearestToParked, RoadNavMath::Length({toParked.x, 0.0f, toParked.z}));
        // On a road: near one of the grid's lines along x or along z.
        const auto offLine = [](float v) {
            const float r = std::fmod(v - kGridOrigin + 1000.0f * kSpacing, kSpacing);
            return std::min(r, kSpacing - r);
        };
        bool turning = false;
        for (uint32_t n = 0; n < 9; ++n) {
            QvV3d at;
            Node(grid, n).GetPosition(&at);
            const QvV3d d = RoadNavMath::Sub(p, at);
            // Through the junction: within its zone, cutting the corner from an outer lane.
            if (d.x * d.x + d.z * d.z < 10.0f * 10.0f) junctionsPassed.insert(n);
            turning = turning || d.x * d.x + d.z * d.z < kRoadWidth * kRoadWidth;
        }
        const float offRoad = std::min(offLine(p.x), offLine(p.z));
        float& widest = turning ? widestOffRoadTurning : widestOffRoad;
        widest = std::max(widest, offRoad);
    }
    EXPECT_GE(junctionsPassed.size(), 2u);
    EXPECT_EQ(junctionsPassed.count(0), 0u);  // never back where it came from
    EXPECT_TRUE(changedLane);
    EXPECT_GT(nearestToParked, 2.5f);  // chassis half width 0.9 plus the parked box's 1.0, with room
    EXPECT_LT(widestOffRoad, 0.5f * kRoadWidth);  // within half the road's width
    // Through a turn the navigator's own target cuts the corner to the road's
    // edge, and a car that steers at it, the lead distance ahead, cuts inside
    // its path: never by as much as that distance.
    EXPECT_LT(widestOffRoadTurning, 0.5f * kRoadWidth + RoadNav::kDefaultTargetLeadDistance);
}

}  // namespace
