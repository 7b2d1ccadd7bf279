// Queries: rays (closest, all, from a broad-phase cache, per-triangle
// filtering), linear casts, penetrations, closest points, phantoms, shape
// collections and the query functions of the layer's own shape types.

#include "platform/physics/kitquery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/physics/kitworld.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/sequa/countingnew.h"
#include "tests/support/physicsdoubles.h"

namespace {

using namespace PhysicsKit;
using test::AddBody;
using test::AddGround;
using test::AddSphere;
using test::Point;

class KitQueryTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        world = new World(WorldCinfo{});
        ground = AddGround(*world, 1);
    }
    void TearDown() override {
        world->RemoveReference();
        KitTest::TearDown();
    }
    WorldRayCastInput Ray(const Vector4& from, const Vector4& to, uint32_t word = 0) {
        WorldRayCastInput input;
        input.from = from;
        input.to = to;
        input.filterInfo = word;
        return input;
    }
    World* world = nullptr;
    RigidBody* ground = nullptr;
};

TEST_F(KitQueryTest, ClosestRayGivesFractionNormalAndCollidable) {
    RigidBody* sphere = AddSphere(*world, Point(0, 5, 0), 1.0f);
    WorldRayCastOutput out;
    world->CastRay(Ray(Point(0, 10, 0), Point(0, -10, 0)), out);
    ASSERT_TRUE(out.HasHit());
    EXPECT_EQ(out.rootCollidable, sphere->GetCollidable());
    EXPECT_NEAR(out.hitFraction, 4.0f / 20.0f, 1e-4f);
    EXPECT_NEAR(out.normal.y, 1.0f, 1e-4f);
    EXPECT_EQ(out.shapeKey, kInvalidShapeKey);

    world->CastRay(Ray(Point(9, 10, 30), Point(9, 10, -30)), out);
    EXPECT_FALSE(out.HasHit());
    EXPECT_EQ(out.hitFraction, 1.0f);
}

TEST_F(KitQueryTest, AllHitsCollectorGetsEveryBodyAlongTheRay) {
    AddSphere(*world, Point(0, 5, 0), 1.0f);
    AddSphere(*world, Point(0, 2, 0), 0.5f);
    AllRayHitCollector all;
    world->CastRay(Ray(Point(0, 10, 0), Point(0, -10, 0)), all);
    all.SortHits();
    ASSERT_EQ(all.hits.size(), 3u);
    EXPECT_NEAR(all.hits[0].hitFraction, 0.2f, 1e-4f);
    EXPECT_NEAR(all.hits[1].hitFraction, 7.5f / 20.0f, 1e-4f);
    EXPECT_NEAR(all.hits[2].hitFraction, 0.5f, 1e-4f);  // the ground's top
}

TEST_F(KitQueryTest, RaysAskTheFilterAboutEachCandidate) {
    GroupFilter* filter = new GroupFilter();
    filter->DisableLayerPairs(1u << 5, 1u << 1);
    world->SetCollisionFilter(filter, false);
    filter->RemoveReference();
    WorldRayCastOutput out;
    world->CastRay(Ray(Point(0, 10, 0), Point(0, -10, 0), 5), out);
    EXPECT_FALSE(out.HasHit());
    world->CastRay(Ray(Point(0, 10, 0), Point(0, -10, 0), 6), out);
    EXPECT_TRUE(out.HasHit());
}

TEST_F(KitQueryTest, ARayWithTheCollectionFilterSkipsARefusedTriangle) {
    GroupFilter* filter = new GroupFilter();
    filter->DisableLayerPairs(1u << 7, 1u << 2);
    world->SetCollisionFilter(filter, false);
    filter->RemoveReference();
    MeshShape* mesh = test::MakeTwoTriangleMesh();
    mesh->SetCollisionFilterInfo(0, 2);
    mesh->SetCollisionFilterInfo(1, 3);
    BvTreeShape* tree = new BvTreeShape(mesh);
    RigidBody* terrain = AddBody(*world, tree, Point(0, 2, 0), MOTION_FIXED, 4);
    struct Case {
        float x, z;
        bool collectionFilter;
        const Collidable* hit;
        ShapeKey key;
    } cases[] = {
        {-1, -2, false, terrain->GetCollidable(), 0},
        {-1, -2, true, ground->GetCollidable(), kInvalidShapeKey},  // skipped, the walk goes on
        {1, 2, true, terrain->GetCollidable(), 1},
    };
    for (const Case& c : cases) {
        WorldRayCastInput input = Ray(Point(c.x, 10, c.z), Point(c.x, -10, c.z), 7);
        input.enableShapeCollectionFilter = c.collectionFilter;
        WorldRayCastOutput out;
        world->CastRay(input, out);
        EXPECT_EQ(out.rootCollidable, c.hit) << c.x << " " << c.collectionFilter;
        EXPECT_EQ(out.shapeKey, c.key) << c.x << " " << c.collectionFilter;
    }
    tree->RemoveReference();
    mesh->RemoveReference();
}

TEST_F(KitQueryTest, RaysFromOneOriginUseABroadPhaseCache) {
    RigidBody* near = AddSphere(*world, Point(2, 1, 0), 0.5f);
    AddSphere(*world, Point(40, 1, 0), 0.5f);  // outside the box
    World::BroadPhaseCache cache;
    world->QueryBroadPhaseBox(Point(-5, -1, -5), Point(5, 5, 5), cache);
    EXPECT_EQ(cache.GetCollidables().size(), 2u);  // the ground and the near sphere
    WorldRayCastOutput out;
    world->CastRay(cache, Ray(Point(0, 1, 0), Point(4, 1, 0)), out);
    ASSERT_TRUE(out.HasHit());
    EXPECT_EQ(out.rootCollidable, near->GetCollidable());
    EXPECT_NEAR(out.hitFraction, 1.5f / 4.0f, 1e-4f);
    world->CastRay(cache, Ray(Point(0, 1, 0), Point(60, 1, 0)), out);
    EXPECT_EQ(out.rootCollidable, near->GetCollidable());  // the far one is not in the cache
}

// A box that counts the rays cast against it.
class CountedBox : public BoxShape {
public:
    using BoxShape::BoxShape;
    void PrepareRayCast() const override { ++casts; }
    mutable int casts = 0;
};

// A ray over a cache casts once against a shape placed twice in one place,
// whichever of the two the cache holds first: the second body could only
// repeat the hit. The same shape further along the ray is cast against.
TEST_F(KitQueryTest, CachedRaysCastOnceAgainstABodyPlacedTwice) {
    CountedBox* box = new CountedBox({0.45f, 0.45f, 0.45f});
    RigidBody* twice[2] = {AddBody(*world, box, Point(2, 1, 0), MOTION_FIXED),
                           AddBody(*world, box, Point(2, 1, 0), MOTION_FIXED)};
    AddBody(*world, box, Point(5, 1, 0), MOTION_FIXED);  // further along
    World::BroadPhaseCache cache;
    world->QueryBroadPhaseBox(Point(-1, -1, -1), Point(9, 3, 1), cache);
    EXPECT_EQ(cache.GetCollidables().size(), 4u);  // the ground and the three bodies
    WorldRayCastOutput out;
    world->CastRay(cache, Ray(Point(0, 1, 0), Point(8, 1, 0)), out);
    EXPECT_TRUE(out.rootCollidable == twice[0]->GetCollidable() || out.rootCollidable == twice[1]->GetCollidable());
    EXPECT_NEAR(out.hitFraction, 1.5f / 8.0f, 1e-4f);
    EXPECT_EQ(box->casts, 2);
    box->RemoveReference();
}

TEST_F(KitQueryTest, LinearCastFindsTheFirstHitAndStartPoints) {
    SphereShape* shape = new SphereShape(0.5f);
    Collidable caster(shape);
    Transform start = Transform::Identity();
    start.translation = Point(0, 5, 0);
    ASSERT_TRUE(caster.SetTransform(start));
    LinearCastInput input;
    input.to = Point(0, -5, 0);
    ClosestCdPointCollector cast;
    AllCdPointCollector startPoints;
    ASSERT_TRUE(world->LinearCast(caster, input, cast, &startPoints));
    ASSERT_TRUE(cast.HasHit());
    EXPECT_NEAR(cast.GetHit().distance, 4.5f / 10.0f, 0.01f);
    EXPECT_EQ(cast.GetHit().collidableB, ground->GetCollidable());
    EXPECT_TRUE(startPoints.hits.empty());

    // Starting just above the ground gives a start point within tolerance.
    start.translation = Point(0, 0.505f, 0);
    caster.SetTransform(start);
    input.to = Point(3, 0.505f, 0);
    input.startPointTolerance = 0.1f;
    cast.Reset();
    ASSERT_TRUE(world->LinearCast(caster, input, cast, &startPoints));
    EXPECT_FALSE(startPoints.hits.empty());

    // A shape that is not convex cannot be cast.
    BvTreeShape* tree = new BvTreeShape(test::MakeTwoTriangleMesh());
    Collidable meshCaster(tree);
    EXPECT_FALSE(world->LinearCast(meshCaster, input, cast, nullptr));
    EXPECT_EQ(report->Count(kReportUnsupportedShape), 1u);
    const_cast<ShapeCollection*>(tree->GetShapeCollection())->RemoveReference();
    tree->RemoveReference();
    shape->RemoveReference();
}

TEST_F(KitQueryTest, PenetrationsAndClosestPointsOfAQueryVolume) {
    RigidBody* sphere = AddSphere(*world, Point(5, 3, 0), 1.0f);
    SphereShape* shape = new SphereShape(0.5f);
    Collidable probe(shape);
    Transform at = Transform::Identity();
    struct Case {
        Vector4 position;
        size_t pairs;        // penetrating bodies
        size_t closeBodies;  // bodies within 0.2
    } cases[] = {
        {Point(5, 4.2f, 0), 1, 1},   // inside the sphere
        {Point(5, 4.6f, 0), 0, 1},   // 0.1 off the sphere
        {Point(0, 0.3f, 0), 1, 1},   // into the ground
        {Point(0, 3.0f, 0), 0, 0},   // free
    };
    for (const Case& c : cases) {
        at.translation = c.position;
        probe.SetTransform(at);
        AllCdBodyPairCollector pairs;
        ASSERT_TRUE(world->GetPenetrations(probe, world->GetCollisionInput(), pairs));
        EXPECT_EQ(pairs.pairs.size(), c.pairs) << c.position.y;
        for (const CollectedPair& p : pairs.pairs) EXPECT_EQ(p.collidableA, &probe);
        AllCdPointCollector points;
        CollisionInput input;
        input.tolerance = 0.2f;
        ASSERT_TRUE(world->GetClosestPoints(probe, input, points));
        std::vector<const Collidable*> bodies;
        for (const CollectedPoint& p : points.hits) {
            EXPECT_LE(p.distance, 0.2f);
            if (std::find(bodies.begin(), bodies.end(), p.collidableB) == bodies.end()) bodies.push_back(p.collidableB);
        }
        EXPECT_EQ(bodies.size(), c.closeBodies) << c.position.y;
    }
    (void)sphere;
    shape->RemoveReference();
}

// A list of `count` spheres of radius 0.2 along x, 0.3 apart, from x = 0.
ListShape* SphereRow(int count) {
    std::vector<const Shape*> parts;
    for (int i = 0; i < count; ++i) {
        SphereShape* sphere = new SphereShape(0.2f);
        Transform at = Transform::Identity();
        at.translation = Point(0.3f * float(i), 0, 0);
        parts.push_back(new TransformShape(sphere, at));
        sphere->RemoveReference();
    }
    ListShape* list = new ListShape(parts.data(), count);
    for (const Shape* part : parts) const_cast<Shape*>(part)->RemoveReference();
    return list;
}

std::vector<std::pair<ShapeKey, ShapeKey>> Keys(const AllCdBodyPairCollector& pairs) {
    std::vector<std::pair<ShapeKey, ShapeKey>> keys;
    for (const CollectedPair& p : pairs.pairs) keys.emplace_back(p.shapeKeyA, p.shapeKeyB);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// What a world keeps from one pair test to the next answers as a new test
// would: the same points at a pose met before, the query's parts once its
// shape changes, every pair past the pairs it keeps, and a test of the same
// pair from inside that pair's results.
TEST_F(KitQueryTest, PairTestsKeptFromOneQueryToTheNextAnswerAsNewOnes) {
    ListShape* row = SphereRow(6);  // x 10 .. 11.5
    ASSERT_NE(AddBody(*world, row, Point(10, 3, 0), MOTION_FIXED), nullptr);
    row->RemoveReference();
    SphereShape* ball = new SphereShape(0.3f);
    Collidable probe(ball);
    CollisionInput close;
    close.tolerance = 0.5f;
    auto points = [&](Collidable& c, float x) {
        Transform at = Transform::Identity();
        at.translation = Point(x, 3.1f, 0);
        c.SetTransform(at);
        AllCdPointCollector all;
        world->GetClosestPoints(c, close, all);
        all.SortHits();
        return all.hits;
    };
    // Each pose first by a probe of its own, whose test is its first.
    const float poses[] = {10.0f, 10.45f, 11.4f, 9.6f};
    std::vector<std::vector<CollectedPoint>> first;
    for (float x : poses) {
        Collidable fresh(ball);
        first.push_back(points(fresh, x));
    }
    for (float x : poses) points(probe, x);
    for (size_t i = 0; i < std::size(poses); ++i) {
        SCOPED_TRACE(poses[i]);
        const std::vector<CollectedPoint> again = points(probe, poses[i]);
        ASSERT_FALSE(again.empty());
        ASSERT_EQ(again.size(), first[i].size());
        for (size_t p = 0; p < again.size(); ++p) {
            EXPECT_EQ(again[p].distance, first[i][p].distance);
            EXPECT_EQ(again[p].position.x, first[i][p].position.x);
            EXPECT_EQ(again[p].normal.y, first[i][p].normal.y);
            EXPECT_EQ(again[p].shapeKeyB, first[i][p].shapeKeyB);
        }
    }

    // The probe becomes a row of its own over the body's first four parts.
    Transform at = Transform::Identity();
    at.translation = Point(10, 3.1f, 0);
    probe.SetTransform(at);
    AllCdBodyPairCollector pairs;
    world->GetPenetrations(probe, world->GetCollisionInput(), pairs);
    EXPECT_EQ(Keys(pairs), (std::vector<std::pair<ShapeKey, ShapeKey>>{{kInvalidShapeKey, 0}, {kInvalidShapeKey, 1}}));
    ListShape* mine = SphereRow(4);
    ASSERT_TRUE(probe.SetShape(mine));
    mine->RemoveReference();
    pairs.Reset();
    world->GetPenetrations(probe, world->GetCollisionInput(), pairs);
    const std::vector<std::pair<ShapeKey, ShapeKey>> facing = {
        {0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}, {3, 4}};
    EXPECT_EQ(Keys(pairs), facing);

    // A collector that asks again for the same probe from inside its first
    // pair hears the same pairs there, and the outer test goes on to the end.
    struct Asking : AllCdBodyPairCollector {
        void AddCdBodyPair(const CdBody& a, const CdBody& b) override {
            AllCdBodyPairCollector::AddCdBodyPair(a, b);
            if (pairs.size() != 1) return;
            world->GetPenetrations(*a.rootCollidable, world->GetCollisionInput(), inner);
        }
        World* world = nullptr;
        AllCdBodyPairCollector inner;
    } asking;
    asking.world = world;
    world->GetPenetrations(probe, world->GetCollisionInput(), asking);
    EXPECT_EQ(Keys(asking), facing);
    EXPECT_EQ(Keys(asking.inner), facing);

    // More probes than the pairs a world keeps, each over the body's fourth
    // part, twice round.
    std::vector<std::unique_ptr<Collidable>> probes;
    for (int i = 0; i < 100; ++i) {
        SphereShape* small = new SphereShape(0.05f);
        probes.push_back(std::make_unique<Collidable>(small));
        small->RemoveReference();
        at.translation = Point(10.9f, 3.0f + 0.001f * float(i), 0);
        probes.back()->SetTransform(at);
    }
    for (int round = 0; round < 2; ++round) {
        for (const std::unique_ptr<Collidable>& p : probes) {
            pairs.Reset();
            world->GetPenetrations(*p, world->GetCollisionInput(), pairs);
            ASSERT_EQ(Keys(pairs), (std::vector<std::pair<ShapeKey, ShapeKey>>{{kInvalidShapeKey, 3}})) << round;
        }
    }
    ball->RemoveReference();
}

TEST_F(KitQueryTest, PhantomsTrackFilteredOverlapsAndQueryThem) {
    GroupFilter* filter = new GroupFilter();
    filter->DisableLayerPairs(1u << 6, 1u << 1);
    world->SetCollisionFilter(filter, false);
    filter->RemoveReference();
    RigidBody* sphere = AddSphere(*world, Point(0, 3, 0), 0.5f, 2);

    AabbPhantom* box = new AabbPhantom(Point(-1, 2, -1), Point(1, 4, 1), 6);
    ASSERT_TRUE(world->AddPhantom(box));
    ASSERT_EQ(box->GetNumOverlappingCollidables(), 1);  // the ground is refused
    EXPECT_EQ(box->GetOverlappingCollidable(0), sphere->GetCollidable());
    EXPECT_EQ(box->GetOverlappingCollidable(5), nullptr);
    ASSERT_TRUE(box->SetAabb(Point(10, 2, 10), Point(11, 3, 11)));
    EXPECT_EQ(box->GetNumOverlappingCollidables(), 0);

    SphereShape* shape = new SphereShape(0.5f);
    Transform at = Transform::Identity();
    at.translation = Point(0, 3.2f, 0);
    SimpleShapePhantom* phantom = new SimpleShapePhantom(shape, at, 3);
    world->AddPhantom(phantom);
    AllCdBodyPairCollector pairs;
    phantom->GetPenetrations(world->GetCollisionInput(), pairs);
    ASSERT_EQ(pairs.pairs.size(), 1u);
    EXPECT_EQ(pairs.pairs[0].collidableB, sphere->GetCollidable());
    phantom->SetPosition(Point(0, 0.3f, 0));
    pairs.Reset();
    phantom->GetPenetrations(world->GetCollisionInput(), pairs);
    ASSERT_EQ(pairs.pairs.size(), 1u);
    EXPECT_EQ(pairs.pairs[0].collidableB, ground->GetCollidable());

    // Cast from above the sphere down: the sphere is the first hit.
    LinearCastInput input;
    input.to = Point(0, -2, 0);
    ClosestCdPointCollector cast;
    ASSERT_TRUE(phantom->SetPositionAndLinearCast(Point(0, 6, 0), input, cast, nullptr));
    ASSERT_TRUE(cast.HasHit());
    EXPECT_EQ(cast.GetHit().collidableB, sphere->GetCollidable());
    EXPECT_NEAR(cast.GetHit().distance, 2.0f / 8.0f, 0.01f);

    world->RemovePhantom(box);
    world->RemovePhantom(phantom);
    box->RemoveReference();
    phantom->RemoveReference();
    shape->RemoveReference();
}

// A caching phantom that refuses to track what lies on layer 1.
TEST_F(KitQueryTest, APhantomsRayMeetsOnlyWhatOverlapsIt) {
    RigidBody* near = AddSphere(*world, Point(2, 3, 0), 0.5f);
    RigidBody* far = AddSphere(*world, Point(6, 3, 0), 0.5f);
    const WorldRayCastInput ray = Ray(Point(0, 3, 0), Point(8, 3, 0));
    AllRayHitCollector all;
    world->CastRay(ray, all);
    EXPECT_EQ(all.hits.size(), 2u);

    AabbPhantom* box = new AabbPhantom(Point(0, 2, -1), Point(3, 4, 1));
    all.Reset();
    box->CastRay(ray, all);  // in no world
    EXPECT_TRUE(all.hits.empty());
    EXPECT_EQ(report->Count(kReportNotInWorld), 1u);

    ASSERT_TRUE(world->AddPhantom(box));
    const struct {
        float x;
        const RigidBody* hit;
        float fraction;
    } cases[] = {{0, near, 1.5f / 8}, {4, far, 5.5f / 8}, {20, nullptr, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        // Same size: moved in place.
        ASSERT_TRUE(box->SetAabb(Point(c.x, 2, -1), Point(c.x + 3, 4, 1)));
        ClosestRayHitCollector closest;
        box->CastRay(ray, closest);
        EXPECT_EQ(closest.GetHit().rootCollidable, c.hit != nullptr ? c.hit->GetCollidable() : nullptr);
        EXPECT_NEAR(closest.GetHit().hitFraction, c.fraction, 1e-4f);
    }
    // A new size resizes the box the phantom alone holds; while another
    // holds it too, the phantom takes a new box and leaves that one as it was.
    const auto* held = static_cast<const BoxShape*>(box->GetCollidable()->GetShape());
    const struct {
        float minX, maxX;
        int overlaps;
        const RigidBody* hit;
        float fraction;
    } sizes[] = {{0, 7, 2, near, 1.5f / 8}, {4.5f, 8, 1, far, 5.5f / 8}, {0, 1, 0, nullptr, 1}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.maxX - c.minX);
        ASSERT_TRUE(box->SetAabb(Point(c.minX, 2, -1), Point(c.maxX, 4, 1)));
        EXPECT_EQ(box->GetCollidable()->GetShape(), held);
        EXPECT_FLOAT_EQ(held->GetHalfExtents().x, (c.maxX - c.minX) * 0.5f);
        EXPECT_EQ(box->GetNumOverlappingCollidables(), c.overlaps);
        ClosestRayHitCollector closest;
        box->CastRay(ray, closest);
        EXPECT_EQ(closest.GetHit().rootCollidable, c.hit != nullptr ? c.hit->GetCollidable() : nullptr);
        EXPECT_NEAR(closest.GetHit().hitFraction, c.fraction, 1e-4f);
    }
    const_cast<BoxShape*>(held)->AddReference();
    ASSERT_TRUE(box->SetAabb(Point(0, 2, -1), Point(3, 4, 1)));
    EXPECT_NE(box->GetCollidable()->GetShape(), held);
    EXPECT_FLOAT_EQ(held->GetHalfExtents().x, 0.5f);
    EXPECT_EQ(box->GetNumOverlappingCollidables(), 1);
    const_cast<BoxShape*>(held)->RemoveReference();
    world->RemovePhantom(box);
    box->RemoveReference();
}

// A phantom that follows a character is placed by sums that round, so its
// size changes in the last bits from one move to the next: a resize makes
// no block, and the broad phase still holds the resized box.
TEST_F(KitQueryTest, AnAabbPhantomResizedOnEveryMoveMakesNoBlock) {
    RigidBody* sphere = AddSphere(*world, Point(0, 3, 0), 0.5f, 2);
    AabbPhantom* box = new AabbPhantom(Point(-1, 2, -1), Point(1, 4, 1));
    ASSERT_TRUE(world->AddPhantom(box));
    ASSERT_TRUE(box->SetAabb(Point(-1, 2, -1), Point(1.5f, 4, 1)));  // the broad phase's walk stack grows once
    auto* memory = new test::CountingKitMemory();
    memory->AddReference();  // ours
    BaseSystem::InstallMemory(memory);
    for (int move = 0; move < 40; ++move) {
        const float x = 0.01f * float(move) + 0.1f;
        ASSERT_TRUE(box->SetAabb(Point(x - 1.0f, 2, -1), Point(x + 1.0f + 1e-6f * float(move), 4, 1)));
    }
    EXPECT_EQ(memory->allocations, 0u);
    ASSERT_EQ(box->GetNumOverlappingCollidables(), 1);
    EXPECT_EQ(box->GetOverlappingCollidable(0), sphere->GetCollidable());
    // Grown to reach the ground as well.
    ASSERT_TRUE(box->SetAabb(Point(-1, -1, -1), Point(1, 4, 1)));
    EXPECT_EQ(box->GetNumOverlappingCollidables(), 2);
    world->RemovePhantom(box);
    box->RemoveReference();
    memory->RemoveReference();
}

class ChoosyPhantom : public CachingShapePhantom {
public:
    using CachingShapePhantom::CachingShapePhantom;
    void AddOverlappingCollidable(Collidable* c) override {
        if ((c->GetCollisionFilterInfo() & 31) != 1) CachingShapePhantom::AddOverlappingCollidable(c);
    }
};

TEST_F(KitQueryTest, ACachingPhantomMayRefuseAnOverlap) {
    RigidBody* sphere = AddSphere(*world, Point(0, 0.5f, 0), 0.5f, 2);
    SphereShape* shape = new SphereShape(1.0f);
    Transform at = Transform::Identity();
    at.translation = Point(0, 0.5f, 0);
    ChoosyPhantom* phantom = new ChoosyPhantom(shape, at);
    world->AddPhantom(phantom);
    ASSERT_EQ(phantom->GetNumOverlappingCollidables(), 1);
    EXPECT_EQ(phantom->GetOverlappingCollidable(0), sphere->GetCollidable());
    world->RemoveEntity(sphere);
    EXPECT_EQ(phantom->GetNumOverlappingCollidables(), 0);
    world->RemovePhantom(phantom);
    phantom->RemoveReference();
    shape->RemoveReference();
}

// Phantoms moved one after another, frame after frame, among a crowd of
// bodies: after every move each phantom holds exactly what its broad-phase
// box meets, losing what it has left however many other pairs the world has.
TEST_F(KitQueryTest, MovingPhantomsKeepExactlyWhatTheirBoxesMeet) {
    for (int i = 0; i < 36; ++i) {
        AddSphere(*world, Point(float(i % 6) - 2.5f, 1.0f + 0.3f * float(i % 2), float(i / 6) - 2.5f), 0.4f, 0,
                  MOTION_KEYFRAMED);
    }
    SphereShape* shape = new SphereShape(0.6f);
    std::vector<Phantom*> phantoms;
    for (int p = 0; p < 4; ++p) {
        auto* phantom = new SimpleShapePhantom(shape, Transform::Identity());
        ASSERT_TRUE(world->AddPhantom(phantom));
        phantoms.push_back(phantom);
    }
    auto* box = new AabbPhantom(Point(-1, 0, -1), Point(0, 1, 0));
    ASSERT_TRUE(world->AddPhantom(box));
    phantoms.push_back(box);

    // What the broad phase holds under a phantom's box: the shape's box
    // widened by the margin the broad phase adds for contacts.
    auto under = [&](const Phantom* p) {
        const Collidable* c = p->GetCollidable();
        Vector4 min, max;
        c->GetShape()->GetAabb(c->GetTransform(), 0.02f, min, max);
        World::BroadPhaseCache cache;
        world->QueryBroadPhaseBox(min, max, cache);
        std::vector<const Collidable*> found;
        for (const Collidable* other : cache.GetCollidables()) {
            if (other != c) found.push_back(other);
        }
        return found;
    };
    for (int frame = 0; frame < 40; ++frame) {
        for (int p = 0; p < 4; ++p) {
            const float angle = 0.3f * float(frame) + 1.57f * float(p);
            const float reach = 1.0f + 0.5f * float(p) + (frame == 20 ? 30.0f : 0.0f);  // one frame far away
            static_cast<ShapePhantom*>(phantoms[size_t(p)])
                ->SetPosition(Point(reach * std::cos(angle), 1.2f, reach * std::sin(angle)));
        }
        const float x = 0.25f * float(frame % 16) - 2.0f;
        ASSERT_TRUE(box->SetAabb(Point(x, 0.5f, x), Point(x + 1.5f, 1.5f, x + 0.5f)));
        for (Phantom* p : phantoms) {
            std::vector<const Collidable*> held, expected = under(p);
            for (int i = 0; i < p->GetNumOverlappingCollidables(); ++i) held.push_back(p->GetOverlappingCollidable(i));
            std::sort(held.begin(), held.end());
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(held, expected) << "frame " << frame << ", phantom "
                                      << (std::find(phantoms.begin(), phantoms.end(), p) - phantoms.begin());
        }
    }
    for (Phantom* p : phantoms) {
        world->RemovePhantom(p);
        p->RemoveReference();
    }
    shape->RemoveReference();
}

// A phantom that follows a character asks every frame what it meets: once
// its first queries have made the pair tests' room, asking again takes no
// heap block.
TEST_F(KitQueryTest, APhantomsQueriesAfterTheFirstTakeNoHeapBlock) {
    for (float x : {-0.6f, 0.0f, 0.6f}) AddSphere(*world, Point(x, 3, 0), 0.5f, 0, MOTION_KEYFRAMED);
    SphereShape* shape = new SphereShape(1.0f);
    Transform at = Transform::Identity();
    at.translation = Point(0, 3, 0);
    auto* phantom = new SimpleShapePhantom(shape, at);
    ASSERT_TRUE(world->AddPhantom(phantom));
    AllCdBodyPairCollector pairs;
    AllCdPointCollector points;
    const CollisionInput input = world->GetCollisionInput();
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        pairs.Reset();
        points.Reset();
        const unsigned long before = test::CountedAllocations();
        phantom->GetPenetrations(input, pairs);
        phantom->GetClosestPoints(input, points);
        if (frame > 0) {
            EXPECT_EQ(test::CountedAllocations() - before, 0u);
        }
        EXPECT_EQ(pairs.pairs.size(), 3u);
        EXPECT_GE(points.hits.size(), 3u);
    }
    world->RemovePhantom(phantom);
    phantom->RemoveReference();
    shape->RemoveReference();
}

// What a query's collector hears, by the names of the bodies, while each is
// still alive; `act` runs at the first point or pair of the first body.
struct Hearing {
    std::vector<std::string> heard;
    std::function<void()> act;
    void Heard(const Collidable* c) {
        const std::string name = c->GetOwner()->GetName();
        if (std::find(heard.begin(), heard.end(), name) != heard.end()) return;
        heard.push_back(name);
        if (heard.size() == 1 && act) act();
    }
};
struct HearingPairs : CdBodyPairCollector {
    explicit HearingPairs(Hearing& h) : hearing(h) {}
    void AddCdBodyPair(const CdBody&, const CdBody& b) override { hearing.Heard(b.rootCollidable); }
    Hearing& hearing;
};
struct HearingPoints : CdPointCollector {
    explicit HearingPoints(Hearing& h) : hearing(h) {}
    void AddCdPoint(const CdPoint& point) override { hearing.Heard(point.bodyB->rootCollidable); }
    Hearing& hearing;
};

// A collector may change the world in the middle of a query: it may add
// bodies, take out what the query has yet to visit or is visiting, take the
// phantom out, or query again from inside. The walk visits what the query
// met when it began and is still in the world, once each, and the bodies
// and the phantom that the world held last go only when the walk is done.
TEST_F(KitQueryTest, ACollectorThatChangesTheWorldSeesTheWalkTheQueryBegan) {
    enum class Act { kNothing, kRemoveOthers, kRemoveHeard, kAddBodies, kRemovePhantom, kQueryAgain, kQueryAgainAndRemove };
    enum class Query { kPhantomPenetrations, kPhantomClosestPoints, kWorldPenetrations, kWorldClosestPoints };
    const struct {
        const char* what;
        Act act;
        size_t heard;       // by the walk
        size_t innerHeard;  // by a query from inside it
        size_t bodiesLeft;  // of the three and the added
        size_t heardNext;   // by a query after it
    } cases[] = {
        {"nothing", Act::kNothing, 3, 0, 3, 3},
        {"takes out the others", Act::kRemoveOthers, 1, 0, 1, 1},
        {"takes out the one it hears", Act::kRemoveHeard, 3, 0, 2, 2},
        {"adds two", Act::kAddBodies, 3, 0, 5, 5},
        {"takes out the phantom", Act::kRemovePhantom, 1, 0, 3, 0},
        {"queries again", Act::kQueryAgain, 3, 3, 3, 3},
        {"queries again, which takes out the others", Act::kQueryAgainAndRemove, 1, 1, 1, 1},
    };
    const Query queries[] = {Query::kPhantomPenetrations, Query::kPhantomClosestPoints, Query::kWorldPenetrations,
                             Query::kWorldClosestPoints};
    SphereShape* shape = new SphereShape(1.0f);
    for (const auto& c : cases) {
        for (Query query : queries) {
            const bool ofPhantom = query == Query::kPhantomPenetrations || query == Query::kPhantomClosestPoints;
            if (c.act == Act::kRemovePhantom && !ofPhantom) continue;  // the world's query is the caller's
            SCOPED_TRACE(testing::Message() << c.what << ", query " << int(query));
            World* w = new World(WorldCinfo{});
            int added = 0;
            auto add = [&](float x, float y) {
                AddSphere(*w, Point(x, y, 0), 0.5f, 0, MOTION_KEYFRAMED)->SetName(std::to_string(++added).c_str());
            };
            for (float x : {-0.6f, 0.0f, 0.6f}) add(x, 3.0f);
            Transform at = Transform::Identity();
            at.translation = Point(0, 3, 0);
            auto* phantom = new SimpleShapePhantom(shape, at);
            phantom->SetName("phantom");
            ASSERT_TRUE(w->AddPhantom(phantom));
            phantom->RemoveReference();  // the world holds it
            auto run = [&](Hearing& hearing) {
                HearingPairs pairs(hearing);
                HearingPoints points(hearing);
                const CollisionInput input = w->GetCollisionInput();
                switch (query) {
                    case Query::kPhantomPenetrations: phantom->GetPenetrations(input, pairs); break;
                    case Query::kPhantomClosestPoints: phantom->GetClosestPoints(input, points); break;
                    case Query::kWorldPenetrations: w->GetPenetrations(*phantom->GetCollidable(), input, pairs); break;
                    case Query::kWorldClosestPoints: w->GetClosestPoints(*phantom->GetCollidable(), input, points); break;
                }
            };
            Hearing outer, inner;
            // The world holds the last reference of each body it takes out.
            auto remove = [&](const std::string& name, bool others) {
                const std::vector<RigidBody*> bodies = w->GetEntities();
                for (RigidBody* b : bodies) {
                    if ((name == b->GetName()) != others) w->RemoveEntity(b);
                }
            };
            inner.act = [&] {
                if (c.act == Act::kQueryAgainAndRemove) remove(inner.heard[0], true);
            };
            outer.act = [&] {
                switch (c.act) {
                    case Act::kNothing: break;
                    case Act::kRemoveOthers: remove(outer.heard[0], true); break;
                    case Act::kRemoveHeard: remove(outer.heard[0], false); break;
                    case Act::kAddBodies: add(0, 3.6f), add(0, 2.4f); break;
                    case Act::kRemovePhantom: w->RemovePhantom(phantom); break;
                    case Act::kQueryAgain:
                    case Act::kQueryAgainAndRemove: run(inner); break;
                }
            };
            run(outer);
            EXPECT_EQ(outer.heard.size(), c.heard);
            EXPECT_EQ(inner.heard.size(), c.innerHeard);
            EXPECT_EQ(w->GetEntities().size(), c.bodiesLeft);
            if (c.act != Act::kRemovePhantom) {
                ASSERT_TRUE(w->StepDeltaTime(1.0f / 60.0f));  // the phantom meets the added bodies
                Hearing next;
                run(next);
                EXPECT_EQ(next.heard.size(), c.heardNext);
            }
            w->RemoveReference();
        }
    }
    shape->RemoveReference();
}

TEST_F(KitQueryTest, CollectionsWalkTheirKeysAndRefuseInvalidOnes) {
    MeshShape* mesh = test::MakeTwoTriangleMesh();
    EXPECT_EQ(mesh->GetType(), kShapeTriangleCollection);
    EXPECT_TRUE(IsCollectionType(mesh->GetType()));
    EXPECT_EQ(mesh->GetFirstKey(), 0u);
    EXPECT_EQ(mesh->GetNextKey(0), 1u);
    EXPECT_EQ(mesh->GetNextKey(1), kInvalidShapeKey);
    ShapeBuffer buffer;
    const Shape* child = mesh->GetChildShape(1, buffer);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetType(), kShapeTriangle);
    EXPECT_EQ(static_cast<const TriangleShape*>(child)->GetVertex(2).x, 4.0f);
    EXPECT_EQ(mesh->GetChildShape(2, buffer), nullptr);
    EXPECT_EQ(mesh->GetCollisionFilterInfo(kInvalidShapeKey), 0u);
    EXPECT_FALSE(mesh->AddTriangle(0, 1, 99));
    EXPECT_EQ(report->Count(kReportInvalidKey), 2u);
    EXPECT_EQ(report->Count(kReportBadArgument), 1u);
    EXPECT_EQ(mesh->GetNumChildShapes(), 2);

    // The box of a mesh is widened by its radius and the tolerance.
    Vector4 mn, mx;
    mesh->GetAabb(Transform::Identity(), 0.1f, mn, mx);
    EXPECT_NEAR(mn.y, -0.15f, 1e-6f);
    EXPECT_NEAR(mx.x, 4.15f, 1e-6f);

    BvTreeShape* tree = new BvTreeShape(mesh);
    EXPECT_EQ(tree->GetType(), kShapeBvTreeMopp);
    EXPECT_TRUE(IsBvTreeType(tree->GetType()));
    EXPECT_EQ(tree->GetShapeCollection(), mesh);

    // A word for a keyed body comes from its collection parent.
    Collidable root(tree, 9);
    const CdBody parent{tree, kInvalidShapeKey, nullptr, &root};
    mesh->SetCollisionFilterInfo(1, 0x33);
    EXPECT_EQ(WorldFilter::GetCdBodyFilterInfo({child, 1, &parent, &root}), 0x33u);
    EXPECT_EQ(WorldFilter::GetCdBodyFilterInfo({tree, kInvalidShapeKey, nullptr, &root}), 9u);
    EXPECT_EQ(WorldFilter::GetCdBodyFilterInfo({child, 1, nullptr, &root}), 0u);
    EXPECT_EQ(report->Count(kReportNoShapeCollection), 1u);
    tree->RemoveReference();
    mesh->RemoveReference();
}

TEST_F(KitQueryTest, GroupFilterKeepsLayerZeroAndSymmetry) {
    GroupFilter* filter = new GroupFilter();
    filter->DisableLayerPairs(0xFFFFFFFEu, 0xFFFFFFFEu);
    filter->EnableLayerPairs(1u << 4, 1u << 8);
    EXPECT_EQ(filter->GetLayerMask(0), 0xFFFFFFFFu);
    EXPECT_EQ(filter->GetLayerMask(4), (1u << 8) | 1u);
    EXPECT_EQ(filter->GetLayerMask(8), (1u << 4) | 1u);
    EXPECT_EQ(filter->GetLayerMask(20), 1u);
    filter->DisableLayerPairs(1u, 0xFFFFFFFFu);
    EXPECT_EQ(filter->GetLayerMask(0), 0xFFFFFFFFu);  // layer 0 is never off
    EXPECT_TRUE(filter->IsLayerPairEnabled(0, 17));
    filter->RemoveReference();
}

TEST_F(KitQueryTest, SphereRadiusChangesInPlaceForEveryUser) {
    SphereShape* shape = new SphereShape(0.5f);
    RigidBody* a = AddBody(*world, shape, Point(0, 5, 0), MOTION_FIXED);
    RigidBody* b = AddBody(*world, shape, Point(5, 5, 0), MOTION_FIXED);
    ASSERT_TRUE(shape->SetRadius(2.0f));
    EXPECT_FALSE(shape->SetRadius(-1.0f));
    for (RigidBody* body : {a, b}) {
        WorldRayCastOutput out;
        const float x = body->GetPosition().x;
        world->CastRay(Ray(Point(x, 10, 0), Point(x, 0, 0)), out);
        EXPECT_NEAR(out.hitFraction, 0.3f, 1e-4f);
    }
    shape->RemoveReference();
}

// A shape of the layer's own type 24, answered by registered functions.
class OwnTypeShape : public ListShape {
public:
    OwnTypeShape(const Shape* const* children, int count) : ListShape(children, count) {}
    int32_t GetType() const override { return kShapeUser; }
};

int g_ownPenetrations = 0;
int g_ownCasts = 0;
void OwnLinearCast(const Collidable& a, const Collidable& b, const LinearCastInput& input,
                   CdPointCollector& cast, CdPointCollector*) {
    ++g_ownCasts;
    const CdBody bodyA{a.GetShape(), kInvalidShapeKey, nullptr, &a};
    const CdBody bodyB{b.GetShape(), 0, nullptr, &b};
    CdPoint point;
    point.position = input.to;
    point.normal = {0, 1, 0};
    point.distance = 0.5f;
    point.bodyA = &bodyA;
    point.bodyB = &bodyB;
    cast.AddCdPoint(point);
}
void OwnPenetrations(const Collidable& a, const Collidable& b, const CollisionInput&,
                     CdBodyPairCollector& collector) {
    ++g_ownPenetrations;
    collector.AddCdBodyPair({a.GetShape(), kInvalidShapeKey, nullptr, &a},
                            {b.GetShape(), 0, nullptr, &b});
}

TEST_F(KitQueryTest, RegisteredFunctionsAnswerQueriesOnTheLayersOwnShapeType) {
    EXPECT_FALSE(RegisterShapeQueryFunctions(kShapeSphere, {}));
    ShapeQueryFunctions functions;
    functions.getPenetrations = OwnPenetrations;
    functions.linearCast = OwnLinearCast;
    ASSERT_TRUE(RegisterShapeQueryFunctions(kShapeUser, functions));
    SphereShape* sphere = new SphereShape(0.5f);
    const Shape* children[] = {sphere};
    OwnTypeShape* own = new OwnTypeShape(children, 1);
    Transform at = Transform::Identity();
    at.translation = Point(0, 5, 0);
    SimpleShapePhantom* bound = new SimpleShapePhantom(own, at);
    world->AddPhantom(bound);

    Collidable probe(sphere);
    probe.SetTransform(at);
    AllCdBodyPairCollector pairs;
    world->GetPenetrations(probe, world->GetCollisionInput(), pairs);
    ASSERT_EQ(pairs.pairs.size(), 1u);
    EXPECT_EQ(pairs.pairs[0].collidableA, &probe);
    EXPECT_EQ(pairs.pairs[0].collidableB, bound->GetCollidable());
    EXPECT_EQ(pairs.pairs[0].shapeKeyB, 0u);

    // Queried from the other side, the pair comes back flipped.
    Collidable ownProbe(own);
    AabbPhantom* other = new AabbPhantom(Point(-1, 4, -1), Point(1, 6, 1));
    world->AddPhantom(other);
    ownProbe.SetTransform(at);
    pairs.Reset();
    world->GetPenetrations(ownProbe, world->GetCollisionInput(), pairs);
    bool sawFlipped = false;
    for (const CollectedPair& p : pairs.pairs) {
        if (p.collidableA == &ownProbe && p.shapeKeyA == 0u) sawFlipped = true;
    }
    EXPECT_TRUE(sawFlipped);
    EXPECT_GE(g_ownPenetrations, 2);

    // Casts go to the registered function both ways; the caster stays A.
    LinearCastInput input;
    input.to = Point(0, 3, 0);
    AllCdPointCollector casts;
    ASSERT_TRUE(world->LinearCast(probe, input, casts, nullptr));
    bool sawBound = false;
    for (const CollectedPoint& p : casts.hits) {
        if (p.collidableB == bound->GetCollidable()) sawBound = p.collidableA == &probe && p.shapeKeyB == 0u;
    }
    EXPECT_TRUE(sawBound);
    casts.Reset();
    ASSERT_TRUE(world->LinearCast(ownProbe, input, casts, nullptr));
    bool flippedCast = false;
    for (const CollectedPoint& p : casts.hits) {
        if (p.collidableA == &ownProbe && p.shapeKeyA == 0u && p.normal.y < 0.0f) flippedCast = true;
    }
    EXPECT_TRUE(flippedCast);
    EXPECT_GE(g_ownCasts, 2);
    world->RemovePhantom(bound);
    world->RemovePhantom(other);
    bound->RemoveReference();
    other->RemoveReference();
    own->RemoveReference();
    sphere->RemoveReference();
}


// A list bounded by another shape, whose transform children its owner moves
// just before rays reach it.
class FollowingList : public ListShape {
public:
    FollowingList(const Shape* const* children, int count, const Shape* bound)
        : ListShape(children, count), m_bound(bound) {}
    const Shape* GetBoundingShape() const override { return m_bound; }
    void PrepareRayCast() const override {
        ++prepared;
        if (pending) const_cast<FollowingList*>(this)->SetChildTransform(1, next);
        pending = false;
    }
    mutable int prepared = 0;
    mutable bool pending = false;
    Transform next;

private:
    const Shape* m_bound;
};

TEST_F(KitQueryTest, MovedListChildrenAnswerRaysByKeyInsideTheBoundingShapesBox) {
    SphereShape* ball = new SphereShape(0.25f);
    BoxShape* bound = new BoxShape({2, 2, 2});
    Transform left = Transform::Identity(), right = Transform::Identity();
    left.translation = Point(-1, 0, 0);
    right.translation = Point(1, 0, 0);
    TransformShape* a = new TransformShape(ball, left);
    TransformShape* b = new TransformShape(new SphereShape(0.25f), right);
    const_cast<Shape*>(b->GetChildShape())->RemoveReference();  // b holds it
    const Shape* children[] = {a, b};
    FollowingList* list = new FollowingList(children, 2, bound);
    Transform at = Transform::Identity();
    at.translation = Point(0, 5, 0);
    SimpleShapePhantom* phantom = new SimpleShapePhantom(list, at);
    ASSERT_TRUE(world->AddPhantom(phantom));
    Vector4 mn, mx, bmn, bmx;
    list->GetAabb(at, 0.0f, mn, mx);
    bound->GetAabb(at, 0.0f, bmn, bmx);
    EXPECT_FLOAT_EQ(mn.x, bmn.x);
    EXPECT_FLOAT_EQ(mx.y, bmx.y);

    WorldRayCastOutput out;
    world->CastRay(Ray(Point(1, 10, 0), Point(1, 0, 0)), out);
    ASSERT_TRUE(out.HasHit());
    EXPECT_EQ(out.shapeKey, 1u);
    EXPECT_NEAR(out.hitFraction, 0.475f, 1e-3f);
    // Moved by the owner before the ray arrives: the old place is empty, the
    // new one hit under the same key.
    list->next = right;
    list->next.translation = Point(1, -1, 0);
    list->pending = true;
    world->CastRay(Ray(Point(1, 10, 0), Point(1, 0, 0)), out);
    ASSERT_TRUE(out.HasHit());
    EXPECT_EQ(out.shapeKey, 1u);
    EXPECT_NEAR(out.hitFraction, 0.575f, 1e-3f);
    EXPECT_EQ(list->prepared, 2);
    world->CastRay(Ray(Point(-1, 10, 0), Point(-1, 0, 0)), out);
    EXPECT_EQ(out.shapeKey, 0u);
    // Only transform children move, and only finite ones.
    const size_t before = report->reports.size();
    EXPECT_FALSE(list->SetChildTransform(2, right));
    Transform bad = right;
    bad.translation.x = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(list->SetChildTransform(0, bad));
    EXPECT_EQ(report->reports.size(), before + 2);

    // The pair functions run the kit's own tests, whatever the type.
    Collidable probe(ball);
    Transform near = at;
    near.translation = Point(1, 4.2f, 0);
    probe.SetTransform(near);
    AllCdBodyPairCollector pairs;
    GetPairPenetrations(probe, *phantom->GetCollidable(), world->GetCollisionInput(), pairs);
    ASSERT_EQ(pairs.pairs.size(), 1u);
    EXPECT_EQ(pairs.pairs[0].shapeKeyB, 1u);
    LinearCastInput cast;
    cast.to = Point(1, 0, 0);
    probe.SetTransform(at);
    Transform above = at;
    above.translation = Point(1, 8, 0);
    probe.SetTransform(above);
    AllCdPointCollector hits;
    ASSERT_TRUE(LinearCastPair(probe, *phantom->GetCollidable(), cast, hits, nullptr));
    ASSERT_EQ(hits.hits.size(), 1u);
    EXPECT_EQ(hits.hits[0].shapeKeyB, 1u);
    EXPECT_NEAR(hits.hits[0].distance, 3.5f / 8.0f, 1e-2f);

    world->RemovePhantom(phantom);
    phantom->RemoveReference();
    for (Shape* s : std::initializer_list<Shape*>{list, a, b, ball, bound}) s->RemoveReference();
}

}  // namespace

namespace {

// Shapes built from sizes that are negative or not finite are reported and
// built at size 0, so a body of one can be stepped and cast against.
TEST_F(KitQueryTest, ShapesFromBadSizesAreReportedAndStayBounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Transform bad = Transform::Identity();
    bad.translation = {nan, 0, 0};
    SphereShape* unit = new SphereShape(1.0f);
    const Vector4 hull[] = {{0, 0, 0}, {1, INFINITY, 0}, {0, 0, 1}};
    Shape* shapes[] = {
        new SphereShape(-1.0f),
        new BoxShape({1.0f, nan, 1.0f}),
        new CapsuleShape(Point(0, 0, 0), Point(0, INFINITY, 0), 0.5f),
        new TriangleShape(Point(0, 0, 0), Point(1, 0, 0), Point(0, 0, nan)),
        new ConvexVerticesShape(hull, 3),
        new TransformShape(unit, bad),
    };
    EXPECT_EQ(report->Count(kReportBadArgument) + report->Count(kReportNotFinite), 6u);
    for (Shape* shape : shapes) {
        RigidBody* body = AddBody(*world, shape, Point(0, 3, 0));
        ASSERT_NE(body, nullptr) << shape->GetClass().name;
        Vector4 mn, mx;
        shape->GetAabb(Transform::Identity(), 0.0f, mn, mx);
        EXPECT_TRUE(mn.IsFinite3() && mx.IsFinite3()) << shape->GetClass().name;
        shape->RemoveReference();
    }
    for (int i = 0; i < 5; ++i) world->StepDeltaTime(1.0f / 60.0f);
    WorldRayCastOutput out;
    world->CastRay(Ray(Point(0, 10, 0), Point(0, -10, 0)), out);
    EXPECT_TRUE(out.HasHit());
    unit->RemoveReference();

    MeshShape* mesh = new MeshShape();
    EXPECT_EQ(mesh->AddVertex({nan, 0, 0}), -1);
    EXPECT_EQ(mesh->AddVertex({0, 0, 0}), 0);
    mesh->RemoveReference();

    // A request no size arithmetic can hold is refused, not wrapped.
    EXPECT_EQ(BaseSystem::GetMemory().AllocateStack(~size_t{0} - 8), nullptr);
    EXPECT_EQ(BaseSystem::GetMemory().AlignedAllocate(16, ~size_t{0} - 8), nullptr);
}

}  // namespace
