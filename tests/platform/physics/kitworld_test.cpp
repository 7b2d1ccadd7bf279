// The world: stepping, motion types, the filter in both phases and per
// triangle, contact listeners, actions, constraints and refused input.

#include "platform/physics/kitworld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "tests/platform/physics/kitscene.h"
#include "tests/support/physicsdoubles.h"

namespace {

using namespace PhysicsKit;
using test::AddBody;
using test::AddGround;
using test::AddSphere;
using test::Point;

constexpr float kStep = 1.0f / 60.0f;

class KitWorldTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        world = new World(WorldCinfo{});
    }
    void TearDown() override {
        world->RemoveReference();
        KitTest::TearDown();
    }
    void Step(int steps) {
        for (int i = 0; i < steps; ++i) world->StepDeltaTime(kStep);
    }
    // A group filter where layer 1 and layer 2 do not collide.
    GroupFilter* InstallLayerFilter() {
        GroupFilter* filter = new GroupFilter();
        filter->DisableLayerPairs(1u << 1, 1u << 2);
        world->SetCollisionFilter(filter, true);
        filter->RemoveReference();
        return filter;
    }
    World* world = nullptr;
};

TEST_F(KitWorldTest, ASphereFallsByHalfGTSquaredInOneSecond) {
    RigidBody* sphere = AddSphere(*world, Point(0, 100, 0));
    Step(60);
    EXPECT_NEAR(100.0f - sphere->GetPosition().y, 4.9f, 4.9f * 0.02f);
    EXPECT_NEAR(sphere->GetLinearVelocity().y, -9.8f, 0.01f);
}

TEST_F(KitWorldTest, FixedBodiesStayAndKeyframedBodiesMoveByTheirVelocity) {
    RigidBody* ground = AddGround(*world);
    RigidBody* carried = AddSphere(*world, Point(0, 10, 0), 0.5f, 0, MOTION_KEYFRAMED);
    ASSERT_TRUE(carried->SetLinearVelocity({1.0f, 0.0f, 0.0f}));
    RigidBody* falling = AddSphere(*world, Point(5, 0.6f, 0));
    Step(60);
    EXPECT_NEAR(ground->GetPosition().y, -0.5f, 1e-6f);
    EXPECT_NEAR(carried->GetPosition().x, 1.0f, 1e-3f);
    EXPECT_NEAR(carried->GetPosition().y, 10.0f, 1e-6f);
    EXPECT_NEAR(falling->GetPosition().y, 0.5f, 0.1f);  // resting on the ground
    EXPECT_NEAR(world->GetFixedBody()->GetPosition().y, 0.0f, 0.0f);
}

TEST_F(KitWorldTest, StepsWithoutAPositiveFiniteDeltaDoNothing) {
    RigidBody* sphere = AddSphere(*world, Point(0, 10, 0));
    const float deltas[] = {0.0f, -kStep, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    for (float dt : deltas) {
        EXPECT_FALSE(world->StepDeltaTime(dt)) << dt;
        EXPECT_EQ(sphere->GetPosition().y, 10.0f) << dt;
        EXPECT_EQ(sphere->GetLinearVelocity().y, 0.0f) << dt;
    }
}

TEST_F(KitWorldTest, MotionTypeChangesAndReadBackKeepWhatWasSet) {
    RigidBodyCinfo info;
    SphereShape* sphere = new SphereShape(0.5f);
    info.shape = sphere;
    info.position = Point(0, 5, 0);
    info.mass = 3.0f;
    info.centerOfMass = {0.0f, -0.25f, 0.0f};
    info.inertiaTensor.col[0] = {2.0f, 0.5f, 0.0f};
    info.inertiaTensor.col[1] = {0.5f, 3.0f, 0.0f};
    info.inertiaTensor.col[2] = {0.0f, 0.0f, 4.0f};
    info.friction = 0.7f;
    RigidBody* body = RigidBody::Create(info);
    sphere->RemoveReference();
    ASSERT_NE(body, nullptr);
    world->AddEntity(body);
    RigidBodyCinfo back;
    body->GetCinfo(back);
    EXPECT_EQ(back.mass, 3.0f);
    EXPECT_EQ(back.centerOfMass.y, -0.25f);
    EXPECT_EQ(back.inertiaTensor.col[0].y, 0.5f);
    EXPECT_EQ(back.friction, 0.7f);
    EXPECT_NEAR(back.position.y, 5.0f, 1e-5f);  // the body's frame, not its centre

    Step(10);
    const float fallen = body->GetPosition().y;
    EXPECT_LT(fallen, 5.0f);
    ASSERT_TRUE(body->SetMotionType(MOTION_FIXED));
    Step(10);
    EXPECT_EQ(body->GetPosition().y, fallen);
    std::vector<RigidBody*> fixedBodies;
    world->GetBodies(World::IslandState::Fixed, fixedBodies);
    EXPECT_EQ(fixedBodies.size(), 2u);  // the world's fixed body and this one
    ASSERT_TRUE(body->SetMotionType(MOTION_DYNAMIC));
    Step(10);
    EXPECT_LT(body->GetPosition().y, fallen);
    body->RemoveReference();
}

TEST_F(KitWorldTest, HardKeyFramingReachesTheTargetInOneStep) {
    RigidBody* body = AddSphere(*world, Point(0, 0, 0), 0.5f, 0, MOTION_KEYFRAMED);
    const Quaternion turn = Quaternion::FromAxisAngle({0, 1, 0}, 0.5f);
    ASSERT_TRUE(body->ApplyHardKeyFrame(Point(0.3f, 0.0f, 0.0f), turn, 1.0f / kStep));
    Step(1);
    EXPECT_NEAR(body->GetPosition().x, 0.3f, 1e-4f);
    EXPECT_NEAR(body->GetRotation().y, turn.y, 1e-4f);
}

TEST_F(KitWorldTest, RefusedInputReportsAndChangesNothing) {
    RigidBody* body = AddSphere(*world, Point(0, 1, 0));
    SphereShape* loose = new SphereShape(1.0f);
    RigidBody* outsider = AddSphere(*world, Point(5, 1, 0));
    outsider->AddReference();
    world->RemoveEntity(outsider);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        bool result;
        uint32_t id;
    } cases[] = {
        {"null body", world->AddEntity(nullptr), kReportNullObject},
        {"added twice", world->AddEntity(body), kReportAlreadyInWorld},
        {"not in world", world->RemoveEntity(outsider), kReportNotInWorld},
        {"phantom not in world", world->RemovePhantom(nullptr), kReportNullObject},
        {"unknown class", world->Add(loose), kReportUnknownClass},
        {"null object", world->Add(nullptr), kReportNullObject},
        {"nan position", body->SetPosition({nan, 0, 0}), kReportNotFinite},
        {"nan velocity", body->SetLinearVelocity({0, nan, 0}), kReportNotFinite},
        {"inf impulse", body->ApplyPointImpulse({INFINITY, 0, 0}, Point(0, 0, 0)), kReportNotFinite},
        {"nan linear impulse", body->ApplyLinearImpulse({nan, 0, 0}), kReportNotFinite},
        {"inf angular impulse", body->ApplyAngularImpulse({0, 0, INFINITY}), kReportNotFinite},
        {"bad mass", body->SetMass(-1.0f), kReportBadArgument},
        {"bad motion", body->SetMotionType(MotionType(9)), kReportBadArgument},
        {"fixed body removed", world->RemoveEntity(world->GetFixedBody()), kReportBadArgument},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.result) << c.what;
        EXPECT_GE(report->Count(c.id), 1u) << c.what;
    }
    EXPECT_NEAR(body->GetPosition().y, 1.0f, 1e-6f);

    RigidBodyCinfo info;
    EXPECT_EQ(RigidBody::Create(info), nullptr);  // no shape
    info.shape = loose;
    info.position = {0, nan, 0};
    EXPECT_EQ(RigidBody::Create(info), nullptr);
    info.position = {};
    info.mass = 0.0f;
    EXPECT_EQ(RigidBody::Create(info), nullptr);

    // A filter given to the generic add is a warning, not an addition.
    GroupFilter* filter = new GroupFilter();
    const size_t warnings = report->Count(kReportFilterNotAdded);
    EXPECT_FALSE(world->Add(filter));
    EXPECT_EQ(report->Count(kReportFilterNotAdded), warnings + 1);
    EXPECT_EQ(world->GetCollisionFilter(), nullptr);
    filter->RemoveReference();
    loose->RemoveReference();
    outsider->RemoveReference();
}

TEST_F(KitWorldTest, TheGenericAddTakesEachKindByClass) {
    SphereShape* sphere = new SphereShape(0.5f);
    RigidBodyCinfo info;
    info.shape = sphere;
    RigidBody* body = RigidBody::Create(info);
    SimpleShapePhantom* phantom = new SimpleShapePhantom(sphere, Transform::Identity());
    EXPECT_TRUE(world->Add(body));
    EXPECT_TRUE(world->Add(phantom));
    EXPECT_EQ(body->GetWorld(), world);
    EXPECT_EQ(phantom->GetWorld(), world);
    EXPECT_TRUE(world->RemovePhantom(phantom));
    EXPECT_TRUE(world->RemoveEntity(body));
    body->RemoveReference();
    phantom->RemoveReference();
    sphere->RemoveReference();
}

TEST_F(KitWorldTest, ABodyOutsideTheBroadPhaseBoxIsReportedOnce) {
    RigidBody* body = AddSphere(*world, Point(0, 600, 0));
    EXPECT_EQ(report->Count(kReportOutsideBroadPhase), 1u);
    Step(3);
    EXPECT_EQ(report->Count(kReportOutsideBroadPhase), 1u);
    EXPECT_TRUE(body->IsActive());
}

TEST_F(KitWorldTest, TheFilterDecidesPairsInBothPhases) {
    InstallLayerFilter();
    AddGround(*world, /*layer*/ 1);
    RigidBody* refused = AddSphere(*world, Point(-3, 1, 0), 0.5f, /*layer*/ 2);
    RigidBody* allowed = AddSphere(*world, Point(3, 1, 0), 0.5f, /*layer*/ 3);
    Step(60);
    EXPECT_LT(refused->GetPosition().y, -1.0f);           // fell through
    EXPECT_NEAR(allowed->GetPosition().y, 0.5f, 0.1f);    // resting
    // The pair already exists; a changed word is honoured by the narrow phase.
    allowed->GetCollidable()->SetCollisionFilterInfo(2);
    Step(60);
    EXPECT_LT(allowed->GetPosition().y, -1.0f);
}

TEST_F(KitWorldTest, AFilterUpdateDropsPairsFoundBeforeTheFilter) {
    AddGround(*world, 1);
    RigidBody* sphere = AddSphere(*world, Point(0, 0.5f, 0), 0.5f, 2);
    Step(30);
    EXPECT_NEAR(sphere->GetPosition().y, 0.5f, 0.1f);
    InstallLayerFilter();  // with update
    Step(60);
    EXPECT_LT(sphere->GetPosition().y, -1.0f);
}

// A mesh whose left triangle carries layer 2, which the filter keeps from
// layer 1: a body on layer 1 falls through it and rests on the right one.
TEST_F(KitWorldTest, ARefusedTriangleLetsABodyThroughWhileItsNeighbourHoldsIt) {
    for (bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "bv tree" : "plain mesh");
        World* local = new World(WorldCinfo{});
        GroupFilter* filter = new GroupFilter();
        filter->DisableLayerPairs(1u << 1, 1u << 2);
        local->SetCollisionFilter(filter, false);
        filter->RemoveReference();
        MeshShape* mesh = test::MakeTwoTriangleMesh();
        mesh->SetCollisionFilterInfo(0, 2);
        mesh->SetCollisionFilterInfo(1, 3);
        const Shape* terrain = mesh;
        BvTreeShape* bvTree = tree ? new BvTreeShape(mesh) : nullptr;
        if (tree) terrain = bvTree;
        AddBody(*local, terrain, Point(0, 0, 0), MOTION_FIXED, 4);
        RigidBody* onRefused = AddSphere(*local, Point(-1, 1, -2), 0.5f, 1);
        RigidBody* onHeld = AddSphere(*local, Point(1, 1, 2), 0.5f, 1);
        for (int i = 0; i < 60; ++i) local->StepDeltaTime(kStep);
        EXPECT_LT(onRefused->GetPosition().y, -1.0f);
        EXPECT_NEAR(onHeld->GetPosition().y, 0.5f, 0.1f);
        local->RemoveReference();
        if (bvTree != nullptr) bvTree->RemoveReference();
        mesh->RemoveReference();
    }
}

// Records every event, and lowers the friction of added contacts when asked.
class RecordingListener : public CollisionListener {
public:
    void ContactPointAdded(ContactPointAddedEvent& event) override {
        ++added;
        firedFrom.push_back(event.callbackFiredFrom);
        seenFriction = event.properties.friction;
        if (lowerFrictionTo >= 0.0f) event.properties.friction = lowerFrictionTo;
    }
    void ContactPointConfirmed(ContactPointConfirmedEvent&) override { ++confirmed; }
    void ContactPointRemoved(ContactPointRemovedEvent&) override { ++removed; }
    int added = 0, confirmed = 0, removed = 0;
    float seenFriction = -1.0f;
    float lowerFrictionTo = -1.0f;
    std::vector<RigidBody*> firedFrom;
};

TEST_F(KitWorldTest, ListenersHearAddedConfirmedAndRemovedPointsWithCombinedFriction) {
    RigidBody* ground = AddGround(*world);
    ground->SetFriction(0.8f);
    RigidBody* sphere = AddSphere(*world, Point(0, 0.5f, 0));
    sphere->SetFriction(0.5f);
    RecordingListener listener;
    sphere->AddCollisionListener(&listener);
    ground->AddCollisionListener(&listener);
    Step(10);
    ASSERT_GT(listener.added, 0);
    EXPECT_NEAR(listener.seenFriction, std::sqrt(0.8f * 0.5f), 1e-6f);
    // Each point fires from both bodies.
    EXPECT_EQ(std::count(listener.firedFrom.begin(), listener.firedFrom.end(), ground), listener.added / 2);
    EXPECT_EQ(std::count(listener.firedFrom.begin(), listener.firedFrom.end(), sphere), listener.added / 2);
    EXPECT_EQ(listener.confirmed, listener.added);
    world->RemoveEntity(sphere);  // its points go with it
    EXPECT_EQ(listener.removed, listener.added);
    ground->RemoveCollisionListener(&listener);
    EXPECT_FALSE(ground->RemoveCollisionListener(&listener));
    EXPECT_EQ(report->Count(kReportListenerMissing), 1u);
}

// A heard point's record goes back to the kit's spare list with the point;
// the list outlives the world and the kit's stop frees what it holds.
using KitStopTest = test::KitTest;
TEST_F(KitStopTest, HeardContactRecordsAreKeptForReuseUntilTheKitStops) {
    World* local = new World(WorldCinfo{});
    AddGround(*local);
    RigidBody* sphere = AddSphere(*local, Point(0, 0.5f, 0));
    RecordingListener listener;
    sphere->AddCollisionListener(&listener);
    // The world made room for a level's resting points.
    const size_t before = SpareContactRecordCount();
    EXPECT_GE(before, 64u);
    for (int i = 0; i < 10; ++i) local->StepDeltaTime(kStep);
    ASSERT_GT(listener.added, 0);
    EXPECT_LT(SpareContactRecordCount(), before) << "the points took spares";
    sphere->AddReference();
    local->RemoveEntity(sphere);  // its points go with it
    EXPECT_EQ(listener.removed, listener.added);
    EXPECT_EQ(SpareContactRecordCount(), before) << "and gave them back";
    sphere->RemoveCollisionListener(&listener);
    sphere->RemoveReference();
    local->RemoveReference();
    BaseSystem::Quit();
    EXPECT_EQ(SpareContactRecordCount(), 0u);
}

TEST_F(KitWorldTest, AKeyframedBodyHearsFixedBodiesOnlyWithAListenerAndIsNotPushed) {
    AddGround(*world);
    RigidBody* heard = AddSphere(*world, Point(0, 2, 0), 0.5f, 0, MOTION_KEYFRAMED);
    RigidBody* deaf = AddSphere(*world, Point(5, 2, 0), 0.5f, 0, MOTION_KEYFRAMED);
    RecordingListener listener;
    heard->AddCollisionListener(&listener);
    for (RigidBody* body : {heard, deaf}) body->SetLinearVelocity({0, -3, 0, 0});
    Step(60);  // one second: both pass through the ground's top at y = 0
    EXPECT_GT(listener.added, 0);
    EXPECT_EQ(std::count(listener.firedFrom.begin(), listener.firedFrom.end(), heard), listener.added);
    // Flown by hand, it keeps its path: the contact pushes nothing.
    EXPECT_NEAR(heard->GetPosition().y, deaf->GetPosition().y, 1e-4f);
    EXPECT_LT(heard->GetPosition().y, -0.5f);
    heard->RemoveCollisionListener(&listener);
}

// Without response a body's contacts are heard but push nothing, either way:
// a falling ball goes through the ground, a keyframed box through a resting
// ball. Switched back, the response returns.
TEST_F(KitWorldTest, ABodyWithoutResponseIsHeardAndPushesNothing) {
    AddGround(*world);
    RigidBody* ghost = AddSphere(*world, Point(0, 0.6f, 0));
    RigidBody* solid = AddSphere(*world, Point(5, 0.6f, 0));
    RecordingListener listener;
    ghost->AddCollisionListener(&listener);
    ghost->SetResponseType(RESPONSE_NONE);
    RigidBodyCinfo info;
    ghost->GetCinfo(info);
    EXPECT_EQ(info.responseType, RESPONSE_NONE);
    Step(60);
    EXPECT_GT(listener.added, 0);
    EXPECT_LT(ghost->GetPosition().y, -2.0f);
    EXPECT_NEAR(solid->GetPosition().y, 0.5f, 0.05f);
    ghost->RemoveCollisionListener(&listener);

    info.position = Point(5, 3, 0);
    info.linearVelocity = {0, 0, 0, 0};
    info.motionType = MOTION_KEYFRAMED;
    RigidBody* blade = RigidBody::Create(info);
    ASSERT_NE(blade, nullptr);
    EXPECT_EQ(blade->GetResponseType(), RESPONSE_NONE);
    world->AddEntity(blade);
    blade->RemoveReference();
    blade->SetLinearVelocity({0, -3, 0, 0});
    Step(60);  // down through the resting ball
    EXPECT_NEAR(solid->GetPosition().x, 5.0f, 1e-3f);
    EXPECT_NEAR(solid->GetPosition().y, 0.5f, 0.05f);

    RigidBody* back = AddSphere(*world, Point(-5, 0.6f, 0));
    back->SetResponseType(RESPONSE_NONE);
    back->SetResponseType(RESPONSE_SIMPLE_CONTACT);
    Step(60);
    EXPECT_NEAR(back->GetPosition().y, 0.5f, 0.05f);
}

TEST_F(KitWorldTest, AListenerThatLowersFrictionLetsABoxSlideFurther) {
    float slid[2] = {};
    for (int lowered = 0; lowered < 2; ++lowered) {
        World* local = new World(WorldCinfo{});
        AddGround(*local);
        BoxShape* shape = new BoxShape({0.5f, 0.45f, 0.5f});
        RigidBody* box = AddBody(*local, shape, Point(0, 0.5f, 0));
        shape->RemoveReference();
        RecordingListener listener;
        if (lowered) listener.lowerFrictionTo = 0.05f;
        box->AddCollisionListener(&listener);
        for (int i = 0; i < 10; ++i) local->StepDeltaTime(kStep);
        box->SetLinearVelocity({5.0f, 0.0f, 0.0f});
        for (int i = 0; i < 90; ++i) local->StepDeltaTime(kStep);
        slid[lowered] = box->GetPosition().x;
        box->RemoveCollisionListener(&listener);
        local->RemoveReference();
    }
    EXPECT_GT(slid[1], slid[0] + 0.5f);
}

// Scales the inverse masses of every contact it hears, once per contact
// unless told to try twice.
class ScalingListener : public CollisionListener {
public:
    void ContactPointAdded(ContactPointAddedEvent& event) override {
        if (event.callbackFiredFrom != from) return;
        accepted.push_back(ResponseModifier::SetInvMassScalingForContact(event, first, scaleFirst, second, scaleSecond));
        if (twice) {
            accepted.push_back(ResponseModifier::SetInvMassScalingForContact(event, first, 1.0f, second, 1.0f));
        }
    }
    const RigidBody* from = nullptr;
    const RigidBody* first = nullptr;
    const RigidBody* second = nullptr;
    float scaleFirst = 1.0f, scaleSecond = 1.0f;
    bool twice = false;
    std::vector<bool> accepted;
};

// A sphere at 5 m/s meets a resting one of the same mass in weightless
// space; the mover's inverse mass scale decides how hard it pushes.
TEST_F(KitWorldTest, TheResponseModifierScalesOneContactsInverseMassesForBothBodies) {
    struct Case {
        const char* name;
        bool moverFirst;  // the order the bodies are named in
        float moverScale, restingScale;
        float moverAfter, restingAfter;  // x velocities after the hit
    };
    const Case cases[] = {
        {"equal", true, 1.0f, 1.0f, 1.5f, 3.5f},          // (1 -+ e) / 2 of 5 m/s, e = 0.4
        {"mover immovable", true, 0.0f, 1.0f, 5.0f, 7.0f},  // (1 + e) of 5 m/s
        {"named the other way", false, 0.0f, 1.0f, 5.0f, 7.0f},
        {"resting immovable", true, 1.0f, 0.0f, -2.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorldCinfo info;
        info.gravity = {0.0f, 0.0f, 0.0f, 0.0f};
        World* local = new World(info);
        RigidBody* mover = AddSphere(*local, Point(-1.2f, 0, 0));
        RigidBody* resting = AddSphere(*local, Point(0, 0, 0));
        mover->SetLinearVelocity({5.0f, 0, 0, 0});
        ScalingListener listener;
        listener.from = mover;
        listener.first = c.moverFirst ? mover : resting;
        listener.second = c.moverFirst ? resting : mover;
        listener.scaleFirst = c.moverFirst ? c.moverScale : c.restingScale;
        listener.scaleSecond = c.moverFirst ? c.restingScale : c.moverScale;
        mover->AddCollisionListener(&listener);
        for (int i = 0; i < 30; ++i) local->StepDeltaTime(kStep);
        ASSERT_FALSE(listener.accepted.empty());
        EXPECT_NEAR(mover->GetLinearVelocity().x, c.moverAfter, 0.1f);
        EXPECT_NEAR(resting->GetLinearVelocity().x, c.restingAfter, 0.1f);
        mover->RemoveCollisionListener(&listener);
        local->RemoveReference();
    }
    EXPECT_EQ(report->Count(kReportContactModified), 0u);
}

TEST_F(KitWorldTest, TheResponseModifierRefusesASecondChangeAndBodiesOutsideTheContact) {
    WorldCinfo info;
    info.gravity = {0.0f, 0.0f, 0.0f, 0.0f};
    World* local = new World(info);
    RigidBody* mover = AddSphere(*local, Point(-1.2f, 0, 0));
    RigidBody* resting = AddSphere(*local, Point(0, 0, 0));
    RigidBody* stranger = AddSphere(*local, Point(0, 10, 0));
    mover->SetLinearVelocity({5.0f, 0, 0, 0});
    ScalingListener listener;
    listener.from = mover;
    listener.first = mover;
    listener.second = resting;
    listener.scaleFirst = 0.0f;
    listener.twice = true;
    mover->AddCollisionListener(&listener);
    for (int i = 0; i < 30; ++i) local->StepDeltaTime(kStep);
    ASSERT_GE(listener.accepted.size(), 2u);
    EXPECT_TRUE(listener.accepted[0]);
    EXPECT_FALSE(listener.accepted[1]);
    EXPECT_GE(report->Count(kReportContactModified), 1u);
    // The first change holds.
    EXPECT_NEAR(mover->GetLinearVelocity().x, 5.0f, 0.1f);
    mover->RemoveCollisionListener(&listener);

    listener.accepted.clear();
    listener.twice = false;
    listener.second = stranger;
    resting->SetPosition(Point(0, 0, 0));
    mover->SetPosition(Point(-1.2f, 0, 0));
    resting->SetLinearVelocity({0, 0, 0, 0});
    mover->SetLinearVelocity({5.0f, 0, 0, 0});
    mover->AddCollisionListener(&listener);
    for (int i = 0; i < 30; ++i) local->StepDeltaTime(kStep);
    ASSERT_FALSE(listener.accepted.empty());
    EXPECT_FALSE(listener.accepted[0]);
    EXPECT_GE(report->Count(kReportBadArgument), 1u);
    mover->RemoveCollisionListener(&listener);
    local->RemoveReference();
}

class CountingAction : public UnaryAction {
public:
    explicit CountingAction(RigidBody* body) : UnaryAction(body) {}
    void ApplyAction(const StepInfo& step) override {
        ++calls;
        lastDelta = step.deltaTime;
        GetEntity()->ApplyPointImpulse({0, 0.2f, 0}, GetEntity()->GetPosition());
    }
    int calls = 0;
    float lastDelta = 0.0f;
};

class PlainConstraint : public Constraint {
public:
    PlainConstraint(RigidBody* a, RigidBody* b) : Constraint(a, b) {}
};

TEST_F(KitWorldTest, ActionsRunInsideEachStepAndConstraintsNeedTheirBodiesInTheWorld) {
    RigidBody* body = AddSphere(*world, Point(0, 10, 0));
    CountingAction* action = new CountingAction(body);
    ASSERT_TRUE(world->Add(action));
    Step(2);
    // The action's push is moved by the step it was given in: the body's
    // velocity after a step is the one it moved with.
    const float before = body->GetPosition().y;
    Step(1);
    EXPECT_NEAR((body->GetPosition().y - before) / kStep, body->GetLinearVelocity().y, 1e-3f);
    EXPECT_EQ(action->calls, 3);
    EXPECT_FLOAT_EQ(action->lastDelta, kStep);
    EXPECT_FALSE(action->SetEntity(nullptr));  // refused while in a world
    EXPECT_TRUE(world->RemoveAction(action));
    EXPECT_FALSE(world->RemoveAction(action));
    Step(1);
    EXPECT_EQ(action->calls, 3);
    action->RemoveReference();

    SphereShape* shape = new SphereShape(0.5f);
    RigidBodyCinfo info;
    info.shape = shape;
    RigidBody* loose = RigidBody::Create(info);
    PlainConstraint* toLoose = new PlainConstraint(body, loose);
    EXPECT_FALSE(world->AddConstraint(toLoose));
    PlainConstraint* toWorld = new PlainConstraint(body, world->GetFixedBody());
    EXPECT_TRUE(world->Add(toWorld));
    EXPECT_EQ(toWorld->GetEntityB(), world->GetFixedBody());
    EXPECT_FALSE(toWorld->SetEntityA(loose));
    toLoose->RemoveReference();
    toWorld->RemoveReference();  // the world still holds it
    loose->RemoveReference();
    shape->RemoveReference();
}

class CountingEntityListener : public EntityListener {
public:
    void EntityAdded(RigidBody*) override { ++added; }
    void EntityRemoved(RigidBody*) override { ++removed; }
    void EntityDeleted(RigidBody*) override { ++deleted; }
    int added = 0, removed = 0, deleted = 0;
};

TEST_F(KitWorldTest, EntityListenersHearAddRemoveAndDelete) {
    SphereShape* shape = new SphereShape(0.5f);
    RigidBodyCinfo info;
    info.shape = shape;
    RigidBody* body = RigidBody::Create(info);
    CountingEntityListener listener;
    body->AddEntityListener(&listener);
    world->AddEntity(body);
    world->RemoveEntity(body);
    body->RemoveReference();
    EXPECT_EQ(listener.added, 1);
    EXPECT_EQ(listener.removed, 1);
    EXPECT_EQ(listener.deleted, 1);
    shape->RemoveReference();
}

}  // namespace

namespace {

// A fixed platform of two boxes side by side as one list, its top at y = 0:
// key 0 at x = -2 on layer 2 (which refuses layer 1), key 1 at x = 2 on
// layer 3; the body's own word is layer 4. A centre of mass off the origin
// puts the list inside a wrapper of its own.
RigidBody* AddSplitPlatform(World& world) {
    BoxShape* box = new BoxShape({1.0f, 0.45f, 1.0f});
    Transform left = Transform::Identity(), right = Transform::Identity();
    left.translation = Point(-2, 0, 0);
    right.translation = Point(2, 0, 0);
    TransformShape* a = new TransformShape(box, left);
    TransformShape* b = new TransformShape(box, right);
    const Shape* children[] = {a, b};
    ListShape* list = new ListShape(children, 2);
    list->SetCollisionFilterInfo(0, 2);
    list->SetCollisionFilterInfo(1, 3);
    RigidBodyCinfo info;
    info.shape = list;
    info.position = Point(0, -0.5f, 0);
    info.motionType = MOTION_FIXED;
    info.centerOfMass = {0.0f, 0.25f, 0.0f};
    info.collisionFilterInfo = 4;
    RigidBody* platform = RigidBody::Create(info);
    world.AddEntity(platform);
    platform->RemoveReference();  // the world holds it, the body its shapes
    for (Shape* s : std::initializer_list<Shape*>{list, a, b, box}) s->RemoveReference();
    return platform;
}

TEST_F(KitWorldTest, ARefusedListChildLetsABodyThroughWhileItsSiblingHoldsIt) {
    InstallLayerFilter();
    RigidBody* platform = AddSplitPlatform(*world);
    RigidBody* onRefused = AddSphere(*world, Point(-2, 1, 0), 0.5f, 1);
    RigidBody* onHeld = AddSphere(*world, Point(2, 1, 0), 0.5f, 1);
    Step(60);
    EXPECT_LT(onRefused->GetPosition().y, -1.0f);
    EXPECT_NEAR(onHeld->GetPosition().y, 0.5f, 0.1f);
    EXPECT_NEAR(platform->GetPosition().y, -0.5f, 1e-6f);
}

// Both sides of a pair are lists: each child meets the other side's children
// by its own word, whatever its body's word, also when a list sits inside a
// transform or a centre-of-mass wrapper.
TEST_F(KitWorldTest, ChildrenOfTwoListsMeetOnlyWhereBothChildWordsAllow) {
    InstallLayerFilter();
    AddSplitPlatform(*world);
    SphereShape* ball = new SphereShape(0.3f);
    TransformShape* placedBall = new TransformShape(ball, Transform::Identity());
    enum Nesting { kFlat = 0, kListInTransform = 1, kChildInTransform = 2 };
    struct Case {
        float x, z;
        uint32_t bodyWord, childWord;
        int nesting;
        bool falls;
    };
    const Case cases[] = {
        {-2, -0.5f, 4, 1, kFlat, true},  // child layer 1 on the refusing half
        {-2, 0.5f, 1, 4, kFlat, false},  // the child's word decides, not the body's
        {2, -0.5f, 4, 1, kFlat, false},  // the other half takes layer 1
        {-2.7f, 0.0f, 4, 1, kListInTransform, true},
        {-1.3f, 0.0f, 4, 1, kListInTransform | kChildInTransform, true},
        {2, 0.5f, 1, 4, kListInTransform | kChildInTransform, false},
    };
    std::vector<RigidBody*> bodies;
    std::vector<const Shape*> made;
    for (const Case& c : cases) {
        const Shape* one[] = {(c.nesting & kChildInTransform) != 0 ? static_cast<const Shape*>(placedBall) : ball};
        ListShape* list = new ListShape(one, 1);
        list->SetCollisionFilterInfo(0, c.childWord);
        made.push_back(list);
        const Shape* shape = list;
        if ((c.nesting & kListInTransform) != 0) {
            shape = new TransformShape(list, Transform::Identity());
            made.push_back(shape);
        }
        bodies.push_back(AddBody(*world, shape, Point(c.x, 1, c.z), MOTION_DYNAMIC, c.bodyWord));
    }
    Step(60);
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (cases[i].falls) EXPECT_LT(bodies[i]->GetPosition().y, -1.0f) << "case " << i;
        else EXPECT_NEAR(bodies[i]->GetPosition().y, 0.3f, 0.1f) << "case " << i;
    }
    for (const Shape* s : made) const_cast<Shape*>(s)->RemoveReference();
    placedBall->RemoveReference();
    ball->RemoveReference();
}

// Each kind of convex shape rests on the ground at its lowest point.
TEST_F(KitWorldTest, EachConvexShapeRestsOnItsLowestPoint) {
    AddGround(*world);
    const Vector4 hull[] = {{-0.5f, -0.3f, -0.5f}, {0.5f, -0.3f, -0.5f}, {0.0f, -0.3f, 0.5f}, {0.0f, 0.4f, 0.0f}};
    struct Case {
        const char* name;
        Shape* shape;
        float restingY;  // of the body's frame
    } cases[] = {
        {"sphere", new SphereShape(0.4f), 0.4f},
        {"box", new BoxShape({0.3f, 0.2f, 0.3f}, 0.05f), 0.25f},
        {"upright capsule", new CapsuleShape(Point(0, 0.2f, 0), Point(0, 1.0f, 0), 0.2f), 0.0f},
        {"convex vertices", new ConvexVerticesShape(hull, 4, 0.05f), 0.35f},
    };
    std::vector<RigidBody*> bodies;
    float x = -6.0f;
    for (const Case& c : cases) {
        bodies.push_back(AddBody(*world, c.shape, Point(x, c.restingY + 0.3f, 0)));
        x += 4.0f;
    }
    Step(120);
    for (size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_NEAR(bodies[i]->GetPosition().y, cases[i].restingY, 0.05f) << cases[i].name;
        cases[i].shape->RemoveReference();
    }
    std::vector<RigidBody*> active, inactive;
    world->GetBodies(World::IslandState::Active, active);
    world->GetBodies(World::IslandState::Inactive, inactive);
    EXPECT_EQ(active.size() + inactive.size(), bodies.size());
}

TEST_F(KitWorldTest, ACentreOfMassChangeKeepsTheBodyWhereItIs) {
    RigidBody* body = AddSphere(*world, Point(1, 2, 3), 0.5f, 0, MOTION_KEYFRAMED);
    ASSERT_TRUE(body->SetCenterOfMassLocal({0.0f, -0.4f, 0.0f}));
    EXPECT_NEAR(body->GetPosition().x, 1.0f, 1e-6f);
    EXPECT_NEAR(body->GetPosition().y, 2.0f, 1e-6f);
    EXPECT_NEAR(body->GetPosition().z, 3.0f, 1e-6f);
    WorldRayCastInput ray;
    ray.from = Point(1, 10, 3);
    ray.to = Point(1, 0, 3);
    WorldRayCastOutput out;
    world->CastRay(ray, out);
    ASSERT_TRUE(out.HasHit());
    EXPECT_NEAR(out.hitFraction, 7.5f / 10.0f, 1e-4f);  // the sphere did not move
    EXPECT_EQ(out.shapeKey, kInvalidShapeKey);
}

}  // namespace

// A tensor whose smallest moment lies along (1, 1, 0) / sqrt 2 in the body's
// frame: a torque about that axis turns the body as that moment says, and
// the body stays where it was put.
TEST_F(KitWorldTest, AFullInertiaTensorTurnsTheBodyAboutItsPrincipalAxes) {
    const float c = std::sqrt(0.5f);
    struct Case {
        const char* name;
        Quaternion rotation;  // of the body in the world
    };
    const Case cases[] = {
        {"upright", {0, 0, 0, 1}},
        {"turned a quarter about y", {0, c, 0, c}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WorldCinfo info;
        info.gravity = {0, 0, 0, 0};
        World* local = new World(info);
        BoxShape* shape = new BoxShape({0.5f, 0.5f, 0.5f});
        RigidBody* body = AddBody(*local, shape, Point(1, 2, 3));
        shape->RemoveReference();
        // R diag(1, 10, 10) R^T for R a 45 degree turn about z.
        Rotation tensor;
        tensor.col[0] = {5.5f, -4.5f, 0};
        tensor.col[1] = {-4.5f, 5.5f, 0};
        tensor.col[2] = {0, 0, 10};
        ASSERT_TRUE(body->SetInertiaLocal(tensor));
        ASSERT_TRUE(body->SetRotation(k.rotation));
        EXPECT_NEAR(body->GetPosition().x, 1.0f, 1e-5f);
        EXPECT_NEAR(body->GetRotation().y, k.rotation.y, 1e-5f);
        EXPECT_NEAR(body->GetRotation().w, k.rotation.w, 1e-5f);
        EXPECT_FLOAT_EQ(body->GetInertiaLocal().col[0].y, -4.5f);  // read back as set

        // The torque r x J = -(1, 1, 0) in the body's frame.
        const Rotation turn = Rotation::FromQuaternion(k.rotation);
        const Vector4 centre = body->GetPosition();
        const Vector4 at = centre + turn * Vector4{0, 0, 1};
        ASSERT_TRUE(body->ApplyPointImpulse(turn * Vector4{-1, 1, 0}, at));
        const Vector4 expected = turn * Vector4{-1, -1, 0};  // divided by the moment 1
        const Vector4 w = body->GetAngularVelocity();
        EXPECT_NEAR(w.x, expected.x, 1e-3f);
        EXPECT_NEAR(w.y, expected.y, 1e-3f);
        EXPECT_NEAR(w.z, expected.z, 1e-3f);
        local->RemoveReference();
    }
}

// Hears the triangle keys a body touches.
class KeyListener : public CollisionListener {
public:
    void ContactPointAdded(ContactPointAddedEvent& event) override {
        for (const CdBody* side : {&event.bodyA, &event.bodyB})
            if (side->shapeKey != kInvalidShapeKey) keys.push_back(side->shapeKey);
    }
    void ContactPointConfirmed(ContactPointConfirmedEvent&) override {}
    void ContactPointRemoved(ContactPointRemovedEvent&) override {}
    std::vector<ShapeKey> keys;
};

// A capsule dropped on a mesh rests on the triangles' radius (0.05 above the
// faces; a mesh without a tree has no such shell) and comes to rest: lying inside one triangle, lying across the seam
// between the two, and standing on an end; with and without a tree, and with
// the mesh added before or after it. It hears the keys of the triangles it
// lies on.
TEST_F(KitWorldTest, ACapsuleRestsOnAMeshsTrianglesAndStops) {
    struct Case {
        const char* name;
        Vector4 a, b;  // the capsule's segment, about its body's origin
        Vector4 at;
        std::vector<ShapeKey> keys;
    } cases[] = {
        {"lying in the right triangle", Point(-0.3f, 0, 0), Point(0.3f, 0, 0), Point(2.0f, 0.5f, 1.0f), {1}},
        {"lying across the seam", Point(-0.5f, 0, 0), Point(0.5f, 0, 0), Point(0.0f, 0.5f, 1.0f), {0, 1}},
        {"lying off centre", Point(-0.1f, 0, 0), Point(0.5f, 0, 0), Point(1.0f, 0.5f, -1.0f), {1}},
        {"standing on an end", Point(0, 0, 0), Point(0, 0.8f, 0), Point(-1.5f, 0.5f, 0.5f), {0}},
    };
    constexpr float kRadius = 0.1f;
    for (bool tree : {true, false}) {
        for (bool meshFirst : {true, false}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (tree ? ", bv tree" : ", plain mesh") +
                             (meshFirst ? ", mesh first" : ", capsule first"));
                World* local = new World(WorldCinfo{});
                MeshShape* mesh = test::MakeTwoTriangleMesh();
                BvTreeShape* bvTree = tree ? new BvTreeShape(mesh) : nullptr;
                const Shape* terrain = tree ? static_cast<const Shape*>(bvTree) : mesh;
                CapsuleShape* capsule = new CapsuleShape(c.a, c.b, kRadius);
                if (meshFirst) AddBody(*local, terrain, Point(0, 0, 0), MOTION_FIXED);
                RigidBody* body = AddBody(*local, capsule, c.at);
                if (!meshFirst) AddBody(*local, terrain, Point(0, 0, 0), MOTION_FIXED);
                KeyListener heard;
                body->AddCollisionListener(&heard);
                body->SetAngularVelocity({0, 0, 0.4f, 0});  // lands on one end first
                for (int i = 0; i < 180; ++i) local->StepDeltaTime(kStep);
                const float lowest = std::min(c.a.y, c.b.y);
                // The mesh's radius is a shell round its triangles with or without a tree.
                EXPECT_NEAR(body->GetPosition().y + lowest, kRadius + mesh->GetRadius(), 0.01f);
                EXPECT_LT(body->GetLinearVelocity().Length3(), 0.01f);
                EXPECT_LT(body->GetAngularVelocity().Length3(), 0.05f);
                for (ShapeKey key : c.keys)
                    EXPECT_NE(std::find(heard.keys.begin(), heard.keys.end(), key), heard.keys.end()) << key;
                body->RemoveCollisionListener(&heard);
                local->RemoveReference();
                capsule->RemoveReference();
                if (bvTree != nullptr) bvTree->RemoveReference();
                mesh->RemoveReference();
            }
        }
    }
}
