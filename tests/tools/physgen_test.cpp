// physgen: conversions both ways, a stable binary from its own XML, and the
// sample assets reading back with the bodies and joints their users look up.

#include "tools/physgen/physgen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/hash.h"
#include "physics/terrainlistener.h"
#include "physics/zubinding.h"
#include "physics/zumaterial.h"
#include "physics/zustoragemeshshape.h"
#include "platform/physics/kitconstraint.h"
#include "tests/support/physicsdatabuilder.h"
#include "tests/support/physicsdoubles.h"

namespace {

using namespace PhysicsKit;
using physgen::Bytes;

class PhysgenTest : public test::KitTest {};

TEST_F(PhysgenTest, ConvertsBothWaysAndItsBinaryIsStable) {
    for (const physgen::Sample& sample : physgen::BuildSamples()) {
        SCOPED_TRACE(sample.name);
        Bytes binary, again, xml;
        std::string error;
        ASSERT_TRUE(physgen::Convert(sample.xml, 1, sample.name.c_str(), binary, error)) << error;
        EXPECT_EQ(std::string(binary.begin(), binary.begin() + 3), "Hkx");
        ASSERT_TRUE(physgen::Convert(binary, 0, sample.name.c_str(), xml, error)) << error;
        EXPECT_EQ(xml, sample.xml);
        ASSERT_TRUE(physgen::Convert(xml, 1, sample.name.c_str(), again, error)) << error;
        EXPECT_EQ(again, binary);
    }
}

TEST_F(PhysgenTest, RefusedInputIsReportedWithItsSource) {
    const std::string text = "<physics version=\"1\"><object class=\"Nope\" name=\"x\"/></physics>";
    Bytes out;
    std::string error;
    EXPECT_FALSE(physgen::Convert(Bytes(text.begin(), text.end()), 1, "in.xml", out, error));
    EXPECT_NE(error.find("in.xml: packet 0 'x': unknown class 'Nope'"), std::string::npos) << error;
}

TEST_F(PhysgenTest, TheSamplesReadBackWithTheirNamedObjects) {
    for (const physgen::Sample& sample : physgen::BuildSamples()) {
        SCOPED_TRACE(sample.name);
        Bytes binary;
        std::string error;
        ASSERT_TRUE(physgen::Convert(sample.xml, 1, "sample", binary, error)) << error;
        test::LoadedPhysicsData data;
        ASSERT_TRUE(data.Load(binary, 0)) << data.error;
        std::vector<ReferencedObject*> own;
        data.objects->GetOwnObjects(own);
        if (sample.name == "biped_ragdoll") {
            int bodies = 0, hinges = 0, joints = 0;
            for (ReferencedObject* o : own) {
                bodies += o->GetClass().IsA(RigidBody::s_class);
                hinges += o->GetClass().IsA(LimitedHingeConstraint::s_class);
                joints += o->GetClass().IsA(RagdollConstraint::s_class);
            }
            EXPECT_EQ(bodies, 12);
            EXPECT_EQ(hinges, 4);
            EXPECT_EQ(joints, 7);
            for (const char* name : {"Biped_Pelvis", "Biped_Head", "Biped_L_Calf", "Biped_R_ForeArm"}) {
                EXPECT_NE(data.Find(name), nullptr) << name;
            }
        } else if (sample.name == "arena_terrain") {
            auto* body = static_cast<RigidBody*>(data.Find("arena"));
            ASSERT_NE(body, nullptr);
            const auto* mesh = static_cast<const ZuStorageMeshShape*>(data.Find("arena_mesh"));
            ASSERT_EQ(GetStorageMesh(body->GetCollidable()->GetShape()), mesh);
            EXPECT_EQ(mesh->GetNumChildShapes(), 200 + 2 + 16 + 8);
            // Every triangle has a surface. Floors meet ragdolls (0), the
            // player (16), NPCs (17), the camera's probe (4), shots (24) and
            // vehicles (21); the fence lets the probe and shots through.
            ASSERT_EQ(mesh->GetMaterials().size(), size_t(mesh->GetNumChildShapes()));
            for (const ZuMaterial* m : mesh->GetMaterials()) EXPECT_NE(m, nullptr);
            for (int key : {0, 2})  // ground, mud
                EXPECT_EQ(mesh->GetCollisionFilterInfo(ShapeKey(key)), 0x81230011u) << key;
            EXPECT_EQ(mesh->GetCollisionFilterInfo(ShapeKey(mesh->GetNumChildShapes() - 5)), 0x80230001u);
        } else if (sample.name == "crate_binding") {
            auto* binding = static_cast<ZuBinding*>(data.Find("binding"));
            ASSERT_NE(binding, nullptr);
            ASSERT_EQ(binding->GetEntries().size(), 3u);
            EXPECT_GE(binding->FindEntry(CommonHash("lid_handle")), 0);
        } else {
            auto* body = static_cast<RigidBody*>(data.Find("DynamicObject"));
            ASSERT_NE(body, nullptr);
            ASSERT_TRUE(body->GetClass().IsA(RigidBody::s_class));
            if (sample.name == "vehicle_chassis") {
                EXPECT_EQ(body->GetMass(), 1.0f);
                EXPECT_EQ(body->GetCollidable()->GetShape()->GetType(), kShapeConvexVertices);
            }
        }
    }
}

// The crate's sample body as the map loads it.
RigidBody* FindCrate(test::LoadedPhysicsData& data) {
    Bytes binary;
    std::string error;
    for (const physgen::Sample& sample : physgen::BuildSamples()) {
        if (sample.name != "crate") continue;
        if (!physgen::Convert(sample.xml, 1, "crate", binary, error) || !data.Load(binary, 0)) return nullptr;
        return static_cast<RigidBody*>(data.Find("DynamicObject"));
    }
    return nullptr;
}

TEST_F(PhysgenTest, TheCrateTurnsAsASolidBoxOfItsMass) {
    test::LoadedPhysicsData data;
    RigidBody* crate = FindCrate(data);
    ASSERT_NE(crate, nullptr) << data.error;
    const auto* box = static_cast<const BoxShape*>(crate->GetCollidable()->GetShape());
    ASSERT_EQ(box->GetType(), kShapeBox);
    const Vector4 h = box->GetHalfExtents();
    const float k = crate->GetMass() / 3.0f;
    const Rotation& inertia = crate->GetInertiaLocal();
    EXPECT_FLOAT_EQ(inertia.col[0].x, k * (h.y * h.y + h.z * h.z));
    EXPECT_FLOAT_EQ(inertia.col[1].y, k * (h.x * h.x + h.z * h.z));
    EXPECT_FLOAT_EQ(inertia.col[2].z, k * (h.x * h.x + h.y * h.y));
    EXPECT_EQ(inertia.col[0].y, 0.0f);
    EXPECT_EQ(inertia.col[1].z, 0.0f);
    EXPECT_EQ(inertia.col[2].x, 0.0f);
}

// demoB: two crates dropped 0.4 m onto its floor of four 20 m squares, in a
// world set up as the game's, stepped with a frame time pattern. Wherever
// the frame times fall between 10 and 50 ms, both crates come to rest on the
// floor (0.5 m half side, 0.05 m shell each side of the contact) and stay.
TEST_F(PhysgenTest, CratesComeToRestOnTheFloorWhateverTheFrameTimes) {
    std::vector<physgen::TerrainTriangle> floor;
    for (float x : {-20.0f, 0.0f}) {
        for (float z : {-20.0f, 0.0f}) {
            const float a[3] = {x, 0, z}, b[3] = {x, 0, z + 20}, c[3] = {x + 20, 0, z + 20}, d[3] = {x + 20, 0, z};
            physgen::TerrainTriangle abc{}, acd{};
            for (int i = 0; i < 3; ++i) {
                abc.corners[0][i] = a[i], abc.corners[1][i] = b[i], abc.corners[2][i] = c[i];
                acd.corners[0][i] = a[i], acd.corners[1][i] = c[i], acd.corners[2][i] = d[i];
            }
            floor.push_back(abc);
            floor.push_back(acd);
        }
    }
    const physgen::Sample terrain =
        physgen::TerrainFromTriangles("floor", "floor", {{"ground", physgen::kFloorCollisionBits, 0.5f}}, floor);
    Bytes terrainBinary;
    std::string error;
    ASSERT_TRUE(physgen::Convert(terrain.xml, 1, "floor", terrainBinary, error)) << error;

    struct Pattern {
        const char* name;
        std::vector<float> frames;  // repeated until 10 s have passed
    };
    // The game's clock counts whole milliseconds.
    std::minstd_rand random(169);
    std::vector<float> uneven;
    for (int i = 0; i < 400; ++i) uneven.push_back(0.001f * float(10 + random() % 41));
    const Pattern patterns[] = {
        {"60 Hz", {1.0f / 60.0f}},
        {"16 and 17 ms", {0.017f, 0.017f, 0.016f}},
        {"33 and 34 ms", {0.033f, 0.034f, 0.033f}},
        {"50 ms (the game's longest frame)", {0.05f}},
        {"10 to 50 ms at random", uneven},
    };
    const float starts[2][3] = {{-3.0f, 1.0f, 2.0f}, {4.0f, 1.0f, -4.0f}};
    for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        test::LoadedPhysicsData ground, crateData[2];
        ASSERT_TRUE(ground.Load(terrainBinary, 0)) << ground.error;
        auto* floorBody = static_cast<RigidBody*>(ground.Find("floor"));
        ASSERT_NE(floorBody, nullptr);
        WorldCinfo info;
        info.SetBroadPhaseWorldSize(100000.0f);
        info.collisionTolerance = 0.01f;
        World* world = new World(info);
        TerrainListener listener;  // the game's: the floor's material softens each contact
        listener.Attach(floorBody);
        world->AddEntity(floorBody);
        RigidBody* crates[2];
        for (int c = 0; c < 2; ++c) {
            crates[c] = FindCrate(crateData[c]);
            ASSERT_NE(crates[c], nullptr) << crateData[c].error;
            crates[c]->SetPosition({starts[c][0], starts[c][1], starts[c][2], 1});
            world->AddEntity(crates[c]);
        }
        float time = 0.0f;
        size_t frame = 0;
        for (float until : {3.0f, 10.0f}) {
            while (time < until) {
                const float dt = pattern.frames[frame++ % pattern.frames.size()];
                world->StepDeltaTime(dt);
                time += dt;
            }
            for (int c = 0; c < 2; ++c) {
                SCOPED_TRACE(testing::Message() << "crate " << c << " after " << until << " s");
                const Vector4 at = crates[c]->GetPosition();
                EXPECT_NEAR(at.y, 0.6f, 0.02f);
                EXPECT_NEAR(at.x, starts[c][0], 0.1f);
                EXPECT_NEAR(at.z, starts[c][2], 0.1f);
                EXPECT_LT(crates[c]->GetLinearVelocity().Length3(), 0.01f);
                EXPECT_LT(crates[c]->GetAngularVelocity().Length3(), 0.01f);
            }
        }
        world->RemoveReference();
        listener.Detach(floorBody);
    }
}

}  // namespace
