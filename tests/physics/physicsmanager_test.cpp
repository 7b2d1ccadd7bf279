/*
 * Drives the physics manager through its life inside a running framework: creation, a refused
 * second creation, stepping by game time, and teardown. Create starts the kit, builds the world
 * and links the manager to the logic messages; after that each Frame moves the manual clock and
 * polls, and the poll is what reaches the manager and steps the world. The manager and the kit's
 * base system are process-wide state, so a test must leave neither behind. Falling spheres serve
 * as the gauge: their speed tells how much time was stepped, and their position whether a step
 * took place at all.
 */
#include "physics/physicsmanager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/core/debug/hkassertconnector.h"
#include "framework/toolkits/time/gametime.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmemory.h"
#include "physics/physicsobjectregistry.h"
#include "physics/terrainlistener.h"
#include "platform/physics/kitconstraint.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/configuration.h"
#include "tests/support/frameworkfixture.h"
#include "tests/support/recording.h"

namespace {

using namespace PhysicsKit;

// The manager inside a running framework: the game clock and the logic
// poll's messages, with frames driven by the manual clock.
class PhysicsManagerFrames : public test::FrameworkTest {
protected:
    void SetUp() override {
        test::FrameworkTest::SetUp();
        // The clock links itself to the framework's messages, so it starts after the framework
        // and, in TearDown, stops before it.
        InitTime();
    }
    void TearDown() override {
        // Comes first, while the clock and the framework the manager is linked to still stand. A
        // test that has already destroyed its manager loses nothing, because destroying none does
        // nothing.
        PhysicsManager::Destroy();
        ShutdownTime();
        test::FrameworkTest::TearDown();
    }
    static void Frame(uint32_t ms) {
        // The clock moves before the poll, so the poll sees the new time; the other way round,
        // each step would lag one frame behind.
        AdvanceMs(ms);
        QVS::Logic::Poll();
    }
};

TEST_F(PhysicsManagerFrames, BuildsTheKitAndWorldAndTakesThemDownForTheNextLevel) {
    // The second pass is the point: it repeats all the checks on whatever the first Destroy left,
    // so a singleton, kit state or message link that survived would fail here.
    for (int level = 0; level < 2; ++level) {
        ASSERT_EQ(Singleton<PhysicsManager>::GetSingletonPtr(), nullptr);
        EXPECT_FALSE(BaseSystem::IsStarted());
        PhysicsManager* manager = PhysicsManager::Create();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(&Singleton<PhysicsManager>::GetSingleton(), manager);
        EXPECT_TRUE(BaseSystem::IsStarted());

        // The kit runs on the layer's memory and reports through the connector,
        // with the step-time warning off.
        auto* memory = dynamic_cast<PhysicsMemory*>(&BaseSystem::GetMemory());
        ASSERT_NE(memory, nullptr);
        EXPECT_NE(memory->GetPool(0), nullptr) << "pools made";
        auto* connector = dynamic_cast<HkAssertConnector*>(&BaseSystem::GetErrorReport());
        ASSERT_NE(connector, nullptr);
        EXPECT_FALSE(connector->IsEnabled(PhysicsManager::kReportStepDecreased));
        EXPECT_TRUE(connector->IsEnabled(kReportNullObject));

        World* world = manager->GetWorld();
        ASSERT_NE(world, nullptr);
        const WorldCinfo& info = world->GetCinfo();
        EXPECT_EQ(info.solverType, 5);
        EXPECT_FLOAT_EQ(info.solverTau, 0.6f);
        EXPECT_FLOAT_EQ(info.solverDamp, 1.0f);
        EXPECT_EQ(info.solverIterations, 4);
        EXPECT_EQ(info.broadPhaseWorldMin.x, -50000.0f);
        EXPECT_EQ(info.broadPhaseWorldMax.y, 50000.0f);
        EXPECT_EQ(info.broadPhaseWorldMin.z, -50000.0f);
        EXPECT_EQ(info.gravity.x, 0.0f);
        EXPECT_EQ(info.gravity.y, -9.8f);
        EXPECT_EQ(info.gravity.z, 0.0f);
        EXPECT_EQ(info.collisionTolerance, 0.01f);

        WorldFilter* filter = world->GetCollisionFilter();
        ASSERT_NE(filter, nullptr);
        // The static_cast below checks nothing by itself; this class test is what shows that the
        // filter really is of that type.
        EXPECT_TRUE(filter->GetClass().IsA(CollisionFilter::s_class));
        EXPECT_EQ(static_cast<CollisionFilter*>(filter)->GetLayerMask(1), 0x1F3B5u);
        ASSERT_NE(manager->GetObjectRegistry(), nullptr);
        EXPECT_EQ(manager->GetObjectRegistry()->FindClass("RigidBody"), &RigidBody::s_class);
        EXPECT_NE(manager->GetTerrainListener(), nullptr);

        EXPECT_EQ(manager->GetLinkPriority(iMsgRunningPreTick), 0x8000u);
        EXPECT_EQ(manager->GetLinkPriority(iMsgDoRender), 0x8000u);

        PhysicsManager::Destroy();
        EXPECT_EQ(Singleton<PhysicsManager>::GetSingletonPtr(), nullptr);
        EXPECT_FALSE(BaseSystem::IsStarted());
        EXPECT_EQ(iMsgRunningPreTick.m_linked_count, 1) << "the clock's link alone remains";
    }
}

TEST_F(PhysicsManagerFrames, ASecondManagerIsRefusedAndDestroyingNoneDoesNothing) {
    // No manager has been made yet at this point, so this call runs against an empty singleton.
    PhysicsManager::Destroy();
    PhysicsManager* first = PhysicsManager::Create();
    // Installed after the first Create, so that the count below belongs to the second one alone.
    test::RecordingAssertHandler asserts;
    EXPECT_EQ(PhysicsManager::Create(), nullptr);
    // Builds differ in whether failed checks reach the handler, so the expected count goes through
    // Reported, and the vector is indexed only where kReportsChecks promises an entry.
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "!s_pSingleton");
    }
    EXPECT_EQ(Singleton<PhysicsManager>::GetSingletonPtr(), first);
    EXPECT_TRUE(BaseSystem::IsStarted());
}

// One step per running frame, by the frame's game time, set by the clock
// before the manager sees the message; none while paused or at no time.
TEST_F(PhysicsManagerFrames, StepsOncePerRunningFrameByTheGameTime) {
    PhysicsManager* manager = PhysicsManager::Create();
    RigidBody* ball = test::AddSphere(*manager->GetWorld(), test::Point(0, 100, 0));
    // A body put to sleep would stop gaining speed, and speed is how this test measures the time
    // stepped.
    ball->SetDeactivatorType(DEACTIVATOR_NEVER);

    Frame(16);
    // One 16 ms frame gives -9.8 * 0.016 = -0.157; the 40 ms frame after it brings the total to 56
    // ms and -0.549. A second step in the same frame would double the gain.
    EXPECT_NEAR(ball->GetLinearVelocity().y, -9.8f * 0.016f, 1e-4f);
    Frame(40);
    EXPECT_NEAR(ball->GetLinearVelocity().y, -9.8f * 0.056f, 1e-4f);

    MainLoop::Logic::SetPausedMode();
    // The ball still carries its speed of about 0.55, so a single stray 16 ms step would move it
    // by roughly a centimetre. That makes an unchanged position proof that nothing was stepped.
    const Vector4 paused = ball->GetPosition();
    Frame(16);
    EXPECT_EQ(ball->GetPosition().y, paused.y);
    MainLoop::Logic::SetRunningMode();
    // The mode is running again here; it is the scale of zero that leaves the frame without game
    // time.
    SetTimeScale(0.0f);
    Frame(16);
    EXPECT_EQ(ball->GetPosition().y, paused.y) << "a frame of no game time";
    SetTimeScale(1.0f);

    // Direct steps: nothing at or below the epsilon, for negative or NaN.
    const float skipped[] = {0.0f, -0.016f, std::numeric_limits<float>::quiet_NaN(),
                             1.1920929e-07f, -std::numeric_limits<float>::infinity()};
    // 1.1920929e-07 is the float epsilon itself, so a step must be strictly longer than it. NaN
    // fails every ordered comparison, so the condition has to accept dt > epsilon rather than
    // reject dt <= epsilon.
    for (float dt : skipped) {
        manager->Step(dt);
        EXPECT_EQ(ball->GetPosition().y, paused.y) << dt;
    }
    // Read after the skipped steps, so the one millisecond step below has to account for the whole
    // change of 9.8 * 0.001 by itself.
    const float velocity = ball->GetLinearVelocity().y;
    manager->Step(1e-3f);
    EXPECT_NEAR(ball->GetLinearVelocity().y, velocity - 9.8e-3f, 1e-5f);
    manager->GetWorld()->RemoveEntity(ball);
}

TEST_F(PhysicsManagerFrames, WorldObjectsMaterialsAndKitReports) {
    PhysicsManager* manager = PhysicsManager::Create();
    World* world = manager->GetWorld();
    // None of the objects made here is added to the world. IsWorldObject therefore answers by the
    // kind of object and not by whether it is in the world now: a loose body counts, while a shape
    // and the world itself do not.
    auto* sphere = new SphereShape(0.5f);
    RigidBodyCinfo info;
    info.shape = sphere;
    RigidBody* a = RigidBody::Create(info);
    RigidBody* b = RigidBody::Create(info);
    LimitedHingeCinfo hinge;
    hinge.entityA = a;
    hinge.entityB = b;
    auto* constraint = new LimitedHingeConstraint(hinge);
    auto* phantom = new SimpleShapePhantom(sphere, Transform::Identity());
    auto* filter = new CollisionFilter();
    struct Case {
        const ReferencedObject* object;
        bool worldObject;
    };
    const Case cases[] = {{nullptr, false}, {sphere, false}, {world, false}, {a, true},
                          {phantom, true},  {constraint, true}, {filter, true}};
    for (const Case& c : cases)
        EXPECT_EQ(manager->IsWorldObject(c.object), c.worldObject)
            << (c.object ? c.object->GetClass().name : "null");
    // Friction and restitution are the same for whichever of these numbers is asked, 0xFFFFFFFF
    // included, so a material number needs no range check before the call.
    for (uint32_t material : {0u, 7u, 31u, 0xFFFFFFFFu}) {
        EXPECT_EQ(PhysicsManager::GetMaterialFriction(material), 0.8f);
        EXPECT_EQ(PhysicsManager::GetMaterialRestitution(material), 0.066f);
    }

    // The kit's own asserts reach the assert path as fatal assertions.
    test::RecordingAssertHandler asserts;
    EXPECT_FALSE(world->AddEntity(nullptr));
    // A plain 1 and not Reported(1): a kit assert is expected to arrive in each build
    // configuration, unlike the layer's own checks.
    ASSERT_EQ(asserts.reports.size(), 1u);
    EXPECT_EQ(asserts.reports[0].expression, "PhysicsKit");
    EXPECT_EQ(asserts.reports[0].kind, FATAL_ASSERT);

    // Drops the references the test holds as creator, users before what they use: the phantom and
    // the constraint, then the bodies, then the shape they share.
    filter->RemoveReference();
    phantom->RemoveReference();
    constraint->RemoveReference();
    b->RemoveReference();
    a->RemoveReference();
    sphere->RemoveReference();
}

}  // namespace
