// The character controller: the plane solver, falling and landing, sliding
// along and stopping at walls, stepping, the collectors' veto, the listener's
// say over pushed bodies, and refused input.

#include "platform/physics/kitcharacter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/platform/physics/kitscene.h"
#include "tests/support/physicsdoubles.h"

namespace {

using namespace PhysicsKit;
using test::AddBody;
using test::AddGround;
using test::AddSphere;
using test::Point;

constexpr float kStep = 1.0f / 60.0f;
constexpr float kRadius = 0.35f;
constexpr float kFoot = 0.05f;  // the capsule's lowest point above the position
constexpr float kKeep = 0.01f;

// The normal is scaled to length one here, so callers may give any direction but zero. approach is
// the lowest speed along the normal that the plane allows: 0 forbids coming closer, and -0.5 lets
// the gap close at 0.5 a second.
SurfaceConstraint Plane(float x, float y, float z, float approach = 0.0f) {
    SurfaceConstraint p;
    p.normal = Vector4{x, y, z}.Normalized3();
    p.approach = approach;
    return p;
}

TEST(CharacterSolver, KeepsTheClosestVelocityThatPassesNoPlane) {
    struct Case {
        const char* name;
        std::vector<SurfaceConstraint> planes;
        Vector4 wanted;
        Vector4 expected;
    } cases[] = {
        {"no planes", {}, {1, 2, 3}, {1, 2, 3}},
        {"moving away", {Plane(0, 1, 0)}, {1, 2, 3}, {1, 2, 3}},
        {"floor", {Plane(0, 1, 0)}, {3, -2, 1}, {3, 0, 1}},
        {"floor approached at its gap", {Plane(0, 1, 0, -0.5f)}, {0, -2, 0}, {0, -0.5f, 0}},
        {"floor and wall", {Plane(0, 1, 0), Plane(-1, 0, 0)}, {3, -2, 1}, {0, 0, 1}},
        {"corner of three", {Plane(0, 1, 0), Plane(-1, 0, 0), Plane(0, 0, -1)}, {3, -2, 1}, {0, 0, 0}},
        {"the same wall twice", {Plane(-1, 0, 0), Plane(-1, 0, 0)}, {3, 1, 0}, {0, 1, 0}},
        {"a wall it slides away from", {Plane(0, 1, 0), Plane(-1, 0, 0)}, {-3, -2, 0}, {-3, 0, 0}},
        {"a slope lifts a walk", {Plane(-1, 1, 0)}, {2, 0, 0}, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector4 v = CharacterController::SolveVelocity(c.planes.data(), int(c.planes.size()), c.wanted);
        EXPECT_NEAR(v.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(v.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(v.z, c.expected.z, 1e-5f);
    }
    // Nothing in the way: the velocity comes back bit for bit.
    const Vector4 odd{0.1f, -0.3f, 1e-7f};
    // The plane allows -1 along y and the velocity has -0.3, so it does not bind. The exact
    // comparisons below catch a solver that recomputes and rounds an unhindered velocity.
    const SurfaceConstraint floor = Plane(0, 1, 0, -1.0f);
    const Vector4 same = CharacterController::SolveVelocity(&floor, 1, odd);
    EXPECT_EQ(same.x, odd.x);
    EXPECT_EQ(same.y, odd.y);
    EXPECT_EQ(same.z, odd.z);
}

// A collector that drops every point with one collidable.
class VetoCollector : public AllCdPointCollector {
public:
    void AddCdPoint(const CdPoint& point) override {
        if (point.bodyB != nullptr && point.bodyB->rootCollidable == vetoed) return;
        AllCdPointCollector::AddCdPoint(point);
    }
    const Collidable* vetoed = nullptr;
};

// Counts the calls and, while zeroImpulse holds, cancels the push. The result arrives with the
// offered impulse already in it, so leaving it alone accepts the push and clearing it refuses it.
class Recorder : public CharacterControllerListener {
public:
    void ContactAdded(CharacterController&, const RootContact&) override { ++added; }
    void ContactRemoved(CharacterController&, const RootContact&) override { ++removed; }
    void ObjectInteraction(CharacterController&, const CharacterObjectInteractionEvent& event,
                           CharacterObjectInteractionResult& result) override {
        ++interactions;
        EXPECT_GT(event.characterMass, 0.0f);
        if (zeroImpulse) result.objectImpulse = Vector4{};
    }
    int added = 0, removed = 0, interactions = 0;
    bool zeroImpulse = true;
};

class CharacterTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        world = new World(WorldCinfo{});
        ground = AddGround(*world);
        capsule = new CapsuleShape(Point(0, 1.5f, 0), Point(0, kFoot + kRadius, 0), kRadius);
        phantom = new SimpleShapePhantom(capsule, Transform::Identity());
        capsule->RemoveReference();  // the phantom holds it
        world->AddPhantom(phantom);
        CharacterControllerCinfo info;
        info.shapePhantom = phantom;
        // The foot starts 0.55 above the floor and needs about 20 steps to fall that far, so a
        // test that wants ground contact has to walk on the spot first.
        info.position = Point(0, 0.5f, 0);
        info.keepDistance = kKeep;
        info.radius = kRadius;
        controller = CharacterController::Create(info);
        ASSERT_NE(controller, nullptr);
    }
    void TearDown() override {
        // A fatal failure in SetUp skips the test but still runs TearDown, so the controller can
        // be null here. It is released before the phantom it was created on.
        if (controller != nullptr) controller->RemoveReference();
        world->RemovePhantom(phantom);
        phantom->RemoveReference();
        world->RemoveReference();
        KitTest::TearDown();
    }
    // `frames` steps walking at `walk` under gravity that stops on support.
    void Walk(const Vector4& walk, int frames, float dt = kStep) {
        for (int i = 0; i < frames; ++i) {
            SurfaceInfo support;
            // Support is asked before the velocity is set, so that a supported step starts with no
            // falling speed. In the air the speed grows by 9.8 / 60 = 0.163 a step, and as a
            // member, fall carries over from one Walk to the next.
            controller->CheckSupport({0, -1, 0}, support);
            fall = support.supported ? 0.0f : fall - 9.8f * dt;
            ASSERT_TRUE(controller->SetLinearVelocity(walk + Vector4{0, fall, 0}));
            // The second step value is the inverse of the first and is held at 0 for a zero step,
            // which would otherwise divide by zero.
            ASSERT_TRUE(controller->Integrate({dt, dt > 0 ? 1.0f / dt : 0.0f}, cast, start));
        }
    }
    // half holds half extents, so a box centred at x = 2.5 with 0.5 has its faces at 2 and 3. The
    // local reference to the shape is dropped once the body has been made from it.
    RigidBody* AddBox(const Vector4& centre, const Vector4& half, MotionType motion = MOTION_FIXED) {
        BoxShape* box = new BoxShape(half, 0.0f);
        RigidBody* body = AddBody(*world, box, centre, motion);
        box->RemoveReference();
        return body;
    }
    bool Supported() {
        SurfaceInfo support;
        controller->CheckSupport({0, -1, 0}, support);
        return support.supported != 0;
    }

    World* world = nullptr;
    RigidBody* ground = nullptr;
    CapsuleShape* capsule = nullptr;
    SimpleShapePhantom* phantom = nullptr;
    CharacterController* controller = nullptr;
    VetoCollector cast, start;
    float fall = 0.0f;
};

TEST_F(CharacterTest, FallsLandsAndStandsSupportedAtTheKeepDistance) {
    EXPECT_FALSE(Supported());
    Walk({}, 60);
    const Vector4 p = controller->GetPosition();
    EXPECT_NEAR(p.y + kFoot, kKeep, 0.02f) << "the foot rests just above the floor";
    EXPECT_TRUE(Supported());
    EXPECT_NEAR(controller->GetLinearVelocity().y, 0.0f, 1e-3f);
    ASSERT_GE(controller->GetManifoldSize(), 1);
    EXPECT_EQ(controller->GetManifold()[0].rootCollidableB, ground->GetCollidable());
    // The normal points from the touched body towards the character.
    EXPECT_GT(controller->GetManifold()[0].normal.y, 0.99f);
    // A long step keeps it above the floor too.
    Walk({2, 0, 0}, 5, 0.05f);
    EXPECT_GT(controller->GetPosition().y + kFoot, 0.0f);
    EXPECT_TRUE(Supported());
}

TEST_F(CharacterTest, SlidesAlongAWallAndIsBlockedWalkingStraightIntoIt) {
    AddBox(Point(2.5f, 1.5f, 0), {0.5f, 1.5f, 20});
    Walk({}, 30);
    // Unhindered, this walk would end near x = 3, z = 1. The wall's near face is at 2, so the
    // centre stops just short of 2 - 0.35 = 1.65 while the z part goes on.
    Walk({3, 0, 1}, 60);
    const Vector4 p = controller->GetPosition();
    EXPECT_LE(p.x + kRadius, 2.0f);
    EXPECT_GT(p.x + kRadius, 1.95f);
    EXPECT_NEAR(p.z, 1.0f, 0.1f) << "the part along the wall is kept";
    EXPECT_NEAR(controller->GetLinearVelocity().z, 1.0f, 0.01f);
    Walk({3, 0, 0}, 10);
    EXPECT_LT(controller->GetLinearVelocity().Length3(), 0.01f);
    EXPECT_NEAR(controller->GetPosition().z, p.z, 1e-3f);
}

// The fixture sets no step height, so 0.25 and 0.6 have to lie on either side of the limit the
// controller applies by itself.
TEST_F(CharacterTest, ClimbsALowStepAndIsHeldByALedge) {
    AddBox(Point(3, 0.125f, 0), {1, 0.125f, 20});  // a 0.25 step from x = 2 to 4
    AddBox(Point(7, 0.3f, 0), {1, 0.3f, 20});      // a 0.6 ledge from x = 6
    Walk({}, 30);
    Walk({3, 0, 0}, 60);
    Vector4 p = controller->GetPosition();
    EXPECT_GT(p.x, 2.5f) << "onto the step";
    EXPECT_NEAR(p.y + kFoot, 0.25f + kKeep, 0.03f);
    EXPECT_TRUE(Supported());
    // Another 3 units would take the centre to about x = 6. The low step ends at 4, so the capsule
    // comes down to the floor before the ledge stops it at 6 - 0.35 = 5.65.
    Walk({3, 0, 0}, 60);
    p = controller->GetPosition();
    EXPECT_NEAR(p.x + kRadius, 6.0f, 0.06f) << "down again and not onto the ledge";
    EXPECT_NEAR(p.y + kFoot, kKeep, 0.03f);
}

TEST_F(CharacterTest, ACollectorThatDropsAnObjectLetsTheCharacterThrough) {
    RigidBody* wall = AddBox(Point(2.5f, 1.5f, 0), {0.5f, 1.5f, 20});
    // Integrate is given both collectors, so the wall is dropped from both. It fills x = 2 to 3,
    // where a held capsule would stop near 1.65; passing 2.9 of 3 units means hardly any distance
    // was lost.
    cast.vetoed = start.vetoed = wall->GetCollidable();
    Walk({}, 30);
    Walk({3, 0, 0}, 60);
    EXPECT_GT(controller->GetPosition().x, 2.9f);
}

TEST_F(CharacterTest, TheListenerDecidesWhetherATouchedBodyIsPushed) {
    Recorder recorder;
    ASSERT_TRUE(controller->AddListener(&recorder));
    Walk({}, 30);
    EXPECT_EQ(recorder.added, 1) << "the floor";
    // The ball's near side is at x = 0.7 and the capsule's at 0.35. At 2 / 60 a step the gap
    // closes in about 11 steps, so the 20 below include contact. Walk does not step the world
    // itself, so the ball is not simulated meanwhile.
    RigidBody* ball = AddSphere(*world, Point(1.2f, 0.5f, 0), 0.5f);
    ball->SetLinearVelocity({});
    Walk({2, 0, 0}, 20);
    EXPECT_GT(recorder.interactions, 0);
    EXPECT_NEAR(ball->GetLinearVelocity().x, 0.0f, 1e-4f) << "a zero impulse pushes nothing";
    recorder.zeroImpulse = false;
    Walk({2, 0, 0}, 5);
    world->StepDeltaTime(kStep);
    EXPECT_GT(ball->GetLinearVelocity().x, 0.01f) << "the offered impulse pushes";
    Walk({-3, 0, 0}, 30);
    EXPECT_GE(recorder.removed, 1);
    // The recorder lives on the stack, so it has to be unregistered before the test returns. The
    // second removal fails and makes the single report counted below.
    EXPECT_TRUE(controller->RemoveListener(&recorder));
    EXPECT_FALSE(controller->RemoveListener(&recorder));
    EXPECT_EQ(report->Count(kReportCharacterListener), 1u);
}

TEST_F(CharacterTest, RefusesNonFiniteInputWithOneReportAndStaysPut) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vector4 before = controller->GetPosition();
    ASSERT_TRUE(controller->SetLinearVelocity({1, 0, 0}));
    EXPECT_FALSE(controller->SetLinearVelocity({nan, 0, 0}));
    EXPECT_EQ(controller->GetLinearVelocity().x, 1.0f);
    EXPECT_FALSE(controller->Integrate({nan, 0}, cast, start));
    EXPECT_FALSE(controller->Integrate({-kStep, 0}, cast, start));
    EXPECT_EQ(report->Count(kReportNotFinite), 3u);
    EXPECT_EQ(controller->GetPosition().x, before.x);
    // A zero step refreshes the contacts only.
    EXPECT_TRUE(controller->Integrate({0, 0}, cast, start));
    EXPECT_EQ(controller->GetPosition().x, before.x);

    CharacterControllerCinfo info;
    controller->GetCinfo(info);
    // This is one above the limit. It goes back to 4 afterwards, so that the null phantom is the
    // one fault left for Create.
    info.userPlanes = CharacterControllerCinfo::kMaxUserPlanes + 1;
    EXPECT_FALSE(controller->UpdateFromCinfo(info));
    info.userPlanes = 4;
    info.shapePhantom = nullptr;
    EXPECT_EQ(CharacterController::Create(info), nullptr);
    EXPECT_EQ(report->Count(kReportBadArgument), 1u);
    EXPECT_EQ(report->Count(kReportNullObject), 1u);

    // Out of the world nothing moves.
    world->RemovePhantom(phantom);
    EXPECT_FALSE(controller->Integrate({kStep, 1 / kStep}, cast, start));
    EXPECT_EQ(report->Count(kReportNotInWorld), 1u);
    // TearDown takes the phantom out of the world, so it has to be back in by then.
    world->AddPhantom(phantom);
}

// Adds a wall at x = 1 as a plane of its own, and notes other characters.
class PlaneAdder : public CharacterControllerListener {
public:
    void ProcessConstraints(CharacterController& c, SurfaceConstraint* planes, int& count, int capacity) override {
        capacityOffered = capacity;
        // The array has room for capacity entries, so adding one when it is full would write past
        // its end.
        if (count == capacity) return;
        SurfaceConstraint& p = planes[count++];
        p.normal = {-1, 0, 0};
        // The gap divided by the step is the speed that closes it in exactly one step. With the
        // capsule's side at 0.9 this gives -0.1 * 60 = -6, so x may move at up to 6. Beyond x = 1
        // the sign turns and pushes back. It fits walks with the default dt.
        p.approach = -(1.0f - (c.GetPosition().x + kRadius)) / kStep;
    }
    void CharacterInteraction(CharacterController&, CharacterController& other, const RootContact&) override {
        met = &other;
    }
    int capacityOffered = 0;
    CharacterController* met = nullptr;
};

TEST_F(CharacterTest, ListenersAddPlanesAndHearOtherCharacters) {
    PlaneAdder adder;
    ASSERT_TRUE(controller->AddListener(&adder));
    Walk({}, 30);
    Walk({3, 0, 0}, 30);
    EXPECT_EQ(adder.capacityOffered, CharacterController::kManifoldPlanes + 4);
    EXPECT_NEAR(controller->GetPosition().x + kRadius, 1.0f, 0.02f) << "held by the added plane";
    EXPECT_TRUE(controller->RemoveListener(&adder));

    // A second character next to the first.
    SimpleShapePhantom* second = new SimpleShapePhantom(capsule, Transform::Identity());
    world->AddPhantom(second);
    CharacterControllerCinfo info;
    controller->GetCinfo(info);
    info.shapePhantom = second;
    info.position = controller->GetPosition() + Vector4{2 * kRadius + 0.05f, 0, 0};
    CharacterController* other = CharacterController::Create(info);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(CharacterController::FindByPhantom(second), other);
    ASSERT_TRUE(controller->AddListener(&adder));
    Walk({}, 2);
    EXPECT_EQ(adder.met, other);
    controller->RemoveListener(&adder);
    // This ends the second controller, and with it the lookup by phantom, although the phantom
    // itself is still alive and in the world.
    other->RemoveReference();
    EXPECT_EQ(CharacterController::FindByPhantom(second), nullptr);
    world->RemovePhantom(second);
    second->RemoveReference();
}

}  // namespace
