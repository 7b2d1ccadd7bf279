// The air vehicles' flight model over the range's world: the settings and
// accessors, the vertical, horizontal and yaw laws with their zero settings,
// the thrust checks, and the move freely or through the character
// controller, which a claiming entity lets the vehicle through.
#include "modules/vehicles/baseairvehicle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/physics/kitcharacter.h"
#include "platform/physics/kitshape.h"
#include "tests/modules/vehicles/airfixture.h"

namespace {

using test::AirTest;
using test::FlightSettings;

// The flight model alone: its machine only counts its starts.
class TestAir : public BaseAirVehicle {
public:
    explicit TestAir(const AttributePacket* pPacket) : BaseAirVehicle(pPacket) { m_pChrInfo = test::g_sentientCharacter; }
    void StartStateMachine() override { ++starts; }
    int starts = 0;
};

// A touched entity that claims every contact.
class ClaimingEntity : public Entity {
public:
    explicit ClaimingEntity(const AttributePacket* p) : Entity(p) {}
    bool OnContact(Entity*, uint32_t, uintptr_t) override {
        ++contacts;
        return true;
    }
    int contacts = 0;
};

class BaseAirVehicleTest : public AirTest {
protected:
    void SetUp() override {
        AirTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("TestAir", CreateFromPacket<TestAir>, sizeof(TestAir));
    }
    void TearDown() override {
        for (auto& [air, phantom] : phantoms) {
            air->SetPhantom(nullptr);
            world->RemovePhantom(phantom);
            phantom->RemoveReference();
        }
        phantoms.clear();
        AirTest::TearDown();
    }
    TestAir* Air(uint32_t n, const FlightSettings& s, const QvV3d& pos = {0.0f, 5.0f, 0.0f}) {
        test::AttributePacketBuilder b = AirPacket("TestAir", n, pos, s);
        return MakeAir<TestAir>(b, n);
    }
    // Steps with the input; the last vertical speed.
    static float Fly(TestAir* a, const FlightInput& input, int steps, float dt) {
        for (int i = 0; i < steps; ++i) {
            *a->GetFlightInput() = input;
            a->UpdateFlight(dt);
        }
        return a->GetFlightVelocity().y;
    }
    // A 0.5 sphere phantom carrying the vehicle, in the world.
    void GivePhantom(TestAir* a) {
        auto* sphere = new PhysicsKit::SphereShape(0.5f);
        auto* phantom = new PhysicsKit::SimpleShapePhantom(sphere, PhysicsKit::Transform::Identity(),
                                                           CollisionFilter::MakeFilterInfo(5, 22, a->GetCollisionId()));
        sphere->RemoveReference();
        PhysicsProperty::SetEntityPtr(*phantom, a);
        world->AddPhantom(phantom);
        a->SetPhantom(phantom);
        phantoms.push_back({a, phantom});
    }
    // A fixed wall across z = `z` (half thickness 0.25), owned by `owner` when given.
    void AddWallAt(float z, Entity* owner = nullptr) {
        auto* box = new PhysicsKit::BoxShape({20.0f, 20.0f, 0.25f, 0.0f}, 0.05f);
        PhysicsKit::RigidBody* wall = test::AddBody(*world, box, test::Point(0, 5, z), PhysicsKit::MOTION_FIXED,
                                                    CollisionFilter::MakeFilterInfo(1, 0, 0));
        box->RemoveReference();
        if (owner != nullptr) PhysicsProperty::SetEntityPtr(*wall, owner);
    }
    std::vector<std::pair<TestAir*, PhysicsKit::SimpleShapePhantom*>> phantoms;
};

FlightInput Thrust(float x, float y, float z, float steering = 0.0f) { return {x, y, z, steering}; }

// The packet's settings, the speed converted from miles per hour; the
// placement becomes the flight matrix and starts the machine; the speed
// accessors and the stopping distance; air vehicles have no seats.
TEST_F(BaseAirVehicleTest, SettingsAccessorsAndTheMotionReset) {
    FlightSettings s;
    s.maxSpeedMph = 50.0f;
    s.horizontalAcceleration = 10.0f;
    s.maxClimb = 4.0f;
    s.maxDescent = 6.0f;
    TestAir* a = Air(1, s, {3.0f, 5.0f, -2.0f});
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->GetMaxSpeed(), 50.0f * 0.44715446f);
    EXPECT_EQ(a->GetMaxVerticalSpeed(), 6.0f);
    EXPECT_EQ(a->starts, 1) << "the placement resets the motion";
    EXPECT_EQ(a->GetFlightMatrix().pos.z, -2.0f);
    EXPECT_EQ(a->GetNumSeats(), 0u);
    VehicleLocatorRef ref;
    EXPECT_FALSE(a->GetFirstSeatLocator(ref));
    void* p = nullptr;
    EXPECT_TRUE(a->QueryInterface("BaseAirVehicle", &p));
    EXPECT_EQ(p, a);

    // 20 units a second along x: 44.727272 mph, a stopping distance of 20.
    FlightSettings fast;
    fast.maxSpeedMph = 20.0f / 0.44715446f;
    fast.horizontalAcceleration = 10.0f;
    TestAir* b = Air(2, fast);
    ASSERT_NE(b, nullptr);
    Fly(b, Thrust(1, 0, 0), 400, 0.05f);
    ASSERT_NEAR(b->GetSpeed(), 20.0f, 1e-3f);
    EXPECT_NEAR(b->GetStoppingDistance(), 20.0f, 3e-3f);
    EXPECT_FLOAT_EQ(b->GetSpeedMph(), b->GetSpeed() * 2.2363636f);
    EXPECT_FLOAT_EQ(b->GetSpeedKmh(), b->GetSpeed() * 3.6f);
    QvV3d v;
    b->GetVelocity(v);
    EXPECT_EQ(v.x, b->GetFlightVelocity().x);
    // A reset stops everything and starts the machine again.
    b->ResetMotion();
    EXPECT_EQ(b->GetSpeed(), 0.0f);
    EXPECT_EQ(b->starts, 2);

    // A vertical-only speed counts; no acceleration gives no distance.
    FlightSettings up;
    up.maxClimb = 2.0f;
    up.climbAcceleration = 4.0f;
    TestAir* c = Air(3, up);
    ASSERT_NE(c, nullptr);
    Fly(c, Thrust(0, 1, 0), 5, 0.5f);
    EXPECT_EQ(c->GetSpeed(), 2.0f);
    EXPECT_EQ(c->GetStoppingDistance(), 0.0f);
}

// Per case: the speed reached with a first thrust, then one step with a
// second; the law's limit and its pull back toward it.
TEST_F(BaseAirVehicleTest, VerticalLawSettlesClimbsAndDives) {
    struct Case {
        const char* what;
        float firstThrust;
        int firstSteps;
        float firstDt;
        float thrust;
        float dt;
        float expected;
    };
    const Case cases[] = {
        // Down at -3 (descent 6 per second, limit 3), then no thrust: climbs back at 2.
        {"no thrust, falling, half a second", -1.0f, 1, 0.5f, 0.0f, 0.5f, -2.0f},
        {"no thrust, falling, stops at 0", -1.0f, 1, 0.5f, 0.0f, 2.0f, 0.0f},
        // Up at 4 (the climb limit), then no thrust: loses 6 per second down to 0.
        {"no thrust, rising", 1.0f, 2, 1.0f, 0.0f, 0.5f, 1.0f},
        {"full thrust at the limit stays", 1.0f, 2, 1.0f, 1.0f, 1.0f, 4.0f},
        // Half thrust from 4: +1, then back by at most 2 toward the limit 2.
        {"half thrust above its limit", 1.0f, 2, 1.0f, 0.5f, 1.0f, 3.0f},
        // Half dive from -3: -3 more, then back up by the 4.5 below the limit -1.5.
        {"half dive below its limit", -1.0f, 1, 0.5f, -0.5f, 1.0f, -1.5f},
        {"half dive from rest", 0.0f, 0, 0.0f, -0.5f, 0.25f, -0.75f},
    };
    FlightSettings s;
    s.maxClimb = 4.0f;
    s.climbAcceleration = 2.0f;
    s.maxDescent = 3.0f;
    s.descentAcceleration = 6.0f;
    uint32_t n = 10;
    for (const Case& c : cases) {
        TestAir* a = Air(n++, s);
        ASSERT_NE(a, nullptr);
        Fly(a, Thrust(0, c.firstThrust, 0), c.firstSteps, c.firstDt);
        EXPECT_FLOAT_EQ(Fly(a, Thrust(0, c.thrust, 0), 1, c.dt), c.expected) << c.what;
    }
}

TEST_F(BaseAirVehicleTest, ThrustBeyondOneAssertsAndTheLawStillRuns) {
    FlightSettings s;
    s.maxClimb = 10.0f;
    s.climbAcceleration = 1.0f;
    s.maxDescent = 10.0f;
    s.descentAcceleration = 1.0f;
    TestAir* a = Air(1, s);
    ASSERT_NE(a, nullptr);
    test::RecordingAssertHandler asserts;
    EXPECT_FLOAT_EQ(Fly(a, Thrust(0, 2.0f, 0), 1, 1.0f), 2.0f);
    EXPECT_FLOAT_EQ(Fly(a, Thrust(0, -3.0f, 0), 1, 1.0f), -1.0f);
    EXPECT_EQ(test::AirAsserts(asserts), test::Reported({"verticalThrust >= 0.0f && verticalThrust <= 1.0f",
                                                         "verticalThrust < 0.0f && verticalThrust >= -1.0f"}));
}

// The raw step is min(error, acceleration) x dt, smoothed by 0.1 far from
// the desired velocity and by up to 0.4 near it; an acceleration of 0 moves
// nothing; side damping takes the sideways part away.
TEST_F(BaseAirVehicleTest, HorizontalLawStepsSmoothsAndDamps) {
    FlightSettings far;
    far.maxSpeedMph = 100.0f;  // 44.7 units per second: always far
    far.horizontalAcceleration = 10.0f;
    TestAir* a = Air(1, far);
    ASSERT_NE(a, nullptr);
    Fly(a, Thrust(1, 0, 0), 1, 0.1f);
    EXPECT_FLOAT_EQ(a->GetFlightVelocity().x, 0.1f);
    EXPECT_FLOAT_EQ(a->GetSmoothedStep().x, 0.1f);
    Fly(a, Thrust(1, 0, 0), 1, 0.1f);
    EXPECT_FLOAT_EQ(a->GetSmoothedStep().x, 0.19f);
    EXPECT_FLOAT_EQ(a->GetFlightVelocity().x, 0.29f);
    EXPECT_FLOAT_EQ(a->GetAcceleration().x, 0.19f);
    EXPECT_EQ(a->GetFlightVelocity().z, 0.0f);

    // Near: an error of 0.5 against an acceleration of 10 is f = 0.05, a raw
    // step of 0.05, weighted by 0.385.
    FlightSettings near;
    near.maxSpeedMph = 0.5f / 0.44715446f;
    near.horizontalAcceleration = 10.0f;
    TestAir* b = Air(2, near);
    ASSERT_NE(b, nullptr);
    Fly(b, Thrust(0, 0, 1), 1, 0.1f);
    EXPECT_NEAR(b->GetFlightVelocity().z, 0.05f * 0.385f, 1e-7f);

    // No acceleration: f = 1 and the step has no length.
    FlightSettings none;
    none.maxSpeedMph = 50.0f;
    TestAir* c = Air(3, none);
    ASSERT_NE(c, nullptr);
    Fly(c, Thrust(1, 0, 1), 3, 0.1f);
    EXPECT_EQ(c->GetSpeed(), 0.0f);

    // Moving along x, then thrust along z: with strong side damping the new
    // velocity lies along the course (the old velocity plus the desired one).
    for (float damping : {0.0f, 1000.0f}) {
        FlightSettings turn = far;
        turn.sideDamping = damping;
        TestAir* d = Air(damping == 0.0f ? 4 : 5, turn);
        ASSERT_NE(d, nullptr);
        Fly(d, Thrust(1, 0, 0), 20, 0.1f);
        const QvV3d before = d->GetFlightVelocity();
        Fly(d, Thrust(0, 0, 1), 1, 0.1f);
        const QvV3d course = QvV3dSum(before, {0.0f, 0.0f, d->GetMaxSpeed()});
        const QvV3d h = d->GetFlightVelocity();
        const float across = QvV3dLengthOf(QvV3dCross(h, course)) / QvV3dLengthOf(course);
        if (damping == 0.0f)
            EXPECT_GT(across, 0.1f);
        else
            EXPECT_NEAR(across, 0.0f, 1e-4f);
    }
}

// Steering 0 from a yaw rate of 10 at an acceleration of 20 is at 0 after
// half a second and stays there; the heading turns about up in place.
TEST_F(BaseAirVehicleTest, YawRateSlewsAndTurnsTheHeading) {
    FlightSettings s;
    s.maxYawRate = 10.0f;
    s.yawAcceleration = 20.0f;
    TestAir* a = Air(1, s, {1.0f, 5.0f, 2.0f});
    ASSERT_NE(a, nullptr);
    Fly(a, Thrust(0, 0, 0, 1.0f), 1, 0.5f);
    EXPECT_EQ(a->GetYawRate(), 10.0f);
    const QvMatrix& m = a->GetFlightMatrix();
    EXPECT_NEAR(std::fabs(std::atan2(m.at.x, m.at.z)), 5.0f * 3.14159265f / 180.0f, 1e-5f);
    EXPECT_NEAR(m.at.y, 0.0f, 1e-6f);
    EXPECT_NEAR(m.up.y, 1.0f, 1e-5f);
    EXPECT_EQ(m.pos.x, 1.0f);
    const float rates[] = {5.0f, 0.0f, 0.0f, 0.0f};
    for (float rate : rates) {
        Fly(a, Thrust(0, 0, 0), 1, 0.25f);
        EXPECT_EQ(a->GetYawRate(), rate);
    }
}

// Without a phantom the vehicle flies through the wall; with one, the
// controller stops it there and hands back position and velocity; a wall
// whose entity claims the contacts lets it through.
TEST_F(BaseAirVehicleTest, TheMoveGoesThroughTheControllerWithAPhantom) {
    FlightSettings s;
    s.maxSpeedMph = 4.0f / 0.44715446f;
    s.horizontalAcceleration = 40.0f;
    AddWallAt(3.0f);
    TestAir* free = Air(1, s);
    ASSERT_NE(free, nullptr);
    Fly(free, Thrust(0, 0, 1), 60, 1.0f / 30.0f);
    EXPECT_GT(free->GetFlightMatrix().pos.z, 4.0f);

    TestAir* held = Air(2, s, {-3.0f, 5.0f, 0.0f});
    ASSERT_NE(held, nullptr);
    GivePhantom(held);
    ASSERT_NE(held->GetCharacterProxy(), nullptr);
    Fly(held, Thrust(0, 0, 1), 60, 1.0f / 30.0f);
    EXPECT_LT(held->GetFlightMatrix().pos.z, 2.75f - 0.4f);
    EXPECT_GT(held->GetFlightMatrix().pos.z, 2.0f);
    EXPECT_LT(std::fabs(held->GetFlightVelocity().z), 0.5f) << "the velocity comes back from the controller";
    EXPECT_FLOAT_EQ(held->GetCharacterProxy()->GetPosition().z, held->GetFlightMatrix().pos.z);

    CClassFactory::Register("ClaimingEntity", CreateFromPacket<ClaimingEntity>, sizeof(ClaimingEntity));
    auto* claimer = MakeAs<ClaimingEntity>("ClaimingEntity", 7);
    ASSERT_NE(claimer, nullptr);
    AddWallAt(1.0f, claimer);
    TestAir* through = Air(3, s, {3.0f, 5.0f, 0.0f});
    ASSERT_NE(through, nullptr);
    GivePhantom(through);
    Fly(through, Thrust(0, 0, 1), 90, 1.0f / 30.0f);
    EXPECT_GT(claimer->contacts, 0);
    EXPECT_GT(through->GetFlightMatrix().pos.z, 1.25f + 0.5f) << "through the claimed wall";

    // Without the phantom again the vehicle moves freely.
    through->SetPhantom(nullptr);
    EXPECT_EQ(through->GetCharacterProxy(), nullptr);
}

}  // namespace
