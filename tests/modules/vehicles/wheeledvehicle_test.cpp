// The wheeled vehicle over a real entity, physics manager and track: built
// from a packet without physics data (default chassis), in the world with
// its action and contact phantom, following its chassis while it drives,
// speeds, the custom centre of mass and its undo, leaving and re-entering
// the world, and destruction with the action never added.
#include "modules/vehicles/wheeledvehicle.h"
#include "modules/vehicles/wheeledkinds.h"
#include "modules/camera/drivingcamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitconstraint.h"
#include "tests/framework/toolkits/animation/animatedfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/kitcar.h"
#include "tests/support/locatorlessvehicle.h"
#include "tests/support/physicsdatabuilder.h"
#include "tests/support/recording.h"
#include "tests/support/storagetrack.h"
#include "framework/core/graphics/displaylist.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/modules/skid/skidmanager.h"
#include "framework/toolkits/world/level.h"
#include "tools/models/meshresource.h"
#include "tools/models/qpbspworld.h"
#include "tools/models/qpmodels.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tools/streamwriter/lebytes.h"
#include "tools/physgen/physgen.h"
#include "vandre/plugin/uvanim/qpuvanim.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpwrldobj.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

// The highest alpha (the intensity) of any vertex of the live marks.
int32_t StrongestMark(const SkidManager& skids) {
    int32_t strongest = 0;
    for (const ContinuousSkid* skid = skids.GetFirstSkid(); skid != nullptr; skid = skid->next)
        for (const SkidSection* s = skid->skidSectionHead; s != nullptr; s = s->next)
            for (uint32_t v = 0; v < s->count; ++v) strongest = std::max(strongest, int32_t(s->vertices[v].color >> 24));
    return strongest;
}

using namespace PhysicsKit;
using test::AttributePacketBuilder;
using test::KitCarSpec;
namespace cls = VehicleComponentClass;

// The vehicles' material, which the level's floors carry.
constexpr uint32_t kMaterial = 21;
constexpr float kStep = 1.0f / 60.0f;

class TestCar : public test::LocatorlessVehicle<WheeledVehicle> {
public:
    static inline bool s_wantInWorld = true;
    explicit TestCar(const AttributePacket* pPacket) : LocatorlessVehicle(pPacket) {
        m_pChrInfo = test::g_character;
        m_wantInWorld = s_wantInWorld ? 1 : 0;
    }
    ~TestCar() override {
        WheeledVehicle::DestroyHavokVehicle();
        if (m_pSuspension != nullptr) m_pSuspension->RemoveReference();
    }
    int GetNumWheels() const override { return 4; }
    int GetNumWheelsOnAxle(int) const override { return 2; }
    int GetNumAxles() const override { return 2; }
    uint32_t GetCollisionMaterial() const override { return kMaterial; }
    DefaultSuspension* GetSuspensionComponent() const override { return m_pSuspension; }
    DefaultSuspension* GetSuspension() const override { return m_pSuspension; }
    void SetupComponents(const AttributePacket* pPacket) override {
        WheeledVehicle::SetupComponents(pPacket);
        if (m_pSuspension != nullptr) return;
        DefaultSuspensionCinfo springs;
        InitSuspensionInfo(springs, *this);
        ReadSuspensionAttributes(pPacket, springs, *this);
        for (int w = 0; w < 4; ++w) {
            springs.wheelsHardpointCS[size_t(w)] = KitCarSpec::Hardpoint(w);
            springs.wheelsLength[size_t(w)] = KitCarSpec::kRestLength;
        }
        m_pSuspension = DefaultSuspension::Create(springs);
    }

    DefaultSuspension* m_pSuspension = nullptr;
};

// An entity that records what touches it.
class Obstacle : public Entity {
public:
    explicit Obstacle(const AttributePacket* pPacket) : Entity(pPacket) {}
    bool OnContact(Entity* pOther, uint32_t type, uintptr_t) override {
        touches.push_back({pOther, type});
        return false;
    }
    std::vector<std::pair<Entity*, uint32_t>> touches;
};

void CarSections(AttributePacketBuilder& b) {
    using S = KitCarSpec;
    b.Section(cls::kSteering).F32(0, S::kMaxSteeringAngle * 45.0f).U32(1, 1).U32(2, 0)
        .Section(cls::kTransmission).F32(0, S::kDownshiftRPM).F32(1, S::kUpshiftRPM).F32(9, 0.6f)
        .Section(cls::kWheels).F32(0, S::kRadius).F32(1, S::kWidth).F32(2, S::kWheelMass)
        .Section(cls::kBrake).F32(0, 1500.0f).F32(1, 1500.0f).F32(2, 0.95f).F32(3, 0.95f).F32(4, 1.0f)
        .Section(cls::kChassis).F32(0, S::kMass)
        .Section(cls::kEngine).F32(0, 2500.0f).F32(1, 1000.0f).F32(2, 4000.0f).F32(3, 6500.0f).F32(4, 400.0f)
        .Section(cls::kSuspension).F32(0, S::kStrength).F32(1, S::kStrength)
        .F32(2, S::kDampingCompression).F32(3, S::kDampingCompression)
        .F32(4, S::kDampingRelaxation).F32(5, S::kDampingRelaxation);
}

class WheeledVehicleTest : public test::AnimatedTest {
protected:
    void SetUp() override {
        AnimatedTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("TestCar", CreateFromPacket<TestCar>, sizeof(TestCar));
        CClassFactory::Register("Obstacle", CreateFromPacket<Obstacle>, sizeof(Obstacle));
        manager = PhysicsManager::Create();
        ASSERT_NE(manager, nullptr);
        world = manager->GetWorld();
        track = test::AddStorageTrack(world, 20, 12.0f, 7, 1 << kMaterial);
    }
    void TearDown() override {
        sim.reset();
        if (track != nullptr) {
            world->RemoveEntity(track);
            track->RemoveReference();
        }
        PhysicsManager::Destroy();
        TestCar::s_wantInWorld = true;
        AnimatedTest::TearDown();
    }
    TestCar* MakeCar(uint32_t n, float y = 1.0f, const Guid* physics = nullptr) {
        AttributePacketBuilder b;
        b.Create("TestCar").Instance(Guid(0xC, 0, 0, n)).CreationFlags(1);
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, y, 0, 0};
        b.Section("CSystemCommands").Command(1, m, sizeof(m));
        if (physics != nullptr) {
            // A model that is not loaded first, so the entity keeps its own frame.
            b.Command(0, test::GuidBytes(Guid(0x3F, 0, 0, 9)).data(), 16);
            b.Command(0, test::GuidBytes(*physics).data(), 16);
        }
        CarSections(b);
        Create(b);
        PostSpawn();  // the tick reaches entities from here on
        return Find<TestCar>(Guid(0xC, 0, 0, n));
    }
    void Step(int frames) {
        for (int i = 0; i < frames; ++i) {
            world->StepDeltaTime(kStep);
            Tick();
        }
    }
    size_t Count(const char* text) const {
        size_t n = 0;
        for (const test::RecordedAssert& a : recorded.reports)
            n += a.message.find(text) != std::string::npos || a.expression.find(text) != std::string::npos;
        return n;
    }

    test::RecordingAssertHandler recorded;
    PhysicsManager* manager = nullptr;
    World* world = nullptr;
    RigidBody* track = nullptr;
};

TEST_F(WheeledVehicleTest, WithoutPhysicsDataBuildsDefaultChassisAndEntersWorld) {
    TestCar* car = MakeCar(1);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(Count("auto created collision"), test::Reported(1));
    RigidBody* chassis = car->GetChassis();
    ASSERT_NE(chassis, nullptr);
    EXPECT_EQ(chassis->GetProcessContactCallbackDelay(), 0);
    EXPECT_EQ(car->GetCollisionTuner().GetEntity(), chassis);
    EXPECT_EQ(car->GetDebugTextX(), 386);
    EXPECT_EQ(car->GetDebugTextY(), 313);
    EXPECT_TRUE(car->IsInitialised());
    EXPECT_TRUE(car->IsInWorld());
    EXPECT_EQ(chassis->GetWorld(), world);
    EXPECT_EQ(chassis->GetCollidable()->GetCollisionFilterInfo(), CollisionFilter::MakeFilterInfo(5, kMaterial, 0));
    ASSERT_NE(car->GetContactPhantom(), nullptr);
    EXPECT_EQ(car->GetContactPhantom()->GetWorld(), world);
    EXPECT_EQ(car->GetContactPhantom()->GetCollidable()->GetCollisionFilterInfo(),
              CollisionFilter::MakeFilterInfo(6, 31, 0));
    EXPECT_NE(car->GetVehicleFramework(), nullptr);
    void* out = nullptr;
    EXPECT_TRUE(car->QueryInterface("WheeledVehicle", &out));
    EXPECT_EQ(out, static_cast<void*>(car));
    // The nine components exist and the driver starts on the handbrake.
    ASSERT_NE(car->GetDriverInput(), nullptr);
    EXPECT_TRUE(car->GetDriverInput()->m_handbrake);
    WheeledVehicleDriver driver(car);
    EXPECT_EQ(driver.GetSteeringComponent(), car->GetSteering());
    EXPECT_EQ(driver.GetDamper(), car->GetDamper());
}

TEST_F(WheeledVehicleTest, ChassisFromThePhysicsData) {
    const Guid unit(0x4B, 0, 0, 1), heavy(0x4B, 0, 0, 2), none(0x4B, 0, 0, 3), joint(0x4B, 0, 0, 4);
    const struct {
        Guid id;
        const char* body;
        const char* hinge;  // the name on a joint between two bodies, not on a body
        float mass;
    } data[] = {{unit, "DynamicObject", nullptr, 1.0f},
                {heavy, "DynamicObject", nullptr, 2.0f},
                {none, "other", nullptr, 1.0f},
                {joint, "other", "DynamicObject", 1.0f}};
    for (const auto& d : data) {
        test::PhysicsDataBuilder builder(test::PhysicsDataBuilder::Format::kBinary, true);
        builder.Box("box", {1.0f, 0.5f, 2.0f, 0}).Body(d.body, "box", d.mass, {0, 0, 0, 1});
        if (d.hinge != nullptr) builder.Body("second", "box", 1.0f, {0, 2, 0, 1}).Hinge(d.hinge, d.body, "second");
        const std::vector<uint8_t> bytes = builder.Build();
        QvMemoryBlock block = {const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        ASSERT_NE(CResourceManager::OnLoadResource("car", &d.id, "HKO", "cars\\car.hko", stream, uint32_t(bytes.size())),
                  nullptr);
        QvStreamClose(stream, nullptr);
    }
    TestCar* a = MakeCar(1, 1.0f, &unit);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Count("auto created collision") + Count("m_pChassis"), 0u);
    EXPECT_TRUE(a->IsInWorld());
    EXPECT_EQ(a->GetChassis()->GetDeactivatorType(), DEACTIVATOR_NEVER);
    EXPECT_EQ(a->GetChassis()->GetMotionType(), MOTION_BOX_INERTIA);
    // A body of another mass is reported and used.
    TestCar* b = MakeCar(2, 1.0f, &heavy);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Count("m_pChassis->getMass() == 1.0f"), test::Reported(1));
    EXPECT_TRUE(b->IsInWorld());
    // A resource without the body: reported, then the default chassis.
    TestCar* c = MakeCar(3, 1.0f, &none);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Count("does not contain a rigid body named"), test::Reported(1));
    EXPECT_EQ(Count("auto created collision"), test::Reported(1));
    EXPECT_TRUE(c->IsInWorld());
    // A "DynamicObject" that clones to a joint is released, never used as
    // the chassis: reported as missing, then the default chassis.
    TestCar* d = MakeCar(4, 1.0f, &joint);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Count("does not contain a rigid body named"), test::Reported(2));
    EXPECT_EQ(Count("auto created collision"), test::Reported(2));
    ASSERT_NE(d->GetChassis(), nullptr);
    EXPECT_EQ(d->GetChassis()->GetClass().name, std::string("RigidBody"));
    EXPECT_TRUE(d->IsInWorld());
    sim.reset();
    EXPECT_TRUE(CResourceManager::RemoveAll());
}

// With no world the kit vehicle is never made: each later packet updates the
// components the first one made (new ones would leak the old) and the
// driver input is kept.
TEST_F(WheeledVehicleTest, WithoutAKitVehiclePacketsUpdateTheSameComponents) {
    world->RemoveEntity(track);
    track->RemoveReference();
    track = nullptr;
    PhysicsManager::Destroy();
    world = nullptr;
    TestCar* car = MakeCar(1);
    ASSERT_NE(car, nullptr);
    ASSERT_FALSE(car->IsInitialised());
    const auto components = [car] {
        return std::vector<const void*>{car->GetEngine(),   car->GetAerodynamics(), car->GetChassisComponent(),
                                        car->GetBrake(),    car->GetWheels(),       car->GetTransmission(),
                                        car->GetSteering(), car->GetDriverInput(),  car->GetDamper()};
    };
    const std::vector<const void*> first = components();
    for (const void* c : first) ASSERT_NE(c, nullptr);
    for (float torque : {450.0f, 470.0f}) {
        const std::vector<uint8_t> bytes =
            AttributePacketBuilder().Create("TestCar").Section(cls::kEngine).F32(4, torque).Build();
        car->HandleAttributes(test::AsPacket(bytes));
        EXPECT_EQ(components(), first);
        EXPECT_FLOAT_EQ(car->GetEngine()->GetInfo().torque, torque);
    }
    EXPECT_FALSE(car->IsInitialised());
}

// The ratios from a wheel's spin and slips; a wheel that does not turn
// gives the sign of its slip. The kit writes wheel states only while it
// steps, so the cases are written into the vehicle's own wheel record.
TEST_F(WheeledVehicleTest, SlipRatiosFromSpinAndSlips) {
    TestCar* car = MakeCar(1);
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->GetWheels(), nullptr);
    auto& info = const_cast<WheelInfo&>(*car->GetWheels()->GetWheelInfo(1));
    const float rim = KitCarSpec::kRadius * 10.0f;  // at a spin of 10 rad/s
    struct Case { float spin, forward, side, slip, longitudinal; };
    for (const Case& c : {Case{10.0f, 0.2f * rim, 0.1f * rim, 0.3f, 0.2f}, Case{-10.0f, 0.2f * rim, 0.0f, -0.2f, -0.2f},
                          Case{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, Case{0.0f, 1.0f, 0.0f, 1.0f, 1.0f},
                          Case{0.0f, -1.0f, 0.0f, -1.0f, -1.0f}, Case{0.0f, 0.0f, -2.0f, -1.0f, 0.0f},
                          Case{0.0f, -1.0f, 2.0f, 1.0f, -1.0f}}) {
        info.spinVelocity = c.spin;
        info.forwardSlipVelocity = c.forward;
        info.sideSlipVelocity = c.side;
        EXPECT_NEAR(WheeledVehicle::SlipRatio(*car->GetWheels(), 1), c.slip, 1e-5f) << c.spin << " " << c.forward;
        EXPECT_NEAR(LongitudinalSlipRatio(*car, 1), c.longitudinal, 1e-5f) << c.spin << " " << c.forward;
    }
}

TEST_F(WheeledVehicleTest, SpeedsComeFromTheChassisVelocity) {
    TestCar* car = MakeCar(1);
    ASSERT_NE(car, nullptr);
    struct Case { float v, mph, kmh, braking; };
    for (const Case& c : {Case{10.0f, 22.363636f, 36.0f, 15.0f}, Case{20.0f, 44.727272f, 72.0f, 60.0f}}) {
        car->GetChassis()->SetLinearVelocity(Vector4{0, 0, c.v});
        EXPECT_NEAR(car->GetSpeed(), c.v, 1e-4f);
        EXPECT_NEAR(car->GetSpeedMph(), c.mph, 1e-3f);
        EXPECT_NEAR(car->GetSpeedKmh(), c.kmh, 1e-3f);
        EXPECT_NEAR(car->GetBrakingDistance(), c.braking, 1e-3f);
    }
    EXPECT_EQ(GetRigidBodySpeed(nullptr), 0.0f);
}

TEST_F(WheeledVehicleTest, SettlesDrivesAndTheEntityFollowsTheChassis) {
    TestCar* car = MakeCar(1);
    ASSERT_NE(car, nullptr);
    Step(60);
    const float restY = car->GetPosition().y;
    // Parked on its springs it reads as stopped, below the car brain's
    // stopped (0.01) and stuck (0.1) speeds, in every direction.
    EXPECT_LT(car->GetSpeed(), 0.01f);
    QvV3d v;
    car->GetVelocity(v);
    EXPECT_LT(std::fabs(v.y), 0.01f);
    car->GetDriverInput()->m_handbrake = false;
    car->GetDriverInput()->m_acceleratorPedal = 1.0f;
    Step(120);
    EXPECT_GT(car->GetPosition().z, 3.0f);
    // Driving on the flat it reads its motion over the ground, with no climb.
    const float z = car->GetPosition().z;
    Step(1);
    car->GetVelocity(v);
    EXPECT_NEAR((car->GetPosition().z - z) / kStep, v.z, 0.02f * v.z);
    EXPECT_LT(std::fabs(v.y), 0.01f);
    EXPECT_NEAR(car->GetPosition().y, restY, 0.3f);
    EXPECT_GT(car->GetRPM(), 0.0f);
    // The entity holds the chassis's place; the wheels sit at their suspension.
    const Vector4 chassis = car->GetChassis()->GetPosition();
    EXPECT_NEAR(car->GetPosition().z, chassis.z, 1e-3f);
    for (int w = 0; w < 4; ++w) {
        QvMatrix wheel;
        car->GetWheelTransform(w, wheel);
        const Vector4 hp = KitCarSpec::Hardpoint(w);
        EXPECT_NEAR(wheel.pos.x, chassis.x + hp.x, 0.1f) << w;
        EXPECT_LT(wheel.pos.y, chassis.y + hp.y) << w;
    }
}

// What the speed readers see is the velocity the chassis moved with in the
// last step: parked it is 0, and driving, falling or rolling down a slope it
// is the step's motion over its time, with no share of the next step's
// gravity in it.
TEST_F(WheeledVehicleTest, TheVelocityReadIsTheMotionOfTheLastStep) {
    const Vector4 gravity = world->GetCinfo().gravity;
    // A 10-degree ramp, falling toward -z, at x = 20.
    constexpr float kSlope = 0.1745f;
    auto* box = new BoxShape({6.0f, 0.5f, 14.0f, 0.0f});
    RigidBodyCinfo info;
    info.shape = box;
    info.motionType = MOTION_FIXED;
    info.position = {20.0f, 2.0f, 0.0f, 0.0f};
    info.rotation = Quaternion::FromAxisAngle({1.0f, 0.0f, 0.0f, 0.0f}, -kSlope);
    info.collisionFilterInfo = CollisionFilter::MakeFilterInfo(1, 0, 0);
    RigidBody* ramp = RigidBody::Create(info);
    box->RemoveReference();
    ASSERT_NE(ramp, nullptr);
    world->AddEntity(ramp);

    // The read against the chassis's motion over one more step.
    auto expectReadIsMotion = [&](TestCar* car, const char* what) {
        SCOPED_TRACE(what);
        const Vector4 before = car->GetChassis()->GetPosition();
        Step(1);
        const Vector4 moved = (car->GetChassis()->GetPosition() - before) * (1.0f / kStep);
        QvV3d v;
        car->GetVelocity(v);
        EXPECT_NEAR(v.x, moved.x, 2e-3f);
        EXPECT_NEAR(v.y, moved.y, 2e-3f);
        EXPECT_NEAR(v.z, moved.z, 2e-3f);
        return v;
    };

    TestCar* flat = MakeCar(1);
    TestCar* falling = MakeCar(2, 40.0f);
    TestCar* sloped = MakeCar(3, 5.0f);
    ASSERT_TRUE(flat != nullptr && falling != nullptr && sloped != nullptr);
    falling->GetHavokVehicle()->SetPosition(QvV3d{-20.0f, 40.0f, 0.0f});
    sloped->GetHavokVehicle()->SetPosition(QvV3d{20.0f, 5.0f, 0.0f});

    // Falling from rest, 20 steps in: gravity times the time fallen.
    Step(20);
    QvV3d v;
    falling->GetVelocity(v);
    EXPECT_NEAR(v.y, gravity.y * 20.0f * kStep, 1e-3f);
    EXPECT_NEAR(v.x, 0.0f, 1e-4f);
    EXPECT_NEAR(v.z, 0.0f, 1e-4f);
    expectReadIsMotion(falling, "falling");

    // Parked on the flat; on the ramp the locked wheels slide down it.
    Step(100);
    EXPECT_LT(flat->GetSpeed(), 1e-3f);
    expectReadIsMotion(flat, "parked");
    const QvV3d sliding = expectReadIsMotion(sloped, "sliding down the ramp");
    EXPECT_LT(sliding.z, -1.0f);
    EXPECT_NEAR(sliding.y / sliding.z, std::tan(kSlope), 0.01f);

    // Driving straight on the flat; rolling down the ramp.
    flat->GetDriverInput()->m_handbrake = false;
    flat->GetDriverInput()->m_acceleratorPedal = 1.0f;
    sloped->GetDriverInput()->m_handbrake = false;
    Step(60);
    EXPECT_GT(expectReadIsMotion(flat, "driving").z, 3.0f);
    const QvV3d rolling = expectReadIsMotion(sloped, "rolling down the ramp");
    EXPECT_LT(rolling.z, sliding.z);
    EXPECT_NEAR(rolling.y / rolling.z, std::tan(kSlope), 0.01f);

    world->RemoveEntity(ramp);
    ramp->RemoveReference();
}

TEST_F(WheeledVehicleTest, ContactPhantomTellsTouchedEntities) {
    TestCar* car = MakeCar(1);
    ASSERT_NE(car, nullptr);
    Obstacle* obstacle = MakeAs<Obstacle>("Obstacle", 2);
    ASSERT_NE(obstacle, nullptr);
    // A trigger volume of the obstacle's across the car's path (layer 3, which
    // the phantom meets and the chassis passes through).
    BoxShape* box = new BoxShape(Vector4{3.0f, 2.0f, 0.2f});
    Transform at;
    at.translation = Vector4{0.0f, 1.0f, 6.0f};
    SimpleShapePhantom* trigger = new SimpleShapePhantom(box, at, CollisionFilter::MakeFilterInfo(3, 31, 0));
    box->RemoveReference();
    PhysicsProperty::SetEntityPtr(*trigger, obstacle);
    world->AddPhantom(trigger);
    car->GetDriverInput()->m_handbrake = false;
    car->GetDriverInput()->m_acceleratorPedal = 1.0f;
    Step(180);
    world->RemovePhantom(trigger);
    trigger->RemoveReference();
    ASSERT_FALSE(obstacle->touches.empty());
    EXPECT_EQ(obstacle->touches.front().first, car);
    EXPECT_EQ(obstacle->touches.front().second, 2u);
}

TEST_F(WheeledVehicleTest, CustomCentreOfMassOnThenOffRestoresTheBody) {
    TestCar* car = MakeCar(1);
    ASSERT_NE(car, nullptr);
    RigidBody* chassis = car->GetChassis();
    const Vector4 initial = chassis->GetCenterOfMassLocal();
    const Rotation inertia = chassis->GetInertiaLocal();
    AttributePacketBuilder on;
    on.Create("TestCar").Section("WheeledVehicle").U32(0, 1);
    const float centre[3] = {0.0f, -0.5f, 0.3f};
    on.Command(1, centre, sizeof(centre));
    std::vector<uint8_t> bytes = on.Build();
    car->HandleAttributes(test::AsPacket(bytes));
    EXPECT_NEAR(chassis->GetCenterOfMassLocal().y, -0.5f, 1e-5f);
    EXPECT_NEAR(chassis->GetCenterOfMassLocal().z, 0.3f, 1e-5f);
    EXPECT_GT(chassis->GetInertiaLocal().col[0].x, inertia.col[0].x);
    bytes = AttributePacketBuilder().Create("TestCar").Section("WheeledVehicle").U32(0, 0).Build();
    car->HandleAttributes(test::AsPacket(bytes));
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(chassis->GetInertiaLocal().col[c].x, inertia.col[c].x, 1e-2f * inertia.col[0].x);
        EXPECT_NEAR(chassis->GetInertiaLocal().col[c].y, inertia.col[c].y, 1e-2f * inertia.col[0].x);
        EXPECT_NEAR(chassis->GetInertiaLocal().col[c].z, inertia.col[c].z, 1e-2f * inertia.col[0].x);
    }
    EXPECT_NEAR(chassis->GetCenterOfMassLocal().y, initial.y, 1e-6f);
}

TEST_F(WheeledVehicleTest, LeavingAndReenteringTheWorld) {
    TestCar* car = MakeCar(1);
    ASSERT_NE(car, nullptr);
    car->SetInWorld(false);
    EXPECT_FALSE(car->IsInWorld());
    EXPECT_EQ(car->GetVehicleAction()->GetWorld(), nullptr);
    EXPECT_EQ(car->GetChassis()->GetWorld(), world);  // chassis and phantom stay
    // Out of the world placement moves the chassis directly, and wheels sit at rest length.
    QvMatrix m;
    QvMatrixSetIdentity(&m);
    m.pos = {5.0f, 2.0f, 1.0f};
    car->SetMatrix(m);
    EXPECT_NEAR(car->GetChassis()->GetPosition().x, 5.0f, 1e-5f);
    QvMatrix wheel;
    car->GetWheelTransform(0, wheel);
    const Vector4 hp = KitCarSpec::Hardpoint(0);
    EXPECT_NEAR(wheel.pos.y, 2.0f + hp.y - KitCarSpec::kRestLength, 1e-4f);
    car->GetChassis()->SetLinearVelocity(Vector4{1, 2, 3});
    car->SetInWorld(true);
    EXPECT_TRUE(car->IsInWorld());
    EXPECT_EQ(car->GetSpeed(), 0.0f);
    EXPECT_NEAR(car->GetChassis()->GetPosition().x, 5.0f, 1e-5f);
}

TEST_F(WheeledVehicleTest, NeverAddedActionIsDestroyedCleanly) {
    TestCar::s_wantInWorld = false;
    TestCar* car = MakeCar(1);
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(car->IsInitialised());
    EXPECT_FALSE(car->IsInWorld());
    sim.reset();  // destroys the car; the fixture's leak check follows
    EXPECT_TRUE(world->GetPhantoms().empty());
}

// ---- debug displays ----

class WheeledVehicleDebugTest : public WheeledVehicleTest {
protected:
    void SetUp() override {
        WheeledVehicleTest::SetUp();
        ClearDebugDraw();
        SetSystemFlag(0, 1);
        WheeledVehicle::GetBrakingMeasurement() = {};
    }
    void TearDown() override {
        ClearDebugDraw();
        SetSystemFlag(0, 0);
        WheeledVehicleTest::TearDown();
    }
    static size_t CountKind(DebugDrawKind kind, int red, int green, int blue) {
        size_t n = 0;
        for (const DebugDrawRecord& r : GetDebugDrawRecords())
            n += r.shape == kind && r.red == red && r.green == green && r.blue == blue;
        return n;
    }
    static bool HasText(int32_t x, int32_t y, const std::string& prefix) {
        for (const DebugDrawnText& t : GetDebugDrawnTexts())
            if (t.x == x && t.y == y && t.text.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

TEST_F(WheeledVehicleDebugTest, FlagsFromCommandsAndTheTextLayout) {
    TestCar* car = MakeCar(1);
    ASSERT_NE(car, nullptr);
    std::vector<uint8_t> bytes = AttributePacketBuilder()
                                     .Create("TestCar")
                                     .Section("WheeledVehicle")
                                     .F32(11, 100.7f)
                                     .F32(12, 200.0f)
                                     .U32(13, 1)
                                     .U32(20, 1)
                                     .U32(19, 0)
                                     .Build();
    car->HandleAttributes(test::AsPacket(bytes));
    EXPECT_EQ(car->GetDebugFlags(), (1u << 0) | (1u << 7));
    EXPECT_EQ(car->GetDebugTextX(), 100);
    car->DebugDrawText();
    const int x = 100, y = 200;
    EXPECT_EQ(HasText(x, y, "Speed: "), test::kDevelopmentTools);
    EXPECT_EQ(HasText(x, y + 15, "RPM: "), test::kDevelopmentTools);
    EXPECT_EQ(HasText(x, y + 30, "Gear: 1"), test::kDevelopmentTools);
    EXPECT_EQ(HasText(x, y + 45, "Total Slip Ratio"), test::kDevelopmentTools);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(HasText(x, y + 60 + 15 * row, ""), test::kDevelopmentTools) << row;
        EXPECT_EQ(HasText(x + 70, y + 60 + 15 * row, ""), test::kDevelopmentTools) << row;
        EXPECT_EQ(HasText(x, y + 105 + 15 * row, ""), test::kDevelopmentTools) << row;
        EXPECT_EQ(HasText(x + 70, y + 105 + 15 * row, ""), test::kDevelopmentTools) << row;
    }
    EXPECT_EQ(HasText(x, y + 90, "Braking Torque"), test::kDevelopmentTools);
    EXPECT_EQ(GetDebugDrawnTexts().size(), test::kDevelopmentTools ? 4u + 1u + 8u : 0u);
    // A value out of the screen's range keeps the coordinate.
    bytes = AttributePacketBuilder().Create("TestCar").Section("WheeledVehicle").F32(11, -5.0f).F32(12, 1e9f).U32(13, 0).Build();
    car->HandleAttributes(test::AsPacket(bytes));
    EXPECT_EQ(car->GetDebugTextX(), 100);
    EXPECT_EQ(car->GetDebugTextY(), 200);
    EXPECT_FALSE(car->IsDebugFlagSet(0));
}

TEST_F(WheeledVehicleDebugTest, ShapesOfTheDisplays) {
    TestCar* car = MakeCar(1);
    ASSERT_NE(car, nullptr);
    Step(10);
    ClearDebugDraw();
    car->DebugDrawSuspension();
    EXPECT_EQ(CountKind(DebugDrawKind::Line, 0, 0, 255), test::kDevelopmentTools ? 4u : 0u) << "Final draws nothing";
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    EXPECT_EQ(CountKind(DebugDrawKind::Line, 0, 255, 0), 4u);
    ClearDebugDraw();
    car->DebugDrawWheels();
    ASSERT_EQ(CountKind(DebugDrawKind::Cylinder, 0, 0, 255), 4u);
    // The cylinder's axis (its y) is the wheel's axle (x), at the wheel's width.
    const QvMatrix& m = GetDebugDrawRecords()[0].matrix;
    EXPECT_NEAR(std::fabs(m.up.x), KitCarSpec::kWidth, 1e-4f);
    EXPECT_NEAR(QvV3dLengthOf(m.right), 2.0f * KitCarSpec::kRadius, 1e-4f);
    ClearDebugDraw();
    car->SetDebugFlag(WheeledVehicle::DEBUG_CENTRE_OF_MASS_LABEL);
    car->DebugDrawCentreOfMass();
    car->DebugDrawChassisPosition();
    EXPECT_EQ(CountKind(DebugDrawKind::Line, 0, 0, 255), 6u);
    EXPECT_EQ(CountKind(DebugDrawKind::Line, 0, 255, 0), 6u);
    EXPECT_EQ(CountKind(DebugDrawKind::Text3D, 0, 0, 0), 1u);
}

TEST_F(WheeledVehicleDebugTest, BrakingDistanceMeasurement) {
    TestCar* car = MakeCar(1);
    ASSERT_NE(car, nullptr);
    car->SetInWorld(false);  // the speeds below are set, not simulated
    WheeledVehicle::BrakingMeasurement& m = WheeledVehicle::GetBrakingMeasurement();
    car->GetChassis()->SetLinearVelocity(Vector4{0, 0, 15.0f});
    car->DebugDrawBrakingDistance();
    EXPECT_FALSE(m.measuring);  // the speed must exceed 15
    car->GetChassis()->SetLinearVelocity(Vector4{0, 0, 20.0f});
    car->DebugDrawBrakingDistance();  // the handbrake is on
    ASSERT_TRUE(m.measuring);
    EXPECT_NEAR(m.estimate, 60.0f, 1e-3f);
    const QvV3d start = car->GetPosition();
    car->Entity::SetPosition({start.x, start.y, start.z + 42.0f});
    car->GetChassis()->SetLinearVelocity(Vector4{0, 0, 0.5f});
    ClearDebugDraw();
    car->DebugDrawBrakingDistance();
    EXPECT_FALSE(m.measuring);
    EXPECT_NEAR(m.actual, 42.0f, 1e-3f);
    EXPECT_EQ(HasText(70, 15, "Braking Distance Estimate: 60.00 Meters"), test::kDevelopmentTools);
    EXPECT_EQ(HasText(70, 30, "Braking Distance Actual: 42.00 Meters"), test::kDevelopmentTools);
}

// ---- the three kinds ----

// A vehicle model over a kind: what subsystem 16's models add.
template <class Kind>
class Model : public test::LocatorlessVehicle<Kind> {
public:
    explicit Model(const AttributePacket* pPacket) : test::LocatorlessVehicle<Kind>(pPacket) {
        this->m_pChrInfo = test::g_character;
    }
    uint32_t GetCollisionMaterial() const override { return kMaterial; }
    float GetHostility(Entity* pOther) override { return pOther != nullptr && pOther == enemy ? 1.0f : 0.0f; }

    Entity* enemy = nullptr;
};

const Guid kWheelMesh(0x3E, 0, 0, 1);
const Guid kNotAMesh(0x3E, 0, 0, 2);

class WheeledKindsTest : public WheeledVehicleTest {
protected:
    void RegisterExtensions() override {
        WheeledVehicleTest::RegisterExtensions();
        ASSERT_TRUE(QpUVAnimPluginAttach());
        ASSERT_TRUE(TOVU::QpDisplayListPluginAttach());
    }
    void SetUp() override {
        WheeledVehicleTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("Automobile", CreateFromPacket<Model<Automobile>>, sizeof(Model<Automobile>));
        CClassFactory::Register("Motorcycle", CreateFromPacket<Model<Motorcycle>>, sizeof(Model<Motorcycle>));
        CClassFactory::Register("SixWheeledVehicle", CreateFromPacket<Model<SixWheeledVehicle>>,
                                sizeof(Model<SixWheeledVehicle>));
        skids = std::make_unique<SkidManager>(16, 8, 128, 128, 10.0f);
        level = models::BspWorld(models::BspWorldSpec{});
        ASSERT_NE(level, nullptr);
        CLevel::SetActiveWorld(level);
        QpClump* clump = models::UnitCubeClump();
        const std::vector<uint8_t> bytes = models::MeshResourceBytes(clump);
        QpClumpDestroy(clump);
        mesh = std::make_unique<TOVU::Mesh>();
        QvMemoryBlock block = {const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        EXPECT_TRUE(mesh->Load(stream, static_cast<uint32_t>(bytes.size())));
        QvStreamClose(stream, nullptr);
        records.push_back(CResourceManager::Add("wheel", &kWheelMesh, "TOVU_MESH", mesh.get(), 0));
        records.push_back(CResourceManager::Add("other", &kNotAMesh, "HKO", mesh.get(), 0));
    }
    void TearDown() override {
        sim.reset();
        for (CResource* r : records) delete r;
        mesh.reset();
        CLevel::SetActiveWorld(nullptr);
        if (level != nullptr) QpWorldDestroy(level);
        skids.reset();
        WheeledVehicleTest::TearDown();
    }
    // A vehicle of the kind with the test car's components, its wheels at
    // the test car's hardpoints (end points at rest length below), and the
    // wheel mesh.
    template <class T>
    T* MakeKind(const char* kind, const char* suspension, int wheels, uint32_t n = 1, float z = 0.0f,
                const Guid* physics = nullptr) {
        AttributePacketBuilder b;
        b.Create(kind).Instance(Guid(0xD, 0, 0, n)).CreationFlags(1);
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1.0f, z, 0};
        b.Section("CSystemCommands").Command(1, m, sizeof(m));
        if (physics != nullptr) {
            b.Command(0, test::GuidBytes(Guid(0x3F, 0, 0, 9)).data(), 16);
            b.Command(0, test::GuidBytes(*physics).data(), 16);
        }
        CarSections(b);
        b.Section(suspension);
        for (int w = 0; w < wheels; ++w) {
            const Vector4 hp = Hardpoint(w, wheels);
            const float v[3] = {hp.x, hp.y, hp.z};
            b.Command(uint32_t(w), v, sizeof(v));
            const float end[3] = {hp.x, hp.y - KitCarSpec::kRestLength, hp.z};
            b.Command(uint32_t(wheels + w), end, sizeof(end));
        }
        b.Section(kind).Command(0, test::GuidBytes(kWheelMesh).data(), 16);
        Create(b);
        PostSpawn();
        return Find<Model<T>>(Guid(0xD, 0, 0, n));
    }
    // Front first; two across except on the motorcycle.
    static Vector4 Hardpoint(int w, int wheels) {
        if (wheels == 2) return {0.0f, KitCarSpec::kHardpointY, w == 0 ? 1.3f : -1.3f};
        const float x = (w & 1) ? -KitCarSpec::kHardpointX : KitCarSpec::kHardpointX;
        const float z = w < 2 ? 1.3f : (wheels == 6 && w >= 4 ? -1.6f : -0.8f);
        return {x, KitCarSpec::kHardpointY, z};
    }

    // Off the accelerator onto the brake and the handbrake for `frames`
    // frames; the strongest skid mark seen meanwhile.
    int32_t BrakeHard(VehicleDriverInput& input, int frames) {
        input.m_acceleratorPedal = 0.0f;
        input.m_brakePedal = 1.0f;
        input.m_handbrake = true;
        int32_t strongest = 0;
        for (int f = 0; f < frames; ++f) {
            Step(1);
            strongest = std::max(strongest, StrongestMark(*skids));
        }
        return strongest;
    }

    std::unique_ptr<SkidManager> skids;
    QpWorld* level = nullptr;
    std::unique_ptr<TOVU::Mesh> mesh;
    std::vector<CResource*> records;
};

TEST_F(WheeledKindsTest, AutomobileBuildsSuspensionAndWheelClumpsThatFollowTheWheels) {
    Automobile* car = MakeKind<Automobile>("Automobile", Automobile::kSuspensionClass, 4);
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(car->IsInWorld());
    void* out = nullptr;
    EXPECT_TRUE(car->QueryInterface("Automobile", &out));
    EXPECT_TRUE(car->QueryInterface("WheeledVehicle", &out));
    const DefaultSuspensionCinfo& springs = car->GetSuspension()->GetInfo();
    EXPECT_NEAR(springs.wheelsLength[3], KitCarSpec::kRestLength, 1e-5f);
    EXPECT_NEAR(springs.wheelsDirectionCS[3].y, -1.0f, 1e-5f);
    EXPECT_NEAR(springs.wheelsHardpointCS[3].x, -KitCarSpec::kHardpointX, 1e-6f);
    // Every wheel has a clump; they leave the world and join it with the entity.
    for (int w = 0; w < 4; ++w) ASSERT_NE(car->GetParts().GetClump(w), nullptr) << w;
    EXPECT_EQ(QpClumpGetWorld(car->GetParts().GetClump(0)), level);
    car->DisableComponents();
    for (int w = 0; w < 4; ++w) EXPECT_EQ(QpClumpGetWorld(car->GetParts().GetClump(w)), nullptr) << w;
    car->EnableComponents();
    for (int w = 0; w < 4; ++w) EXPECT_EQ(QpClumpGetWorld(car->GetParts().GetClump(w)), level) << w;

    Step(30);
    for (int w = 0; w < 4; ++w) {
        QvMatrix wheel;
        car->GetWheelTransform(w, wheel);
        const QvMatrix* frame = QvFrameGetMatrix(QpClumpGetFrame(car->GetParts().GetClump(w)));
        EXPECT_NEAR(frame->pos.y, wheel.pos.y, 1e-4f) << w;
        // Odd wheels show the mesh turned half a turn about z.
        const float sign = (w & 1) ? -1.0f : 1.0f;
        EXPECT_NEAR(frame->right.x, sign * wheel.right.x, 1e-4f) << w;
        EXPECT_NEAR(frame->up.y, sign * wheel.up.y, 1e-4f) << w;
    }
    // Each handle names none or a mark that it owns.
    for (int w = 0; w < 4; ++w) {
        if (SkidHandle h = car->GetSkidHandle(w)) {
            EXPECT_EQ(*h->owner, h) << w;
        }
    }
    sim.reset();
    // The car let its marks go: no mark points back into the freed car.
    for (const ContinuousSkid* skid = skids->GetFirstSkid(); skid != nullptr; skid = skid->next)
        EXPECT_EQ(skid->owner, nullptr);
}

// Driving, then braking hard: the wheels skid, the skid manager hears marks
// of some intensity and the skid-strip display draws triangles.
// The driving camera reaches a real automobile the ways it does in play:
// through the wheeled group's class query (a hostile car behind it is
// found), and through the kit vehicle's wheel records for the airborne test.
TEST_F(WheeledKindsTest, DrivingCameraFindsTheAutomobileAndReadsItsWheels) {
    auto* car = static_cast<Model<Automobile>*>(MakeKind<Automobile>("Automobile", Automobile::kSuspensionClass, 4));
    auto* chaser =
        static_cast<Model<Automobile>*>(MakeKind<Automobile>("Automobile", Automobile::kSuspensionClass, 4, 2, -8.0f));
    ASSERT_NE(car, nullptr);
    ASSERT_NE(chaser, nullptr);
    car->enemy = chaser;
    EXPECT_NEAR(DrivingCamera::FindEnemyVehicleBehind(car, 20.0f, 0.5f), 8.0f, 0.1f);
    car->enemy = nullptr;
    EXPECT_EQ(DrivingCamera::FindEnemyVehicleBehind(car, 20.0f, 0.5f), -1.0f);
    EXPECT_EQ(Count("bValid && pVoid"), 0u);

    VehicleCameraTarget target;
    target.SetVehicle(car);
    ASSERT_EQ(target.GetKitVehicle(), static_cast<RaycastVehicle*>(car->GetHavokVehicle()));
    ASSERT_EQ(target.GetKitVehicle()->GetNumWheels(), 4);
    car->SetPosition({0.0f, 5.0f, 0.0f});
    Step(3);
    EXPECT_GT(car->GetPosition().y, 3.0f);
    EXPECT_TRUE(target.IsAirborne());
    Step(120);
    EXPECT_LT(car->GetSpeed(), 0.5f);
    EXPECT_FALSE(target.IsAirborne());
    EXPECT_FALSE(target.IsSliding());
}

TEST_F(WheeledKindsTest, HardBrakingLeavesSkids) {
    Automobile* car = MakeKind<Automobile>("Automobile", Automobile::kSuspensionClass, 4);
    ASSERT_NE(car, nullptr);
    ClearDebugDraw();
    SetSystemFlag(0, 1);
    car->SetDebugFlag(WheeledVehicle::DEBUG_SKID_MARKS);
    // The handbrake locks the rear wheels at once (the last the skid manager hears).
    const std::vector<uint8_t> bytes =
        AttributePacketBuilder().Create("Automobile").Section(cls::kBrake).U32(6, 1).Build();
    car->HandleAttributes(test::AsPacket(bytes));
    VehicleDriverInput* input = car->GetDriverInput();
    input->m_handbrake = false;
    input->m_acceleratorPedal = 1.0f;
    Step(150);
    const float speed = car->GetSpeed();
    EXPECT_GT(speed, 6.0f);
    const int32_t strongest = BrakeHard(*input, 90);
    EXPECT_GT(strongest, 0);
    EXPECT_LT(car->GetSpeed(), speed);
    size_t triangles = 0;
    for (const DebugDrawRecord& r : GetDebugDrawRecords()) triangles += r.shape == DebugDrawKind::Triangle;
    EXPECT_EQ(triangles > 0, test::kDevelopmentTools) << "the marks are drawn where debug drawing is built";
    ClearDebugDraw();
    SetSystemFlag(0, 0);
}

TEST_F(WheeledKindsTest, LayoutsAndMirroringOfTheOtherKinds) {
    SixWheeledVehicle* truck = MakeKind<SixWheeledVehicle>("SixWheeledVehicle", SixWheeledVehicle::kSuspensionClass, 6);
    Motorcycle* bike = MakeKind<Motorcycle>("Motorcycle", Motorcycle::kSuspensionClass, 2, 2);
    ASSERT_NE(truck, nullptr);
    ASSERT_NE(bike, nullptr);
    EXPECT_EQ(truck->GetNumWheelsOnAxle(0), 2);
    EXPECT_EQ(truck->GetNumWheelsOnAxle(1), 4);
    EXPECT_EQ(truck->GetNumWheelsOnAxle(7), 4);
    EXPECT_EQ(bike->GetNumWheels(), 2);
    EXPECT_EQ(bike->GetNumWheelsOnAxle(0), 1);
    truck->Update(0.0f);
    bike->Update(0.0f);
    for (int w = 0; w < 6; ++w) {
        QvMatrix wheel;
        truck->GetWheelTransform(w, wheel);
        const QvMatrix* frame = QvFrameGetMatrix(QpClumpGetFrame(truck->GetParts().GetClump(w)));
        EXPECT_NEAR(frame->right.x, ((w & 1) ? -1.0f : 1.0f) * wheel.right.x, 1e-4f) << w;
    }
    for (int w = 0; w < 2; ++w) {
        QvMatrix wheel;
        bike->GetWheelTransform(w, wheel);
        const QvMatrix* frame = QvFrameGetMatrix(QpClumpGetFrame(bike->GetParts().GetClump(w)));
        EXPECT_NEAR(frame->right.x, wheel.right.x, 1e-4f) << w;  // never turned
    }
}

TEST_F(WheeledKindsTest, AGuidNamingNoMeshKeepsTheClumps) {
    Automobile* car = MakeKind<Automobile>("Automobile", Automobile::kSuspensionClass, 4);
    ASSERT_NE(car, nullptr);
    QpClump* before = car->GetParts().GetClump(2);
    for (const Guid& id : {kNotAMesh, Guid(0x3E, 0, 0, 99)}) {
        const std::vector<uint8_t> bytes =
            AttributePacketBuilder().Create("Automobile").Section("Automobile").Command(0, test::GuidBytes(id).data(), 16).Build();
        car->HandleAttributes(test::AsPacket(bytes));
        EXPECT_EQ(car->GetParts().GetClump(2), before);
    }
    // A GUID command without its GUID asserts and is skipped.
    const std::vector<uint8_t> bytes = AttributePacketBuilder().Create("Automobile").Section("Automobile").U32(0, 1).Build();
    car->HandleAttributes(test::AsPacket(bytes));
    EXPECT_EQ(Count("pGuid"), test::Reported(1));
    EXPECT_EQ(car->GetParts().GetClump(2), before);
}

TEST_F(WheeledKindsTest, MotorcycleStaysUprightAndDropsItsConstraintOnEnd) {
    Motorcycle* bike = MakeKind<Motorcycle>("Motorcycle", Motorcycle::kSuspensionClass, 2);
    ASSERT_NE(bike, nullptr);
    GenericConstraint* upright = bike->GetUprightConstraint();
    ASSERT_NE(upright, nullptr);
    EXPECT_EQ(upright->GetWorld(), world);
    // Riding with some steering: the bike may turn but does not fall over.
    bike->GetDriverInput()->m_handbrake = false;
    bike->GetDriverInput()->m_acceleratorPedal = 0.6f;
    bike->GetDriverInput()->m_steering = 0.3f;
    Step(120);
    EXPECT_GT(bike->GetSpeed(), 2.0f);
    EXPECT_GT(bike->GetChassis()->GetTransform().rotation.col[1].y, 0.99f);
    // Basis A follows the heading: its third axis is the bike's forward.
    const Vector4 forward = bike->GetChassis()->GetTransform().rotation.col[2];
    EXPECT_NEAR(upright->GetParameter(2).Dot3(forward.Normalized3()), 1.0f, 1e-3f);

    // Stood on end the constraint leaves the world, and placing the bike
    // upright again brings it back.
    QvMatrix onEnd;
    QvMatrixSetIdentity(&onEnd);
    onEnd.up = {0, 0, -1};
    onEnd.at = {0, 1, 0};
    onEnd.pos = {0, 3, 0};
    bike->SetMatrix(onEnd);
    bike->Update(0.0f);
    EXPECT_EQ(upright->GetWorld(), nullptr);
    bike->OnMatrixSet();
    EXPECT_EQ(upright->GetWorld(), nullptr);  // still on end
    QvMatrix level;
    QvMatrixSetIdentity(&level);
    level.pos = {0, 1, 0};
    bike->SetMatrix(level);
    bike->OnMatrixSet();
    EXPECT_EQ(upright->GetWorld(), world);
    bike->SetInWorld(false);
    EXPECT_EQ(upright->GetWorld(), nullptr);
    bike->SetInWorld(true);
    EXPECT_EQ(upright->GetWorld(), world);
}

// The whole path on the level's own terrain: an automobile made from a
// packet, its chassis physgen's, settles on the arena floor, drives forward
// under its driver input, leaves skids when braking hard, and its wheel
// clumps stay on its wheels throughout.
TEST_F(WheeledKindsTest, AutomobileFromAPacketSettlesDrivesAndSkidsOnTheArena) {
    test::LoadedPhysicsData arena;
    std::vector<uint8_t> chassisXml;
    for (const physgen::Sample& sample : physgen::BuildSamples()) {
        if (sample.name == "arena_terrain") {
            ASSERT_TRUE(arena.Load(sample.xml, 1)) << arena.error;
        } else if (sample.name == "vehicle_chassis") {
            chassisXml = sample.xml;
        }
    }
    auto* terrain = static_cast<RigidBody*>(arena.Find("arena"));
    ASSERT_NE(terrain, nullptr);
    world->RemoveEntity(track);
    track->RemoveReference();
    track = nullptr;
    ASSERT_TRUE(world->AddEntity(terrain));
    std::vector<uint8_t> chassisBytes;
    std::string error;
    ASSERT_TRUE(physgen::Convert(chassisXml, 1, "vehicle_chassis.xml", chassisBytes, error)) << error;
    const Guid chassisId(0x4B, 0, 0, 7);
    QvMemoryBlock block = {chassisBytes.data(), uint32_t(chassisBytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    void* chassisData = CResourceManager::OnLoadResource("chassis", &chassisId, "HKO", "cars\\chassis.hko", stream,
                                                         uint32_t(chassisBytes.size()));
    QvStreamClose(stream, nullptr);
    ASSERT_NE(chassisData, nullptr);

    Automobile* car = MakeKind<Automobile>("Automobile", Automobile::kSuspensionClass, 4, 1, -14.0f, &chassisId);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(Count("auto created collision") + Count("m_pChassis"), 0u);
    ASSERT_TRUE(car->IsInWorld());
    RigidBody* chassis = car->GetChassis();
    EXPECT_EQ(chassis->GetCollidable()->GetShape()->GetClass().name, std::string("ConvexVerticesShape"));
    const auto clumpsOnWheels = [&](const char* phase) {
        for (int w = 0; w < 4; ++w) {
            QvMatrix wheel;
            car->GetWheelTransform(w, wheel);
            const QvMatrix* frame = QvFrameGetMatrix(QpClumpGetFrame(car->GetParts().GetClump(w)));
            EXPECT_NEAR(frame->pos.x, wheel.pos.x, 1e-4f) << phase << " wheel " << w;
            EXPECT_NEAR(frame->pos.y, wheel.pos.y, 1e-4f) << phase << " wheel " << w;
            EXPECT_NEAR(frame->pos.z, wheel.pos.z, 1e-4f) << phase << " wheel " << w;
            // On the floor: the wheel's centre one radius above it.
            EXPECT_NEAR(wheel.pos.y, KitCarSpec::kRadius, 0.1f) << phase << " wheel " << w;
            EXPECT_TRUE(car->GetWheels()->GetWheelInfo(w)->inContact) << phase << " wheel " << w;
        }
    };

    // Settles on the handbrake it starts on.
    Step(90);
    EXPECT_LT(chassis->GetLinearVelocity().Length3(), 0.2f);
    EXPECT_NEAR(chassis->GetPosition().z, -14.0f, 0.2f);
    clumpsOnWheels("settled");

    // Drives forward (+z) under its driver input, holding its line.
    const std::vector<uint8_t> brakes =
        AttributePacketBuilder().Create("Automobile").Section(cls::kBrake).U32(6, 1).Build();
    car->HandleAttributes(test::AsPacket(brakes));  // the handbrake locks the rear wheels at once
    VehicleDriverInput* input = car->GetDriverInput();
    input->m_handbrake = false;
    input->m_acceleratorPedal = 1.0f;
    Step(150);
    const float speed = car->GetSpeed();
    EXPECT_GT(speed, 5.0f);
    EXPECT_GT(chassis->GetPosition().z, -14.0f + 5.0f);
    EXPECT_LT(chassis->GetPosition().z, 15.0f);  // short of the far wall
    EXPECT_NEAR(chassis->GetPosition().x, 0.0f, 1.5f);
    EXPECT_NEAR(car->GetPosition().z, chassis->GetPosition().z, 1e-4f);
    clumpsOnWheels("driving");

    // Braking hard: the skid manager hears marks, and the car slows.
    const int32_t strongest = BrakeHard(*input, 60);
    EXPECT_GT(strongest, 0);
    EXPECT_GT(skids->GetNumSkids(), 0u);
    EXPECT_LT(car->GetSpeed(), speed);
    clumpsOnWheels("braking");

    sim.reset();
    world->RemoveEntity(terrain);
    // The record the load made goes with its data, as an unload would.
    CResource* chassisRecord = CResourceManager::FindResourceRecord(&chassisId);
    ASSERT_NE(chassisRecord, nullptr);
    EXPECT_TRUE(CResourceManager::OnUnloadResource("HKO", chassisData));
    delete chassisRecord;
}

// Rolling, then the rear wheels locked by the handbrake at speed: while
// rolling the slip ratios are small and nothing skids; locked, the rear
// wheels slide backwards over the ground (ratio -1) with a skid value.
TEST_F(WheeledKindsTest, LockedRearWheelsSlideWithFullSlipAndASkidValue) {
    Automobile* car = MakeKind<Automobile>("Automobile", Automobile::kSuspensionClass, 4);
    ASSERT_NE(car, nullptr);
    const std::vector<uint8_t> bytes =
        AttributePacketBuilder().Create("Automobile").Section(cls::kBrake).U32(6, 1).Build();
    car->HandleAttributes(test::AsPacket(bytes));
    VehicleDriverInput* input = car->GetDriverInput();
    input->m_handbrake = false;
    input->m_acceleratorPedal = 0.5f;
    Step(150);
    input->m_acceleratorPedal = 0.0f;
    Step(10);
    ASSERT_GT(car->GetSpeed(), 4.0f);
    for (int w = 0; w < 4; ++w) {
        EXPECT_LT(std::fabs(LongitudinalSlipRatio(*car, w)), 0.2f) << w;
        EXPECT_EQ(NormalisedWheelValue(*car, w, 100.0f, 900.0f), 0.0f) << w;
    }
    input->m_handbrake = true;
    float skid = 0.0f;
    for (int f = 0; f < 20; ++f) {
        Step(1);
        for (int w = 2; w < 4; ++w) {
            EXPECT_EQ(LongitudinalSlipRatio(*car, w), -1.0f) << f << " wheel " << w;
            skid = std::max(skid, NormalisedWheelValue(*car, w, 100.0f, 900.0f));
        }
    }
    EXPECT_GT(skid, 0.0f);
    // The normalised value is the skid value over the start, by the range.
    const WheelInfo& rear = *car->GetWheels()->GetWheelInfo(3);
    EXPECT_NEAR(NormalisedWheelValue(*car, 3, 50.0f, 200.0f), std::max(0.0f, (rear.skidEnergyDensity - 50.0f) / 200.0f),
                1e-5f);
}

// Wheel indices outside the vehicle and constraint parameters that are not
// finite or do not fit are refused, leaving what was there.
TEST_F(WheeledKindsTest, WheelIndicesAndUprightParametersOutOfBoundsAreRefused) {
    Motorcycle* bike = MakeKind<Motorcycle>("Motorcycle", Motorcycle::kSuspensionClass, 2);
    ASSERT_NE(bike, nullptr);
    Step(2);
    for (int wheel : {-1, 2, 4, 1 << 20}) {
        QvMatrix m;
        m.pos = {5, 5, 5};
        bike->GetWheelTransform(wheel, m);
        EXPECT_EQ(m.pos.x, 0.0f) << wheel;
        EXPECT_EQ(m.right.x, 1.0f) << wheel;
        EXPECT_EQ(NormalisedWheelValue(*bike, wheel, -1.0f, 1.0f), 0.0f) << wheel;
        EXPECT_EQ(LongitudinalSlipRatio(*bike, wheel), 0.0f) << wheel;
        EXPECT_EQ(WheeledVehicle::SlipRatio(*bike->GetWheels(), wheel), 0.0f) << wheel;
    }
    GenericConstraint* upright = bike->GetUprightConstraint();
    ASSERT_NE(upright, nullptr);
    const int n = upright->GetNumParameters();
    ASSERT_GE(n, 3);
    const Vector4 kept = upright->GetParameter(0);
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Case { int index, count; Vector4 value; };
    for (const Case& c : {Case{0, 1, {nan, 0, 1}}, Case{0, 1, {0, inf, 0}}, Case{-1, 1, {0, 0, 1}},
                          Case{n - 1, 2, {0, 0, 1}}, Case{n, 1, {0, 0, 1}}, Case{0, -1, {0, 0, 1}}}) {
        const Vector4 values[2] = {c.value, c.value};
        EXPECT_FALSE(upright->SetParameters(c.index, c.count, values)) << c.index << " " << c.count;
        EXPECT_EQ(upright->GetParameter(0).x, kept.x);
        EXPECT_EQ(upright->GetParameter(0).y, kept.y);
        EXPECT_EQ(upright->GetParameter(0).z, kept.z);
    }
    EXPECT_FALSE(upright->SetParameters(0, 1, nullptr));
    EXPECT_TRUE(upright->SetParameters(0, 1, &kept));
    Step(5);
    EXPECT_TRUE(bike->GetChassis()->GetTransform().translation.IsFinite3());
}

TEST(WheeledKindsHelpers, SkidIntensity) {
    struct Case { float skid, intensity; };
    for (const Case& c : {Case{0.0f, 0.0f}, Case{100.0f, 0.0f}, Case{550.0f, 100.0f}, Case{1000.0f, 200.0f},
                          Case{5000.0f, 200.0f}})
        EXPECT_FLOAT_EQ(SkidIntensity(c.skid), c.intensity) << c.skid;
}

// End points are measured from the hardpoint held when they are read; a
// hardpoint equal to its end point gives no direction and no length.
TEST(WheeledKindsHelpers, SuspensionEndPointsUseTheHardpointHeldThen) {
    DefaultSuspensionCinfo cinfo;
    cinfo.Resize(2);
    const float endFirst[3] = {0.0f, -1.0f, 0.0f};
    const float hard[3] = {0.0f, 1.0f, 0.0f};
    const float same[3] = {0.0f, 1.0f, 0.0f};
    const std::vector<uint8_t> bytes = AttributePacketBuilder()
                                           .Create("Motorcycle")
                                           .Section("S")
                                           .Command(2, endFirst, sizeof(endFirst))
                                           .Command(1, hard, sizeof(hard))
                                           .Command(3, same, sizeof(same))
                                           .Build();
    EXPECT_TRUE(ReadWheelSuspensionAttributes(test::AsPacket(bytes), "S", 2, cinfo));
    EXPECT_NEAR(cinfo.wheelsLength[0], 1.0f, 1e-6f);  // from the hardpoint (0, 0, 0) held then
    EXPECT_NEAR(cinfo.wheelsDirectionCS[0].y, -1.0f, 1e-6f);
    EXPECT_EQ(cinfo.wheelsLength[1], 0.0f);
    EXPECT_EQ(cinfo.wheelsDirectionCS[1].Length3(), 0.0f);
}

TEST(WheeledVehicleHelpers, TuningFormulas) {
    EXPECT_NEAR(GearRatioForSpeed(60.0f, 0.35f, 3000.0f),
                3000.0f / (60.0f * 1.605f / 3.6f / 0.35f * 60.0f / 6.2831855f), 1e-5f);
}

}  // namespace
