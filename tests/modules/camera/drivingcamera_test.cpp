// The driving camera through viewport 0's blender over a floor, following a
// steered vehicle: the description's defaults and commands, the placed and
// continued start, the update's pull-back, look back, collision, zoom,
// hostile framing and airborne bob, and the hostile-vehicle search.
#include "modules/camera/drivingcamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "framework/toolkits/groupmanager/groupmanager.h"
#include "modules/camera/cameramaths.h"
#include "modules/vehicles/basevehicle.h"
#include "modules/vehicles/wheeledvehicle.h"
#include "tests/modules/camera/onfootfixture.h"

namespace {

using test::Asserted;
using test::AttributePacketBuilder;
using test::kDegree;

constexpr int32_t kWheeledGroup = 7;

// A vehicle the test places and gives a speed; no kit vehicle, so no wheel
// touches the ground.
class TestCar : public BaseVehicle {
public:
    explicit TestCar(const AttributePacket* pPacket) : BaseVehicle(pPacket) {}
    bool QueryInterface(ClassID classId, void** ppInterface) override {
        if (classId == WheeledVehicle::s_classId && wheeled) {
            *ppInterface = this;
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
    bool GetFirstEntryLocator(VehicleLocatorRef&) override { return false; }
    bool GetNextEntryLocator(const VehicleLocatorRef&, VehicleLocatorRef&) override { return false; }
    bool GetFirstSeatLocator(VehicleLocatorRef&) override { return false; }
    bool GetNextSeatLocator(const VehicleLocatorRef&, VehicleLocatorRef&) override { return false; }
    uint32_t GetNumSeats() override { return 0; }
    void Update(float) override {}
    bool GetSeatIndex(const VehicleLocatorRef&, uint32_t&) override { return false; }
    bool GetSeatLocator(uint32_t, VehicleLocatorRef&) override { return false; }

    std::unique_ptr<CharacterProxy> proxy;  // none: placed as the characters are
    float speed = 0.0f;
    bool wheeled = true;
    Entity* enemy = nullptr;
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
    EXPECT_EQ(asserts.Expressions(), Asserted({"bValid && pWheeled"}));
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
    EXPECT_EQ(asserts.Expressions(), Asserted({"pVehicle"}));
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

}  // namespace
