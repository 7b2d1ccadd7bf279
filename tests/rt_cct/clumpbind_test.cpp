#include <memory>
#include <string>
#include <vector>

#include "rt_cct/highlevel/bonematrices.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "tools/cctgen/cctimagebuilder.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/plugin/dmorph/qpdmorphfixture.h"
#include "tests/support/skinnedcube.h"
#include "tools/models/skinnedfigure.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/src/qvframe.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/world/qpclump.h"

namespace test {
namespace {

// A model: a root frame with a chain of named frames under it carrying a
// skinned atomic over an animation hierarchy, and a rigid, morphed atomic
// hung on a frame of its own.
class ClumpBindTest : public DMorphEngineTest {
protected:
    void RegisterWorldExtensions() override {
        ASSERT_TRUE(QzAnimInitialize());
        ASSERT_TRUE(QpDMorphPluginAttach());
        ASSERT_TRUE(QpHAnimPluginAttach());
        ASSERT_TRUE(QpSkinPluginAttach());
        ASSERT_TRUE(QpUserDataPluginAttach());
    }

    void SetUp() override {
        DMorphEngineTest::SetUp();
        ChrCntl_SetAllocator(&allocator);
    }

    void TearDown() override {
        for (auto& view : views) ChrCntl_DestroyAnimViewInfo(view.get());
        ChrCntl_DestroyNameMaps(&image.character, &allocator);
        if (clump != nullptr) QpClumpDestroy(clump);
        for (QpGeometry* geometry : geometries) QpGeometryDestroy(geometry);
        if (hierarchy != nullptr) QpHAnimHierarchyDestroy(hierarchy);
        ChrCntl_SetAllocator(nullptr);
        EXPECT_TRUE(allocator.live.empty());
        DMorphEngineTest::TearDown();
    }

    ChrCntl_Character* Character(const std::vector<std::string>& bones) {
        CctCharacterDesc desc;
        desc.skeletons.push_back({});
        for (size_t b = 0; b < bones.size(); ++b) desc.skeletons[0].bones.push_back({bones[b], int32_t(b) - 1});
        desc.scale = 2.0f;
        bytes = BuildCctCharacter(desc);
        image.base = bytes.data();
        image.size = uint32_t(bytes.size());
        EXPECT_EQ(ChrCntl_FixupPointers(&image), 1);
        ChrCntl_Character* character = CctImageCharacter(&image);
        ChrCntl_CreateNameMaps(character, &allocator);
        return character;
    }

    static QvFrame* Named(QvFrame* parent, const char* name) {
        QvFrame* frame = QvFrameCreate();
        if (name != nullptr) {
            const int32_t index = QvFrameAddUserDataArray(frame, "name", qpSTRINGUSERDATA, 1);
            QpUserDataArraySetString(QvFrameGetUserDataArray(frame, index), 0, name);
        }
        if (parent != nullptr) QvFrameAddChild(parent, frame);
        return frame;
    }

    // Frames named by `names` in a chain under an unnamed root; node ids 1 up.
    void Build(const std::vector<const char*>& names) {
        clump = QpClumpCreate();
        QvFrame* root = Named(nullptr, nullptr);
        QpClumpSetFrame(clump, root);
        std::vector<int32_t> flags(names.size(), 0), ids;
        QvFrame* parent = root;
        for (size_t i = 0; i < names.size(); ++i) {
            parent = Named(parent, names[i]);
            QpHAnimFrameSetID(parent, int32_t(i) + 1);
            ids.push_back(int32_t(i) + 1);
        }
        hierarchy = QpHAnimHierarchyCreate(int32_t(flags.size()), flags.data(), ids.data(), 0, 36);
        skinned = QpAtomicCreate();
        geometries.push_back(MakeGeometry(4));
        QpAtomicSetGeometry(skinned, geometries.back(), 0);
        QvMatrix identity;
        QvMatrixSetIdentity(&identity);
        QpSkinGeometrySetSkin(geometries.back(), test::MakeSkin(uint32_t(QpGeometryGetNumVertices(geometries.back())), {identity}));
        QpSkinAtomicSetHAnimHierarchy(skinned, hierarchy);
        QpAtomicSetFrame(skinned, root);
        QpClumpAddAtomic(clump, skinned);

        rigid = QpAtomicCreate();
        geometries.push_back(MakeGeometry(4));
        QpDMorphGeometryCreateDMorphTargets(geometries.back(), 2);
        QpAtomicSetGeometry(rigid, geometries.back(), 0);
        QpAtomicSetFrame(rigid, Named(root, "Hero|w_gun"));
        QpClumpAddAtomic(clump, rigid);
    }

    AnimViewInfo* View(ChrCntl_Character* character) {
        views.push_back(std::make_unique<AnimViewInfo>());
        AnimViewInfo* view = views.back().get();
        *view = AnimViewInfo{};
        view->clump = clump;
        EXPECT_TRUE(ChrCntl_InitAnimViewInfo(view, nullptr, character, false));
        return view;
    }

    // Every bone b a step of b along x from its parent, unturned, unscaled.
    static AnimFrame ChainPose() {
        AnimFrame pose{};
        for (int32_t b = 0; b < CHRCNTL_POSE_BONES; ++b) {
            QuatSetIdentity(&pose.bones[b].quat);
            pose.bones[b].translation = {{float(b), 0.0f, 0.0f}, 1.0f};
            pose.bones[b].scale = {{1.0f, 1.0f, 1.0f}, 1.0f};
        }
        return pose;
    }

    RecordingAllocator allocator;
    RecordingAssertHandler asserts;
    std::vector<uint8_t> bytes;
    CctImage image;
    QpClump* clump = nullptr;
    QpHAnimHierarchy* hierarchy = nullptr;
    QpAtomic* skinned = nullptr;
    QpAtomic* rigid = nullptr;
    std::vector<QpGeometry*> geometries;
    std::vector<std::unique_ptr<AnimViewInfo>> views;
};

TEST_F(ClumpBindTest, SkinnedFramesByShortNamesRigidAtomicsByTheirOwnFrames) {
    ChrCntl_Character* c = Character({"root", "spine", "head", "w_gun", "tail"});
    Build({"Hero|chr_root", "Hero|chr_spine", "Hero|chr_head"});
    AnimViewInfo* view = View(c);
    const uintptr_t h = reinterpret_cast<uintptr_t>(hierarchy);
    EXPECT_EQ(std::vector<uintptr_t>(view->boneHierarchy, view->boneHierarchy + 5),
              (std::vector<uintptr_t>{h, h, h, 0, 0}));
    EXPECT_EQ(std::vector<int16_t>(view->boneNodeId, view->boneNodeId + 5),
              (std::vector<int16_t>{1, 2, 3, -1, -1}));
    EXPECT_EQ(view->boneAtomic[3], reinterpret_cast<uintptr_t>(rigid));
    EXPECT_EQ(view->boneAtomic[0], 0u);
    EXPECT_FALSE(view->flags & CHRCNTL_VIEW_UNDERSCORE_NAMES);
    ASSERT_EQ(view->numMorphAtomics, 1);
    EXPECT_EQ(view->morphAtomics[0], rigid);
    EXPECT_EQ(view->numMorphTargets, 2);
}

TEST_F(ClumpBindTest, FewerThanThreeShortMatchesRetryByFullNames) {
    ChrCntl_Character* c = Character({"l_hip", "l_knee", "l_foot"});
    Build({"l_hip", "l_knee", "l_foot"});
    AnimViewInfo* view = View(c);
    EXPECT_EQ(std::vector<int16_t>(view->boneNodeId, view->boneNodeId + 3), (std::vector<int16_t>{1, 2, 3}));
}

TEST_F(ClumpBindTest, SkinnedSpheresAreScaledOncePerClump) {
    ChrCntl_Character* c = Character({"root", "spine", "head"});
    Build({"root", "spine", "head"});
    const QvSphere before = *QpAtomicGetBoundingSphere(skinned);
    const QvSphere rigidBefore = *QpAtomicGetBoundingSphere(rigid);
    View(c);
    View(c);
    const QvSphere after = *QpAtomicGetBoundingSphere(skinned);
    EXPECT_FLOAT_EQ(after.radius, before.radius * 2.0f);
    EXPECT_FLOAT_EQ(after.center.x, before.center.x * 2.0f);
    EXPECT_FLOAT_EQ(QpMorphTargetGetBoundingSphere(QpGeometryGetMorphTarget(geometries[0], 0))->radius,
                    after.radius);
    EXPECT_FLOAT_EQ(QpAtomicGetBoundingSphere(rigid)->radius, rigidBefore.radius);
    EXPECT_TRUE(clump->object.flags & 0x40);
}

// The build hands each bone's matrix to the hierarchy at its node index
// (skipping one past the hierarchy), to a rigid atomic's frame, and the
// pose's morph weights to the morphed atomics in order.
TEST_F(ClumpBindTest, BuiltMatricesReachHierarchiesFramesAndMorphWeights) {
    ChrCntl_Character* c = Character({"root", "spine", "head", "w_gun", "tail"});
    Build({"Hero|chr_root", "Hero|chr_spine", "Hero|chr_head"});
    AnimViewInfo* view = View(c);
    AnimFrame pose = ChainPose();
    for (int32_t i = 0; i < CHRCNTL_POSE_MORPH_WEIGHTS; ++i) pose.morphWeights[i] = 0.25f * float(i + 1);
    QvMatrix* nodes = QpHAnimHierarchyGetMatrixArray(hierarchy);
    ASSERT_NE(nodes, nullptr);
    nodes[0].pos = {-7.0f, -7.0f, -7.0f};
    ChrCntl_BuildBoneMatrices(view, &pose);
    // Bones chain along x: bone b sits at 0 + 1 + ... + b, times the scale 2.
    EXPECT_EQ(nodes[0].pos.x, -7.0f);  // no bone has node index 0
    EXPECT_EQ(nodes[1].pos.x, 0.0f);   // bone 0, the root
    EXPECT_EQ(nodes[2].pos.x, 2.0f);   // bone 1
    const QvMatrix* frame = QvFrameGetMatrix(QpAtomicGetFrame(rigid));
    EXPECT_EQ(frame->pos.x, 12.0f);    // bone 3, replacing the frame's matrix
    const float* weights = QpDMorphAtomicGetDMorphValues(rigid);
    ASSERT_NE(weights, nullptr);
    EXPECT_EQ(weights[0], 0.25f);
    EXPECT_EQ(weights[1], 0.5f);
    EXPECT_TRUE(asserts.reports.empty());
}

// The figure the sample data draws its characters with: every bone's frame
// carries the id of the node it is in its hierarchy, so the matrix the build
// hands over for a bone lands in that bone's own node and skins its own box.
TEST_F(ClumpBindTest, ASkinnedFiguresBonesDriveTheirOwnNodes) {
    const std::vector<std::string> names = {"root", "hip", "chest", "head", "arm"};
    ChrCntl_Character* c = Character(names);
    std::vector<models::FigureBone> bones;
    for (size_t b = 0; b < names.size(); ++b)
        bones.push_back({names[b], int32_t(b) - 1, {0, float(b), 0}, {0, float(b), 0}, {0.1f, 0.1f, 0.1f}});
    clump = models::SkinnedFigureClump(bones, {255, 255, 255, 255});
    ASSERT_NE(clump, nullptr);
    QpHAnimHierarchy* figure = QpHAnimFrameGetHierarchy(QpClumpGetFrame(clump));
    ASSERT_NE(figure, nullptr);
    ASSERT_EQ(figure->numNodes, int32_t(names.size()));
    for (int32_t i = 0; i < figure->numNodes; ++i) EXPECT_EQ(figure->nodeInfo[i].nodeID, i) << i;
    AnimViewInfo* view = View(c);
    AnimFrame pose = ChainPose();
    ChrCntl_BuildBoneMatrices(view, &pose);
    const QvMatrix* nodes = QpHAnimHierarchyGetMatrixArray(figure);
    ASSERT_NE(nodes, nullptr);
    // Bone b sits at 2 (0 + 1 + ... + b) along x; its frame's id names its node.
    std::vector<QvFrame*> frames{QpClumpGetFrame(clump)};
    for (size_t f = 0; f < frames.size(); ++f)
        for (QvFrame* child = frames[f]->child; child != nullptr; child = child->next) frames.push_back(child);
    ASSERT_EQ(frames.size(), names.size());
    for (int16_t b = 0; b < int16_t(names.size()); ++b) {
        const int32_t node = QpHAnimIDGetIndex(figure, view->boneNodeId[b]);
        ASSERT_GE(node, 0) << names[size_t(b)];
        EXPECT_EQ(QpHAnimFrameGetID(frames[size_t(b)]), view->boneNodeId[b]) << names[size_t(b)];
        EXPECT_EQ(nodes[node].pos.x, float(b * (b + 1))) << names[size_t(b)];
    }
    EXPECT_TRUE(asserts.reports.empty());
}

// A pose holds 64 morph weights: an atomic whose targets would run past
// them keeps its own values, reported once.
TEST_F(ClumpBindTest, MorphWeightsPastThePosesReachNoAtomic) {
    ChrCntl_Character* c = Character({"root", "spine", "head", "w_gun", "tail"});
    Build({"Hero|chr_root", "Hero|chr_spine", "Hero|chr_head"});
    QpAtomic* big = QpAtomicCreate();
    geometries.push_back(MakeGeometry(4));
    QpDMorphGeometryCreateDMorphTargets(geometries.back(), CHRCNTL_POSE_MORPH_WEIGHTS - 1);
    QpAtomicSetGeometry(big, geometries.back(), 0);
    QpAtomicSetFrame(big, QpClumpGetFrame(clump));
    QpClumpAddAtomic(clump, big);
    AnimViewInfo* view = View(c);
    ASSERT_EQ(view->numMorphAtomics, 2);
    AnimFrame pose{};
    for (AnimTransform& t : pose.bones) QuatSetIdentity(&t.quat);
    for (float& w : pose.morphWeights) w = 1.0f;
    ChrCntl_ResetBoneMatrixReports();
    ChrCntl_BuildBoneMatrices(view, &pose);
    ChrCntl_BuildBoneMatrices(view, &pose);
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));
    // The first atomic in order takes its weights; the second keeps its own.
    const float* first = QpDMorphAtomicGetDMorphValues(view->morphAtomics[0]);
    const float* second = QpDMorphAtomicGetDMorphValues(view->morphAtomics[1]);
    EXPECT_EQ(first[0], 1.0f);
    EXPECT_EQ(second[0], 0.0f);
}

}  // namespace
}  // namespace test
