// Boxes against mesh triangles: a crate dropped on a level's terrain, both as
// the tools write them, lands and rests flat at any run of frame times, over
// the terrain's inner edges too; a mesh's shell holds with or without a tree.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/physics/kitworld.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/physicsdatabuilder.h"
#include "tests/support/physicsdoubles.h"
#include "tools/physgen/physgen.h"

namespace {

using namespace PhysicsKit;

class KitBoxMeshTest : public test::KitTest {};

std::vector<uint8_t> Binary(const physgen::Sample& sample) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(physgen::Convert(sample.xml, 1, sample.name.c_str(), out, error)) << error;
    return out;
}

// demoB's ground: four 20 m squares round the origin, each drawn and
// collided as the triangles a b c and a c d.
std::vector<uint8_t> GroundBytes() {
    std::vector<physgen::TerrainTriangle> triangles;
    static const int kCorners[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (float x : {-20.0f, 0.0f}) {
        for (float z : {-20.0f, 0.0f}) {
            const float quad[4][3] = {{x, 0, z}, {x, 0, z + 20}, {x + 20, 0, z + 20}, {x + 20, 0, z}};
            for (const auto& corners : kCorners) {
                physgen::TerrainTriangle t{};
                for (int c = 0; c < 3; ++c)
                    for (int k = 0; k < 3; ++k) t.corners[c][k] = quad[corners[c]][k];
                triangles.push_back(t);
            }
        }
    }
    return Binary(physgen::TerrainFromTriangles("demob_terrain", "demob_terrain",
                                                {{"demob_ground", physgen::kFloorCollisionBits, 0.5f}}, triangles));
}

std::vector<uint8_t> CrateBytes() {
    for (const physgen::Sample& sample : physgen::BuildSamples()) {
        if (sample.name == "crate") return Binary(sample);
    }
    return {};
}

// The game's clock counts whole milliseconds and caps a frame at 50.
std::vector<float> RandomFrames(unsigned seed, float seconds) {
    std::minstd_rand random(seed);
    std::vector<float> frames;
    for (float total = 0.0f; total < seconds;) {
        frames.push_back(0.001f * float(10 + random() % 41));
        total += frames.back();
    }
    return frames;
}

// Each crate of demoB falls 0.4 m onto the ground. Before the face patch the
// crate landed on one off-centre point, spun, and at 33 ms frames and longer
// rocked from corner to corner deeper each step until it fell through.
TEST_F(KitBoxMeshTest, ACrateLandsFlatAndRestsOnTheTerrainAtEveryRunOfFrameTimes) {
    struct Pattern {
        const char* name;
        std::vector<float> frames;
    };
    const Pattern patterns[] = {
        {"300 x 1/60 s", std::vector<float>(300, 1.0f / 60.0f)},
        {"300 x 16 and 17 ms", [] {
             std::vector<float> f;
             for (int i = 0; i < 300; ++i) f.push_back(i % 3 == 2 ? 0.016f : 0.017f);
             return f;
         }()},
        {"100 x 33 ms", std::vector<float>(100, 0.033f)},
        {"60 x 50 ms", std::vector<float>(60, 0.05f)},
        {"3 s of 10 to 50 ms, seed 169", RandomFrames(169, 3.0f)},
        {"3 s of 10 to 50 ms, seed 7", RandomFrames(7, 3.0f)},
    };
    // demoB's two crates; one where the four squares meet, two across a
    // square's diagonal and one on the line between two squares: the flat
    // inner edges under a box hold it as flat as a whole triangle does.
    const Vector4 starts[] = {{-3.0f, 1.0f, 2.0f, 1.0f},  {4.0f, 1.0f, -4.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f},
                              {-10.0f, 1.0f, 10.0f, 1.0f}, {6.0f, 1.0f, -14.0f, 1.0f}, {0.0f, 1.0f, 7.0f, 1.0f}};
    const std::vector<uint8_t> ground = GroundBytes();
    const std::vector<uint8_t> crate = CrateBytes();
    ASSERT_FALSE(crate.empty());
    for (const Pattern& pattern : patterns) {
        for (const Vector4& start : starts) {
            SCOPED_TRACE(testing::Message() << pattern.name << ", crate at " << start.x << ", " << start.z);
            test::LoadedPhysicsData terrainData, crateData;
            ASSERT_TRUE(terrainData.Load(ground, 0)) << terrainData.error;
            ASSERT_TRUE(crateData.Load(crate, 0)) << crateData.error;
            auto* terrain = static_cast<RigidBody*>(terrainData.Find("demob_terrain"));
            auto* box = static_cast<RigidBody*>(crateData.Find("DynamicObject"));
            ASSERT_NE(terrain, nullptr);
            ASSERT_NE(box, nullptr);
            WorldCinfo info;  // as the game makes its world
            info.SetSolverType(WorldCinfo::kSolverTypeFourIterations);
            info.SetBroadPhaseWorldSize(100000.0f);
            info.collisionTolerance = 0.01f;
            World* world = new World(info);
            world->AddEntity(terrain);
            box->SetPosition(start);
            world->AddEntity(box);
            for (float dt : pattern.frames) world->StepDeltaTime(dt);

            // Resting flat: the box's 0.5 m half side, its 0.05 m shell and
            // the terrain's 0.05 m shell above the ground, where it landed.
            const Vector4 at = box->GetPosition();
            EXPECT_NEAR(at.y, 0.6f, 0.01f);
            EXPECT_NEAR(at.x, start.x, 0.1f);
            EXPECT_NEAR(at.z, start.z, 0.1f);
            const Quaternion turn = box->GetRotation();
            EXPECT_LT(turn.x * turn.x + turn.z * turn.z, 1e-4f);  // upright: turned about y at most
            EXPECT_LT(box->GetLinearVelocity().Length3(), 0.01f);
            EXPECT_LT(box->GetAngularVelocity().Length3(), 0.01f);
            world->RemoveEntity(box);
            world->RemoveEntity(terrain);
            world->RemoveReference();
        }
    }
}

// A mesh's radius is a shell round its triangles whether the mesh stands
// alone or under a tree: a box with a 0.05 m shell rests on it with its
// centre 0.5 + 0.05 + 0.05 m above the triangles.
TEST_F(KitBoxMeshTest, ABoxRestsOnTheMeshsShellWithOrWithoutATree) {
    for (bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "under a tree" : "the mesh alone");
        MeshShape* mesh = test::MakeTwoTriangleMesh();
        BvTreeShape* bv = tree ? new BvTreeShape(mesh) : nullptr;
        World* world = new World(WorldCinfo{});
        test::AddBody(*world, tree ? static_cast<const Shape*>(bv) : mesh, test::Point(0, 0, 0), MOTION_FIXED);
        BoxShape* shape = new BoxShape({0.5f, 0.5f, 0.5f, 0.0f});
        RigidBody* box = test::AddBody(*world, shape, test::Point(2.0f, 0.8f, 2.0f), MOTION_BOX_INERTIA);
        for (int i = 0; i < 180; ++i) world->StepDeltaTime(1.0f / 60.0f);
        EXPECT_NEAR(box->GetPosition().y, 0.6f, 0.005f);
        EXPECT_LT(box->GetLinearVelocity().Length3(), 0.01f);
        world->RemoveReference();
        shape->RemoveReference();
        if (bv != nullptr) bv->RemoveReference();
        mesh->RemoveReference();
    }
}

}  // namespace
