/*
 * Tests the storage mesh shape by itself and inside a simulated world. The first tests look at its
 * keys, box, child triangles, filter words and the references it holds on materials, and then at
 * what it does with bad indices, bad keys and missing materials. The last one puts the terrain
 * into the world and checks that the material bits of each triangle decide in rays, penetration
 * queries, sweeps and steps alike. Reports made on purpose are cleared as each test goes along, so
 * that a later check for silence means something.
 */
#include "physics/zustoragemeshshape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/collisionfilter.h"
#include "physics/shapequery.h"
#include "tests/physics/physicsfixture.h"
#include "tests/physics/terrainfixture.h"

namespace {

using namespace PhysicsKit;
using test::Point;

// Copies the texts out, so the recorder can be cleared before they are compared.
std::vector<std::string> Messages(const test::RecordingAssertHandler& asserts) {
    std::vector<std::string> out;
    for (const auto& r : asserts.reports) out.push_back(r.message);
    return out;
}

class StorageMeshTest : public test::PhysicsManagerTest {};

TEST_F(StorageMeshTest, KeysBoxChildAndWords) {
    ZuStorageMeshShape* mesh = test::MakeTwoTriangleTerrain(0x10, 0);
    EXPECT_EQ(mesh->GetType(), kShapeTriangleCollection);
    EXPECT_EQ(mesh->GetNumChildShapes(), 2);
    EXPECT_EQ(mesh->GetFirstKey(), 0u);
    // Keys count up with the triangles, and the one after the last is the invalid key, which ends
    // a walk.
    EXPECT_EQ(mesh->GetNextKey(0), 1u);
    EXPECT_EQ(mesh->GetNextKey(1), kInvalidShapeKey);

    Vector4 min, max;
    mesh->GetAabb(Transform::Identity(), 0.0f, min, max);
    // The vertices reach from -4 to 4 and the shape's radius of 0.05 is added on each side: -4 -
    // 0.05 = -4.05. The flat mesh therefore still gets a height, from -0.05 up.
    EXPECT_FLOAT_EQ(min.x, -4.05f);
    EXPECT_FLOAT_EQ(min.y, -0.05f);
    EXPECT_FLOAT_EQ(max.z, 4.05f);
    Transform moved;
    moved.translation = Point(10, 0, 0);
    // The tolerance widens the box on top of the radius: 10 - 4 - 0.05 - 0.1 = 5.85.
    mesh->GetAabb(moved, 0.1f, min, max);
    EXPECT_FLOAT_EQ(min.x, 5.85f);

    ShapeBuffer buffer;
    // Child 1 is the triangle (1, 2, 5), so its corners 0 and 2 are the mesh's vertices (0, 0, -4)
    // and (4, 0, 4).
    const auto* child = static_cast<const TriangleShape*>(mesh->GetChildShape(1, buffer));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetType(), kShapeTriangle);
    EXPECT_FLOAT_EQ(child->GetRadius(), 0.05f);
    EXPECT_FLOAT_EQ(child->GetVertex(0).z, -4.0f);  // vertex 1
    EXPECT_FLOAT_EQ(child->GetVertex(2).x, 4.0f);   // vertex 5

    // The word is the material's flags with the top bit set. Flags of 0 give 0x80000000, which
    // differs from the 0xFFFFFFFF of a triangle without a material.
    EXPECT_EQ(mesh->GetCollisionFilterInfo(0), 0x80000010u);
    EXPECT_EQ(mesh->GetCollisionFilterInfo(1), 0x80000000u);
    EXPECT_TRUE(asserts.reports.empty());
    mesh->RemoveReference();

    // An empty mesh: key 0 first, no children, an inverted box widened alike.
    auto* empty = new ZuStorageMeshShape();
    // The first key is 0 even here, so it does not tell whether there are triangles; the child
    // count does.
    EXPECT_EQ(empty->GetFirstKey(), 0u);
    EXPECT_EQ(empty->GetNumChildShapes(), 0);
    empty->GetAabb(Transform::Identity(), 0.0f, min, max);
    // The box starts out inverted at the largest float, and a widening of 0.05 is lost in rounding
    // at that size.
    EXPECT_FLOAT_EQ(min.x, 3.4028235e38f);
    EXPECT_FLOAT_EQ(max.x, -3.4028235e38f);
    empty->RemoveReference();
}

TEST_F(StorageMeshTest, MaterialsAreHeldOncePerTriangle) {
    auto* material = new ZuMaterial(1, 2);
    ZuStorageMeshShape::Geometry geometry;
    geometry.m_vertices = {Point(0, 0, 0), Point(1, 0, 0), Point(0, 0, 1)};
    geometry.m_triangles = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}};
    auto* mesh = new ZuStorageMeshShape(geometry);
    EXPECT_EQ(mesh->GetNumChildShapes(), 3);
    mesh->SetMaterial(0, material);
    mesh->SetMaterial(2, material);
    // One reference for the creator and one each for triangles 0 and 2; triangle 1 has no
    // material. Releasing the mesh gives back its two.
    EXPECT_EQ(material->GetReferenceCount(), 3);
    mesh->RemoveReference();
    EXPECT_EQ(material->GetReferenceCount(), 1);
    material->RemoveReference();
}

// Bad building is reported and stored, never read through.
TEST_F(StorageMeshTest, BadTrianglesKeysAndMissingMaterials) {
    auto* mesh = new ZuStorageMeshShape();
    mesh->AddVertex(Point(1, 1, 1));
    mesh->AddVertex(Point(2, 1, 1));
    // Only vertices 0 and 1 exist, so index 0 passes while 5 and 9 make one report each. The
    // triangle is kept all the same.
    mesh->AddTriangle(0, 5, 9);
    const std::vector<std::string> warnings = Messages(asserts);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("Warning: index1 < m_geometry.m_vertices.getSize()"), std::string::npos);
    EXPECT_NE(warnings[1].find("Warning: index2 < m_geometry.m_vertices.getSize()"), std::string::npos);
    asserts.reports.clear();
    EXPECT_EQ(mesh->GetNumChildShapes(), 1);

    ShapeBuffer buffer;
    const auto* child = static_cast<const TriangleShape*>(mesh->GetChildShape(0, buffer));
    ASSERT_NE(child, nullptr);
    // Vertex 0 is valid and lies at (1, 1, 1), yet this corner reads 0: one bad index turns the
    // whole triangle into zeros. Reading it makes no new report.
    EXPECT_FLOAT_EQ(child->GetVertex(0).x, 0.0f);
    EXPECT_FLOAT_EQ(child->GetVertex(2).y, 0.0f);
    EXPECT_TRUE(asserts.reports.empty());

    // Key 1 is past the single triangle. The caller still gets a zero triangle and not null, with
    // one report.
    child = static_cast<const TriangleShape*>(mesh->GetChildShape(1, buffer));
    ASSERT_NE(child, nullptr);
    EXPECT_FLOAT_EQ(child->GetVertex(1).x, 0.0f);
    ASSERT_EQ(asserts.reports.size(), 1u);
    EXPECT_NE(asserts.reports[0].message.find("hkShapeKey invalid"), std::string::npos);
    asserts.reports.clear();

    // No material: ordinary terrain, one report for the shape.
    EXPECT_EQ(mesh->GetCollisionFilterInfo(0), 0xFFFFFFFFu);
    // Key 7 does not exist either and gets the same word. The count below covers both calls, so
    // the second one must stay silent.
    EXPECT_EQ(mesh->GetCollisionFilterInfo(7), 0xFFFFFFFFu);
    EXPECT_EQ(asserts.reports.size(), 1u);

    // The tree is built over the mesh without reading past the vertices.
    auto* tree = new BvTreeShape(mesh);
    RigidBody* body = test::AddBody(*world, tree, Point(0, 0, 0), MOTION_FIXED, 1);
    WorldRayCastInput ray;
    // The ray runs straight through the stored vertex (1, 1, 1) and must still miss, as the
    // triangle has collapsed to zeros.
    ray.from = Point(1, 5, 1);
    ray.to = Point(1, -5, 1);
    WorldRayCastOutput out;
    world->CastRay(ray, out);
    EXPECT_FALSE(out.HasHit());
    world->RemoveEntity(body);
    tree->RemoveReference();
    mesh->RemoveReference();
}

uint32_t Body(uint32_t layer, uint32_t material) { return CollisionFilter::MakeFilterInfo(layer, material, 0); }

// Key 0 has flags 0x10 (material 4), key 1 has 0x08 (material 3): a body
// meets a triangle exactly when its material bit is set; 31 meets all.
TEST_F(StorageMeshTest, MaterialBitsDecideInStepRaysAndQueries) {
    ZuStorageMeshShape* mesh = test::MakeTwoTriangleTerrain(0x10, 0x08);
    RigidBody* terrain = test::AddTerrain(*world, mesh, Body(1, 31));

    struct Case {
        uint32_t material;
        bool hitsKey0, hitsKey1;
    };
    // Material 4 is bit 0x10, which only key 0 has, and 3 is bit 0x08, which only key 1 has.
    // Material 5 is bit 0x20, found in neither.
    const Case cases[] = {{4, true, false}, {3, false, true}, {31, true, true}, {5, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        // Rays.
        for (int key = 0; key < 2; ++key) {
            WorldRayCastInput ray;
            ray.enableShapeCollectionFilter = true;
            ray.filterInfo = Body(8, c.material);
            // Each ray goes straight down through the inside of one triangle, so a hit or a miss
            // depends on that triangle's bits alone.
            ray.from = key == 0 ? Point(-1, 5, -2) : Point(1, 5, 2);
            ray.to = key == 0 ? Point(-1, -5, -2) : Point(1, -5, 2);
            WorldRayCastOutput out;
            world->CastRay(ray, out);
            EXPECT_EQ(out.HasHit(), key == 0 ? c.hitsKey0 : c.hitsKey1) << key;
            if (out.HasHit()) {
                EXPECT_EQ(out.shapeKey, uint32_t(key));
            }
        }
        // Penetrations.
        auto* sphere = new SphereShape(0.3f);
        SphereShapeQuery query(sphere);
        // The query keeps the sphere alive from here on; the sweep below takes the shape back out
        // of it.
        sphere->RemoveReference();
        query.GetCollidable().SetCollisionFilterInfo(Body(8, c.material));
        // At height 0.1 with radius 0.3 the sphere cuts through the surface over key 0 and is well
        // away from key 1.
        query.SetPosition(QvV3d{-1.0f, 0.1f, -2.0f});
        AllCdBodyPairCollector pairs;
        query.Execute(world->GetCollisionInput(), pairs);
        EXPECT_EQ(!pairs.pairs.empty(), c.hitsKey0);
        // Sweeps.
        Collidable swept(query.GetCollidable().GetShape(), Body(8, c.material));
        Transform start;
        // The sweep goes from 3 above to 3 below over key 1, so only that triangle can stop it.
        start.translation = Point(1, 3, 2);
        swept.SetTransform(start);
        LinearCastInput cast;
        cast.to = Point(1, -3, 2);
        AllCdPointCollector hits;
        world->LinearCast(swept, cast, hits, nullptr);
        EXPECT_EQ(!hits.hits.empty(), c.hitsKey1);
    }

    // The step: material 4 rests on key 0 and falls through key 1.
    RigidBody* kept = test::AddSphere(*world, Point(-1, 1, -2), 0.5f, Body(8, 4));
    RigidBody* passed = test::AddSphere(*world, Point(1, 1, 2), 0.5f, Body(8, 4));
    // 90 steps are one and a half seconds, enough for the unsupported ball to fall from 1 to below
    // -1.
    for (int i = 0; i < 90; ++i) manager->Step(1.0f / 60.0f);
    EXPECT_GT(kept->GetPosition().y, 0.0f);
    EXPECT_LT(passed->GetPosition().y, -1.0f);
    world->RemoveEntity(kept);
    world->RemoveEntity(passed);
    // The bodies leave the world before the last reference held here is dropped, and the reports
    // are checked after that, so the clean-up has to be silent too.
    world->RemoveEntity(terrain);
    mesh->RemoveReference();
    EXPECT_TRUE(asserts.reports.empty());
}

}  // namespace
