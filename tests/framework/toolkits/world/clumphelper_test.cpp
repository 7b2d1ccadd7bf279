/*
 * Runs the clump, atomic, animation, skin and texture helpers against a started engine with a real
 * BSP world. The fixture attaches the plugins, opens the event handler and then the clump helper,
 * and makes its world the active one, so that what the factory clones lands there. Tests feed the
 * factory small attribute packets that name resources by Guid, then read the result back through
 * engine calls, the recorded report text and the recorded asserts. Objects a test makes itself are
 * its own to destroy, and anything that still points at them has to be detached first.
 */
#include "framework/toolkits/world/clumphelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/hash.h"
#include "common/report.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/toolkits/world/factory.h"
#include "framework/toolkits/world/level.h"
#include "tools/streamwriter/lebytes.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/world/qpworldfixture.h"
#include "tests/support/skinnedcube.h"
#include "tools/models/qpbspworld.h"
#include "tools/models/qpmodels.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/world/qpwrldobj.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a packet with one system command section. A null id leaves the section empty, which is
// how the refusal cases get a packet that names no resource at all.
Bytes PacketNaming(const Guid* id) {
    test::AttributePacketBuilder b;
    b.Section("CSystemCommands");
    if (id != nullptr) {
        const Bytes guid = test::GuidBytes(*id);
        b.Command(0, guid.data(), 16);
    }
    return b.Build();
}

// Remembers, for each message, whether the clump was still in a world.
class PreDestroyWatcher : public CEventHandler {
public:
    void HandleEvents(const CMsg& msg) override {
        if (msg.Id != GetMsgId(QVS::ClumpHelper::GetPreDestroyMsg())) return;
        // The message carries the frame, not the clump, so the test has to set the clump member
        // itself before it starts the destroy.
        frames.push_back(reinterpret_cast<QvFrame*>(msg.Data));
        inWorld.push_back(clump != nullptr && QpClumpGetWorld(clump) != nullptr);
    }
    QpClump* clump = nullptr;
    std::vector<QvFrame*> frames;
    std::vector<bool> inWorld;
};

class ClumpHelperTest : public test::WorldEngineTest {
protected:
    // The plugins are attached in this hook because registration is refused once the engine has
    // started.
    void RegisterWorldExtensions() override {
        ASSERT_TRUE(QzAnimInitialize());
        ASSERT_TRUE(QpHAnimPluginAttach());
        ASSERT_TRUE(QpSkinPluginAttach());
        ASSERT_TRUE(CEventHandler::PluginAttach());
        ASSERT_TRUE(CLevel::PluginAttach());
    }
    void SetUp() override {
        test::WorldEngineTest::SetUp();
        ReportInit();
        ReportAddTarget(0, &reports);
        ASSERT_TRUE(CEventHandler::Open(0, 0));
        // Opened after the event handler and closed before it in TearDown.
        QVS::ClumpHelper::Open();
        models::BspWorldSpec spec;
        world = models::BspWorld(spec);
        CLevel::SetActiveWorld(world);
    }
    void TearDown() override {
        for (CResource* r : records) delete r;
        // The active world is static state of CLevel, so it is cleared before the world it points
        // at is destroyed.
        CLevel::SetActiveWorld(nullptr);
        QpWorldDestroy(world);
        QVS::ClumpHelper::Close();
        CEventHandler::Close();
        ReportInit();
        test::WorldEngineTest::TearDown();
    }
    void AddResource(const Guid& id, const char* type, void* object) {
        records.push_back(CResourceManager::Add("r", &id, type, object, 0));
    }

    QpWorld* world = nullptr;
    // The fixture deletes these records in TearDown, but not the objects they name; those stay
    // with the test that made them.
    std::vector<CResource*> records;
    test::RecordingReportTarget reports;
    test::RecordingAssertHandler asserts;
};

TEST_F(ClumpHelperTest, TheFactoryClonesAtomicsAndClumps) {
    const Guid atomicId(1, 0, 0, 1), clumpId(1, 0, 0, 2), dictId(1, 0, 0, 3), unknownId(1, 0, 0, 4);
    QpAtomic* atomic = models::StandaloneAtomic();
    QpClump* three = models::SharedGeometryClump(3);
    int dictionary = 0;
    AddResource(atomicId, "qvID_ATOMIC", atomic);
    AddResource(clumpId, "qvID_CLUMP", three);
    // The address of an int is enough here: the refusal expected below names the resource's type
    // string, so the object is never a real dictionary.
    AddResource(dictId, "qvID_TEXDICTIONARY", &dictionary);

    // An atomic resource as a clump: one atomic on the clump's own frame.
    const Bytes fromAtomic = PacketNaming(&atomicId);
    QpClump* clump = Factory::InitClumpFrame(test::AsPacket(fromAtomic));
    ASSERT_NE(clump, nullptr);
    EXPECT_EQ(QpClumpGetNumAtomics(clump), 1);
    QpAtomic* first = nullptr;
    // The callback stores its atomic and then returns null through the comma operator, which ends
    // the walk at the first one.
    QpClumpForAllAtomics(
        clump, [](QpAtomic* a, void* d) -> QpAtomic* { return *static_cast<QpAtomic**>(d) = a, nullptr; }, &first);
    EXPECT_EQ(QpAtomicGetFrame(first), QpClumpGetFrame(clump));
    EXPECT_EQ(QpClumpGetWorld(clump), world);
    QVS::ClumpHelper::DestroyClump(clump);

    // A three-atomic clump as an atomic: reported, the first kept.
    const Bytes fromClump = PacketNaming(&clumpId);
    QpAtomic* one = Factory::InitAtomicFrame(test::AsPacket(fromClump));
    ASSERT_NE(one, nullptr);
    // The atomic comes out of its cloned clump with a frame but no clump, and is in the active
    // world on its own.
    EXPECT_NE(QpAtomicGetFrame(one), nullptr);
    EXPECT_EQ(QpAtomicGetClump(one), nullptr);
    EXPECT_EQ(QpAtomicGetWorld(one), world);
    EXPECT_NE(reports.Text().find("QpClumpGetNumAtomics == 3.  Cannot create atomic if > 1"), std::string::npos);
    QVS::AtomicHelper::DestroyAtomic(one);

    struct Refusal {
        const Guid* id;
        const char* report;
    };
    const Refusal refusals[] = {
        {&dictId, "resource type qvID_TEXDICTIONARY is neither"},
        {nullptr, "FindFirstResource failed - could not find resource."},
        {&unknownId, "Resource::Find failed - could not find resource ident ("},
    };
    for (const Refusal& r : refusals) {
        // Without this, text from an earlier round would still be there and could satisfy the
        // search below.
        reports.writes.clear();
        const Bytes packet = PacketNaming(r.id);
        EXPECT_EQ(Factory::CreateClump(test::AsPacket(packet)), nullptr) << r.report;
        EXPECT_NE(reports.Text().find(r.report), std::string::npos) << reports.Text();
    }
    // The factory handed out clones, so the registered originals are still here after the clones
    // were destroyed.
    QpAtomicDestroy(atomic);
    QpClumpDestroy(three);
}

TEST_F(ClumpHelperTest, OwnersHearOfADestroyBeforeTheClumpLeavesItsWorld) {
    PreDestroyWatcher watcher;
    watcher.LinkMsg(QVS::ClumpHelper::GetPreDestroyMsg(), nullptr, EVENT_PRIORITY_DEFAULT);
    QpClump* clump = models::UnitCubeClump();
    QpWorldAddClump(world, clump);
    watcher.clump = clump;
    // Read now, since the clump cannot be asked for its frame once it is destroyed.
    QvFrame* frame = QpClumpGetFrame(clump);
    QVS::ClumpHelper::DestroyClump(clump);
    EXPECT_EQ(watcher.frames, std::vector<QvFrame*>{frame});
    EXPECT_EQ(watcher.inWorld, std::vector<bool>{true});
    // The watcher is a local, so it is unlinked while it is still alive and before the helper is
    // closed.
    watcher.UnLinkMsg(QVS::ClumpHelper::GetPreDestroyMsg());

    // Closed: asserted, and the clump still goes (the fixture finds no leak).
    QVS::ClumpHelper::Close();
    QVS::ClumpHelper::DestroyClump(models::UnitCubeClump());
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    // The message is indexed only in builds that report checks; elsewhere the list may be empty.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "QVS::ClumpHelper::Open hasn't been called");
    }
    // Opened again so that the Close in TearDown has an open helper to close.
    QVS::ClumpHelper::Open();
}

TEST_F(ClumpHelperTest, FlagsAndDestroyedAtomicsChildren) {
    QpClump* clump = models::SharedGeometryClump(2);
    QVS::ClumpHelper::SetRender(clump, false);
    QVS::ClumpHelper::SetCollision(clump, true);
    QpClumpForAllAtomics(
        clump,
        [](QpAtomic* a, void*) -> QpAtomic* {
            // Masking with both bits shows in one comparison that render was cleared and collision
            // set; the other flags do not matter.
            EXPECT_EQ(QpAtomicGetFlags(a) & (qpATOMICRENDER | qpATOMICCOLLISIONTEST), qpATOMICCOLLISIONTEST);
            return a;
        },
        nullptr);
    QpClumpDestroy(clump);

    // A child frame of a destroyed atomic's frame keeps its world place.
    QpAtomic* atomic = models::StandaloneAtomic();
    QvFrame* frame = QvFrameCreate();
    // The frame sits at (5, 0, 0) and the child at (0, 2, 0) relative to it, so the child's world
    // place is (5, 2, 0). Once it has no parent, its own matrix has to yield that sum.
    const QvV3d at = {5, 0, 0}, offset = {0, 2, 0};
    QvFrameTranslate(frame, &at, qvCOMBINE_REPLACE);
    QpAtomicSetFrame(atomic, frame);
    QvFrame* child = QvFrameCreate();
    QvFrameTranslate(child, &offset, qvCOMBINE_REPLACE);
    QvFrameAddChild(frame, child);
    QpWorldAddAtomic(world, atomic);
    QVS::AtomicHelper::DestroyAtomic(atomic);
    EXPECT_EQ(QvFrameGetParent(child), nullptr);
    EXPECT_FLOAT_EQ(QvFrameGetLTM(child)->pos.x, 5.0f);
    EXPECT_FLOAT_EQ(QvFrameGetLTM(child)->pos.y, 2.0f);
    // The child was cut loose rather than destroyed with the atomic's frame, so it is left for the
    // test to destroy.
    QvFrameDestroy(child);
}

TEST_F(ClumpHelperTest, HierarchiesAreFoundDepthFirstAndBoundOnlyWhenTheyFit) {
    const int32_t flags[] = {0, qpHANIMNODEPOP};
    QpHAnimHierarchy* deep = QpHAnimHierarchyCreate(2, flags, nullptr, 0, 36);
    QpHAnimHierarchy* sibling = QpHAnimHierarchyCreate(2, flags, nullptr, 0, 36);
    // root -> first -> grandchild (deep); root -> second (sibling).
    QvFrame* root = QvFrameCreate();
    QvFrame* first = QvFrameCreate();
    QvFrame* second = QvFrameCreate();
    QvFrame* grandchild = QvFrameCreate();
    // Each added child goes to the head of the list, so adding second before first puts first in
    // front. A depth-first search then goes root, first, grandchild and meets deep; a
    // breadth-first one would meet sibling on second before that.
    QvFrameAddChild(root, second);
    QvFrameAddChild(root, first);
    QvFrameAddChild(first, grandchild);
    ASSERT_EQ(root->child, first);
    QpHAnimFrameSetHierarchy(grandchild, deep);
    QpHAnimFrameSetHierarchy(second, sibling);
    QpHAnimHierarchy* found = nullptr;
    EXPECT_EQ(QVS::AnimHelper::FindFrameHierarchy(root, &found), deep);
    EXPECT_EQ(found, deep);

    QpClump* clump = models::SharedGeometryClump(2);
    QpAtomic* atomic = nullptr;
    QpClumpForAllAtomics(
        clump, [](QpAtomic* a, void* d) -> QpAtomic* { return *static_cast<QpAtomic**>(d) = a, nullptr; }, &atomic);
    const uint32_t vertices = uint32_t(QpGeometryGetNumVertices(QpAtomicGetGeometry(atomic)));
    // Two matrices match the two nodes of the hierarchy, three do not. Both skins use the
    // geometry's own vertex count, so the matrix count is the only difference between them.
    QpSkin* fits = test::MakeSkin(vertices, std::vector<QvMatrix>(2));
    QpSkin* misfits = test::MakeSkin(vertices, std::vector<QvMatrix>(3));
    QpSkinGeometrySetSkin(QpAtomicGetGeometry(atomic), misfits);
    SetClumpSkinHierarchy(clump, deep);
    EXPECT_EQ(QpSkinAtomicGetHAnimHierarchy(atomic), nullptr);
    ASSERT_EQ(asserts.reports.size(), test::Reported(2));  // the two atomics share the skinned geometry
    if constexpr (test::kReportsChecks) { EXPECT_EQ(asserts.reports[1].message, "Incompatible hierarchy"); }
    // The same call is repeated with only the skin exchanged, so the binding that follows is due
    // to the matching count.
    QpSkinGeometrySetSkin(QpAtomicGetGeometry(atomic), fits);
    EXPECT_EQ(QVS::SkinHelper::GetClumpSkin(clump), fits);
    SetClumpSkinHierarchy(clump, deep);
    EXPECT_EQ(QpSkinAtomicGetHAnimHierarchy(atomic), deep);

    // The geometry and the frames hold plain pointers to the skins and hierarchies, so each link
    // is cleared before its target is destroyed.
    QpSkinGeometrySetSkin(QpAtomicGetGeometry(atomic), nullptr);
    QpSkinDestroy(fits);
    QpSkinDestroy(misfits);
    QpClumpDestroy(clump);
    QpHAnimFrameSetHierarchy(grandchild, nullptr);
    QpHAnimFrameSetHierarchy(second, nullptr);
    QpHAnimHierarchyDestroy(deep);
    QpHAnimHierarchyDestroy(sibling);
    QvFrameDestroyHierarchy(root);

}

TEST_F(ClumpHelperTest, TexturesAreFoundByNameOrNameHash) {
    QvTexDictionary* first = QvTexDictionaryCreate();
    QvTexDictionary* second = QvTexDictionaryCreate();
    QvTexture* rock = QvTextureCreate(QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE));
    QvTexture* moss = QvTextureCreate(QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE));
    QvTextureSetName(rock, "rock");
    QvTextureSetName(moss, "moss");
    QvTexDictionaryAddTexture(first, rock);
    QvTexDictionaryAddTexture(second, moss);
    // Only the first dictionary is current, yet moss from the second is expected to be found, so
    // the lookup is not limited to the current one.
    QvTexDictionarySetCurrent(first);

    const uint8_t byName[] = "moss";
    // A reference by hash is the bytes 1, 0, 0, 0 followed by the name's hash, low byte first; a
    // reference by name is simply the text.
    Bytes byHash = {1, 0, 0, 0};
    test::PutLE32(byHash, CommonHash("rock"));
    Bytes missing = {1, 0, 0, 0};
    test::PutLE32(missing, CommonHash("sand"));
    EXPECT_EQ(FindTextureByReference(byName), moss);
    EXPECT_EQ(FindTextureByReference(byHash.data()), rock);
    // The hash is that of rock, which is in the first dictionary; this call searches only the one
    // it is given.
    EXPECT_EQ(FindTextureInDictionary(second, byHash.data()), nullptr);
    EXPECT_EQ(FindTextureByReference(missing.data()), nullptr);

    // Cleared first so that no destroyed dictionary stays current.
    QvTexDictionarySetCurrent(nullptr);
    QvTexDictionaryDestroy(first);
    QvTexDictionaryDestroy(second);
}

}  // namespace
