// The ray-cast vehicle's records (what the kit refuses, re-initialisation),
// its settling on the ground, the framework's skid strips and the volume
// properties of convex hulls.

#include "platform/physics/kitvehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "tests/platform/physics/kitscene.h"
#include "tests/support/kitcar.h"
#include "tests/support/physicsdoubles.h"

namespace {

using namespace PhysicsKit;
using test::KitCarRecords;
using test::KitCarSpec;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kStep = 1.0f / 60.0f;


class KitVehicleTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        world = new World(WorldCinfo{});
        test::AddGround(*world);
        chassis = test::MakeCarChassis(test::Point(0, 1.0f, 0));
        world->AddEntity(chassis);
    }
    void TearDown() override {
        if (action != nullptr) {
            world->RemoveAction(action);
            action->RemoveReference();
        }
        if (vehicle != nullptr) vehicle->RemoveReference();
        test::ReleaseComponents(cinfo);
        world->RemoveEntity(chassis);
        chassis->RemoveReference();
        world->RemoveReference();
        KitTest::TearDown();
    }
    // The vehicle from the records, stepped in the world.
    void Build(const KitCarRecords& records = KitCarRecords{}) {
        ASSERT_TRUE(test::MakeCarCinfo(records, world, chassis, cinfo));
        vehicle = RaycastVehicle::Create(cinfo);
        ASSERT_NE(vehicle, nullptr);
        action = new test::KitVehicleAction(chassis, vehicle);
        world->AddAction(action);
    }
    void Run(float seconds) {
        for (int i = 0; i < int(seconds / kStep + 0.5f); ++i) world->StepDeltaTime(kStep);
    }

    World* world = nullptr;
    RigidBody* chassis = nullptr;
    RaycastVehicleCinfo cinfo;
    RaycastVehicle* vehicle = nullptr;
    test::KitVehicleAction* action = nullptr;
};

// Every component refuses a record whose per-wheel arrays miss the wheel
// count or that holds a value that is not finite, with a report, and makes
// nothing.
TEST_F(KitVehicleTest, RefusesRecordsWithShortArraysOrNonFiniteValues) {
    struct Case {
        const char* name;
        std::function<bool(KitCarRecords&)> make;  // true when the kit made the component
        uint32_t report;
    };
    auto made = [](ReferencedObject* object) {
        if (object == nullptr) return false;
        object->RemoveReference();
        return true;
    };
    const Case cases[] = {
        {"wheels short",
         [&](KitCarRecords& r) { r.wheels.wheelsMaxFriction.pop_back(); return made(DefaultWheels::Create(r.wheels)); },
         kReportBadArgument},
        {"wheels nan",
         [&](KitCarRecords& r) { r.wheels.wheelsFriction[2] = kNaN; return made(DefaultWheels::Create(r.wheels)); },
         kReportNotFinite},
        {"wheel radius 0",
         [&](KitCarRecords& r) { r.wheels.wheelsRadius[0] = 0.0f; return made(DefaultWheels::Create(r.wheels)); },
         kReportBadArgument},
        {"steering count",
         [&](KitCarRecords& r) { r.steering.numWheels = 6; return made(DefaultSteering::Create(r.steering)); },
         kReportBadArgument},
        {"transmission no gears",
         [&](KitCarRecords& r) {
             r.transmission.gearsRatio.clear();
             return made(DefaultTransmission::Create(r.transmission));
         },
         kReportBadArgument},
        {"transmission inf",
         [&](KitCarRecords& r) {
             r.transmission.upshiftRPM = std::numeric_limits<float>::infinity();
             return made(DefaultTransmission::Create(r.transmission));
         },
         kReportNotFinite},
        {"brake short",
         [&](KitCarRecords& r) {
             r.brake.wheelsIsConnectedToHandbrake.resize(3);
             return made(DefaultBrake::Create(r.brake));
         },
         kReportBadArgument},
        {"suspension nan",
         [&](KitCarRecords& r) {
             r.suspension.wheelsHardpointCS[1].y = kNaN;
             return made(DefaultSuspension::Create(r.suspension));
         },
         kReportNotFinite},
        {"engine nan",
         [&](KitCarRecords& r) { r.engine.torque = kNaN; return made(DefaultEngine::Create(r.engine)); },
         kReportNotFinite},
        {"aero nan",
         [&](KitCarRecords& r) {
             r.aerodynamics.extraGravityws.z = kNaN;
             return made(DefaultAerodynamics::Create(r.aerodynamics));
         },
         kReportNotFinite},
        {"chassis system",
         [&](KitCarRecords& r) {
             r.chassis.coordinateSystem = 2;
             return made(DefaultChassis::Create(r.chassis));
         },
         kReportBadArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitCarRecords records;
        const size_t before = report->Count(c.report);
        EXPECT_FALSE(c.make(records));
        EXPECT_EQ(report->Count(c.report), before + 1);
    }
}

// Components that disagree on the wheel count, a missing component and a
// non-finite setting are refused by the vehicle; a refused re-initialisation
// keeps what the vehicle had.
TEST_F(KitVehicleTest, VehicleRefusesRecordsThatDisagree) {
    Build();
    KitCarRecords six;
    six.suspension.Resize(6);
    DefaultSuspension* suspension = DefaultSuspension::Create(six.suspension);
    ASSERT_NE(suspension, nullptr);
    RaycastVehicleCinfo bad = cinfo;
    bad.suspension = suspension;
    EXPECT_EQ(RaycastVehicle::Create(bad), nullptr);
    EXPECT_FALSE(vehicle->Init(bad));
    bad = cinfo;
    bad.torqueYawFactor = kNaN;
    EXPECT_FALSE(vehicle->Init(bad));
    bad = cinfo;
    bad.engine = nullptr;
    EXPECT_FALSE(vehicle->Init(bad));
    EXPECT_EQ(report->Count(kReportBadArgument), 2u);
    EXPECT_EQ(report->Count(kReportNotFinite), 1u);
    EXPECT_EQ(report->Count(kReportNullObject), 1u);
    suspension->RemoveReference();

    RaycastVehicleCinfo now;
    vehicle->GetCinfo(now);
    EXPECT_EQ(now.suspension, cinfo.suspension);
    EXPECT_EQ(vehicle->GetNumWheels(), 4);
}

// Init takes the chassis mass and the unit inertia into the body, and a
// re-initialisation with a new component moves the reference to it.
TEST_F(KitVehicleTest, InitSetsChassisMassAndSwapsComponentReferences) {
    Build();
    EXPECT_FLOAT_EQ(chassis->GetMass(), KitCarSpec::kMass);
    EXPECT_FLOAT_EQ(chassis->GetInertiaLocal().col[1].y, KitCarSpec::kUnitYaw * KitCarSpec::kMass);
    DefaultEngine* old = cinfo.engine;
    EXPECT_EQ(old->GetReferenceCount(), 2);  // ours and the vehicle's
    DefaultEngine* engine = DefaultEngine::Create(KitCarRecords{}.engine);
    RaycastVehicleCinfo next = cinfo;
    next.engine = engine;
    ASSERT_TRUE(vehicle->Init(next));
    EXPECT_EQ(old->GetReferenceCount(), 1);
    EXPECT_EQ(engine->GetReferenceCount(), 2);
    engine->RemoveReference();
    // Its own record, as it stands, changes nothing.
    ASSERT_TRUE(vehicle->Init(vehicle->GetInfo()));
    EXPECT_EQ(vehicle->GetInfo().engine, engine);
    EXPECT_EQ(engine->GetReferenceCount(), 1);
}

// On flat ground the car comes to rest on its springs with every wheel down,
// and the wheel records say where.
TEST_F(KitVehicleTest, SettlesOnItsSprings) {
    Build();
    Run(3.0f);
    // At rest the body moves no more, and its velocity between steps says so:
    // the springs' push went into the step that ended, with its gravity.
    const Vector4 rest = chassis->GetPosition();
    Run(0.5f);
    EXPECT_LT((chassis->GetPosition() - rest).Length3(), 1e-3f);
    EXPECT_LT(chassis->GetLinearVelocity().Length3(), 1e-2f);
    const float sag = KitCarSpec::kMass * 9.8f / 4.0f / (KitCarSpec::kStrength * KitCarSpec::kMass);
    for (int w = 0; w < 4; ++w) {
        const WheelInfo& wheel = *cinfo.wheels->GetWheelInfo(w);
        EXPECT_TRUE(wheel.inContact) << w;
        EXPECT_NEAR(wheel.currentSuspensionLength, KitCarSpec::kRestLength - sag, 0.01f) << w;
        EXPECT_NEAR(wheel.contactPoint.y, 0.0f, 1e-3f) << w;
        EXPECT_NEAR(wheel.contactNormal.y, 1.0f, 1e-4f) << w;
        EXPECT_EQ(wheel.skidEnergyDensity, 0.0f);
    }
}

// Driver values that are not finite count as no input.
TEST_F(KitVehicleTest, NonFiniteDriverInputIsIgnored) {
    Build();
    Run(1.0f);
    cinfo.driverInput->m_acceleratorPedal = kNaN;
    cinfo.driverInput->m_steering = kNaN;
    const Vector4 rest = chassis->GetPosition();
    Run(1.0f);
    EXPECT_TRUE(chassis->GetPosition().IsFinite3());
    EXPECT_LT((chassis->GetPosition() - rest).Length3(), 1e-3f);
}

// The framework's strip shifts a pair in per spacing travelled; a pair is
// marked only for a wheel whose skid value is above the minimum energy.
TEST_F(KitVehicleTest, SkidStripsMarkSkiddingWheels) {
    Build();
    Run(1.0f);
    VehicleFrameworkCinfo info;
    info.vehicle = vehicle;
    info.numSkidPoints = 4;
    VehicleFramework* framework = VehicleFramework::Create(info);
    ASSERT_NE(framework, nullptr);
    EXPECT_EQ(framework->GetNumSkidStripPoints(), 8);
    framework->UpdateSkidMarks({0.1f, 0, 0});  // under a spacing: nothing yet
    EXPECT_EQ(framework->GetSkidStrip(0)[7].x, 0.0f);
    framework->UpdateSkidMarks({0.2f, 0, 0});
    const Vector4* strip = framework->GetSkidStrip(0);
    const WheelInfo& wheel = *cinfo.wheels->GetWheelInfo(0);
    EXPECT_NEAR(strip[6].x, wheel.contactPoint.x - 0.5f * KitCarSpec::kWidth * vehicle->GetRightWs().x, 1e-4f);
    EXPECT_EQ(strip[6].w, 0.0f);  // rolling, not skidding
    EXPECT_EQ(framework->GetSkidStrip(4), nullptr);
    framework->RemoveReference();
}

// A box hull's volume, centre and inertia are those of the solid box.
TEST_F(KitVehicleTest, BoxHullHasTheSolidBoxProperties) {
    const float hx = 1.0f, hy = 2.0f, hz = 3.0f, mass = 6.0f;
    Vector4 points[9];
    for (int i = 0; i < 8; ++i) {
        points[i] = {((i & 1) ? hx : -hx) + 5.0f, (i & 2) ? hy : -hy, (i & 4) ? hz : -hz, 0.0f};
    }
    points[8] = {5.0f, 0.0f, 0.0f, 0.0f};  // inside: not a vertex
    MassProperties p;
    ASSERT_TRUE(ComputeConvexHullMassProperties(points, 9, mass, p));
    EXPECT_NEAR(p.volume, 8 * hx * hy * hz, 1e-3f);
    EXPECT_NEAR(p.centerOfMass.x, 5.0f, 1e-4f);
    EXPECT_NEAR(p.inertiaTensor.col[0].x, mass / 3 * (hy * hy + hz * hz), 1e-3f);
    EXPECT_NEAR(p.inertiaTensor.col[1].y, mass / 3 * (hx * hx + hz * hz), 1e-3f);
    EXPECT_NEAR(p.inertiaTensor.col[2].z, mass / 3 * (hx * hx + hy * hy), 1e-3f);
    EXPECT_NEAR(p.inertiaTensor.col[0].y, 0.0f, 1e-4f);

    std::vector<Vector4> vertices, planes;
    ASSERT_TRUE(CreateConvexGeometry(points, 9, vertices, planes));
    EXPECT_EQ(vertices.size(), 8u);
    EXPECT_EQ(planes.size(), 6u);
    for (const Vector4& plane : planes) {
        // Every plane faces away from the centre and touches the box.
        EXPECT_LT(plane.x * 5.0f + plane.w, 0.0f);
    }
}

TEST_F(KitVehicleTest, FlatOrTooFewPointsHaveNoHull) {
    const Vector4 flat[4] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    MassProperties p;
    EXPECT_FALSE(ComputeConvexHullMassProperties(flat, 4, 1.0f, p));
    EXPECT_FALSE(ComputeConvexHullMassProperties(flat, 3, 1.0f, p));
    EXPECT_FALSE(ComputeConvexHullMassProperties(flat, 4, 0.0f, p));
    EXPECT_EQ(report->Count(kReportBadArgument), 3u);
}

// The parallel-axis shift of a point mass, and its inverse undoing it.
TEST(KitInertiaShift, PointMassShiftAndItsInverse) {
    Rotation inertia;
    inertia.col[0] = {1, 0, 0};
    inertia.col[1] = {0, 2, 0};
    inertia.col[2] = {0, 0, 3};
    const Rotation before = inertia;
    const Vector4 d{1.0f, 2.0f, 0.0f};
    ShiftInertiaForPointMass(d, 2.0f, inertia);
    // + 2 x (|d|^2 E - d d^T): diagonal (8, 2, 10), xy -4.
    EXPECT_FLOAT_EQ(inertia.col[0].x, 1.0f + 8.0f);
    EXPECT_FLOAT_EQ(inertia.col[1].y, 2.0f + 2.0f);
    EXPECT_FLOAT_EQ(inertia.col[2].z, 3.0f + 10.0f);
    EXPECT_FLOAT_EQ(inertia.col[0].y, -4.0f);
    EXPECT_FLOAT_EQ(inertia.col[1].x, -4.0f);
    EXPECT_FLOAT_EQ(inertia.col[2].x, 0.0f);
    ShiftInertiaBackForPointMass(d, 2.0f, inertia);
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(inertia.col[c].x, before.col[c].x);
        EXPECT_FLOAT_EQ(inertia.col[c].y, before.col[c].y);
        EXPECT_FLOAT_EQ(inertia.col[c].z, before.col[c].z);
    }
}

}  // namespace
