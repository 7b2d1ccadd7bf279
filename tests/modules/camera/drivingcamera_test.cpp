// The driving camera through viewport 0's blender over a floor, following a
// steered vehicle: the description's defaults and commands, the placed and
// continued start, the update's pull-back, look back, collision, zoom,
// hostile framing, airborne bob and landing dip, shakes, pitch follow, the
// vehicle frame with its up blend, the arm spring and sliding, the look lag
// and offsets, and the hostile-vehicle search.
#include "modules/camera/drivingcamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/camera/cameramaths.h"
#include "modules/vehicles/basevehicle.h"
#include "modules/vehicles/wheeledvehicle.h"
#include "platform/physics/kitvehicle.h"
#include "pyra/src/vfxutil.h"
#include "tests/modules/camera/onfootfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/kitcar.h"
#include "tests/support/locatorlessvehicle.h"

namespace {

using test::AttributePacketBuilder;
using test::kDegree;

constexpr int32_t kWheeledGroup = 7;

// A kit vehicle that only lends a car its wheel records. It is never
// stepped, so the wheel states are the test's: written into the records as
// the kit's step would write them.
struct KitWheels {
    KitWheels(PhysicsKit::World* world, bool rearFirst) {
        chassis = test::MakeCarChassis({0.0f, 1.0f, 0.0f, 0.0f});
        if (test::MakeCarCinfo(test::KitCarRecords(rearFirst), world, chassis, cinfo))
            vehicle = PhysicsKit::RaycastVehicle::Create(cinfo);
    }
    ~KitWheels() {
        if (vehicle != nullptr) vehicle->RemoveReference();
        test::ReleaseComponents(cinfo);
        chassis->RemoveReference();
    }
    PhysicsKit::WheelInfo& Wheel(int i) { return const_cast<PhysicsKit::WheelInfo&>(*VehicleWheelInfo(vehicle, i)); }
    void Slip(float first, float second) {
        Wheel(0).sideSlipVelocity = first;
        Wheel(1).sideSlipVelocity = second;
    }
    // One wheel (the last) on the ground, or none.
    void Land(bool on) { Wheel(3).inContact = on; }

    PhysicsKit::RigidBody* chassis = nullptr;
    PhysicsKit::RaycastVehicleCinfo cinfo;
    PhysicsKit::RaycastVehicle* vehicle = nullptr;
};

// A vehicle the test places and gives a speed; without kit wheels no wheel
// touches the ground.
class TestCar : public test::LocatorlessVehicle<BaseVehicle, 0> {
public:
    using LocatorlessVehicle::LocatorlessVehicle;
    bool QueryInterface(ClassID classId, void** ppInterface) override {
        if (classId == WheeledVehicle::s_classId && wheeled) {
            *ppInterface = this;
            return true;
        }
        if (classId == WheeledVehicle::s_kitVehicleClassId && kit != nullptr) {
            *ppInterface = kit;
            return true;
        }
        return BaseVehicle::QueryInterface(classId, ppInterface);
    }
    float GetHostility(Entity* pOther) override { return pOther == enemy ? 1.0f : 0.0f; }
    void OnMatrixSet() override { BaseVehicle::OnMatrixSet(); }
    bool IsInWorld() override { return true; }
    void SetInWorld(bool) override {}
    float GetSpeedMph() override { return speed * 2.2363636f; }
    float GetSpeedKmh() override { return speed * 3.6f; }
    float GetSpeed() override { return speed; }
    void GetLinearVelocity(QvV3d& out) override { out = {0.0f, 0.0f, speed}; }
    float GetBrakingDistance() override { return 0.0f; }
    void Update(float) override {}

    std::unique_ptr<CharacterProxy> proxy;  // none: placed as the characters are
    float speed = 0.0f;
    bool wheeled = true;
    Entity* enemy = nullptr;
    PhysicsKit::RaycastVehicle* kit = nullptr;
};

class DrivingCameraTest : public test::OnFootCameraTest {
protected:
    void SetUp() override {
        test::OnFootCameraTest::SetUp();
        if (HasFatalFailure()) return;
        for (int i = 0; groups->GetNumGroups() <= kWheeledGroup; ++i)
            groups->RegisterGroup(("group" + std::to_string(i)).c_str());
        CClassFactory::Register("TestCar", CreateFromPacket<TestCar>, sizeof(TestCar));
        CClassFactory::Register("DrivingCameraInfo", CreateFromPacket<DrivingCameraInfo>, sizeof(DrivingCameraInfo));
    }
    void TearDown() override {
        kits.clear();
        test::OnFootCameraTest::TearDown();
    }
    // Kit wheels for the car, in the given order of axles.
    KitWheels* Wheels(TestCar* car, bool rearFirst) {
        kits.push_back(std::make_unique<KitWheels>(world, rearFirst));
        car->kit = kits.back()->vehicle;
        return car->kit != nullptr ? kits.back().get() : nullptr;
    }
    // The car at the origin turned by the angles (radians).
    static void Turn(TestCar& car, float pitch, float yaw, float roll) {
        QvMatrix m;
        QvMatrixSetIdentity(&m);
        const QvV3d angles{pitch, yaw, roll};
        EulerToMatrix(&m, &angles);
        m.pos = car.GetPosition();
        car.SetMatrix(m);
    }
    // A description for the car that starts unpushed: the test tunes it.
    DrivingCameraInfo* Describe(TestCar* car, uint32_t flags) {
        info = Keep(new DrivingCameraInfo);
        info->GetSettings()->m_vehicle = car;
        info->GetSettings()->camInfo.flags = flags;
        return info;
    }
    // An arm rate of 1 makes the arm the wanted arm on every update.
    DrivingCameraInfo* Rigid(TestCar* car, uint32_t flags) {
        DrivingCameraInfo* d = Describe(car, flags);
        d->GetSettings()->camInfo.minArmRate = d->GetSettings()->camInfo.maxArmRate = 1.0f;
        return d;
    }
    // A car standing at (x, z) facing the yaw.
    TestCar* Car(float x, float z, float yaw = 0.0f, uint32_t n = 70) {
        TestCar* car = MakeAs<TestCar>("TestCar", n);
        if (car == nullptr) return nullptr;
        Place(*car, {x, 0.0f, z}, yaw);
        groups->AddToGroup(car, kWheeledGroup);
        return car;
    }
    // A driving camera following the car, pushed on viewport 0.
    DrivingCamera* Drive(TestCar* car, uint32_t flags = 6) {
        info = Keep(new DrivingCameraInfo);
        info->GetSettings()->m_vehicle = car;
        info->GetSettings()->camInfo.flags = flags;
        Push(info);
        return Live<DrivingCamera>();
    }
    static QvV3d Plus(const QvV3d& a, const QvV3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    static void ExpectNear(const QvV3d& a, const QvV3d& b, float tolerance = 1e-4f) {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }
    // The unit vector of the camera's view.
    static QvV3d ViewDirection(const DrivingCamera& camera) { return camera.GetMatrix().at; }

    DrivingCameraInfo* info = nullptr;
    std::vector<std::unique_ptr<KitWheels>> kits;
};

TEST_F(DrivingCameraTest, DefaultsAndEveryCommandWithItsConversion) {
    DrivingCameraInfo plain;
    const DrivingCameraSettings& d = *plain.GetSettings();
    EXPECT_EQ(d.m_vehicle.Get(), nullptr);
    EXPECT_EQ(d.camInfo.flags, 6u);
    EXPECT_EQ(d.camInfo.minFov, 1.2566371f);
    EXPECT_EQ(d.camInfo.maxFov, 1.2566371f);
    EXPECT_EQ(d.camInfo.zoomStartSpeed, 998.0f);
    EXPECT_EQ(d.camInfo.zoomFullSpeed, 999.0f);
    EXPECT_NEAR(d.camInfo.minSpeedShake, 20.121952f, 1e-5f);
    EXPECT_NEAR(d.camInfo.maxSpeedShake, 33.536587f, 1e-5f);
    EXPECT_EQ(d.armInfo.armOffset.y, 2.0f);
    EXPECT_EQ(d.armInfo.armOffset.z, -4.9f);
    EXPECT_EQ(d.armInfo.frameEnemiesDistanceBehind, -1.0f);
    EXPECT_EQ(d.targetInfo.targetOffset.y, 0.5f);
    EXPECT_EQ(d.targetInfo.targetSmoothing, 0.05f);
    EXPECT_STREQ(plain.GetName(), "Driving Camera");
    EXPECT_EQ(Base::QueryInterface(&plain, DrivingCameraInfo::s_classId), &plain);

    const QvV3d target{1.0f, 2.0f, 3.0f};
    const QvV3d arm{0.5f, 3.0f, -6.0f};
    AttributePacketBuilder b;
    b.Create("DrivingCameraInfo").Instance(Guid(0xC, 0, 0, 2)).CreationFlags(1);
    b.Section("DrivingCameraInfo").Command(0, &target, sizeof(target)).F32(1, 0.2f).Command(2, &arm, sizeof(arm));
    b.F32(3, 0.9f).F32(4, 0.1f).F32(5, 0.3f).F32(6, 0.4f).F32(7, 2.5f).F32(8, 0.1f).U32(9, 7);
    b.F32(10, 60.0f).F32(11, 90.0f);
    for (uint32_t id = 12; id <= 27; ++id) b.F32(id, float(id));
    b.U32(28, 0x301).F32(29, 5.0f);
    Create(b);
    auto* placed = Find<DrivingCameraInfo>(Guid(0xC, 0, 0, 2));
    ASSERT_NE(placed, nullptr);
    const DrivingCameraSettings& s = *placed->GetSettings();
    ExpectNear(s.targetInfo.targetOffset, target, 0.0f);
    EXPECT_EQ(s.targetInfo.targetSmoothing, 0.2f);
    ExpectNear(s.armInfo.armOffset, arm, 0.0f);
    EXPECT_EQ(s.armInfo.lookOffsetY, 0.9f);
    EXPECT_EQ(s.armInfo.lookOffsetX, 0.1f);
    EXPECT_EQ(s.armInfo.upBlendRate, 0.3f);
    EXPECT_EQ(s.armInfo.lookLag, 0.4f);
    EXPECT_EQ(s.armInfo.maxSpeedPullBack, 2.5f);
    EXPECT_EQ(s.armInfo.speedPullBackFactor, 0.1f);
    EXPECT_EQ(s.armInfo.pullBackAlongView, 1u) << "any non-zero value";
    EXPECT_NEAR(s.camInfo.minFov, 60.0f * kDegree, 1e-6f);
    EXPECT_NEAR(s.camInfo.maxFov, 90.0f * kDegree, 1e-6f);
    const float* floats = &s.camInfo.minArmRate;
    for (uint32_t id = 12; id <= 27; ++id) {
        const bool mph = id >= 21 && id <= 24;
        EXPECT_FLOAT_EQ(floats[id - 12], mph ? float(id) * DrivingCameraInfo::kMphToSpeed : float(id)) << id;
    }
    EXPECT_EQ(s.camInfo.flags, 0x301u);
    EXPECT_EQ(s.m_vehicle.Get(), nullptr);
}

TEST_F(DrivingCameraTest, PlacedStartAtRestSitsBehindAndAboveTheTargetPointLookingAboveIt) {
    TestCar* car = Car(0.0f, 0.0f);
    ASSERT_NE(car, nullptr);
    DrivingCamera* camera = Drive(car, DrivingCamInfo::kFlagLookBack);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetSnap(), 9u | 1u);
    // Placed from the arm offset before the first update: along the vehicle's axes.
    ExpectNear(camera->GetPosition(), {0.0f, 2.0f, -4.9f});
    Tick();
    EXPECT_EQ(camera->GetSnap(), 0u);
    const QvV3d targetPoint{0.0f, 0.5f, 0.0f};
    ExpectNear(*camera->GetTarget().GetTargetPoint(), targetPoint);
    ExpectNear(camera->GetPosition(), {0.0f, 2.5f, -4.9f});
    // Looking at the point 0.714 above the target point.
    const QvV3d want = test::Normalised({0.0f, 0.714f + 0.5f - 2.5f, 4.9f});
    ExpectNear(ViewDirection(*camera), want);
    EXPECT_NEAR(camera->GetFieldOfView(), 1.2566371f, 1e-6f);
    // Standing still the view holds.
    Ticks(10);
    ExpectNear(camera->GetPosition(), {0.0f, 2.5f, -4.9f});

    // A car facing +x puts the camera on -x.
    TestCar* turned = Car(10.0f, 0.0f, 90.0f * kDegree, 71);
    DrivingCamera* other = Drive(turned, 0);
    Tick();
    ExpectNear(other->GetPosition(), {10.0f - 4.9f, 2.5f, 0.0f});
}

TEST_F(DrivingCameraTest, SpeedPullsTheArmBackUpToItsLimitAlongTheHeadingOrTheView) {
    struct Case {
        float speed;
        uint32_t alongView;
        float back;
    };
    const Case cases[] = {{10.0f, 0, 0.681f}, {-10.0f, 0, 0.681f}, {30.0f, 0, 1.5f}, {10.0f, 1, 0.681f}};
    uint32_t n = 80;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.speed) + (c.alongView ? " along view" : ""));
        TestCar* car = Car(0.0f, 0.0f, 0.0f, n++);
        car->speed = c.speed;
        info = Keep(new DrivingCameraInfo);
        info->GetSettings()->m_vehicle = car;
        info->GetSettings()->camInfo.flags = 0;
        info->GetSettings()->armInfo.pullBackAlongView = c.alongView;
        Push(info);
        auto* camera = Live<DrivingCamera>();
        Tick();  // placed: the view of the placing start looks along the heading
        float z = -4.9f - c.back;
        if (c.alongView) z = -4.9f - c.back * camera->GetMatrix().at.z;
        Tick();
        EXPECT_NEAR(camera->GetDesiredPosition().z, z, 0.05f);
        if (!c.alongView) {
            EXPECT_NEAR(camera->GetArm().z, -4.9f - c.back, 0.05f);
        }
    }
}

TEST_F(DrivingCameraTest, LookBackMirrorsTheArmAtOnceAndBack) {
    TestCar* car = Car(0.0f, 0.0f);
    DrivingCamera* camera = Drive(car, DrivingCamInfo::kFlagLookBack);
    Tick();
    // No player drives: the test plays the controls.
    EXPECT_EQ(camera->GetControllerPort(), -1);
    camera->GetInput().lookBack = 1;
    camera->GetInput().lookBackChanged = 1;
    Tick();
    ExpectNear(camera->GetPosition(), {0.0f, 2.5f, 4.9f});
    camera->GetInput().lookBackChanged = 0;
    Tick();
    ExpectNear(camera->GetPosition(), {0.0f, 2.5f, 4.9f});
    camera->GetInput().lookBack = 0;
    camera->GetInput().lookBackChanged = 1;
    Tick();
    ExpectNear(camera->GetPosition(), {0.0f, 2.5f, -4.9f});

    // Without the flag the control changes nothing.
    info->GetSettings()->camInfo.flags = 0;
    camera->RefreshSettings();
    camera->GetInput().lookBack = 1;
    camera->GetInput().lookBackChanged = 1;
    Tick();
    ExpectNear(camera->GetPosition(), {0.0f, 2.5f, -4.9f});
}

TEST_F(DrivingCameraTest, CollisionStopsShortOfAWallSweptFromAboveTheVehicle) {
    TestCar* car = Car(0.0f, 0.0f);
    Wall({0.0f, 1.0f, -3.0f}, {3.0f, 3.0f, 0.1f});
    DrivingCamera* camera = Drive(car, DrivingCamInfo::kFlagCollision);
    Tick();
    const QvV3d origin{0.0f, 1.0f, 0.0f};
    const QvV3d wanted = camera->GetDesiredPosition();
    ExpectNear(wanted, {0.0f, 2.5f, -4.9f});
    const QvV3d& p = camera->GetPosition();
    // On the line from the origin to the wanted point, in front of the wall.
    EXPECT_GT(p.z, -3.0f);
    EXPECT_LT(p.z, 0.0f);
    const float f = (p.z - origin.z) / (wanted.z - origin.z);
    EXPECT_NEAR(p.y, origin.y + (wanted.y - origin.y) * f, 1e-3f);

    // Nothing in the way: exactly the wanted point.
    TestCar* free = Car(50.0f, 0.0f, 0.0f, 72);
    DrivingCamera* clear = Drive(free, DrivingCamInfo::kFlagCollision);
    Tick();
    ExpectNear(clear->GetPosition(), clear->GetDesiredPosition(), 0.0f);
}

TEST_F(DrivingCameraTest, FieldOfViewFollowsSpeedInSteps) {
    TestCar* car = Car(0.0f, 0.0f);
    car->speed = -20.0f;  // reversing: the absolute speed counts
    info = Keep(new DrivingCameraInfo);
    DrivingCamInfo& cam = info->GetSettings()->camInfo;
    cam.flags = 0;
    cam.minFov = 1.0f;
    cam.maxFov = 2.0f;
    cam.zoomStartSpeed = 10.0f;
    cam.zoomFullSpeed = 30.0f;
    info->GetSettings()->m_vehicle = car;
    Push(info);
    auto* camera = Live<DrivingCamera>();
    Tick();
    EXPECT_NEAR(camera->GetFieldOfView(), 1.5f, 1e-5f) << "placed at once";
    car->speed = 40.0f;
    Tick();
    EXPECT_NEAR(camera->GetFieldOfView(), 1.65f, 1e-5f);
    Ticks(3);
    EXPECT_NEAR(camera->GetFieldOfView(), 2.0f, 1e-5f);
}

TEST_F(DrivingCameraTest, HostileVehicleSearchAndFraming) {
    TestCar* car = Car(0.0f, 0.0f);
    TestCar* behind = Car(0.0f, -6.0f, 0.0f, 73);
    TestCar* ahead = Car(0.0f, 4.0f, 0.0f, 74);
    TestCar* friendBehind = Car(1.0f, -3.0f, 0.0f, 75);
    ASSERT_NE(friendBehind, nullptr);
    car->enemy = behind;
    EXPECT_FLOAT_EQ(DrivingCamera::FindEnemyVehicleBehind(car, 10.0f, 0.5f), 6.0f);
    EXPECT_EQ(DrivingCamera::FindEnemyVehicleBehind(car, 5.0f, 0.5f), -1.0f) << "out of range";
    EXPECT_FLOAT_EQ(DrivingCamera::FindEnemyVehicleBehind(car, -10.0f, 0.5f), 6.0f) << "the range is squared";
    car->enemy = ahead;
    EXPECT_EQ(DrivingCamera::FindEnemyVehicleBehind(car, 10.0f, 0.5f), -1.0f) << "not behind";

    // A member that is not a wheeled vehicle is reported and passed over.
    car->enemy = behind;
    ahead->wheeled = false;
    EXPECT_FLOAT_EQ(DrivingCamera::FindEnemyVehicleBehind(car, 10.0f, 0.5f), 6.0f);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"bValid && pVoid"}));
    ahead->wheeled = true;

    // Framing: the arm shrinks by d / range, its height by half of that.
    info = Keep(new DrivingCameraInfo);
    info->GetSettings()->m_vehicle = car;
    info->GetSettings()->camInfo.flags = DrivingCamInfo::kFlagFrameEnemies;
    info->GetSettings()->armInfo.frameEnemiesDistanceBehind = 12.0f;
    info->GetSettings()->armInfo.frameEnemiesAngleCos = 0.5f;
    Push(info);
    auto* camera = Live<DrivingCamera>();
    EXPECT_FLOAT_EQ(camera->GetFrameEnemiesFactor(), 0.5f) << "found at start without smoothing";
    Tick();
    ExpectNear(camera->GetArm(), {0.0f, 2.0f * 0.75f, -4.9f * 0.5f}, 1e-3f);
    // The hostile vehicle leaves: the factor stays.
    car->enemy = nullptr;
    Tick();
    EXPECT_FLOAT_EQ(camera->GetFrameEnemiesFactor(), 0.5f);

    // The search's defaults (-1) are not a range to frame by.
    asserts.reports.clear();
    TestCar* alone = Car(200.0f, 0.0f, 0.0f, 78);
    Push(Describe(alone, DrivingCamInfo::kFlagFrameEnemies));
    Tick();
    EXPECT_EQ(asserts.Expressions(), test::Reported({"armInfo->frameEnemiesDistanceBehind >= -1.192092900e-07F && "
                                                     "armInfo->frameEnemiesAngleCos >= -1.192092900e-07F"}));
    EXPECT_FLOAT_EQ(Live<DrivingCamera>()->GetFrameEnemiesFactor(), 1.0f) << "nothing found: unframed";
}

TEST_F(DrivingCameraTest, EachCameraKeepsItsOwnAirborneBob) {
    // No kit vehicle answers: no wheel touches, so both cars fly.
    TestCar* a = Car(0.0f, 0.0f, 0.0f, 76);
    TestCar* b = Car(30.0f, 0.0f, 0.0f, 77);
    auto make = [&](TestCar* car) {
        auto* i = Keep(new DrivingCameraInfo);
        i->GetSettings()->m_vehicle = car;
        i->GetSettings()->camInfo.flags = DrivingCamInfo::kFlagAirborneBob;
        return i;
    };
    DrivingCameraInfo* infoA = make(a);
    DrivingCameraInfo* infoB = make(b);
    std::unique_ptr<Camera> first(infoA->CreateCamera());
    std::unique_ptr<Camera> second(infoB->CreateCamera());
    first->Start(0, 1);
    second->Start(1, 1);
    for (int i = 0; i < 15; ++i) {
        first->Update(test::kFrame);
        second->Update(test::kFrame);
    }
    const auto& bobA = static_cast<DrivingCamera&>(*first).GetAirborneBob();
    const auto& bobB = static_cast<DrivingCamera&>(*second).GetAirborneBob();
    EXPECT_EQ(bobA.airCount, 15);
    EXPECT_EQ(bobB.airCount, 15);
    // Rising from the 11th update on.
    const float t = 5.0f / 20.0f;
    EXPECT_NEAR(static_cast<DrivingCamera&>(*first).GetArm().y, 2.0f + 2.0f * std::sin(0.25f * t), 0.2f);
    for (int i = 0; i < 20; ++i) first->Update(test::kFrame);
    EXPECT_EQ(bobA.airCount, 30) << "capped";
    EXPECT_TRUE(bobA.armed);
    EXPECT_EQ(bobB.airCount, 15);
}

TEST_F(DrivingCameraTest, RefreshReplacesAndAMissingVehicleStopsTheUpdate) {
    TestCar* car = Car(0.0f, 0.0f);
    DrivingCamera* camera = Drive(car, 0);
    Tick();
    info->GetSettings()->armInfo.armOffset = {0.0f, 3.0f, -8.0f};
    CameraManager::GetSingleton().SetSettingsChanged();
    Tick();
    ExpectNear(camera->GetPosition(), {0.0f, 3.5f, -8.0f});

    // The vehicle dies: the camera keeps its view.
    const QvV3d before = camera->GetPosition();
    delete car;
    Tick();
    ExpectNear(camera->GetPosition(), before, 0.0f);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pVehicle"}));
}

TEST_F(DrivingCameraTest, ContinuedStartTakesTheViewportsViewAndTheAngleLimitsCountInTurns) {
    auto* still = Keep(new test::TestInfo("still", {3.0f, 4.0f, 5.0f}, {0.1f, 0.2f, 0.0f}, 0.9f));
    Push(still);
    Tick();
    TestCar* car = Car(0.0f, 0.0f);
    info = Keep(new DrivingCameraInfo);
    info->GetSettings()->m_vehicle = car;
    std::unique_ptr<Camera> made(info->CreateCamera());
    made->Start(0, 0);
    ExpectNear(made->GetPosition(), ViewPosition(), 0.0f);
    ExpectNear(made->GetRotation(), ViewAngles(), 0.0f);
    EXPECT_EQ(made->GetFieldOfView(), ViewFov());
    EXPECT_EQ(static_cast<DrivingCamera&>(*made).GetSnap() & 1u, 1u) << "the first update places";

    // A steep arm is held at a ninth of a turn above the horizontal.
    info->GetSettings()->camInfo.flags = DrivingCamInfo::kFlagAngleLimits;
    info->GetSettings()->armInfo.armOffset = {0.0f, 4.9f, -2.0f};
    std::unique_ptr<Camera> limited(info->CreateCamera());
    limited->Start(0, 1);
    limited->Update(test::kFrame);
    limited->Update(test::kFrame);
    const QvV3d& arm = static_cast<DrivingCamera&>(*limited).GetArm();
    EXPECT_NEAR(arm.y / test::Length(arm), std::sin(6.28318548f / 9.0f), 1e-4f);
    EXPECT_NEAR(std::atan2(arm.z, arm.x), -1.5707964f, 1e-4f) << "the yaw is kept";
}

TEST_F(DrivingCameraTest, WheelTestsReadTheKitWheelsAndSlidingTheRearPairOfARearFirstCar) {
    struct Case {
        bool rearFirst;
        float first, second;
        bool sliding;
    };
    const Case cases[] = {{true, 2.0f, -2.0f, true},  {true, -1.5f, 1.5f, true}, {true, 2.0f, 2.0f, false},
                          {true, 0.5f, -0.5f, false}, {true, 1.0f, -2.0f, false}, {false, 2.0f, -2.0f, false}};
    uint32_t n = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rearFirst ? "rear first " : "front first ") + std::to_string(c.first) + " " +
                     std::to_string(c.second));
        TestCar* car = Car(0.0f, 0.0f, 0.0f, n++);
        KitWheels* wheels = Wheels(car, c.rearFirst);
        ASSERT_NE(wheels, nullptr);
        VehicleCameraTarget target;
        target.SetVehicle(car);
        wheels->Slip(c.first, c.second);
        EXPECT_EQ(target.IsSliding(), c.sliding);
        EXPECT_TRUE(target.IsAirborne()) << "no wheel on the ground";
        wheels->Land(true);
        EXPECT_FALSE(target.IsAirborne());
    }
    EXPECT_TRUE(asserts.Expressions().empty());
    // No vehicle: no speed, no wheels (airborne), no slide.
    VehicleCameraTarget none;
    EXPECT_EQ(none.GetSpeed(), 0.0f);
    EXPECT_TRUE(none.IsAirborne());
    EXPECT_FALSE(none.IsSliding());
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_pVehicle"}));
}

// With different bounds, sliding drops the arm by 0.05 and stops it
// following; with equal bounds the slide changes nothing.
TEST_F(DrivingCameraTest, SlidingLowersTheArmAndHoldsItWhenTheRatesDiffer) {
    struct Case {
        float minRate, maxRate;
        bool sliding;
        bool lowered;
    };
    const Case cases[] = {{0.07f, 0.16f, true, true}, {0.16f, 0.16f, true, false}, {0.07f, 0.16f, false, false}};
    uint32_t n = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minRate) + (c.sliding ? " sliding" : ""));
        TestCar* car = Car(0.0f, 0.0f, 0.0f, n++);
        KitWheels* wheels = Wheels(car, true);
        ASSERT_NE(wheels, nullptr);
        DrivingCameraInfo* d = Describe(car, 0);
        d->GetSettings()->camInfo.minArmRate = c.minRate;
        d->GetSettings()->camInfo.maxArmRate = c.maxRate;
        Push(d);
        auto* camera = Live<DrivingCamera>();
        Tick();
        ExpectNear(camera->GetArm(), {0.0f, 2.0f, -4.9f});
        if (c.sliding) wheels->Slip(3.0f, -3.0f);
        Turn(*car, 0.0f, 30.0f * kDegree, 0.0f);
        Tick();
        const QvV3d& arm = camera->GetArm();
        EXPECT_NEAR(arm.y, c.lowered ? 1.95f : 2.0f, 0.01f);
        EXPECT_EQ(camera->GetArmRate(), c.lowered ? 0.0f : c.minRate);
        if (c.lowered) {
            EXPECT_EQ(arm.x, 0.0f) << "held: the arm did not swing after the turn";
        } else {
            EXPECT_NE(arm.x, 0.0f);
        }
        if (!c.lowered) continue;
        EXPECT_NEAR(test::Length(arm), test::Length({0.0f, 2.0f, -4.9f}), 0.01f) << "only lowered";
        // A long slide settles about one below the arm offset.
        Ticks(60);
        EXPECT_NEAR(camera->GetArm().y, 1.0f, 0.1f);
    }
}

TEST_F(DrivingCameraTest, ArmRateGrowsWithSpeedWithinItsBounds) {
    struct Case {
        float speed, minRate, maxRate, rate;
        const char* asserted;
    };
    // 60 x dt x speed x 0.00242 per update at 60 Hz; bounds given upside
    // down assert, and a rate above the upper one is the upper one.
    const Case cases[] = {{0.0f, 0.07f, 0.16f, 0.07f, nullptr},   {40.0f, 0.07f, 0.16f, 0.0968f, nullptr},
                          {100.0f, 0.07f, 0.16f, 0.16f, nullptr}, {-40.0f, 0.07f, 0.16f, 0.07f, nullptr},
                          {100.0f, 0.2f, 0.1f, 0.1f, "max >= min"}};
    uint32_t n = 110;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.speed) + " " + std::to_string(c.minRate));
        asserts.reports.clear();
        TestCar* car = Car(0.0f, 0.0f, 0.0f, n++);
        car->speed = c.speed;
        DrivingCameraInfo* d = Describe(car, 0);
        d->GetSettings()->camInfo.minArmRate = c.minRate;
        d->GetSettings()->camInfo.maxArmRate = c.maxRate;
        Push(d);
        auto* camera = Live<DrivingCamera>();
        Ticks(2);
        EXPECT_NEAR(camera->GetArmRate(), c.rate, 1e-4f);
        EXPECT_EQ(asserts.Expressions(),
                  c.asserted != nullptr ? test::Reported({c.asserted}) : std::vector<std::string>{});
    }
}

// The arm of every update is the wanted arm (rate 1): it rises while the
// car flies, sinks back as it lands, and dips up to 3 below after a flight
// of 27 updates or more.
TEST_F(DrivingCameraTest, AirborneBobRisesAndDipsAfterALongFlight) {
    auto rise = [](int count) { return count > 10 ? 2.0f + 2.0f * std::sin(0.25f * float(count - 10) / 20.0f) : 2.0f; };
    struct Case {
        int flight;
        bool dip;
    };
    uint32_t n = 120;
    for (const Case& c : {Case{40, true}, Case{27, true}, Case{26, false}}) {
        SCOPED_TRACE(c.flight);
        TestCar* car = Car(0.0f, 0.0f, 0.0f, n++);
        KitWheels* wheels = Wheels(car, false);
        ASSERT_NE(wheels, nullptr);
        Push(Rigid(car, DrivingCamInfo::kFlagAirborneBob));
        auto* camera = Live<DrivingCamera>();
        for (int i = 1; i <= c.flight; ++i) {
            Tick();
            EXPECT_NEAR(camera->GetArm().y, rise(std::min(i, 30)), 1e-5f) << i;
        }
        wheels->Land(true);
        std::vector<float> heights;
        for (int i = 0; i < 20; ++i) {
            Tick();
            heights.push_back(camera->GetArm().y);
        }
        // Down by 5 a update from the count reached, rising less each time.
        int count = std::min(c.flight, 30);
        size_t i = 0;
        for (; count > 10; ++i) {
            count -= 5;
            EXPECT_NEAR(heights[i], rise(count), 1e-5f) << i;
        }
        // The update that ends the flight, then the dip's ten steps.
        EXPECT_NEAR(heights[i], 2.0f, 1e-5f);
        for (int step = 9; step >= 1; --step) {
            const float t = float(step) / 10.0f;
            const float u = 2.0f * t * t - 1.0f;
            EXPECT_NEAR(heights[++i], c.dip ? 2.0f - 3.0f * (1.0f - u * u) : 2.0f, 1e-4f) << step;
        }
        EXPECT_NEAR(heights.back(), 2.0f, 1e-5f);
        EXPECT_FALSE(camera->GetAirborneBob().armed);
        EXPECT_EQ(camera->GetAirborneBob().bumpCount, 0);
    }
}

TEST_F(DrivingCameraTest, NoiseShakeFadesWithSpeedAndSpeedShakeGrowsWithIt) {
    const float frequency = 0.1f;
    // Noise: a fraction of (20 - speed) x 0.05 x amplitude of the noise,
    // blended in; 0 or less is off.
    struct NoiseCase {
        float speed, amplitude, blend, scale;
    };
    uint32_t n = 130;
    for (const NoiseCase& c : {NoiseCase{0.0f, 0.5f, 1.0f, 0.5f}, NoiseCase{10.0f, 0.5f, 1.0f, 0.25f},
                               NoiseCase{0.0f, 0.5f, 0.5f, 0.25f}, NoiseCase{20.0f, 0.5f, 1.0f, 0.0f},
                               NoiseCase{0.0f, -1.0f, 1.0f, 0.0f}}) {
        SCOPED_TRACE(std::to_string(c.speed) + " " + std::to_string(c.amplitude) + " " + std::to_string(c.blend));
        TestCar* car = Car(3.0f, 0.0f, 0.0f, n++);
        car->speed = c.speed;
        DrivingCameraInfo* d = Rigid(car, 0);
        d->GetSettings()->camInfo.noiseShake = c.amplitude;
        d->GetSettings()->camInfo.noiseShakeBlend = c.blend;
        d->GetSettings()->camInfo.noiseShakeFrequency = frequency;
        d->GetSettings()->camInfo.speedShake = 0.0f;
        Push(d);
        auto* camera = Live<DrivingCamera>();
        Tick();
        const float T = float(GetGameTimeMs());
        const float nx = VFXNoise1((T * 0.5f * 0.03f + 3.0f) * frequency);
        const float ny = VFXNoise1((T * 0.3f * 0.03f + 0.0f) * frequency);
        ASSERT_GT(std::fabs(nx) + std::fabs(ny), 0.05f) << "the noise is not flat here";
        // The heading frame of a car facing +z puts the arm's side on -x.
        EXPECT_NEAR(camera->GetArm().x, -nx * c.scale, 1e-5f);
        EXPECT_NEAR(camera->GetArm().y, 2.0f + ny * c.scale, 1e-5f);
    }

    // Speed: none up to 45 mph, full (0.07) from 75 mph, in between by
    // speed; the absolute speed counts.
    struct SpeedCase {
        float speed, amplitude;
    };
    const float mid = 60.0f * DrivingCameraInfo::kMphToSpeed;
    for (const SpeedCase& c : {SpeedCase{10.0f, 0.0f}, SpeedCase{mid, 0.035f}, SpeedCase{40.0f, 0.07f},
                               SpeedCase{-40.0f, 0.07f}}) {
        SCOPED_TRACE(c.speed);
        TestCar* car = Car(0.0f, 0.0f, 0.0f, n++);
        car->speed = c.speed;
        Push(Describe(car, 0));
        auto* camera = Live<DrivingCamera>();
        Tick();
        const float T = float(GetGameTimeMs());
        const float k1 = VFXNoise1(1.618034f * T * 0.03f * 0.1f);
        const float k2 = VFXNoise1(3.618034f * T * 0.03f * 0.1f);
        const float k3 = VFXNoise1(1.618034f * T * 0.03f * 6.0f);
        const float a1 = c.amplitude, a2 = 1.5f * c.amplitude;
        ASSERT_GT(std::fabs(k1) + std::fabs(k2), 0.05f) << "the noise is not flat here";
        EXPECT_NEAR(camera->GetLookOffset().x, 0.4f * (a1 * k2 + a2 * k3 * k1), 1e-4f);
        EXPECT_NEAR(camera->GetLookOffset().y, 0.714f + a1 * k1 + a2 * k3 * k2, 1e-4f);
    }
}

// The arm tips by the smoothed sine of the vehicle's pitch, scaled by the
// up or the down factor.
TEST_F(DrivingCameraTest, PitchFollowTipsTheArmWithTheVehicle) {
    struct Case {
        float pitch;  // degrees
        float upScale, downScale, smoothing;
    };
    uint32_t n = 140;
    bool up = false, down = false;
    for (const Case& c : {Case{20.0f, 1.0f, 1.0f, 1.0f}, Case{-20.0f, 1.0f, 1.0f, 1.0f}, Case{20.0f, 0.5f, 2.0f, 1.0f},
                          Case{-20.0f, 0.5f, 2.0f, 1.0f}, Case{20.0f, 1.0f, 1.0f, 0.5f}}) {
        SCOPED_TRACE(std::to_string(c.pitch) + " " + std::to_string(c.upScale) + " " + std::to_string(c.smoothing));
        TestCar* car = Car(0.0f, 0.0f, 0.0f, n++);
        Turn(*car, c.pitch * kDegree, 0.0f, 0.0f);
        const float Ay = car->GetMatrix()->at.y;
        (Ay > 0.0f ? up : down) = true;
        DrivingCameraInfo* d = Rigid(car, 0);
        DrivingCamInfo& cam = d->GetSettings()->camInfo;
        cam.vertigoUpScale = c.upScale;
        cam.vertigoDownScale = c.downScale;
        cam.vertigoSmoothing = c.smoothing;
        Push(d);
        auto* camera = Live<DrivingCamera>();
        Tick();
        const float v = Ay * (Ay < 0.0f ? c.downScale : c.upScale) * c.smoothing;
        const float cosine = std::sqrt(1.0f - v * v);
        // The heading frame of a car facing +z leaves the tipped arm as it is.
        ExpectNear(camera->GetArm(), {0.0f, cosine * 2.0f + v * -4.9f, cosine * -4.9f - v * 2.0f});
    }
    EXPECT_TRUE(up && down);
    EXPECT_TRUE(asserts.Expressions().empty());

    // A scale that tips the arm past the vertical is reported and held at
    // it; the arm stays a number and follows again once the car levels.
    TestCar* steep = Car(50.0f, 0.0f, 0.0f, n++);
    Turn(*steep, 40.0f * kDegree, 0.0f, 0.0f);
    const bool noseUp = steep->GetMatrix()->at.y > 0.0f;
    DrivingCameraInfo* d = Rigid(steep, 0);
    d->GetSettings()->camInfo.vertigoUpScale = d->GetSettings()->camInfo.vertigoDownScale = 2.0f;
    d->GetSettings()->camInfo.vertigoSmoothing = 1.0f;
    Push(d);
    auto* camera = Live<DrivingCamera>();
    Tick();
    EXPECT_EQ(asserts.Expressions(), test::Reported({"vertigoCos == vertigoCos"}));
    ExpectNear(camera->GetArm(), noseUp ? QvV3d{0.0f, -4.9f, -2.0f} : QvV3d{0.0f, 4.9f, 2.0f});
    Turn(*steep, 0.0f, 0.0f, 0.0f);
    Tick();
    ExpectNear(camera->GetArm(), {0.0f, 2.0f, -4.9f});
    EXPECT_TRUE(test::Finite(camera->GetPosition()));
}

// Flag 0x1: the arm turns with the vehicle, or, with an up blend, with a
// frame whose up leans from the world's toward the vehicle's by how much it
// points up or lies on its back; the handbrake holds that lean back.
TEST_F(DrivingCameraTest, VehicleFrameWithUpBlendAndHandbrake) {
    struct Case {
        float roll;  // degrees
        float upBlendRate;
        bool handbrake;
        bool vehicleUp;  // the frame's up is the vehicle's, else the world's
    };
    const Case cases[] = {{30.0f, 0.0f, false, true},  {30.0f, 1.0f, false, false}, {180.0f, 0.0f, false, true},
                          {180.0f, 1.0f, false, true}, {180.0f, 1.0f, true, false}};
    uint32_t n = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.roll) + " " + std::to_string(c.upBlendRate) + (c.handbrake ? " handbrake" : ""));
        TestCar* car = Car(0.0f, 0.0f, 0.0f, n++);
        Turn(*car, 0.0f, 0.0f, c.roll * kDegree);
        const QvMatrix& vm = *car->GetMatrix();
        DrivingCameraInfo* d = Rigid(car, DrivingCamInfo::kFlagVehicleFrame);
        d->GetSettings()->armInfo.upBlendRate = c.upBlendRate;
        Push(d);
        auto* camera = Live<DrivingCamera>();
        if (c.handbrake) camera->GetInput().handBrakeTimer = 2.0f;
        Tick();
        const QvV3d up = c.vehicleUp ? vm.up : QvV3d{0.0f, 1.0f, 0.0f};
        ExpectNear(camera->GetArm(), Plus(QvV3dScaled(up, 2.0f), QvV3dScaled(vm.at, -4.9f)));
        ExpectNear(camera->GetUp(), up);
    }
}

// The view passes through the target point moved by the look offsets
// (shrunk by the collision's pull-in) and by the look lag along the last
// view direction.
TEST_F(DrivingCameraTest, OrientLooksThroughTheOffsetAndLaggedPoint) {
    struct Case {
        float lookLag, offsetX, offsetY;
        bool wall;
        float turn;  // degrees of yaw between the last two updates
    };
    const Case cases[] = {{0.0f, 1.0f, 0.714f, false, 0.0f},
                          {0.0f, 1.0f, 0.714f, true, 0.0f},
                          {0.2f, 0.0f, 0.0f, false, 90.0f},
                          {0.0f, 0.0f, 0.0f, false, 90.0f}};
    uint32_t n = 160;
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lookLag) + " " + std::to_string(c.offsetX) + (c.wall ? " wall" : ""));
        x += 40.0f;
        TestCar* car = Car(x, 0.0f, 0.0f, n++);
        if (c.wall) Wall({x, 1.0f, -3.0f}, {3.0f, 3.0f, 0.1f});
        DrivingCameraInfo* d = Rigid(car, c.wall ? DrivingCamInfo::kFlagCollision : 0u);
        d->GetSettings()->armInfo.lookLag = c.lookLag;
        d->GetSettings()->armInfo.lookOffsetX = c.offsetX;
        d->GetSettings()->armInfo.lookOffsetY = c.offsetY;
        d->GetSettings()->targetInfo.targetSmoothing = 1.0f;
        Push(d);
        auto* camera = Live<DrivingCamera>();
        Ticks(2);
        const QvMatrix before = camera->GetMatrix();
        if (c.turn != 0.0f) Turn(*car, 0.0f, c.turn * kDegree, 0.0f);
        Tick();
        const QvV3d target = *camera->GetTarget().GetTargetPoint();
        const QvV3d& p = camera->GetPosition();
        const float k = c.wall ? test::Distance(p, target) / test::Length(camera->GetArm()) : 1.0f;
        if (c.wall) {
            EXPECT_LT(k, 0.9f) << "pulled in";
        }
        QvV3d through = Plus(target, QvV3dScaled(before.at, 4.9f * c.lookLag));
        through = Plus(through, {0.0f, k * c.offsetY, 0.0f});
        through = Plus(through, QvV3dScaled(before.right, k * c.offsetX));
        ExpectNear(ViewDirection(*camera), test::Normalised(QvV3dDifference(through, p)));
    }
}

}  // namespace
