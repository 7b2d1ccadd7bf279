// The gadget's flight model: the vertical, horizontal and yaw rules moving
// freely, then through the kit's character controller into a wall and onto
// a floor.
#include "modules/whirlet/air_vehicle.h"

#include <cmath>
#include <vector>

#include "physics/collisionfilter.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitshape.h"
#include "tests/physics/entityphysicsfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

constexpr float kDt = 0.1f;

struct Params {
    float maxHorizontal = 4.0f, horizontalAccel = 8.0f, horizontalDecel = 2.0f;
    float maxRise = 2.0f, riseAccel = 4.0f, maxDescent = 3.0f, descentAccel = 5.0f;
    float sink = 1.0f, sinkAccel = 2.0f, maxYawRate = 90.0f, yawAccel = 180.0f;
};

void Configure(AirVehicle& vehicle, const Params& p) {
    test::AttributePacketBuilder b;
    b.Section("AirVehicle");
    const float values[] = {p.maxHorizontal, p.horizontalAccel, p.horizontalDecel, p.maxRise, p.riseAccel,
                            p.maxDescent,    p.descentAccel,    p.sink,            p.sinkAccel, p.maxYawRate,
                            p.yawAccel};
    for (uint32_t i = 0; i < 11; ++i) b.F32(i, values[i]);
    b.F32(11, 99.0f);  // not a flight command: skipped
    const std::vector<uint8_t> bytes = b.Build();
    vehicle.HandleAttributes(test::AsPacket(bytes));
}

QvMatrix Level(const QvV3d& pos = {0.0f, 0.0f, 0.0f}) {
    QvMatrix m{};
    m.right = {1.0f, 0.0f, 0.0f};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = {0.0f, 0.0f, 1.0f};
    m.pos = pos;
    return m;
}

AirVehicleControls Thrust(float thrust, bool hover = false) {
    AirVehicleControls c;
    c.verticalThrust = thrust;
    c.hover = hover;
    return c;
}

float Steps(AirVehicle& v, QvMatrix& m, const AirVehicleControls& c, int steps, float dt = kDt) {
    for (int i = 0; i < steps; ++i) v.Update(c, dt, m);
    return v.GetVelocity().y;
}

TEST(AirVehicleTest, VerticalRulesRiseHoverAndSink) {
    AirVehicle v;
    Configure(v, Params{});
    QvMatrix m = Level();
    // Full thrust: 0.4 per step up to the cap of 2, where it stays.
    EXPECT_FLOAT_EQ(Steps(v, m, Thrust(1.0f), 1), 0.4f);
    EXPECT_FLOAT_EQ(Steps(v, m, Thrust(1.0f), 20), 2.0f);
    // Hover with no thrust: back to 0 at the descent acceleration (0.5 per step).
    EXPECT_FLOAT_EQ(Steps(v, m, Thrust(0.0f, true), 1), 1.5f);
    EXPECT_FLOAT_EQ(Steps(v, m, Thrust(0.0f, true), 3), 0.0f);
    EXPECT_FLOAT_EQ(Steps(v, m, Thrust(0.0f, true), 1), 0.0f);
    // Rising faster than the sink speed without hover: slowed at the sink
    // acceleration (0.2 per step) down to a steady sink of 1.
    Steps(v, m, Thrust(1.0f), 20);
    EXPECT_FLOAT_EQ(Steps(v, m, Thrust(0.0f), 1), 1.8f);
    EXPECT_FLOAT_EQ(Steps(v, m, Thrust(0.0f), 40), -1.0f);
    // A dive at the descent cap (3), then no thrust: slowed the same way.
    EXPECT_FLOAT_EQ(Steps(v, m, Thrust(-1.0f), 20), -3.0f);
    EXPECT_FLOAT_EQ(Steps(v, m, Thrust(0.0f), 1), -2.8f);
    EXPECT_FLOAT_EQ(Steps(v, m, Thrust(0.0f), 40), -1.0f);
    // Moving freely, the position follows the velocity.
    QvMatrix free = Level();
    AirVehicle w;
    Configure(w, Params{});
    w.Update(Thrust(1.0f), kDt, free);
    EXPECT_FLOAT_EQ(free.pos.y, 0.04f);
}

TEST(AirVehicleTest, ThrustOutOfRangeIsReportedAndUnclamped) {
    test::RecordingAssertHandler asserts;
    AirVehicle v;
    Params p;
    p.maxRise = 100.0f;
    p.maxDescent = 100.0f;
    Configure(v, p);
    QvMatrix m = Level();
    EXPECT_FLOAT_EQ(Steps(v, m, Thrust(2.0f), 1), 0.8f);
    EXPECT_FLOAT_EQ(Steps(v, m, Thrust(-3.0f), 1), 0.8f - 1.5f);
    std::vector<std::string> messages;
    for (const test::RecordedAssert& a : asserts.reports) messages.push_back(a.message);
    EXPECT_EQ(messages,
              test::Reported({"controlParams.verticalThrust >= 0.0f && controlParams.verticalThrust <= 1.0f",
                              "controlParams.verticalThrust < 0.0f && controlParams.verticalThrust >= -1.0f"}));
}

TEST(AirVehicleTest, HorizontalBrakesPerAxisAndCapsTheDiagonal) {
    AirVehicle v;
    Configure(v, Params{});
    QvMatrix m = Level();
    AirVehicleControls both;
    both.forward = 1.0f;
    both.strafe = 1.0f;
    both.hover = true;
    for (int i = 0; i < 20; ++i) {
        v.Update(both, kDt, m);
        const QvV3d h = v.GetVelocity();
        EXPECT_LE(std::sqrt(h.x * h.x + h.z * h.z), 4.0f + 1e-5f);
    }
    const float diagonal = 4.0f / std::sqrt(2.0f);
    EXPECT_NEAR(v.GetVelocity().x, diagonal, 1e-5f);
    EXPECT_NEAR(v.GetVelocity().z, diagonal, 1e-5f);
    // Released: both axes lose 0.2 per step, linearly, to exactly 0.
    AirVehicleControls none;
    none.hover = true;
    v.Update(none, kDt, m);
    EXPECT_NEAR(v.GetVelocity().x, diagonal - 0.2f, 1e-5f);
    EXPECT_NEAR(v.GetVelocity().z, diagonal - 0.2f, 1e-5f);
    Steps(v, m, none, 20);
    EXPECT_EQ(v.GetVelocity().x, 0.0f);
    EXPECT_EQ(v.GetVelocity().z, 0.0f);
    // The velocity change is the last step's.
    EXPECT_EQ(v.GetVelocityChange().x, 0.0f);

    // A component shorter than the cut is zeroed at once, whatever the brake.
    AirVehicle slow;
    Params p;
    p.horizontalDecel = 0.0f;
    p.horizontalAccel = 0.0005f / kDt;
    Configure(slow, p);
    QvMatrix n = Level();
    AirVehicleControls nudge;
    nudge.forward = 1.0f;
    nudge.hover = true;
    slow.Update(nudge, kDt, n);
    EXPECT_NEAR(slow.GetVelocity().z, 0.0005f, 1e-7f);
    slow.Update(none, kDt, n);
    EXPECT_EQ(slow.GetVelocity().z, 0.0f);
}

TEST(AirVehicleTest, YawRateSlewsAndTurnsTheFrameAboutUp) {
    AirVehicle v;
    Configure(v, Params{});
    QvMatrix m = Level();
    AirVehicleControls turn;
    turn.yaw = 1.0f;
    turn.hover = true;
    v.Update(turn, kDt, m);
    EXPECT_FLOAT_EQ(v.GetYawRate(), 18.0f);
    for (int i = 0; i < 10; ++i) v.Update(turn, kDt, m);
    EXPECT_FLOAT_EQ(v.GetYawRate(), 90.0f);
    // The frame turned about its up axis only.
    EXPECT_NEAR(m.up.y, 1.0f, 1e-5f);
    EXPECT_NEAR(m.at.y, 0.0f, 1e-5f);
    EXPECT_GT(std::fabs(m.at.x), 0.5f);
    AirVehicleControls none;
    none.hover = true;
    v.Update(none, kDt, m);
    EXPECT_FLOAT_EQ(v.GetYawRate(), 72.0f);
    Steps(v, m, none, 4);
    EXPECT_FLOAT_EQ(v.GetYawRate(), 0.0f);
    Steps(v, m, none, 1);
    EXPECT_FLOAT_EQ(v.GetYawRate(), 0.0f);
}

TEST(AirVehicleTest, AllZeroParametersNeitherTurnNorMove) {
    AirVehicle v;
    QvMatrix m = Level({1.0f, 2.0f, 3.0f});
    AirVehicleControls full;
    full.verticalThrust = 1.0f;
    full.forward = full.strafe = full.yaw = 1.0f;
    Steps(v, m, full, 10);
    EXPECT_EQ(v.GetMaxSpeed(), 0.0f);
    EXPECT_EQ(m.pos.x, 1.0f);
    EXPECT_EQ(m.pos.y, 2.0f);
    EXPECT_EQ(m.at.z, 1.0f);
    EXPECT_EQ(v.GetImpactSpeed(), -1.0f);
    Params p;
    Configure(v, p);
    EXPECT_FLOAT_EQ(v.GetMaxVerticalSpeed(), 3.0f);
    EXPECT_FLOAT_EQ(v.GetMaxSpeed(), 5.0f);
}

// Through the controller: a 0.15 sphere phantom in a world with a floor and
// a wall at z = 2.
class AirVehicleProxyTest : public test::EntityPhysicsTest {
protected:
    void SetUp() override {
        test::EntityPhysicsTest::SetUp();
        if (HasFatalFailure()) return;
        test::AddGround(*world, CollisionFilter::MakeFilterInfo(1, 0, 0));
        auto* box = new PhysicsKit::BoxShape({5.0f, 5.0f, 0.5f, 0.0f}, 0.05f);
        test::AddBody(*world, box, test::Point(0, 0, 2.5f), PhysicsKit::MOTION_FIXED,
                      CollisionFilter::MakeFilterInfo(1, 0, 0));
        box->RemoveReference();
        auto* sphere = new PhysicsKit::SphereShape(0.15f);
        phantom = new PhysicsKit::SimpleShapePhantom(sphere, PhysicsKit::Transform::Identity(),
                                                     CollisionFilter::MakeFilterInfo(2, 20, 0));
        sphere->RemoveReference();
        world->AddPhantom(phantom);
        Configure(vehicle, Params{});
        vehicle.SetPhantom(phantom);
        ASSERT_NE(vehicle.GetCharacterProxy(), nullptr);
    }
    void TearDown() override {
        vehicle.SetPhantom(nullptr);
        world->RemovePhantom(phantom);
        phantom->RemoveReference();
        test::EntityPhysicsTest::TearDown();
    }
    PhysicsKit::SimpleShapePhantom* phantom = nullptr;
    AirVehicle vehicle;
};

TEST_F(AirVehicleProxyTest, WallImpactIsMeasuredAboveTheThreshold) {
    QvMatrix m = Level({0.0f, 1.0f, 0.0f});
    AirVehicleControls c;
    c.forward = 1.0f;
    c.hover = true;
    c.impactThreshold = 0.5f;
    float strongest = -1.0f;
    for (int i = 0; i < 30; ++i) {
        vehicle.Update(c, 1.0f / 30.0f, m);
        strongest = std::fmax(strongest, vehicle.GetImpactSpeed());
    }
    // Stopped at the wall (its face at z = 2) and struck it at speed.
    EXPECT_LT(m.pos.z, 2.0f - 0.1f);
    EXPECT_GT(m.pos.z, 1.5f);
    EXPECT_GT(strongest, 0.5f);
    EXPECT_LE(strongest, 4.0f + 1e-3f);
    EXPECT_FALSE(vehicle.IsSupported());
    // A negative threshold never measures one.
    c.impactThreshold = -1.0f;
    vehicle.Update(c, 1.0f / 30.0f, m);
    EXPECT_EQ(vehicle.GetImpactSpeed(), -1.0f);
}

TEST_F(AirVehicleProxyTest, SinkingOntoTheFloorFindsSupport) {
    QvMatrix m = Level({0.0f, 0.6f, -1.0f});
    for (int i = 0; i < 90 && !vehicle.IsSupported(); ++i) vehicle.Update(AirVehicleControls{}, 1.0f / 30.0f, m);
    EXPECT_TRUE(vehicle.IsSupported());
    EXPECT_NEAR(m.pos.y, 0.15f, 0.1f);
    // A step of no time refreshes the contacts and moves nothing.
    const QvV3d at = m.pos;
    vehicle.Update(AirVehicleControls{}, 0.0f, m);
    EXPECT_FLOAT_EQ(m.pos.y, at.y);
}

// A touched entity that claims the contact lets the gadget through.
class ClaimingEntity : public Entity {
public:
    explicit ClaimingEntity(const AttributePacket* p) : Entity(p) {}
    bool OnContact(Entity*, uint32_t, uintptr_t) override {
        ++contacts;
        return true;
    }
    int contacts = 0;
};

TEST_F(AirVehicleProxyTest, AClaimedContactDoesNotBlock) {
    CClassFactory::Register("ClaimingEntity", CreateFromPacket<ClaimingEntity>, sizeof(ClaimingEntity));
    auto* pClaimer = MakeAs<ClaimingEntity>("ClaimingEntity", 7);
    ASSERT_NE(pClaimer, nullptr);
    // The wall's body now belongs to the claiming entity.
    auto* box = new PhysicsKit::BoxShape({5.0f, 5.0f, 0.2f, 0.0f}, 0.05f);
    PhysicsKit::RigidBody* gate = test::AddBody(*world, box, test::Point(0, 0, 1.0f), PhysicsKit::MOTION_FIXED,
                                                CollisionFilter::MakeFilterInfo(1, 0, 0));
    box->RemoveReference();
    PhysicsProperty::SetEntityPtr(*gate, pClaimer);
    QvMatrix m = Level({0.0f, 1.0f, 0.0f});
    AirVehicleControls c;
    c.forward = 1.0f;
    c.hover = true;
    for (int i = 0; i < 20; ++i) vehicle.Update(c, 1.0f / 30.0f, m);
    EXPECT_GT(pClaimer->contacts, 0);
    EXPECT_GT(m.pos.z, 1.3f);  // through the claimed gate, on to the wall
}

}  // namespace
