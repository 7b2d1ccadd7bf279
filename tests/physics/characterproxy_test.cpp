// The character proxy on physgen's arena: its capsules, gravity and landing,
// walls, steps, the ramp and a ledge, the stuck test, probe moves, clearance
// casts, the ground material, the contact veto and refused calls.

#include "physics/characterproxy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "framework/toolkits/time/gametime.h"
#include "graph/graphmanager.h"
#include "graph/navgraph.h"
#include "physics/collisionfilter.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitworld.h"
#include "tests/physics/entityphysicsfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/configuration.h"
#include "tests/support/graphfixtures.h"
#include "tests/support/physicsdatabuilder.h"
#include "tests/support/recording.h"
#include "tools/physgen/physgen.h"
#include "vandre/src/qvmatrix.h"

namespace {

using PhysicsKit::Vector4;

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kStand = 1.8f, kCrouch = 1.0f, kRadius = 0.38f;
// The arena's surfaces, by material type.
constexpr uint32_t kGround = 1, kMud = 2, kRock = 3;

// An entity whose contact hook answers as told and remembers the call.
class Toucher : public Entity {
public:
    using Entity::Entity;
    // The return value is the veto: true lets the character pass through the touched body, false
    // leaves the body solid.
    bool OnContact(Entity* pOther, uint32_t word1, uintptr_t word2) override {
        ++calls;
        other = pOther;
        kind = word1;
        contact = word2;
        return passThrough;
    }
    bool passThrough = true;
    int calls = 0;
    Entity* other = nullptr;
    uint32_t kind = 0;
    uintptr_t contact = 0;
};

// Puts the arena terrain and one owner entity into the base fixture's world. Tests build their
// proxy with Make and then drive it with Run, which also moves the global game clock.
class ProxyTest : public test::EntityPhysicsTest {
protected:
    void SetUp() override {
        test::EntityPhysicsTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before the world is used.
        if (HasFatalFailure()) return;
        // MakeAs finds the class by this name, so it must be registered before a test asks for a
        // Toucher.
        CClassFactory::Register("Toucher", CreateFromPacket<Toucher>, sizeof(Toucher));
        for (const physgen::Sample& sample : physgen::BuildSamples()) {
            if (sample.name == "arena_terrain") {
                ASSERT_TRUE(arena.Load(sample.xml, 1)) << arena.error;
            }
        }
        terrain = static_cast<PhysicsKit::RigidBody*>(arena.Find("arena"));
        ASSERT_NE(terrain, nullptr);
        ASSERT_TRUE(world->AddEntity(terrain));
        owner = MakeNonZero();
        ASSERT_NE(owner, nullptr);
        // The game clock is global and the stuck test reads it, so each test starts from 0 instead
        // of from where the last one stopped.
        g_gameTime.gameMs = 0;
    }
    void TearDown() override {
        // The proxy goes first, while its phantom and the terrain are still in the world. The
        // terrain comes out next, because arena, which loaded it, lives on until the fixture
        // itself is destroyed.
        proxy.reset();
        if (terrain != nullptr) world->RemoveEntity(terrain);
        test::EntityPhysicsTest::TearDown();
    }
    // Only right.x, up.y and the position differ from the identity, so the scales show up as the
    // lengths of the side and up axes.
    static QvMatrix At(float x, float y, float z, float upScale = 1.0f, float sideScale = 1.0f) {
        QvMatrix m;
        QvMatrixSetIdentity(&m);
        m.right = QvV3d{sideScale, 0, 0};
        m.up = QvV3d{0, upScale, 0};
        m.pos = QvV3d{x, y, z};
        return m;
    }
    // The player's layer and material: the arena's surfaces all meet it.
    static uint32_t Word() { return CollisionFilter::MakeFilterInfo(2, 16, 0); }
    // The assertion returns only from Make, not from the calling test.
    void Make(const QvMatrix& m) {
        proxy = std::make_unique<CharacterProxy>(owner, kStand, kCrouch, kRadius, kRadius, &m, Word());
        ASSERT_NE(proxy->GetController(), nullptr);
    }
    void Run(const QvV3d& velocity, int frames, float dt = kFrame) {
        proxy->SetVelocity(velocity);
        for (int i = 0; i < frames; ++i) {
            proxy->Update(dt);
            // The clock moves after the update, so the first update still sees the old time. The
            // conversion truncates: a frame of 1/60 s adds 16 ms, and 60 frames add 960 ms, not
            // 1000.
            g_gameTime.gameMs += uint32_t(dt * 1000.0f);
        }
    }
    QvV3d Position() const {
        QvV3d p{0, 0, 0};
        proxy->GetPosition(p);
        return p;
    }
    QvV3d Velocity() const {
        QvV3d v{0, 0, 0};
        proxy->GetVelocity(v);
        return v;
    }
    // Takes half extents, so a half height of 0.3 centred at y 0.3 stands on the floor and is 0.6
    // high. The convex radius is 0, so the faces lie exactly at the given extents.
    PhysicsKit::RigidBody* AddBox(const Vector4& centre, const Vector4& half, Entity* tag = nullptr,
                                  PhysicsKit::MotionType motion = PhysicsKit::MOTION_FIXED) {
        auto* box = new PhysicsKit::BoxShape(half, 0.0f);
        PhysicsKit::RigidBody* body = test::AddBody(*world, box, centre, motion);
        // Gives up the reference taken by new; from here the body's own reference keeps the shape.
        box->RemoveReference();
        // Without this pointer a contact with the body leads to no entity, and no OnContact hook
        // would run.
        if (tag != nullptr) PhysicsProperty::SetEntityPtr(*body, tag);
        return body;
    }
    bool InWorld(const PhysicsKit::Phantom* phantom) const {
        for (const PhysicsKit::Phantom* p : world->GetPhantoms())
            if (p == phantom) return true;
        return false;
    }

    // Declared before arena and proxy, so it is destroyed after them.
    test::RecordingAssertHandler asserts;
    test::LoadedPhysicsData arena;
    PhysicsKit::RigidBody* terrain = nullptr;
    Entity* owner = nullptr;
    std::unique_ptr<CharacterProxy> proxy;
};

const PhysicsKit::CapsuleShape* Capsule(const CharacterProxyPhantom* phantom) {
    // The cast is unchecked: the phantom's shape has to be a capsule.
    return static_cast<const PhysicsKit::CapsuleShape*>(phantom->GetCollidable()->GetShape());
}

TEST_F(ProxyTest, InitBuildsTwoScaledCapsulesWithOnlyTheStandingOneInTheWorld) {
    // The upper centre is (height - radius) * upScale and the lower one radius * upScale + 0.045,
    // so the lift of 0.045 is not scaled. The second case gives 1.42 * 2 = 2.84 and 0.76 + 0.045 =
    // 0.805. In the third the upper centre would be 0.2, below the lower one at 0.345, so it is
    // put 0.01 above that.
    const struct {
        float height, radius, upScale, sideScale;
        float top, bottom, capsuleRadius;
    } cases[] = {
        {1.8f, 0.38f, 1.0f, 1.0f, 1.42f, 0.425f, 0.38f},
        {1.8f, 0.38f, 2.0f, 0.5f, 2.84f, 0.805f, 0.19f},
        {0.5f, 0.3f, 1.0f, 1.0f, 0.355f, 0.345f, 0.3f},  // too short: the axis is 0.01 long
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height * 100 + c.upScale);
        const QvMatrix m = At(1, 2, 3, c.upScale, c.sideScale);
        // The new proxy is built before the assignment destroys the old one, so for a moment both
        // have phantoms in the world. The checks below therefore look for particular phantoms and
        // do not count them.
        proxy = std::make_unique<CharacterProxy>(owner, c.height, kCrouch, c.radius, c.radius, &m, Word());
        const PhysicsKit::CapsuleShape* stand = Capsule(proxy->GetStandPhantom());
        EXPECT_NEAR(stand->GetVertexA().y, c.top, 1e-5f);
        EXPECT_NEAR(stand->GetVertexB().y, c.bottom, 1e-5f);
        EXPECT_EQ(stand->GetVertexA().x, 0.0f);
        EXPECT_NEAR(stand->GetRadius(), c.capsuleRadius, 1e-6f);
        EXPECT_EQ(proxy->GetActivePhantom(), proxy->GetStandPhantom());
        EXPECT_TRUE(InWorld(proxy->GetStandPhantom()));
        EXPECT_FALSE(InWorld(proxy->GetCrouchPhantom()));
        for (const CharacterProxyPhantom* p : {proxy->GetStandPhantom(), proxy->GetCrouchPhantom()}) {
            EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(p->GetCollidable()), owner);
            EXPECT_EQ(p->GetCollidable()->GetCollisionFilterInfo(), Word());
        }
        const PhysicsKit::CharacterControllerCinfo info = proxy->GetCinfo();
        EXPECT_EQ(info.dynamicFriction, 1.0f);
        EXPECT_EQ(info.staticFriction, 0.0f);
        EXPECT_EQ(info.direction.y, -1.0f);
        EXPECT_EQ(info.keepDistance, 0.01f);
        EXPECT_EQ(info.userPlanes, 4);
        EXPECT_NEAR(info.radius, c.radius * c.sideScale, 1e-6f);
        EXPECT_EQ(Position().x, 1.0f);
        EXPECT_EQ(Position().z, 3.0f);
        EXPECT_FALSE(proxy->IsSupported());
        EXPECT_EQ(proxy->GetGroundMaterial(), CharacterProxy::kNoGroundMaterial);
    }
    // A second Init rebuilds: new capsules, still exactly one in the world.
    const size_t phantoms = world->GetPhantoms().size();
    const QvMatrix m = At(0, 1, 0);
    // False switches the kinematic mode on; Init has to clear it, as checked below.
    proxy->SetKinematic(false);
    proxy->Init(owner, 2.0f, 1.2f, 0.4f, 0.4f, &m, Word());
    EXPECT_EQ(world->GetPhantoms().size(), phantoms);
    // 2.0 - 0.4 = 1.6, from the new sizes and not from the ones given to Make.
    EXPECT_NEAR(Capsule(proxy->GetStandPhantom())->GetVertexA().y, 1.6f, 1e-5f);
    EXPECT_FALSE(proxy->IsKinematic());
    EXPECT_EQ(proxy->GetCinfo().shapePhantom, proxy->GetStandPhantom());
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(ProxyTest, SelectingACapsuleSwapsWhichIsInTheWorldAndRefusesAForeignOne) {
    Make(At(0, 0.5f, 0));
    ASSERT_TRUE(proxy->SelectCapsule(true));
    EXPECT_EQ(proxy->GetActivePhantom(), proxy->GetCrouchPhantom());
    EXPECT_TRUE(InWorld(proxy->GetCrouchPhantom()));
    EXPECT_FALSE(InWorld(proxy->GetStandPhantom()));
    // The controller must follow the swap, or it would go on moving a phantom that has left the
    // world.
    EXPECT_EQ(proxy->GetCinfo().shapePhantom, proxy->GetCrouchPhantom());
    QvV3d lo, hi, centre, mn, mx;
    proxy->GetExtents(lo, hi);
    proxy->GetCentre(centre);
    proxy->GetAabb(mn, mx);
    EXPECT_NEAR(proxy->GetCinfo().radius, 0.5f * (mx.x - mn.x), 1e-5f) << "half the box's wider span";
    EXPECT_GE(mx.x - mn.x, 2 * kRadius);
    // The extents are relative to the centre of the box, so hi is half of each span and lo the
    // same negated.
    EXPECT_NEAR(hi.y, 0.5f * (mx.y - mn.y), 1e-5f);
    EXPECT_NEAR(lo.z, -0.5f * (mx.z - mn.z), 1e-5f);
    // The crouching capsule spans 0.045 to 1.0 above the position: 0.5 + 0.045 + 0.955 / 2 =
    // 1.0225.
    EXPECT_NEAR(centre.y, 0.5f + 0.045f + (kCrouch - 0.045f) / 2, 1e-4f);
    proxy->ActivateStandCapsule();
    EXPECT_EQ(proxy->GetActivePhantom(), proxy->GetStandPhantom());

    CharacterProxyPhantom* lying = proxy->CreateLyingCapsulePhantom(owner, 1.8f, 0.38f, nullptr, Word());
    ASSERT_NE(lying, nullptr);
    // Half the length less the radius: 0.9 - 0.38 = 0.52 either way along z. The axis lies at 0.38
    // + 0.045 = 0.425 above the position.
    EXPECT_NEAR(Capsule(lying)->GetVertexA().z, 0.52f, 1e-5f);
    EXPECT_NEAR(Capsule(lying)->GetVertexB().z, -0.52f, 1e-5f);
    EXPECT_NEAR(Capsule(lying)->GetVertexA().y, 0.425f, 1e-5f);
    proxy->ActivatePhantom(lying);
    proxy->GetAabb(mn, mx);
    EXPECT_NEAR(proxy->GetCinfo().radius, 0.5f * (mx.z - mn.z), 1e-5f) << "the wider span is z";
    EXPECT_GT(mx.z - mn.z, mx.x - mn.x);
    // With a capsule active that is neither the standing nor the crouching one, SelectCapsule
    // reports and leaves it active. ActivateStandCapsule has no such condition and is the way
    // back.
    EXPECT_FALSE(proxy->SelectCapsule(false));
    EXPECT_EQ(proxy->GetActivePhantom(), lying);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"0"}));
    // The standing capsule takes over before the release, so the phantom given back is no longer
    // the active one.
    proxy->ActivateStandCapsule();
    proxy->ReleasePhantom(lying);
}

TEST_F(ProxyTest, FallsLandsStandsSupportedAndReadsTheGroundUnderfoot) {
    Make(At(2, 1.0f, 2));
    Run({0, 0, 0}, 3);
    EXPECT_FALSE(proxy->IsSupported());
    QvV3d fall = Velocity();
    // Three frames are 0.05 s, so passing 0.3 m/s takes a pull of more than 6 m/s².
    EXPECT_LT(fall.y, -0.3f);
    Run({0, 0, 0}, 60);
    EXPECT_TRUE(proxy->IsSupported());
    EXPECT_NEAR(Position().y, 0.0f, 0.03f);
    EXPECT_NEAR(Velocity().y, 0.0f, 1e-3f) << "gravity cleared once supported";
    EXPECT_EQ(proxy->GetGroundMaterial(), kGround);
    int count = 0;
    const PhysicsKit::RootContact* manifold = proxy->GetManifold(count);
    ASSERT_GE(count, 1);
    EXPECT_GT(manifold[0].normal.y, 0.99f);
    // Onto the mud cell next door (x below 0), then against the west wall:
    // the wall never becomes the ground.
    Run({-4, 0, 0}, 40);
    EXPECT_LT(Position().x, 0.0f);
    EXPECT_EQ(proxy->GetGroundMaterial(), kMud);
    proxy->SetPosition(QvV3d{-19.0f, 0.0f, 6.0f});
    Run({-4, 0, 0}, 30);
    // Unhindered it would cover 2 m and end at x -21, so only the wall at -20 can leave it near
    // -19.56.
    EXPECT_NEAR(Position().x, -20.0f + kRadius + 0.06f, 0.08f);
    EXPECT_NE(proxy->GetGroundMaterial(), kRock);
    // Long steps keep it finite and on the floor.
    Run({3, 0, 1}, 20, 0.05f);
    const QvV3d p = Position();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_GT(p.y, -0.01f);
    EXPECT_TRUE(proxy->IsSupported());
}

TEST_F(ProxyTest, SlidesAlongWallsClimbsStepsAndTheRampAndIsHeldByALedge) {
    // Along the east wall at a shallow angle.
    Make(At(18.0f, 0.05f, -10.0f));
    Run({1, 0, 3}, 90);
    // The wall's triangles have a convex radius: it stands a little off.
    EXPECT_NEAR(Position().x, 20.0f - kRadius - 0.06f, 0.08f);
    // Freely it would go 4.5 m along z in 1.5 s; the check leaves room for what the contact costs.
    EXPECT_GT(Position().z, -10.0f + 3.0f) << "the part along the wall is kept";
    EXPECT_FALSE(proxy->IsStuckFor(0));

    // Up the four 0.25 m steps (x 4 to 8, rising towards +z to 1.0 at z 1.5).
    proxy->SetPosition(QvV3d{6.0f, 0.05f, -2.0f});
    // It is set down 0.05 above the floor, so it gets a few frames to settle before it walks.
    Run({0, 0, 0}, 10);
    // Each edge slows it: walk until it is on the top tread (it ends at z 2).
    for (int i = 0; i < 300 && Position().z < 1.7f; ++i) Run({0, 0, 2}, 1);
    EXPECT_GE(Position().z, 1.7f);
    EXPECT_NEAR(Position().y, 1.0f, 0.06f);

    // Up the ramp (x -8 to -4, rising 2 m over 8 m of z).
    proxy->SetPosition(QvV3d{-6.0f, 0.05f, -2.0f});
    Run({0, 0, 0}, 10);
    Run({0, 0, 3}, 140);
    EXPECT_GT(Position().z, 4.0f);
    // 2 m over 8 m is a slope of 0.25, and the ramp begins at z 0, so at z 4 the feet should be
    // near 1.0.
    EXPECT_NEAR(Position().y, Position().z * 0.25f, 0.15f);
    EXPECT_EQ(proxy->GetGroundMaterial(), kRock);

    // A 0.6 m ledge holds it back.
    AddBox({12.0f, 0.3f, -10.0f, 1}, {1.0f, 0.3f, 4.0f});
    proxy->SetPosition(QvV3d{9.0f, 0.05f, -10.0f});
    Run({0, 0, 0}, 10);
    Run({3, 0, 0}, 60);
    EXPECT_NEAR(Position().x, 11.0f - kRadius, 0.05f);
    EXPECT_NEAR(Position().y, 0.0f, 0.03f);
    // Walking square on into an obstacle counts as blocked, unlike the slide along the east wall
    // above.
    EXPECT_TRUE(proxy->IsStuckFor(0));
}

TEST_F(ProxyTest, TheStuckTestCountsFromTheFirstBlockedUpdateEvenAtTimeZero) {
    Make(At(18.0f, 0.05f, 0.0f));
    Run({0, 0, 0}, 20);
    // The first blocked update then carries time 0, so a start time of 0 must not be taken for
    // "not blocked".
    g_gameTime.gameMs = 0;
    // Standing still against the wall is never stuck.
    proxy->SetPosition(QvV3d{20.0f - kRadius - 0.011f, 0.0f, 0.0f});
    proxy->SetVelocity({0, 0, 0});
    // Update is called directly in this test, since Run would move the clock that the test sets by
    // hand.
    proxy->Update(kFrame);
    EXPECT_FALSE(proxy->IsStuckFor(0));
    // Straight into it: blocked at once, though the game clock reads 0.
    proxy->SetVelocity({3, 0, 0});
    proxy->Update(kFrame);
    EXPECT_TRUE(proxy->IsStuckFor(0));
    EXPECT_FALSE(proxy->IsStuckFor(100));
    // 150 - 0 passes the 100 asked for. If the next blocked update restarted the stretch, the
    // result would be 150 - 150 = 0.
    g_gameTime.gameMs = 150;
    proxy->Update(kFrame);
    EXPECT_TRUE(proxy->IsStuckFor(100)) << "a stretch keeps its first time";
    // One free update ends it.
    proxy->SetVelocity({-3, 0, 0});
    proxy->Update(kFrame);
    EXPECT_FALSE(proxy->IsStuckFor(0));
}

TEST_F(ProxyTest, GravityStopsAtTerminalSpeedAndTheModesAreSwitchedOnByFalse) {
    // Far outside the arena nothing is below.
    Make(At(200.0f, 0.0f, 200.0f, 1.0f));
    // 800 frames are 13.3 s; by then the speed has reached 98 m/s and stays there.
    Run({0, 0, 0}, 800);
    EXPECT_NEAR(Velocity().y, -98.0f, 0.01f);
    // Kinematic: moved straight by the desired velocity, through the wall,
    // the gravity velocity kept as it was.
    proxy->SetPosition(QvV3d{19.0f, 1.0f, 0.0f});
    proxy->SetKinematic(false);
    Run({2, 0, 0}, 60);
    // 19 + 2 * 1 s = 21, beyond the wall at 20, and the height does not change although a fall
    // speed of 98 m/s is still stored.
    EXPECT_NEAR(Position().x, 21.0f, 1e-3f);
    EXPECT_NEAR(Position().y, 1.0f, 1e-5f);
    proxy->SetKinematic(true);
    proxy->SetVelocity({0, 0, 0});
    proxy->Update(kFrame);
    EXPECT_LT(Velocity().y, -97.0f) << "the fall goes on from where it was";
    // No gravity: it hangs where it is.
    proxy->SetPosition(QvV3d{0.0f, 1.0f, 0.0f});
    // False switches this mode on too. The stored fall speed must not move the character while it
    // is on.
    proxy->SetNoGravity(false);
    Run({0, 0, 0}, 30);
    EXPECT_NEAR(Position().y, 1.0f, 1e-5f);
    proxy->SetNoGravity(true);
    Run({0, 0, 0}, 30);
    EXPECT_LT(Position().y, 1.0f);
}

TEST_F(ProxyTest, ProbeMoveAnswersBlockedPartlyOrFullyAndPutsEverythingBack) {
    Make(At(16.0f, 0.05f, -10.0f));
    Run({0, 0, 0}, 30);
    // Neither part is zero, so a desired velocity that the probe changed and did not put back
    // would be noticed.
    proxy->SetVelocity({0.25f, 0, 0.5f});
    const QvV3d before = Position();
    const QvV3d velocityBefore = Velocity();
    const struct {
        QvV3d to;
        int result;
    } cases[] = {
        {{before.x - 2.0f, before.y, before.z}, CharacterProxy::PROBE_FULLY},
        {{before.x + 10.0f, before.y, before.z}, CharacterProxy::PROBE_BLOCKED},   // the east wall, square on
        {{before.x + 6.0f, before.y, before.z + 10.0f}, CharacterProxy::PROBE_PARTLY},  // slides along it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        QvV3d end{0, 0, 0};
        EXPECT_EQ(proxy->ProbeMove(c.to, &end), c.result);
        // Holds for all three targets, even those at x 26 and x 22: the end is where the probe got
        // to, not where it was sent.
        EXPECT_LE(end.x, 20.0f - kRadius + 1e-3f);
        const QvV3d after = Position(), velocityAfter = Velocity();
        QvV3d desired;
        proxy->GetDesiredVelocity(desired);
        // Compared byte for byte, because a probe has to restore the state exactly and not merely
        // closely.
        EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
        EXPECT_EQ(std::memcmp(&velocityAfter, &velocityBefore, sizeof after), 0);
        EXPECT_EQ(desired.x, 0.25f);
        EXPECT_EQ(desired.z, 0.5f);
    }
    // The origin is a place like any other.
    proxy->ProbeMove(QvV3d{0, 0, 0}, nullptr);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(ProxyTest, ClearanceCastsRiseBy01AndMeetTheTerrainOnly) {
    Make(At(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(proxy->CanMoveTo(QvV3d{10.0f, 0.0f, -10.0f}));
    EXPECT_FALSE(proxy->CanMoveTo(QvV3d{0.0f, 0.0f, -30.0f})) << "the south wall";
    // CanMoveBetween takes both ends from the caller, so the proxy's own place at the origin plays
    // no part.
    EXPECT_FALSE(proxy->CanMoveBetween(QvV3d{6.0f, 0.0f, -2.0f}, QvV3d{6.0f, 0.0f, 3.0f})) << "the steps";
    // A character on another layer is no obstacle for the clearance layer.
    const QvMatrix m = At(5.0f, 0.0f, -5.0f);
    // It stands exactly halfway along the line cast from the origin to (10, 0, -10).
    CharacterProxy other(owner, kStand, kCrouch, kRadius, kRadius, &m, Word());
    EXPECT_TRUE(proxy->CanMoveTo(QvV3d{10.0f, 0.0f, -10.0f}));
}

TEST_F(ProxyTest, ATouchedEntityAnsweringTrueLetsTheCharacterWalkThrough) {
    Toucher* crate = MakeAs<Toucher>("Toucher", 7);
    ASSERT_NE(crate, nullptr);
    AddBox({4.0f, 1.0f, -10.0f, 1}, {0.5f, 1.0f, 2.0f}, crate);
    Make(At(1.0f, 0.05f, -10.0f));
    Run({0, 0, 0}, 10);
    // 90 frames at 3 m/s are 4.5 m, from x 1 to 5.5, which leads right through the box at x 3.5 to
    // 4.5.
    Run({3, 0, 0}, 90);
    EXPECT_GT(Position().x, 5.0f);
    EXPECT_GT(crate->calls, 0);
    EXPECT_EQ(crate->other, owner);
    EXPECT_EQ(crate->kind, 1u) << "a body";
    EXPECT_NE(crate->contact, 0u);
    // Answering false, it stands in the way; and a movable one is not pushed.
    crate->passThrough = false;
    proxy->SetPosition(QvV3d{1.0f, 0.05f, -10.0f});
    Run({3, 0, 0}, 60);
    EXPECT_LT(Position().x, 3.5f - kRadius + 0.02f);
    PhysicsKit::RigidBody* ball = AddBox({1.0f, 0.5f, -14.0f, 1}, {0.4f, 0.4f, 0.4f}, nullptr,
                                         PhysicsKit::MOTION_DYNAMIC);
    proxy->SetPosition(QvV3d{-1.0f, 0.05f, -14.0f});
    for (int i = 0; i < 30; ++i) {
        // The world is stepped together with the character, since a push would only show once the
        // body has been moved by a step.
        world->StepDeltaTime(kFrame);
        Run({3, 0, 0}, 1);
    }
    // Freely the character would reach x 0.5, while the box's near face is at 0.6 and its own
    // radius is 0.38, so the two do meet.
    EXPECT_LT(ball->GetPosition().x, 1.01f) << "never pushed away";
}

TEST_F(ProxyTest, CallsBeforeInitAndNonFiniteInputChangeNothing) {
    CharacterProxy empty;
    QvV3d p{5, 5, 5};
    empty.Update(kFrame);
    empty.GetPosition(p);
    EXPECT_FALSE(empty.IsStuckFor(0));
    EXPECT_EQ(empty.ProbeMove(QvV3d{1, 0, 0}, nullptr), CharacterProxy::PROBE_BLOCKED);
    EXPECT_EQ(p.x, 5.0f);
    // Four calls were made but three report. GetPosition leaves its argument alone, which is why p
    // still holds 5.
    EXPECT_EQ(asserts.Expressions(),
              test::Reported({"m_pCharacterProxy", "m_pCharacterProxy", "m_pCharacterProxy"}));
    asserts.reports.clear();

    Make(At(2.0f, 0.05f, 2.0f));
    Run({0, 0, 0}, 10);
    const QvV3d before = Position();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Run({nan, 0, 0}, 1);
    Run({0, 0, 0}, 1, nan);
    Run({0, 0, 0}, 1, std::numeric_limits<float>::infinity());
    // A plain 3, without test::Reported, so these reports are expected whatever kReportsChecks
    // says.
    EXPECT_EQ(asserts.reports.size(), 3u) << "one kit report each";
    EXPECT_EQ(Position().x, before.x);
    EXPECT_EQ(Position().y, before.y);
    // A zero step moves nothing and reports nothing.
    asserts.reports.clear();
    Run({1, 0, 0}, 1, 0.0f);
    EXPECT_EQ(Position().x, before.x);
    EXPECT_TRUE(asserts.reports.empty());
    Run({0, 0, 0}, 5);
    // The bad values must not stay behind in the stored velocity, where later good updates would
    // carry them on.
    EXPECT_TRUE(std::isfinite(Velocity().y));
}

TEST_F(ProxyTest, TheNearestReachableNodeTakesAtMostTwoTriesNearerThan100) {
    DefaultIAllocator allocator;
    test::GraphImageBuilder spec;
    spec.guid = Guid(0x6A, 0, 0, 1);
    // Node 0 behind the south wall, node 1 in the open, node 2 farther open.
    spec.nodes = {{0.0f, 0.0f, -21.0f}, {0.0f, 0.0f, -16.0f}, {0.0f, 0.0f, -10.0f}};
    spec.RTreeOver(3);
    GraphManager graphs(&allocator, 100);
    NavGraph* graph = test::LoadGraph(graphs, spec);
    ASSERT_NE(graph, nullptr);

    Make(At(0.0f, 0.0f, -19.0f));
    GraphNodeHandle found;
    // From z -19 the distances are 2, 3 and 9, so node 0 is tried first and node 1 second.
    proxy->FindNearestReachableNode(found);
    ASSERT_TRUE(found.IsValid());
    EXPECT_EQ(found.GetNode(), graph->GetNode(1)) << "the wall stops the first try";
    // Both nearest nodes behind the wall: two tries fail, the third node is
    // never tried.
    found = GraphNodeHandle();
    ASSERT_TRUE(graphs.Unload("GRAPH", graph));
    // Node 1 is now 6 away, still nearer than node 2 at 9, so both tries go to nodes behind the
    // wall.
    spec.nodes[1] = {0.0f, 0.0f, -25.0f};
    ASSERT_NE(test::LoadGraph(graphs, spec), nullptr);
    GraphNodeHandle none;
    proxy->FindNearestReachableNode(none);
    EXPECT_FALSE(none.IsValid());
}

}  // namespace
