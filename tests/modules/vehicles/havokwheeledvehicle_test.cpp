// The ray-cast vehicle glue, and a car built from attribute packets driving
// on a flat storage-mesh track in the game's world: it settles, accelerates,
// shifts up near its upshift RPM, brakes to rest, locks its handbrake wheels
// and turns toward its steering.

#include "modules/vehicles/havokwheeledvehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "modules/vehicles/vehiclecomponents.h"
#include "physics/collisionfilter.h"
#include "platform/physics/kitserial.h"
#include "tests/physics/physicsfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/kitcar.h"
#include "tests/support/storagetrack.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "vandre/src/qvmatrix.h"

namespace {

using namespace PhysicsKit;
using test::AsPacket;
using test::AttributePacketBuilder;
using test::KitCarSpec;
namespace cls = VehicleComponentClass;

constexpr float kStep = 1.0f / 60.0f;
constexpr uint32_t kMaterial = 3;
constexpr float kStartZ = -300.0f;  // the track runs from -360 to 360

struct Car : WheeledVehicleLayout {
    int GetNumWheels() const override { return 4; }
    int GetNumWheelsOnAxle(int) const override { return 2; }
    uint32_t GetCollisionMaterial() const override { return kMaterial; }
};

// The test car's numbers as the game's data gives them.
std::vector<uint8_t> CarPacket() {
    using S = KitCarSpec;
    return AttributePacketBuilder()
        .Create("Automobile")
        .Section(cls::kSteering).F32(0, S::kMaxSteeringAngle * 45.0f).U32(1, 1).U32(2, 0)
        .Section(cls::kTransmission).F32(0, S::kDownshiftRPM).F32(1, S::kUpshiftRPM).F32(2, 0.2f)
            .F32(4, 2.9f).F32(5, 1.9f).F32(6, 1.3f).F32(7, 1.0f).F32(8, 3.0f).F32(9, 0.6f)
        .Section(cls::kWheels).F32(0, S::kRadius).F32(1, S::kWidth).F32(2, S::kWheelMass)
            .F32(3, S::kFriction).F32(4, S::kFriction).F32(5, 0.0f).F32(6, 0.0f)
            .F32(7, S::kMaxFriction).F32(8, S::kMaxFriction)
        .Section(cls::kBrake).F32(0, 1500.0f).F32(1, 1500.0f).F32(2, 0.95f).F32(3, 0.95f).F32(4, 1.0f)
            .U32(5, 0).U32(6, 1)
        .Section(cls::kChassis).F32(0, S::kMass)
        .Section(cls::kAerodynamics).F32(0, 1.3f).F32(1, 2.0f).F32(2, 0.35f).F32(3, 0.0f)
        .Section(cls::kEngine).F32(0, 2500.0f).F32(1, 1000.0f).F32(2, 4000.0f).F32(3, 6500.0f).F32(4, 400.0f)
        .Section(cls::kDamper).F32(1, 2.0f).F32(2, 3.0f)
        .Section(cls::kSuspension).F32(0, S::kStrength).F32(1, S::kStrength)
            .F32(2, S::kDampingCompression).F32(3, S::kDampingCompression)
            .F32(4, S::kDampingRelaxation).F32(5, S::kDampingRelaxation)
        .Build();
}

class WheeledVehicleGlueTest : public test::PhysicsManagerTest {
protected:
    void TearDown() override {
        if (action != nullptr) {
            if (action->GetWorld() != nullptr) world->RemoveAction(action);
            action->RemoveReference();
        }
        if (framework != nullptr) framework->RemoveReference();
        if (vehicle != nullptr) vehicle->RemoveReference();
        if (chassis != nullptr) {
            world->RemoveEntity(chassis);
            chassis->RemoveReference();
        }
        if (track != nullptr) world->RemoveEntity(track);
        PhysicsManagerTest::TearDown();
    }

    // The track, the car from its packet near one end facing +z, its action
    // in the world, then placed, settled and stopped as the vehicle does.
    void BuildCar() {
        track = test::AddStorageTrack(world, 60, 12.0f, 7, 1 << kMaterial);
        track->RemoveReference();  // the world holds it

        const Car car;
        const std::vector<uint8_t> bytes = CarPacket();
        const AttributePacket* packet = AsPacket(bytes);
        RaycastVehicleCinfo info;
        info.engine = CreateEngine(packet, car);
        info.aerodynamics = CreateAerodynamics(packet, car);
        info.chassis = CreateChassisComponent(packet, car);
        info.brake = CreateBrake(packet, car);
        info.wheels = CreateWheels(packet, car);
        info.transmission = CreateTransmission(packet, car);
        info.steering = CreateSteering(packet, car);
        info.driverInput = CreateDriverInput(packet, car);
        AngularVelocityDamper* damper = CreateDamper(packet, car);
        info.externalVehicleControllers.push_back(damper);
        DefaultSuspensionCinfo springs;
        InitSuspensionInfo(springs, car);
        ReadSuspensionAttributes(packet, springs, car);
        for (int w = 0; w < 4; ++w) {
            springs.wheelsHardpointCS[size_t(w)] = KitCarSpec::Hardpoint(w);
            springs.wheelsLength[size_t(w)] = KitCarSpec::kRestLength;
        }
        ValidateSuspension(springs, car);
        info.suspension = DefaultSuspension::Create(springs);

        chassis = test::MakeCarChassis(test::Point(0, 0.85f, kStartZ), CollisionFilter::MakeFilterInfo(5, kMaterial, 0));
        SetChassisMotion(chassis);
        world->AddEntity(chassis);
        info.chassisMotionState = chassis;
        info.world = world;
        info.chassisUnitInertiaPitch = KitCarSpec::kUnitPitch;
        info.chassisUnitInertiaYaw = KitCarSpec::kUnitYaw;
        info.chassisUnitInertiaRoll = KitCarSpec::kUnitRoll;
        vehicle = CreateHavokWheeledVehicle(info);
        test::ReleaseComponents(info);
        ASSERT_NE(vehicle, nullptr);
        input = vehicle->GetInfo().driverInput;
        wheels = vehicle->GetInfo().wheels;
        framework = CreateVehicleFramework(vehicle);
        action = new HavokWheeledVehicleAction(chassis, vehicle);
        world->AddAction(action);
        vehicle->Settle();
        vehicle->Stop();
        EXPECT_TRUE(asserts.reports.empty());
    }

    // Steps the world; `each` runs before every step.
    void Drive(float seconds, const std::function<void()>& each = {}) {
        for (int i = 0; i < int(seconds / kStep + 0.5f); ++i) {
            if (each) each();
            manager->Step(kStep);
        }
    }
    float HorizontalSpeed() const {
        const Vector4 v = chassis->GetLinearVelocity();
        return std::sqrt(v.x * v.x + v.z * v.z);
    }
    const WheelInfo& Wheel(int w) const { return *wheels->GetWheelInfo(w); }

    RigidBody* track = nullptr;
    RigidBody* chassis = nullptr;
    HavokWheeledVehicle* vehicle = nullptr;
    HavokWheeledVehicleAction* action = nullptr;
    VehicleFramework* framework = nullptr;
    DriverInputComponent* input = nullptr;
    const DefaultWheels* wheels = nullptr;
};

TEST_F(WheeledVehicleGlueTest, SettlesAcceleratesShiftsUpAndBrakesToRest) {
    BuildCar();
    // Settling: the placement pass found the ground under every wheel, whose
    // friction is the material's, and the car comes to rest on its springs.
    for (int w = 0; w < 4; ++w) {
        EXPECT_TRUE(Wheel(w).inContact) << w;
        EXPECT_FLOAT_EQ(Wheel(w).surfaceFriction, 0.8f) << w;
    }
    Drive(2.0f);
    EXPECT_LT(HorizontalSpeed(), 0.01f);
    const float restHeight = chassis->GetPosition().y;
    Drive(0.5f);
    EXPECT_NEAR(chassis->GetPosition().y, restHeight, 1e-3f);

    // Accelerating: the speed rises and the first upshift comes near the
    // upshift RPM.
    input->m_handbrake = false;
    input->m_acceleratorPedal = 1.0f;
    const DefaultTransmission& gearbox = *vehicle->GetInfo().transmission;
    float rpmAtShift = 0.0f, lastRpm = 0.0f;
    Drive(8.0f, [&] {
        if (gearbox.GetCurrentGear() == 0) lastRpm = vehicle->GetRPM();
        if (gearbox.GetCurrentGear() == 1 && rpmAtShift == 0.0f) rpmAtShift = lastRpm;
    });
    EXPECT_NEAR(rpmAtShift, KitCarSpec::kUpshiftRPM, 0.1f * KitCarSpec::kUpshiftRPM);
    EXPECT_GE(gearbox.GetCurrentGear(), 1);
    const float top = HorizontalSpeed();
    EXPECT_GT(top, 20.0f);
    EXPECT_GT(chassis->GetPosition().z, kStartZ + 50.0f);                 // forward is +z
    EXPECT_NEAR(chassis->GetPosition().x, 0.0f, 0.5f);           // and straight

    // Braking: to rest, then held there.
    input->m_acceleratorPedal = 0.0f;
    input->m_brakePedal = 1.0f;
    Drive(6.0f);
    EXPECT_LT(HorizontalSpeed(), 0.05f);
    const Vector4 stopped = chassis->GetPosition();
    Drive(1.0f);
    EXPECT_LT((chassis->GetPosition() - stopped).Length3(), 0.01f);
    EXPECT_TRUE(asserts.reports.empty());
}

// The handbrake locks the rear wheels at once; the front ones roll on. The
// locked wheels slide: skid values in the marks' range, slide and spin
// values in the units their readers expect.
TEST_F(WheeledVehicleGlueTest, HandbrakeLocksItsWheels) {
    BuildCar();
    input->m_handbrake = false;
    input->m_acceleratorPedal = 1.0f;
    Drive(3.0f);
    const float speed = HorizontalSpeed();
    ASSERT_GT(speed, 10.0f);
    for (int w = 0; w < 4; ++w) {
        EXPECT_NEAR(Wheel(w).spinVelocity * KitCarSpec::kRadius, speed, 0.1f * speed) << w;  // rolling
    }
    input->m_acceleratorPedal = 0.0f;
    input->m_handbrake = true;
    Drive(0.5f, [&] { framework->UpdateSkidMarks(chassis->GetLinearVelocity() * kStep); });
    for (int w = 2; w < 4; ++w) {
        EXPECT_TRUE(Wheel(w).isBlocked) << w;
        EXPECT_EQ(Wheel(w).spinVelocity, 0.0f) << w;
        EXPECT_GT(Wheel(w).skidEnergyDensity, 100.0f) << w;
        EXPECT_LT(Wheel(w).skidEnergyDensity, 1000.0f) << w;
        EXPECT_NEAR(Wheel(w).forwardSlipVelocity, -HorizontalSpeed(), 0.5f) << w;
    }
    for (int w = 0; w < 2; ++w) {
        EXPECT_FALSE(Wheel(w).isBlocked) << w;
        EXPECT_GT(Wheel(w).spinVelocity, 5.0f) << w;
    }
    // The strip behind a locked wheel is marked, a rolling wheel's is not.
    const int points = framework->GetNumSkidStripPoints();
    EXPECT_GT(framework->GetSkidStrip(2)[points - 1].w, 0.0f);
    EXPECT_EQ(framework->GetSkidStrip(0)[points - 1].w, 0.0f);
    EXPECT_LT(HorizontalSpeed(), speed);
}

// Positive steering turns the car to its right (x is to the left).
TEST_F(WheeledVehicleGlueTest, TurnsTowardItsSteering) {
    for (const float steer : {1.0f, -1.0f}) {
        SCOPED_TRACE(steer);
        BuildCar();
        input->m_handbrake = false;
        input->m_acceleratorPedal = 0.5f;
        Drive(2.0f);
        input->m_steering = steer;
        Drive(2.0f);
        const Vector4 forward = vehicle->GetForwardWs();
        // Turning right heads toward -x.
        EXPECT_LT(forward.x * steer, -0.3f);
        EXPECT_LT(chassis->GetPosition().x * steer, -1.0f);
        EXPECT_GT(vehicle->GetInfo().steering->GetCurrentSteeringAngle() * steer, 0.0f);
        TearDown();
        track = chassis = nullptr;
        vehicle = nullptr;
        action = nullptr;
        framework = nullptr;
        SetUp();
    }
}

// The placement helpers move the chassis only; Settle finds the ground
// again at once and Stop leaves the chassis still.
TEST_F(WheeledVehicleGlueTest, PlacementHelpersMoveTheChassis) {
    BuildCar();
    QvMatrix placed{};
    placed.right = {0, 0, -1};  // a quarter turn about up: forward becomes +x
    placed.up = {0, 1, 0};
    placed.at = {1, 0, 0};
    placed.pos = {30, 0.85f, -200};
    vehicle->SetMatrix(placed);
    QvMatrix read{};
    vehicle->GetMatrix(read);
    EXPECT_NEAR(read.at.x, 1.0f, 1e-5f);
    EXPECT_NEAR(read.right.z, -1.0f, 1e-5f);
    EXPECT_NEAR(read.pos.x, 30.0f, 1e-5f);
    EXPECT_NEAR(vehicle->GetForwardWs().x, 1.0f, 1e-5f);
    vehicle->Settle();
    for (int w = 0; w < 4; ++w) EXPECT_TRUE(Wheel(w).inContact) << w;
    chassis->SetLinearVelocity({1, 2, 3});
    chassis->SetAngularVelocity({1, 0, 0});
    vehicle->Stop();
    EXPECT_EQ(chassis->GetLinearVelocity().Length3(), 0.0f);
    EXPECT_EQ(chassis->GetAngularVelocity().Length3(), 0.0f);

    vehicle->SetPosition(QvV3d{-5, 0.85f, -250});
    EXPECT_NEAR(chassis->GetPosition().z, -250.0f, 1e-5f);
    EXPECT_NEAR(vehicle->GetForwardWs().x, 1.0f, 1e-5f);  // the rotation stays
    vehicle->RotateAboutAxis(QvV3d{0, 1, 0}, -1.5707964f);
    EXPECT_NEAR(vehicle->GetForwardWs().x, -1.0f, 1e-5f);
    QvMatrix turned = placed;
    turned.right = {1, 0, 0};
    turned.at = {0, 0, 1};
    vehicle->SetOrientation(turned);
    EXPECT_NEAR(vehicle->GetForwardWs().z, 1.0f, 1e-5f);
    EXPECT_NEAR(chassis->GetPosition().x, -5.0f, 1e-5f);
    EXPECT_EQ(HavokWheeledVehicle::kSettleTimeStep, 0.03f);
    EXPECT_EQ(HavokWheeledVehicle::kSettleInverseTimeStep, 33.333336f);
}

TEST_F(WheeledVehicleGlueTest, DefaultChassis) {
    RigidBody* body = CreateDefaultChassis();
    ASSERT_NE(body, nullptr);
    const auto* shape = static_cast<const ConvexVerticesShape*>(body->GetCollidable()->GetShape());
    ASSERT_EQ(shape->GetType(), kShapeConvexVertices);
    Vector4 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    for (int i = 0; i < shape->GetNumVertices(); ++i) {
        const Vector4& v = shape->GetVertices()[i];
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    EXPECT_FLOAT_EQ(hi.x - lo.x, 2.2f);
    EXPECT_FLOAT_EQ(hi.y - lo.y, 1.95f);
    EXPECT_FLOAT_EQ(hi.z - lo.z, 4.0f);
    EXPECT_FLOAT_EQ(shape->GetRadius(), 0.1f);
    EXPECT_FLOAT_EQ(body->GetPosition().y, 1.0f);
    EXPECT_FLOAT_EQ(body->GetMass(), 1.0f);
    EXPECT_FLOAT_EQ(body->GetFriction(), 0.8f);
    EXPECT_EQ(body->GetMotionType(), MOTION_BOX_INERTIA);
    EXPECT_EQ(body->GetDeactivatorType(), DEACTIVATOR_NEVER);
    // The solid box's inertia about its centre, which sits midway up.
    EXPECT_NEAR(body->GetCenterOfMassLocal().y, 0.725f, 1e-4f);
    EXPECT_NEAR(body->GetInertiaLocal().col[0].x, (1.95f * 1.95f + 16.0f) / 12.0f, 1e-4f);
    EXPECT_NEAR(body->GetInertiaLocal().col[1].y, (2.2f * 2.2f + 16.0f) / 12.0f, 1e-4f);
    body->RemoveReference();
}

TEST_F(WheeledVehicleGlueTest, ChassisMotionNeverSleeps) {
    BoxShape* box = new BoxShape({1, 1, 1});
    RigidBodyCinfo info;
    info.shape = box;
    info.motionType = MOTION_SPHERE_INERTIA;
    info.deactivatorType = DEACTIVATOR_SPATIAL;
    RigidBody* body = RigidBody::Create(info);
    box->RemoveReference();
    SetChassisMotion(body);
    EXPECT_EQ(body->GetMotionType(), MOTION_BOX_INERTIA);
    EXPECT_EQ(body->GetDeactivatorType(), DEACTIVATOR_NEVER);
    body->RemoveReference();
}

// Over a surface without a material the wheel keeps the kit's friction (the
// body's own); over the storage mesh it gets the material's.
TEST_F(WheeledVehicleGlueTest, SurfaceFrictionComesFromTheMaterial) {
    BuildCar();
    WorldRayCastInput ray;
    ray.from = test::Point(5, 5, 0);  // beside the car
    ray.to = test::Point(5, -5, 0);
    WorldRayCastOutput hit;
    world->CastRay(ray, hit);
    ASSERT_TRUE(hit.HasHit());
    float friction = 0.3f;
    vehicle->GetSurfaceFriction(hit, friction);
    EXPECT_FLOAT_EQ(friction, 0.8f);

    BoxShape* box = new BoxShape({1, 1, 1});
    WorldRayCastOutput boxHit = hit;
    Collidable standalone(box);
    boxHit.rootCollidable = &standalone;
    boxHit.shapeKey = kInvalidShapeKey;
    friction = 0.3f;
    vehicle->GetSurfaceFriction(boxHit, friction);
    EXPECT_FLOAT_EQ(friction, 0.3f);
    box->RemoveReference();
}

// The action's class is known to every registry, and its record copies an
// action with its vehicle (one more reference on each).
TEST_F(WheeledVehicleGlueTest, ActionClassRecordClones) {
    BuildCar();
    NameRegistry registry;
    RegisterLayerClasses(registry);
    const ClassInfo* info = registry.FindClass("HavokWheeledVehicleAction");
    ASSERT_EQ(info, &HavokWheeledVehicleAction::s_class);
    EXPECT_TRUE(info->IsA(UnaryAction::s_class));
    ASSERT_EQ(info->cinfoSize, sizeof(HavokWheeledVehicleActionCinfo));
    const int before = vehicle->GetReferenceCount();
    HavokWheeledVehicleActionCinfo cinfo;
    info->fillCinfo(*action, &cinfo);
    EXPECT_EQ(cinfo.entity, chassis);
    EXPECT_EQ(cinfo.m_pHavokWheeledVehicle, vehicle);
    ReferencedObject* clone = info->createFromCinfo(&cinfo);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(static_cast<HavokWheeledVehicleAction*>(clone)->GetVehicle(), vehicle);
    EXPECT_EQ(vehicle->GetReferenceCount(), before + 1);
    clone->RemoveReference();
    EXPECT_EQ(vehicle->GetReferenceCount(), before);
    cinfo.m_pHavokWheeledVehicle = nullptr;
    EXPECT_EQ(info->createFromCinfo(&cinfo), nullptr);
}

}  // namespace
