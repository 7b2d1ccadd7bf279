// The environment collision cache in a small room of surfaced walls: phases
// and the frames they run in, directions relative to the owner, freshness,
// the nearest-hit filters, switching tests, the phantom and the faults.
#include "modules/envcollisioncache/envcollisioncache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/core/entity/entity.h"
#include "framework/mainloop/mainloop.h"
#include "physics/collisionfilter.h"
#include "physics/physicsproperty.h"
#include "physics/rayquery.h"
#include "physics/zumaterial.h"
#include "physics/zustoragemeshshape.h"
#include "platform/physics/kitworld.h"
#include "tests/framework/core/camera/testcameras.h"
#include "tests/modules/envcollisioncache/ninetests.h"
#include "tests/physics/entityphysicsfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"
#include "tests/support/recording.h"

namespace {

using test::Point;

constexpr int32_t kEnvSurface = 0x10000;
using test::NineTests;
constexpr const uint32_t (&kNine)[9] = test::kNineDirs;

void StartAtPosition(Entity* owner, QvV3d& out) { out = owner->GetPosition(); }

std::vector<uint32_t> Phases(const EnvCollisionCache& cache) {
    std::vector<uint32_t> phases;
    for (uint32_t i = 0; i < cache.GetNumTests(); ++i) phases.push_back(cache.GetTest(i)->m_phase);
    return phases;
}

class EnvCollisionCacheTest : public test::EntityPhysicsTest {
protected:
    void SetUp() override {
        test::EntityPhysicsTest::SetUp();
        if (HasFatalFailure()) return;
        MainLoop::Render::ResetFrameCount();
        owner = MakeNonZero();
        ASSERT_NE(owner, nullptr);
        cache = std::make_unique<EnvCollisionCache>();
        cache->Init(owner, CollisionFilter::MakeFilterInfo(15, 16, owner->GetCollisionId()), StartAtPosition);
    }
    void TearDown() override {
        cache.reset();
        for (PhysicsKit::RigidBody* body : bodies) world->RemoveEntity(body);
        test::EntityPhysicsTest::TearDown();
    }

    // A fixed quad of one surface on layer 1, as the level's geometry: type =
    // the flags, and the material bit 16 that the cache's rays look for.
    void AddQuad(const QvV3d& a, const QvV3d& b, const QvV3d& c, const QvV3d& d, int32_t flags) {
        auto* mesh = new ZuStorageMeshShape();
        for (const QvV3d& v : {a, b, c, d}) mesh->AddVertex(Point(v.x, v.y, v.z));
        mesh->AddTriangle(0, 1, 2);
        mesh->AddTriangle(0, 2, 3);
        auto* surface = new ZuMaterial(flags, flags | kEnvSurface);
        mesh->SetMaterial(0, surface);
        mesh->SetMaterial(1, surface);
        surface->RemoveReference();
        auto* tree = new PhysicsKit::BvTreeShape(mesh);
        bodies.push_back(test::AddBody(*world, tree, Point(0, 0, 0), PhysicsKit::MOTION_FIXED,
                                       CollisionFilter::MakeFilterInfo(1, 31, 0)));
        tree->RemoveReference();
        mesh->RemoveReference();
    }
    // Walls at x = -1 (flags 0x08), x = +1 (0x80), z = -1 (0x20), z = +1
    // (0x02), from y = -1 to 1, and a floor at y = -1 (0x01). The quads are
    // lopsided so that no ray of the tests meets the edge between their
    // two triangles, which a ray may pass through.
    void AddRoom() {
        AddQuad({-1, -1, -3}, {-1, 1, -3}, {-1, 1, 4}, {-1, -1, 4}, 0x08);
        AddQuad({1, -1, -3}, {1, 1, -3}, {1, 1, 4}, {1, -1, 4}, 0x80);
        AddQuad({-3, -1, -1}, {4, -1, -1}, {4, 1, -1}, {-3, 1, -1}, 0x20);
        AddQuad({-3, -1, 1}, {4, -1, 1}, {4, 1, 1}, {-3, 1, 1}, 0x02);
        AddQuad({-3, -1, -3}, {4, -1, -3}, {4, -1, 5}, {-3, -1, 5}, 0x01);
    }
    // Facing +x: at (1, 0, 0), right (0, 0, -1), up (0, 1, 0).
    void FaceX(const QvV3d& pos = {0, 0, 0}) {
        QvMatrix m;
        QvMatrixSetIdentity(&m);
        m.right = {0, 0, -1};
        m.up = {0, 1, 0};
        m.at = {1, 0, 0};
        m.pos = pos;
        owner->SetMatrix(m);
    }
    void Configure(const std::vector<EnvDirTestInfo>& tests, uint32_t period) {
        cache->Configure(tests.data(), uint32_t(tests.size()), period);
    }
    // Runs `frames` frames from the current one, counting each after its update.
    void RunFrames(uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i) {
            cache->Update(1.0f / 60.0f);
            MainLoop::Render::CountFrame();
        }
    }
    static void Skip(uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i) MainLoop::Render::CountFrame();
    }

    test::RecordingAssertHandler asserts;
    Entity* owner = nullptr;
    std::unique_ptr<EnvCollisionCache> cache;
    std::vector<PhysicsKit::RigidBody*> bodies;
};

TEST_F(EnvCollisionCacheTest, NineTestsOverFourFramesRunThreeTwoTwoTwo) {
    AddRoom();
    Configure(NineTests(), 4);
    EXPECT_EQ(cache->GetNumEnabledTests(), 9u);
    EXPECT_EQ(Phases(*cache), (std::vector<uint32_t>{0, 0, 0, 1, 1, 2, 2, 3, 3}));
    QvV3d lo, hi;
    cache->GetPhantomBox(lo, hi);
    EXPECT_FLOAT_EQ(lo.x, -2.05f);
    EXPECT_FLOAT_EQ(lo.y, -0.05f);
    EXPECT_FLOAT_EQ(hi.z, 2.05f);
    EXPECT_FLOAT_EQ(hi.y, 0.05f);

    Skip(8);
    std::vector<int> ranPerFrame;
    for (uint32_t f = 8; f < 12; ++f) {
        RunFrames(1);
        int ran = 0;
        for (uint32_t i = 0; i < 9; ++i) ran += cache->GetTestResult(i)->m_frame == f;
        ranPerFrame.push_back(ran);
    }
    EXPECT_EQ(ranPerFrame, (std::vector<int>{3, 2, 2, 2}));
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(EnvCollisionCacheTest, DirectionsFollowTheOwnersAxes) {
    AddRoom();
    FaceX();
    Configure(NineTests(), 4);
    RunFrames(4);
    // Facing +x, right is -z: the wall each direction meets and the point on it.
    const struct {
        uint32_t dir;
        QvV3d point;
        int32_t flags;
    } cases[] = {
        {1, {1, 0, -1}, 0},       {2, {1, 0, 0}, 0x80},  {4, {1, 0, 1}, 0},       {8, {0, 0, 1}, 0x02},
        {16, {-1, 0, 1}, 0},      {32, {-1, 0, 0}, 0x08}, {64, {-1, 0, -1}, 0},   {128, {0, 0, -1}, 0x20},
        {256, {0, -1, 0}, 0x01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        const EnvDirTestResult* r = cache->GetResult(c.dir);
        ASSERT_NE(r, nullptr);
        EXPECT_NEAR(r->m_hitPoint.x, c.point.x, 1e-4f);
        EXPECT_NEAR(r->m_hitPoint.y, c.point.y, 1e-4f);
        EXPECT_NEAR(r->m_hitPoint.z, c.point.z, 1e-4f);
        const float distanceSq = QvV3dDot(c.point, c.point);
        EXPECT_NEAR(r->m_distanceSq, distanceSq, 1e-4f);
        EXPECT_NEAR(r->m_hitFraction, std::sqrt(distanceSq) / 2.0f, 1e-4f);
        // The normal faces back along the ray.
        EXPECT_LT(QvV3dDot(r->m_hitNormal, c.point), 0.0f);
        ASSERT_NE(r->m_pHitProperty, nullptr);
        // The diagonals meet a corner: either wall will do.
        if (c.flags != 0) {
            EXPECT_EQ(r->m_pHitProperty->materialType, c.flags);
        }
    }
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(EnvCollisionCacheTest, MissesCarryTheSquaredLengthAndNoSurface) {
    Configure(NineTests(3.0f), 1);
    RunFrames(1);
    for (uint32_t i = 0; i < 9; ++i) {
        const EnvDirTestResult* r = cache->GetTestResult(i);
        EXPECT_EQ(r->m_hit, 0u);
        EXPECT_FLOAT_EQ(r->m_distanceSq, 9.0f);
        EXPECT_EQ(r->m_pHitProperty, nullptr);
        EXPECT_EQ(cache->GetResult(kNine[i]), nullptr);
    }
}

TEST_F(EnvCollisionCacheTest, AResultOlderThanThePeriodIsNotReturned) {
    AddRoom();
    Configure(NineTests(), 4);
    RunFrames(1);  // frame 0: directions 1, 2, 4
    ASSERT_NE(cache->GetResult(2), nullptr);
    Skip(3);  // frame 4 = 0 + period: still fresh
    EXPECT_NE(cache->GetResult(2), nullptr);
    EXPECT_NE(cache->FindNearestHit(ENVDIR_ALL, 0, 0.0f, 0.0f), nullptr);
    Skip(1);
    EXPECT_EQ(cache->GetResult(2), nullptr);
    EXPECT_EQ(cache->FindNearestHit(ENVDIR_ALL, 0, 0.0f, 0.0f), nullptr);
}

TEST_F(EnvCollisionCacheTest, FindNearestHitFilters) {
    AddRoom();
    FaceX();  // forward meets 0x80 at 1, right 0x20 at 1, down 0x01 at 1, diagonals at 1.414
    Configure(NineTests(), 4);
    RunFrames(4);
    const auto dirOf = [&](const EnvDirTestResult* r) -> uint32_t {
        for (uint32_t i = 0; i < 9; ++i)
            if (r == cache->GetTestResult(i)) return kNine[i];
        return 0;
    };
    const float quarter = 3.14159265f / 4.0f;
    const struct {
        uint32_t dirs, properties;
        float distance, angle;
        uint32_t expected;
    } cases[] = {
        {7, 0, 0.0f, 0.0f, 2},              // nearest of the three forward rays; 0 = no distance limit
        {1, 0, 1.2f, 0.0f, 0},              // the diagonal meets its corner at 1.414
        {1, 0, 1.5f, 0.0f, 1},
        {ENVDIR_ALL, 0x20, 0.0f, 0.0f, 128},  // only the right wall is 0x20
        {ENVDIR_ALL, 0x40, 0.0f, 0.0f, 0},  // no surface has 0x40
        {128, 0, 0.0f, quarter, 0},         // the right wall's normal is 90 degrees off backward
        {2 | 128, 0, 0.0f, quarter, 2},     // the forward wall faces straight back
        {2 | 128, 0, -1.0f, -1.0f, 2},      // negative limits apply nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dirs << " " << c.properties << " " << c.distance << " " << c.angle);
        const EnvDirTestResult* r = cache->FindNearestHit(c.dirs, c.properties, c.distance, c.angle);
        EXPECT_EQ(r != nullptr ? dirOf(r) : 0u, c.expected);
    }
}

TEST_F(EnvCollisionCacheTest, SwitchingTestsRecomputesThePhases) {
    Configure(NineTests(), 9);
    EXPECT_EQ(Phases(*cache), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(cache->DisableTests(ENVDIR_FORWARD), uint32_t(ENVDIR_ALL));
    EXPECT_EQ(cache->GetNumEnabledTests(), 8u);
    EXPECT_EQ(Phases(*cache), (std::vector<uint32_t>{0, 1, 1, 2, 3, 4, 5, 6, 7}));
    // Disabling again changes nothing; the disabled test never runs.
    cache->DisableTests(ENVDIR_FORWARD);
    EXPECT_EQ(cache->GetNumEnabledTests(), 8u);
    RunFrames(9);
    EXPECT_EQ(cache->GetTestResult(1)->m_frame, 0u);
    EXPECT_EQ(cache->GetTestResult(8)->m_frame, 7u);
    cache->EnableTests(ENVDIR_FORWARD | ENVDIR_DOWN);
    EXPECT_EQ(cache->GetNumEnabledTests(), 9u);
    EXPECT_EQ(Phases(*cache), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

    EXPECT_EQ(cache->DisableTests(ENVDIR_ALL), uint32_t(ENVDIR_ALL));
    EXPECT_EQ(Phases(*cache), (std::vector<uint32_t>(9, 0)));
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(EnvCollisionCacheTest, ADisabledCacheRunsNothing) {
    Configure(NineTests(), 1);
    Skip(5);
    cache->Disable();
    EXPECT_FALSE(cache->IsEnabled());
    RunFrames(1);
    EXPECT_EQ(cache->GetTestResult(0)->m_frame, 0u);
    cache->Enable();
    RunFrames(1);
    EXPECT_EQ(cache->GetTestResult(0)->m_frame, 6u);
}

TEST_F(EnvCollisionCacheTest, ReplaceTestSwapsByDirection) {
    Configure(NineTests(), 4);
    EnvDirTestInfo longer;
    longer.m_dir = ENVDIR_BACK;
    longer.m_length = 1.5f;
    const EnvDirTestInfo old = cache->ReplaceTest(longer);
    EXPECT_EQ(old.m_dir, uint32_t(ENVDIR_BACK));
    EXPECT_FLOAT_EQ(old.m_length, 2.0f);
    EXPECT_FLOAT_EQ(cache->GetTest(5)->m_length, 1.5f);
    EXPECT_EQ(cache->GetTest(5)->m_phase, 2u);  // the cache's phase, not the record's 0

    EnvDirTestInfo stranger;
    stranger.m_dir = 512;
    EXPECT_EQ(cache->ReplaceTest(stranger).m_dir, 512u);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"testFound"}));
    EXPECT_EQ(cache->GetNumTests(), 9u);
}

TEST_F(EnvCollisionCacheTest, ThePhantomFollowsTheStartPointOnceAFrame) {
    AddRoom();
    Configure(NineTests(), 4);
    const PhysicsKit::AabbPhantom* phantom = cache->GetPhantom();
    ASSERT_NE(phantom, nullptr);
    EXPECT_EQ(phantom->GetWorld(), world);
    EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(phantom->GetCollidable()), owner);
    EXPECT_EQ(phantom->GetCollidable()->GetCollisionFilterInfo(),
              CollisionFilter::MakeFilterInfo(15, 16, owner->GetCollisionId()));

    // Placed at the start point, with slack around the rays' box.
    PhysicsKit::Vector4 lo, hi;
    phantom->GetAabb(lo, hi);
    const float placedLo = lo.x;
    EXPECT_LT(lo.x, -2.05f);
    EXPECT_GT(hi.x, 2.05f);
    EXPECT_FLOAT_EQ(lo.x + hi.x, 0.0f);
    // A short step stays inside the slack: the phantom stays where it is.
    Skip(1);
    owner->SetPosition({0.25f, 0, 0});
    cache->Update(1.0f / 60.0f);  // frame 1: directions 8 and 16, through the phantom
    phantom->GetAabb(lo, hi);
    EXPECT_FLOAT_EQ(lo.x, placedLo);
    // Leaving the slack moves it, at the next frame's first cast.
    Skip(1);
    owner->SetPosition({-1.0f, 0, 0});
    cache->Update(1.0f / 60.0f);  // frame 2
    phantom->GetAabb(lo, hi);
    EXPECT_LT(lo.x, -1.0f - 2.05f);
    EXPECT_GT(hi.x, -1.0f + 2.05f);
    EXPECT_FLOAT_EQ(lo.x + hi.x, -2.0f);
    const float movedLo = lo.x;
    // A second cast in the same frame from elsewhere leaves the phantom.
    owner->SetPosition({0.5f, 0, 0});
    PhysicsKit::ClosestRayHitCollector collector;
    const RayQuery ray(QvV3d{0.5f, 0, 0}, QvV3d{1.5f, 0, 0}, 2, kEnvSurface, nullptr, 0);
    cache->CastRay(ray, collector, true);
    phantom->GetAabb(lo, hi);
    EXPECT_FLOAT_EQ(lo.x, movedLo);
    EXPECT_TRUE(collector.HasHit());
    EXPECT_NEAR(collector.GetHit().hitFraction, 0.5f, 1e-4f);

    cache.reset();
    EXPECT_TRUE(world->GetPhantoms().empty());
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(EnvCollisionCacheTest, ARayInsideTheBoxGoesThroughThePhantomUnasked) {
    AddRoom();
    Configure(NineTests(), 4);
    Skip(3);
    // Not through the phantom, but inside its box: the phantom is placed for this frame.
    PhysicsKit::ClosestRayHitCollector collector;
    cache->CastRay(RayQuery(QvV3d{0, 0, 0}, QvV3d{0, 0, 1.5f}, 2, kEnvSurface, nullptr, 0), collector, false);
    EXPECT_TRUE(collector.HasHit());
    EXPECT_NEAR(collector.GetHit().hitFraction, 1.0f / 1.5f, 1e-4f);
    owner->SetPosition({0, 0.5f, 0});
    collector.Reset();
    cache->CastRay(RayQuery(QvV3d{0, 0.5f, 0}, QvV3d{0, 0.5f, 1.5f}, 2, kEnvSurface, nullptr, 0), collector, false);
    EXPECT_TRUE(collector.HasHit());
    PhysicsKit::Vector4 lo, hi;
    cache->GetPhantom()->GetAabb(lo, hi);
    EXPECT_FLOAT_EQ(lo.y + hi.y, 0.0f);  // placed once, at the first cast's start point
}

// ---- faults ----

TEST_F(EnvCollisionCacheTest, ADirectionOfTwoBitsAssertsWhenItRuns) {
    AddRoom();
    EnvDirTestInfo both;
    both.m_dir = 3;
    both.m_length = 2.0f;
    Configure({both}, 1);
    EXPECT_TRUE(asserts.reports.empty());
    Skip(7);
    RunFrames(1);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"false"}));
    if (!asserts.reports.empty()) {
        EXPECT_EQ(asserts.reports[0].message, "Direction not handled");
    }
    const EnvDirTestResult* r = cache->GetTestResult(0);
    EXPECT_EQ(r->m_hit, 0u);
    EXPECT_EQ(r->m_frame, 7u);

    // Sharing a bit with another test asserts at configuration.
    asserts.reports.clear();
    EnvDirTestInfo one = both;
    one.m_dir = 1;
    Configure({one, both}, 1);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"!(dirsFound & dirTestInfo.m_dir)"}));
}

TEST_F(EnvCollisionCacheTest, APhantomRayOutsideTheBoxIsCastAgainstTheWorld) {
    AddRoom();
    Configure(NineTests(0.5f), 4);  // box +-0.55: the walls at 1 are outside it
    PhysicsKit::ClosestRayHitCollector collector;
    cache->CastRay(RayQuery(QvV3d{0, 0, 0}, QvV3d{2, 0, 0}, 2, kEnvSurface, nullptr, 0), collector, true);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"IsTestContainedInPhantom(rayCastInput)"}));
    if (!asserts.reports.empty()) {
        EXPECT_EQ(asserts.reports[0].message, "EnvCollisionCache - Attempting to perform a raycast outside the Phantom.");
    }
    ASSERT_TRUE(collector.HasHit());
    EXPECT_NEAR(collector.GetHit().hitFraction, 0.5f, 1e-4f);
}

TEST_F(EnvCollisionCacheTest, APhantomCastWithoutAPhantomAssertsAndUsesTheWorld) {
    AddRoom();
    std::vector<EnvDirTestInfo> tests = NineTests();
    for (EnvDirTestInfo& t : tests) t.m_flags &= ~uint32_t(EnvDirTestInfo::FLAG_USE_PHANTOM);
    Configure(tests, 4);
    EXPECT_FALSE(cache->UsingPhantom());
    EXPECT_EQ(cache->GetPhantom(), nullptr);
    PhysicsKit::ClosestRayHitCollector collector;
    cache->CastRay(RayQuery(QvV3d{0, 0, 0}, QvV3d{2, 0, 0}, 2, kEnvSurface, nullptr, 0), collector, true);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"UsingPhantom()", "m_pAabbPhantom"}));
    EXPECT_TRUE(collector.HasHit());
}

TEST_F(EnvCollisionCacheTest, ARefreshPeriodOfZeroCountsAsOne) {
    AddRoom();
    Configure(NineTests(), 0);
    EXPECT_EQ(cache->GetRefreshPeriod(), 1u);
    EXPECT_EQ(Phases(*cache), (std::vector<uint32_t>(9, 0)));
    Skip(3);
    RunFrames(1);
    // Frame 4: 3 + 1 is not below it.
    for (uint32_t dir : kNine) EXPECT_NE(cache->GetResult(dir), nullptr) << dir;
    Skip(1);
    EXPECT_EQ(cache->GetResult(2), nullptr);
}

TEST_F(EnvCollisionCacheTest, WithoutAPhysicsWorldThereIsNoPhantomAndNoHit) {
    AddRoom();
    for (PhysicsKit::RigidBody* body : bodies) world->RemoveEntity(body);
    bodies.clear();
    PhysicsManager::Destroy();
    Configure(NineTests(), 1);
    EXPECT_TRUE(cache->UsingPhantom());
    EXPECT_EQ(cache->GetPhantom(), nullptr);
    RunFrames(2);
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(cache->GetTestResult(i)->m_hit, 0u);
    EXPECT_EQ(cache->GetTestResult(0)->m_frame, 1u);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(EnvCollisionCacheTest, ACacheWithoutAStartPointAssertsAndRunsNothing) {
    EnvCollisionCache bare;
    bare.Init(nullptr, 0, nullptr);
    bare.Configure(NineTests().data(), 9, 1);
    bare.Update(0.0f);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pOwner", "m_pOwner", "m_pOwner"}));
    EXPECT_EQ(bare.GetTestResult(0)->m_frame, 0u);
}

TEST_F(EnvCollisionCacheTest, DebugDrawingShowsTheBoxTheRaysAndTheSurfaces) {
    AddRoom();
    Configure(NineTests(), 4);
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);
    ClearDebugDraw();
    cache->SetDebugDraw(true);
    RunFrames(1);  // frame 0: directions 1, 2 (wall 0x02 ahead) and 4
    std::vector<std::string> texts;
    int lines = 0, spheres = 0;
    for (const DebugDrawRecord& r : GetDebugDrawRecords()) {
        if (r.shape == DebugDrawKind::Text3D) texts.push_back(r.text);
        lines += r.shape == DebugDrawKind::Line;
        spheres += r.shape == DebugDrawKind::Sphere;
    }
    // Final draws nothing.
    EXPECT_EQ(lines, test::kDevelopmentTools ? 3 : 0);
    EXPECT_EQ(spheres, test::kDevelopmentTools ? 1 : 0);
    ASSERT_EQ(texts.size(), test::kDevelopmentTools ? 3u : 0u);
    if constexpr (test::kDevelopmentTools) {
        EXPECT_EQ(texts[1], "0x2");
    }
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 0);
    ClearDebugDraw();
}

}  // namespace
