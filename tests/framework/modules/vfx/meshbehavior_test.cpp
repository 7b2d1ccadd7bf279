// The stand-alone mesh: shown in the level world at its placement, moved
// back there every running tick, one mesh only, and removed at its end.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/core/graphics/displaylist.h"
#include "framework/core/graphics/geometryrenderdata.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/modules/vfx/vfxbehaviours.h"
#include "framework/toolkits/world/level.h"
#include "tests/framework/modules/behaviourfixture.h"
#include "tools/models/meshresource.h"
#include "tools/models/qpbspworld.h"
#include "tools/models/qpmodels.h"
#include "tools/streamwriter/lebytes.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/uvanim/qpuvanim.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpwrldobj.h"
#include "tests/support/configuration.h"

namespace {

// Runs a mesh behaviour against a real level world and checks where the clump of its mesh ends up.
// AddMesh loads a cube and registers it as a resource, Place makes a behaviour from a packet that
// names resources by guid, and the tests then read the clump's world and frame. The fixture owns
// the level, the meshes and the resource records, while behaviours just refer to them, so entities
// have to be gone before any of these is freed.
class MeshBehaviorTest : public test::BehaviourTest {
protected:
    // ASSERT_TRUE leaves this function at the first plugin that fails to attach, so the later ones
    // are not tried.
    void RegisterExtensions() override {
        BehaviourTest::RegisterExtensions();
        ASSERT_TRUE(GeometryRenderDataPluginAttach());
        ASSERT_TRUE(QpSkinPluginAttach());
        ASSERT_TRUE(QpUVAnimPluginAttach());
        ASSERT_TRUE(TOVU::QpDisplayListPluginAttach());
    }
    void SetUp() override {
        BehaviourTest::SetUp();
        // A fatal failure in the base set-up only returns from the function it occurred in, so it
        // has to be asked for here before a level is built.
        if (HasFatalFailure()) return;
        RegisterVFXBehaviourClasses();
        level = models::BspWorld(models::BspWorldSpec{});
        ASSERT_NE(level, nullptr);
        CLevel::SetActiveWorld(level);
    }
    // The order matters: entities go first, since a live behaviour keeps its mesh's clump in the
    // level; then the records, which hold raw pointers to the meshes; then the meshes; and the
    // level last, after it has stopped being the active world. The null check covers a set-up that
    // returned early.
    void TearDown() override {
        sim->DeleteAllEntities();
        EndTick();
        for (CResource* r : records) delete r;
        meshes.clear();
        CLevel::SetActiveWorld(nullptr);
        if (level != nullptr) QpWorldDestroy(level);
        BehaviourTest::TearDown();
    }
    // Writes a cube clump out as resource bytes and loads them back, so the mesh comes through its
    // normal loading path. The source clump can be destroyed as soon as the bytes exist. The
    // returned pointer stays valid when the vector grows, because the vector moves the unique_ptr
    // and not the mesh.
    TOVU::Mesh* AddMesh(const Guid& id) {
        QpClump* clump = models::UnitCubeClump();
        const std::vector<uint8_t> bytes = models::MeshResourceBytes(clump);
        QpClumpDestroy(clump);
        auto mesh = std::make_unique<TOVU::Mesh>();
        // The cast is needed because the block takes a non-const pointer; the stream is opened for
        // reading, and bytes outlives it.
        QvMemoryBlock block = {const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        EXPECT_TRUE(mesh->Load(stream, static_cast<uint32_t>(bytes.size())));
        QvStreamClose(stream, nullptr);
        records.push_back(CResourceManager::Add("mesh", &id, "TOVU_MESH", mesh.get(), 0));
        meshes.push_back(std::move(mesh));
        return meshes.back().get();
    }
    // A packet naming the resources, placed at x.
    MeshBehavior* Place(uint32_t n, std::initializer_list<Guid> resources, float x) {
        test::AttributePacketBuilder b;
        b.Create("MeshBehavior").Instance(Guid(0xE, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands");
        // One command 0 per resource, in list order, which is the order the attachment test
        // depends on.
        for (const Guid& id : resources) b.Command(0, test::GuidBytes(id).data(), 16);
        // Identity rotation in rows of four floats; element 12 is the x of the position row.
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 0};
        b.Command(1, m, sizeof(m));
        return MakeFrom<MeshBehavior>(b, n);
    }

    QpWorld* level = nullptr;
    std::vector<std::unique_ptr<TOVU::Mesh>> meshes;
    std::vector<CResource*> records;
};

TEST_F(MeshBehaviorTest, TheMeshShowsInTheLevelAtItsPlacementUntilTheObjectGoes) {
    TOVU::Mesh* mesh = AddMesh(Guid(1, 0, 0, 1));
    MeshBehavior* shown = Place(1, {Guid(1, 0, 0, 1)}, 7.0f);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetMesh(), mesh);
    QpClump* clump = mesh->GetClump();
    ASSERT_NE(clump, nullptr);
    EXPECT_EQ(QpClumpGetWorld(clump), level);
    QvFrame* frame = QpClumpGetFrame(clump);
    // Pushes the frame away from its placement, so that reading 7 after the tick proves the
    // behaviour moved it back.
    QvFrameGetMatrix(frame)->pos.x = 99.0f;
    Advance(16);
    EXPECT_EQ(QvFrameGetMatrix(frame)->pos.x, 7.0f);
    sim->DeleteAttributeHandlers(Guid(0xE, 0, 0, 1));
    // The clump can still be read here because the mesh belongs to the fixture; deleting the
    // behaviour just takes it out of the world.
    EXPECT_EQ(QpClumpGetWorld(clump), nullptr);
}

TEST_F(MeshBehaviorTest, OnlyTheFirstMeshIsAttachedAndOtherResourcesArePassedOver) {
    TOVU::Mesh* first = AddMesh(Guid(1, 0, 0, 1));
    TOVU::Mesh* second = AddMesh(Guid(1, 0, 0, 2));
    int texture = 0;
    const Guid textureId(1, 0, 0, 3);
    records.push_back(CResourceManager::Add("tex", &textureId, "qvID_TEXDICTIONARY", &texture, 0));
    // The texture dictionary is named first and skipped without a report; the first mesh is
    // attached, and the second one causes the single report checked below.
    MeshBehavior* shown = Place(1, {Guid(1, 0, 0, 3), Guid(1, 0, 0, 1), Guid(1, 0, 0, 2)}, 0.0f);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetMesh(), first);
    EXPECT_EQ(QpClumpGetWorld(second->GetClump()), nullptr);
    ASSERT_EQ(unexpectedAsserts.reports.size(), test::Reported(1));
    // The report is indexed only in builds where checks report; elsewhere there may be no element
    // 0.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(unexpectedAsserts.reports[0].expression, "m_pMesh == 0");
        EXPECT_EQ(unexpectedAsserts.reports[0].message, "More than one mesh attached to MeshBehavior");
    }
    // Emptied so that the count for the second object starts from zero.
    unexpectedAsserts.reports.clear();

    // No resource at all: the type check fails and nothing is attached.
    MeshBehavior* empty = Place(2, {Guid(1, 0, 0, 9)}, 0.0f);
    // The object itself is still made; just its mesh stays null.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetMesh(), nullptr);
    ASSERT_EQ(unexpectedAsserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) { EXPECT_EQ(unexpectedAsserts.reports[0].expression, "resourceType"); }
    unexpectedAsserts.reports.clear();
}

}  // namespace
