/*
 * Checks how materials, storage meshes and bindings are turned into plain records and back. It
 * covers the objects that default records give, the search in a binding's sorted entries, full
 * round trips through the binary and XML formats, and the refusal of broken mesh data. In a round
 * trip the builder's objects are written out, loaded as new objects, compared, and written and
 * loaded once more. The class tables' create and write functions are also called directly where a
 * test needs to see or spoil the record itself.
 */
#include "physics/zuclasses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/zubinding.h"
#include "physics/zumaterial.h"
#include "physics/zustoragemeshshape.h"
#include "physics/physicsobjectregistry.h"
#include "tests/physics/physicsfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/physicsdatabuilder.h"

namespace {

using namespace PhysicsKit;
using test::LoadedPhysicsData;
using test::PhysicsDataBuilder;

// Gives its tests the manager's object registry and the assert recorder. The search test below
// does without both and starts the base system itself.
class ZuClassesTest : public test::PhysicsManagerTest {};

// Construct-record then create gives each class's defaults.
TEST_F(ZuClassesTest, DefaultRecordsMakeDefaultObjects) {
    const ClassInfo* classes[] = {&ZuMaterial::s_class, &ZuStorageMeshShape::s_class, &ZuBinding::s_class};
    for (const ClassInfo* info : classes) {
        // Compares addresses: the registry must hand out this very class description and not an
        // equal one.
        ASSERT_EQ(manager->GetObjectRegistry()->FindClass(info->name), info) << info->name;
    }
    std::string error;
    RecordBuffer m(ZuMaterial::s_class);
    // A created object comes with one reference for the caller, which each part of this test drops
    // at its end.
    auto* material = static_cast<ZuMaterial*>(ZuMaterial::s_class.functions->create(m.Get(), error));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->materialType, 0);
    EXPECT_EQ(material->materialFlags, 0);
    EXPECT_EQ(material->collisionFilterInfo, 0u);
    EXPECT_EQ(material->friction, 1.0f);
    EXPECT_EQ(material->restitution, 1.0f);
    material->RemoveReference();

    RecordBuffer s(ZuStorageMeshShape::s_class);
    auto* mesh = static_cast<ZuStorageMeshShape*>(ZuStorageMeshShape::s_class.functions->create(s.Get(), error));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetRadius(), 0.05f);
    // No indices at all is a whole number of triangles, so an empty mesh is accepted.
    EXPECT_EQ(mesh->GetNumChildShapes(), 0);
    mesh->RemoveReference();

    RecordBuffer b(ZuBinding::s_class);
    auto* binding = static_cast<ZuBinding*>(ZuBinding::s_class.functions->create(b.Get(), error));
    ASSERT_NE(binding, nullptr);
    EXPECT_TRUE(binding->GetEntries().empty());
    // A search among no entries must end at once with -1.
    EXPECT_EQ(binding->FindEntry(0), -1);
    binding->RemoveReference();
}

TEST(ZuBindingSearch, FindEntryIsAnUnsignedLowerBound) {
    PhysicsKit::BaseSystem::Init();
    {
        // The inner block destroys the binding and its entries before the base system quits.
        ZuBinding binding;
        std::vector<BindingEntry> entries(5);
        // In ascending order as unsigned numbers, which the search relies on; as a signed number
        // the last hash would be negative and belong first. The doubled 9 must give its first
        // index, 1. Searching for 10 stops at index 3, finds 12 there and so returns -1, and
        // 0xFFFFFFFF runs off the end with the same answer.
        const uint32_t hashes[] = {5, 9, 9, 12, 0x80000001u};
        for (int i = 0; i < 5; ++i) entries[i].boundNameHash = hashes[i];
        binding.SetEntries(entries.data(), 5);
        const struct {
            uint32_t hash;
            int index;
        } cases[] = {{5, 0}, {9, 1}, {10, -1}, {12, 3}, {0x80000001u, 4}, {0x80000000u, -1}, {0xFFFFFFFFu, -1}, {0, -1}};
        for (const auto& c : cases) EXPECT_EQ(binding.FindEntry(c.hash), c.index) << c.hash;
    }
    PhysicsKit::BaseSystem::Quit();
}

// The hashes ascend as unsigned numbers, as FindEntry needs. The second entry has a 7 and a
// translation that differ from the first, so a field lost on the way shows up.
std::vector<BindingEntry> TwoEntries() {
    std::vector<BindingEntry> entries(2);
    entries[0] = {3, 0x1234, 1, 0, Transform::Identity()};
    entries[1] = {0x90000000u, 0x5678, 2, 7, Transform::Identity()};
    entries[1].transform.translation = {1, 2, 3, 1};
    return entries;
}

// Meshes, materials and a binding survive both formats: n triangles are 3n
// indices in the data and n triangles again when read.
TEST_F(ZuClassesTest, BinaryAndXmlRoundTrips) {
    // 0 is binary and 1 is XML, and the same number tells the loader and the writer which format
    // to use.
    for (int format = 0; format < 2; ++format) {
        SCOPED_TRACE(format);
        PhysicsDataBuilder builder(format == 0 ? PhysicsDataBuilder::Format::kBinary
                                               : PhysicsDataBuilder::Format::kXml);
        // The six indices form the triangles (0, 1, 2) and (1, 3, 2), and the two material names
        // belong to them in that order.
        builder.Material("rock", 4, 0x10)
            .Material("mud", 9, 0x28)
            .StorageMesh("ground", {test::Point(0, 0, 0), test::Point(1, 0, 0), test::Point(0, 0, 1), test::Point(1, 0, 1)},
                         {0, 1, 2, 1, 3, 2}, {"rock", "mud"})
            .BvTree("terrain", "ground")
            .Binding("binding", TwoEntries());
        // Changed on the builder's object before Build, so that a value other than the default 1.0
        // has to survive.
        builder.As<ZuMaterial>("mud")->friction = 0.25f;
        LoadedPhysicsData loaded;
        ASSERT_TRUE(loaded.Load(builder.Build(), format)) << loaded.error;
        auto* mesh = static_cast<ZuStorageMeshShape*>(loaded.Find("ground"));
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(&mesh->GetClass(), &ZuStorageMeshShape::s_class);
        ASSERT_EQ(mesh->GetNumChildShapes(), 2);
        EXPECT_EQ(mesh->GetGeometry().m_triangles[1].b, 3u);
        ASSERT_EQ(mesh->GetMaterials().size(), 2u);
        // The same address is wanted: the mesh must point to the loaded material itself and not to
        // a copy.
        EXPECT_EQ(mesh->GetMaterials()[1], loaded.Find("mud"));
        EXPECT_EQ(mesh->GetMaterials()[1]->friction, 0.25f);
        // The flags 0x28 of "mud" come back with the top bit set.
        EXPECT_EQ(mesh->GetCollisionFilterInfo(1), 0x80000028u);
        // The loaded registry holds each material once, each triangle once more.
        EXPECT_EQ(mesh->GetMaterials()[0]->GetReferenceCount(), 2);

        auto* binding = static_cast<ZuBinding*>(loaded.Find("binding"));
        ASSERT_NE(binding, nullptr);
        ASSERT_EQ(binding->GetEntries().size(), 2u);
        EXPECT_EQ(binding->GetEntries()[1].reserved, 7u);
        EXPECT_EQ(binding->GetEntries()[1].transform.translation.z, 3.0f);
        EXPECT_EQ(binding->FindEntry(0x90000000u), 1);

        // The record written back holds 3n indices.
        RecordBuffer record(ZuStorageMeshShape::s_class);
        ZuStorageMeshShape::s_class.functions->write(*mesh, record.Get());
        EXPECT_EQ(static_cast<ZuStorageMeshShape::Record*>(record.Get())->trianglesIndices.size, 6);

        // And the objects written again read the same.
        LoadedPhysicsData again;
        // The second trip starts from the loaded objects and not from the builder, so anything
        // they failed to keep would be missing here.
        ASSERT_TRUE(again.Load(loaded.Write(format), format)) << again.error;
        auto* mesh2 = static_cast<ZuStorageMeshShape*>(again.Find("ground"));
        ASSERT_NE(mesh2, nullptr);
        EXPECT_EQ(mesh2->GetNumChildShapes(), 2);
    }
}

// A mesh whose triangles name vertices it does not have, or whose index count
// is no whole number of triangles, refuses the data and names the packet.
TEST_F(ZuClassesTest, BadMeshDataIsRefused) {
    // The mesh has only vertex 0, while its triangle names vertex 3. Adding the triangle already
    // makes a report, so the reports are cleared before the load is tried.
    auto* mesh = new ZuStorageMeshShape();
    mesh->AddVertex(test::Point(0, 0, 0));
    mesh->AddTriangle(0, 0, 3);
    asserts.reports.clear();
    PhysicsDataBuilder bad;
    bad.Object("ground", mesh);
    LoadedPhysicsData loaded;
    // The error has to name the packet, the object and the reason, each of which is looked for
    // separately.
    EXPECT_FALSE(loaded.Load(bad.Build(), 0, "arena.hkt"));
    EXPECT_NE(loaded.error.find("arena.hkt"), std::string::npos) << loaded.error;
    EXPECT_NE(loaded.error.find("ground"), std::string::npos) << loaded.error;
    EXPECT_NE(loaded.error.find("past trianglesVertices"), std::string::npos) << loaded.error;

    // Filled by hand, because writing a mesh gives three indices for each triangle and could never
    // give four. 4 leaves a remainder of 1 when divided by 3, so create returns null and says why.
    RecordBuffer record(ZuStorageMeshShape::s_class);
    auto* r = static_cast<ZuStorageMeshShape::Record*>(record.Get());
    AllocateArray(r->trianglesIndices, 4, sizeof(int32_t));
    AllocateArray(r->trianglesVertices, 1, sizeof(Vector4));
    std::string error;
    EXPECT_EQ(ZuStorageMeshShape::s_class.functions->create(r, error), nullptr);
    EXPECT_EQ(error, "trianglesIndices is not a whole number of triangles");
}

}  // namespace
