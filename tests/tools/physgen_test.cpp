// physgen: conversions both ways, a stable binary from its own XML, and the
// sample assets reading back with the bodies and joints their users look up.

#include "tools/physgen/physgen.h"

#include <gtest/gtest.h>

#include <string>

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

// The second argument of Convert picks the output: 1 for binary, 0 for XML. Each sample goes from
// XML to binary, back to XML and to binary again. Both comparisons are exact, so the samples must
// be written just as the converter writes XML, down to spacing and number format; a sample that
// merely means the same would fail.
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

// The message must hold the source name given to Convert, the packet's index counted from 0, the
// object's name and the class that is not known. Only this part is searched for, so other text may
// stand around it.
TEST_F(PhysgenTest, RefusedInputIsReportedWithItsSource) {
    const std::string text = "<physics version=\"1\"><object class=\"Nope\" name=\"x\"/></physics>";
    Bytes out;
    std::string error;
    EXPECT_FALSE(physgen::Convert(Bytes(text.begin(), text.end()), 1, "in.xml", out, error));
    EXPECT_NE(error.find("in.xml: packet 0 'x': unknown class 'Nope'"), std::string::npos) << error;
}

// Converts each sample to binary, loads it and looks its objects up by name. The branches go by
// the sample's name, and one that matches none of them lands in the last branch, which demands a
// rigid body called DynamicObject. A new sample of another kind therefore needs a branch of its
// own.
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
                // IsA gives a bool, which adds 0 or 1, so one pass sorts the objects into three
                // counts. The 4 hinges and 7 ragdoll joints make 11, just what it takes to link 12
                // bodies into one tree.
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
            // The mesh found by name must be the very object the body's shape leads to, not a
            // copy, so the checks on it below hold for what the body collides with.
            ASSERT_EQ(GetStorageMesh(body->GetCollidable()->GetShape()), mesh);
            EXPECT_EQ(mesh->GetNumChildShapes(), 200 + 2 + 16 + 8);
            // Every triangle has a surface. Floors meet ragdolls (0), the
            // player (16), NPCs (17), the camera's probe (4), shots (24) and
            // vehicles (21); the fence lets the probe and shots through.
            ASSERT_EQ(mesh->GetMaterials().size(), size_t(mesh->GetNumChildShapes()));
            for (const ZuMaterial* m : mesh->GetMaterials()) EXPECT_NE(m, nullptr);
            // The layer numbers above are bit positions in this value: 0x81FF0011 has bits 0, 4,
            // 16, 17, 21 and 24 set, among others.
            for (int key : {0, 2})  // ground, mud
                EXPECT_EQ(mesh->GetCollisionFilterInfo(ShapeKey(key)), 0x81FF0011u) << key;
            // Of the 226 triangles this is key 221, one of the last eight. 0x80230001 still has
            // bits 0, 16, 17 and 21, but bits 4 and 24 are clear, which lets the camera's probe
            // and shots pass.
            EXPECT_EQ(mesh->GetCollisionFilterInfo(ShapeKey(mesh->GetNumChildShapes() - 5)), 0x80230001u);
        } else if (sample.name == "crate_binding") {
            auto* binding = static_cast<ZuBinding*>(data.Find("binding"));
            ASSERT_NE(binding, nullptr);
            ASSERT_EQ(binding->GetEntries().size(), 3u);
            // FindEntry takes the hash of the name, not its text, and gives an index, so 0 is a
            // valid find.
            EXPECT_GE(binding->FindEntry(CommonHash("lid_handle")), 0);
        } else {
            auto* body = static_cast<RigidBody*>(data.Find("DynamicObject"));
            ASSERT_NE(body, nullptr);
            ASSERT_TRUE(body->GetClass().IsA(RigidBody::s_class));
            if (sample.name == "vehicle_chassis") {
                EXPECT_EQ(body->GetMass(), 1.0f);
                EXPECT_EQ(body->GetCollidable()->GetShape()->GetType(), kShapeConvexVertices);
            } else if (sample.name == "crate") {
                // It turns as a solid 1.1 m box of 20 kg (its 0.5 m half
                // side and 0.05 m shell): m (2 h^2) / 3 about each axis.
                EXPECT_EQ(body->GetCollidable()->GetShape()->GetType(), kShapeBox);
                // A solid box with sides of 2h has m((2h)^2 + (2h)^2) / 12 about each axis, which
                // reduces to the formula used here. With h = 0.5 + 0.05 and 20 kg that is about
                // 4.033. Leaving out the shell would give about 3.333, far outside the tolerance.
                const Rotation& inertia = body->GetInertiaLocal();
                const float moment = 20.0f * 2.0f * 0.55f * 0.55f / 3.0f;
                EXPECT_NEAR(inertia.col[0].x, moment, 1e-4f);
                EXPECT_NEAR(inertia.col[1].y, moment, 1e-4f);
                EXPECT_NEAR(inertia.col[2].z, moment, 1e-4f);
                // The box lies along its body's axes, so the terms off the diagonal are exactly 0
                // and need no tolerance.
                EXPECT_EQ(inertia.col[0].y, 0.0f);
                EXPECT_EQ(inertia.col[1].z, 0.0f);
                EXPECT_EQ(inertia.col[2].x, 0.0f);
            }
        }
    }
}

}  // namespace
