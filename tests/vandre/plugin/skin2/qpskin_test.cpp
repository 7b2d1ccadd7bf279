// Skins: records and their data block, the weight scan and used bones, the
// platform data's threshold and palette, the generic and legacy chunks with
// split data and their bad input, pipeline types and the hierarchy limit.
#include "vandre/plugin/skin2/qpskin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/world/qpworldfixture.h"
#include "platform/gfx/d3d.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/qvresource.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"
#include "tools/models/qpmodels.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"

namespace {

using test::Bytes;
using test::PutWord;

// One skinned vertex as the tests write it. The four bone indices share one word, a byte for each
// weight with the lowest byte first, so 0x0307 puts bone 7 under the first weight and bone 3 under
// the second.
struct Vertex {
    QpSkinMatrixWeights weights;
    uint32_t indices;
};

// Fixture for the skin tests, holding what each test must give back. Every geometry made through
// Geometry() is recorded in `geometries`. `skins` is only for skins that stay on no geometry,
// because Skinned() hands its skin to the geometry without recording it. Listing such a skin as
// well would make TearDown destroy it separately from the geometry it is set on.
class SkinTest : public test::WorldEngineTest {
protected:
    void RegisterWorldExtensions() override {
        ASSERT_TRUE(QzAnimInitialize());
        ASSERT_TRUE(QpHAnimPluginAttach());
        ASSERT_TRUE(QpSkinPluginAttach());
    }
    void TearDown() override {
        // Geometries and loose skins go before the base class tears the world down, as both
        // destroy calls belong to plug-ins that the base set up.
        for (QpGeometry* geometry : geometries) QpGeometryDestroy(geometry);
        for (QpSkin* skin : skins) QpSkinDestroy(skin);
        test::WorldEngineTest::TearDown();
    }
    QpGeometry* Geometry(int32_t vertices) { return geometries.emplace_back(QpGeometryCreate(vertices, 0, 0)); }
    // A skin of numBones bones (bone b's matrix translated by b) over the vertices.
    QpSkin* Make(const std::vector<Vertex>& vertices, uint32_t numBones) {
        std::vector<QpSkinMatrixWeights> weights;
        std::vector<uint32_t> indices;
        for (const Vertex& v : vertices) {
            weights.push_back(v.weights);
            indices.push_back(v.indices);
        }
        std::vector<QvMatrix> matrices(numBones);
        for (uint32_t b = 0; b < numBones; ++b) {
            QvMatrixSetIdentity(&matrices[b]);
            // The translation marks each matrix with its own bone number, so a test can tell which
            // one it got back: bone 3 must read pos.x 3.0.
            matrices[b].pos = QvV3d{float(b), 0, 0};
        }
        // The arrays passed here are locals that die on return. The tests read matrices, indices
        // and weights afterwards, so they rely on the skin having its own copy.
        return QpSkinCreate(uint32_t(vertices.size()), numBones, weights.data(), indices.data(), matrices.data());
    }
    QpGeometry* Skinned(const std::vector<Vertex>& vertices, uint32_t numBones) {
        QpGeometry* geometry = Geometry(int32_t(vertices.size()));
        QpSkin* skin = Make(vertices, numBones);
        // A refused skin makes this expectation fail but does not stop the test; the caller then
        // gets a geometry without the skin it asked for.
        EXPECT_EQ(QpSkinGeometrySetSkin(geometry, skin), geometry);
        return geometry;
    }
    // Writes the geometry's skin chunk through the plug-in's stream callbacks and returns its
    // bytes. The form depends on the geometry: one that has been instanced gives the native
    // layout, the others the generic one.
    static Bytes Payload(const QpGeometry* geometry) { return SubChunk(&geometryTKList, qpSKINPLUGINID, geometry); }
    static bool Read(const Bytes& payload, QpGeometry* geometry) {
        return ReadSubChunk(&geometryTKList, qpSKINPLUGINID, payload, geometry);
    }
    // Keeps the order of the list, which is first use and not bone number, and puts a space after
    // every entry, so expected strings end in a space.
    static std::string UsedBones(const QpSkin* skin) {
        std::string out;
        for (uint32_t i = 0; i < skin->boneData.numUsedBones; ++i) out += std::to_string(skin->boneData.usedBoneList[i]) + " ";
        return out;
    }

    std::vector<QpGeometry*> geometries;
    std::vector<QpSkin*> skins;
};

// The full weight in the first slot. Only the lowest byte of the index word then names a bone that
// counts.
const QpSkinMatrixWeights kWhole = {1, 0, 0, 0};

TEST_F(SkinTest, CreateScansWeightsFromTheCurrentMaximumAndListsUsedBones) {
    // (0.5, 0.5) then (0.5, 0, 0.5): slots are scanned from the current maximum.
    QpSkin* both = skins.emplace_back(Make({{{0.5f, 0.5f, 0, 0}, 0x00000201}, {{0.5f, 0, 0.5f, 0}, 0x00030004}}, 5));
    // Vertex 0 fills slots 0 and 1, so the maximum becomes 2. Vertex 1 is then looked at from slot
    // 2, where 0.5 raises it to 3; its zero in slot 1 is never met. The bones follow vertex by
    // vertex: 1 and 2, then 4 from slot 0 and 3 from slot 2.
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->vertexMaps.maxWeights, 3u);
    EXPECT_EQ(UsedBones(both), "1 2 4 3 ");  // bone 0 of vertex 1 sits under a zero weight
    // The same second vertex on its own is scanned from slot 0 and stops at the zero in slot 1.
    // The maximum stays 1, and bone 3 in slot 2 is left out of the list although its weight is
    // 0.5.
    QpSkin* alone = skins.emplace_back(Make({{{0.5f, 0, 0.5f, 0}, 0x00030004}}, 5));
    EXPECT_EQ(alone->vertexMaps.maxWeights, 1u);
    EXPECT_EQ(UsedBones(alone), "4 ");
    // One block: list, then 16-byte aligned matrices, indices and weights.
    EXPECT_EQ(static_cast<void*>(both->boneData.usedBoneList), both->data);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(both->boneData.invBoneToSkinMat) % 16, 0u);
    // The indices start exactly five matrices, one per bone, after the first matrix, with no gap
    // between the two arrays.
    EXPECT_EQ(static_cast<void*>(both->vertexMaps.matrixIndices), static_cast<void*>(both->boneData.invBoneToSkinMat + 5));
    EXPECT_EQ(QpSkinGetSkinToBoneMatrices(both)[3].pos.x, 3.0f);
    EXPECT_EQ(QpSkinGetVertexBoneIndices(both)[1], 0x00030004u);
    EXPECT_EQ(QpSkinGetVertexBoneWeights(both)[1].w2, 0.5f);
    EXPECT_EQ(QpSkinGetNumBones(both), 5u);
    EXPECT_FALSE(QpSkinIsSplit(both));
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(SkinTest, PlatformDataCountsOnlyWeightsThatSurvivePacking) {
    // Bones 7, 3 and 200 under weights that count; 0.001 on bone 9 does not.
    QpGeometry* geometry = Skinned({{{0.998f, 0.002f, 0, 0}, 0x0307}, {{0.999f, 0.001f, 0, 0}, 0x09C8}}, 201);
    const QpSkinXboxPlatformData& p = QpSkinGeometryGetSkin(geometry)->platformData;
    EXPECT_EQ(p.maxWeightsUsed, 2);
    EXPECT_EQ(p.numBonesUsed, 3);
    // Palette slots are handed out in rising bone number, not in order of use: bones 3, 7 and 200
    // take slots 0, 1 and 2. Slots past the last used one hold -1.
    EXPECT_EQ(std::vector<int32_t>(p.matrixIndexMap, p.matrixIndexMap + 4), (std::vector<int32_t>{3, 7, 200, -1}));
    EXPECT_EQ(p.bonePaletteIndexMap[7], 1);
    EXPECT_EQ(p.bonePaletteIndexMap[200], 2);
    // A bone without a slot reads 0 here, the same value as bone 3, which really owns slot 0. The
    // map alone therefore cannot tell whether a bone is in the palette; matrixIndexMap can.
    EXPECT_EQ(p.bonePaletteIndexMap[9], 0);
    EXPECT_EQ(_qpXboxSkinGetNumBonesUsed(QpSkinGeometryGetSkin(geometry)), 3);
    QpGeometry* single = Skinned({{kWhole, 0}, {kWhole, 1}}, 2);
    EXPECT_EQ(QpSkinGeometryGetSkin(single)->platformData.maxWeightsUsed, 1);

    // Refused: weights that all pack to 0, a skin of another vertex count.
    QpGeometry* faint = Geometry(1);
    // Creating this skin succeeds; only setting it is refused. After a refusal the caller still
    // owns the skin, so this one and the next are recorded in `skins`.
    QpSkin* under = skins.emplace_back(Make({{{0.001f, 0, 0, 0}, 0}}, 1));
    EXPECT_EQ(QpSkinGeometrySetSkin(faint, under), nullptr);
    EXPECT_EQ(QpSkinGeometryGetSkin(faint), nullptr);
    QpSkin* two = skins.emplace_back(Make({{kWhole, 0}, {kWhole, 0}}, 1));
    EXPECT_EQ(QpSkinGeometrySetSkin(faint, two), nullptr);
    EXPECT_EQ(Asserts().size(), test::Reported(2));
    // Setting the current skin again changes nothing.
    QpSkin* current = QpSkinGeometryGetSkin(single);
    EXPECT_EQ(QpSkinGeometrySetSkin(single, current), single);
    EXPECT_EQ(QpSkinGeometryGetSkin(single), current);
}

TEST_F(SkinTest, TheGenericChunkRoundTripsByteForByteWithSplitData) {
    QpGeometry* geometry = Skinned({{{0.75f, 0.25f, 0, 0}, 0x0100}, {kWhole, 2}}, 3);
    QpSkin* skin = QpSkinGeometryGetSkin(geometry);
    const Bytes plain = Payload(geometry);
    // The sum follows the layout: 4 header bytes, one byte for each of 3 used bones, 20 bytes per
    // vertex (a 4-byte index word and four floats), 64 per matrix and three split words. The
    // header packs bones, used bones and maximum weights into its low three bytes.
    ASSERT_EQ(plain.size(), 4 + 3 + 2 * 20 + 3 * 64 + 12u);
    EXPECT_EQ(test::WordAt(plain, 0), 3u | 3u << 8 | 2u << 16);
    EXPECT_EQ(test::WordAt(plain, plain.size() - 12), 0u);  // never split: 0, 0, 0 and no block
    EXPECT_EQ(test::WordAt(plain, plain.size() - 4), 0u);

    // A bone limit of 2, 3 bones, 2 meshes and 2 runs. The block is then 3 remap bytes, 2 bytes
    // per mesh (first run, number of runs) and 2 per run (first bone, number of bones), 11 in all.
    ASSERT_NE(_qpSkinSplitDataCreate(skin, 2, 3, 2, 2), nullptr);
    const uint8_t block[] = {0, 1, 0, /*meshes*/ 0, 1, 1, 1, /*runs*/ 0, 2, 2, 1};
    // The remap, mesh and run tables lie one after another in a single block, so one copy from the
    // remap pointer fills all three.
    std::memcpy(_qpSkinGetMeshBoneRemapIndices(skin), block, sizeof block);
    EXPECT_TRUE(QpSkinIsSplit(skin));
    const Bytes split = Payload(geometry);
    EXPECT_EQ(split.size(), plain.size() + sizeof block);

    // The target needs the same number of vertices as the source: the chunk's header holds bone
    // and weight counts but no vertex count.
    QpGeometry* back = Geometry(2);
    ASSERT_TRUE(Read(split, back));
    EXPECT_EQ(Payload(back), split);
    const QpSkin* read = QpSkinGeometryGetSkin(back);
    EXPECT_EQ(read->skinSplitData.boneLimit, 2);
    EXPECT_EQ(_qpSkinGetMeshBoneRLE(read)[2], 2);
    // The platform data takes no bytes in the generic chunk, so this value has to be worked out
    // again when the skin is read.
    EXPECT_EQ(read->platformData.numBonesUsed, 3);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(SkinTest, BadGenericChunksFailTheReadAndSetNothing) {
    QpGeometry* geometry = Skinned({{{0.75f, 0.25f, 0, 0}, 0x0100}, {kWhole, 2}}, 3);
    QpSkin* skin = QpSkinGeometryGetSkin(geometry);
    ASSERT_NE(_qpSkinSplitDataCreate(skin, 2, 3, 1, 1), nullptr);
    const uint8_t block[] = {0, 1, 0, 0, 1, 0, 3};
    std::memcpy(_qpSkinGetMeshBoneRemapIndices(skin), block, sizeof block);
    const Bytes good = Payload(geometry);
    // The unchanged chunk must read first. Otherwise the cases below could fail for a reason other
    // than the one byte each of them alters.
    ASSERT_TRUE(Read(good, Geometry(2)));
    // Offsets into the chunk: the index words start after the 4 header bytes and 3 used bones, and
    // splitAt is the first of the three split words. The block follows 12 bytes later, with remaps
    // at +12, the mesh pair at +15 and the run pair at +17.
    const size_t indexAt = 4 + 3;
    const size_t splitAt = good.size() - 12 - sizeof block;
    auto with = [&](size_t at, uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    const struct {
        const char* what;
        Bytes payload;
    } cases[] = {
        {"maxWeights 0", with(2, 0)},
        {"maxWeights 5", with(2, 5)},
        {"no used bones", with(1, 0)},
        {"more used bones than bones", with(1, 4)},
        {"a used bone beyond the bones", with(4, 3)},
        {"a weighted index beyond the bones", with(indexAt + 4, 3)},  // vertex 1, slot 0
        {"a remap beyond the bone limit", with(splitAt + 12, 2)},
        {"a mesh's runs beyond the runs", with(splitAt + 12 + 4, 2)},
        {"a run beyond the bones", with(splitAt + 12 + 6, 4)},
        {"negative mesh count", with(splitAt + 7, 0x80)},
        {"cut inside the split block", Bytes(good.begin(), good.end() - 2)},
        {"cut inside the matrices", Bytes(good.begin(), good.begin() + 100)},
    };
    // The values sit just past their limits: with 3 bones, index 3 is the first bad one, and with
    // a bone limit of 2, remap 2 is. Byte 7 of the split words is the top byte of the mesh count,
    // so 0x80 makes it negative. The cut at 100 bytes falls in the first matrix, which covers
    // bytes 47 to 110.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh geometry, so a skin left by an earlier case cannot be mistaken
        // for one set by this read.
        QpGeometry* target = Geometry(2);
        EXPECT_FALSE(Read(c.payload, target));
        EXPECT_EQ(QpSkinGeometryGetSkin(target), nullptr);
    }
    // An index under a zero weight may name anything.
    EXPECT_TRUE(Read(with(indexAt + 5, 0xFF), Geometry(2)));
}

TEST_F(SkinTest, TheLegacyAtomicChunkSkinsAnUnskinnedGeometry) {
    QpAtomic* atomic = QpAtomicCreate();
    QpGeometry* geometry = Geometry(2);
    QpAtomicSetGeometry(atomic, geometry, 0);
    // Builds a legacy chunk for two vertices. The claimed bone count and the number of bone
    // records written are separate arguments, so a chunk can claim more bones than it carries.
    // Each record has three filler words before its 16 floats, which form an identity matrix
    // because i % 5 is 0 on the diagonal.
    auto legacy = [](int32_t numBones, int32_t bones) {
        Bytes b;
        PutWord(b, uint32_t(numBones));
        PutWord(b, 0);
        PutWord(b, 0x0002);  // vertex 0: bone 2 under the one weight
        PutWord(b, 0x0100);  // vertex 1: bones 0 and 1
        for (float w : {1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f}) test::PutReal(b, w);
        for (int32_t k = 0; k < bones; ++k) {
            for (int i = 0; i < 3; ++i) PutWord(b, 0xEEEEEEEE);
            for (int i = 0; i < 16; ++i) test::PutReal(b, i % 5 == 0 ? 1.0f : 0.0f);
        }
        return b;
    };
    // Three refusals: a negative count, a count far beyond the data, and a count of 2 while vertex
    // 0 has its full weight on bone 2. None may leave a skin behind.
    EXPECT_FALSE(ReadSubChunk(&atomicTKList, qpSKINPLUGINID, legacy(-1, 3), atomic));
    EXPECT_FALSE(ReadSubChunk(&atomicTKList, qpSKINPLUGINID, legacy(1000, 3), atomic));
    EXPECT_FALSE(ReadSubChunk(&atomicTKList, qpSKINPLUGINID, legacy(2, 2), atomic));  // bone 2 of 2
    EXPECT_EQ(QpSkinGeometryGetSkin(geometry), nullptr);
    ASSERT_TRUE(ReadSubChunk(&atomicTKList, qpSKINPLUGINID, legacy(3, 3), atomic));
    const QpSkin* skin = QpSkinGeometryGetSkin(geometry);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->vertexMaps.maxWeights, 2u);
    // Vertex 0 brings bone 2 first, then vertex 1 adds 0 and 1. Its two halves also raise the
    // maximum to 2 weights.
    EXPECT_EQ(UsedBones(skin), "2 0 1 ");
    // The reader has to step over the three filler words of every record to find 1.0 here.
    EXPECT_EQ(QpSkinGetSkinToBoneMatrices(skin)[2].right.x, 1.0f);
    // A geometry that has a skin passes the chunk over.
    ASSERT_TRUE(ReadSubChunk(&atomicTKList, qpSKINPLUGINID, legacy(3, 3), atomic));
    EXPECT_EQ(QpSkinGeometryGetSkin(geometry), skin);
    EXPECT_EQ(SubChunk(&atomicTKList, qpSKINPLUGINID, atomic), Bytes{});  // never written
    QpAtomicDestroy(atomic);
}

TEST_F(SkinTest, TypesDemoteWithoutTheirPluginsAndHierarchiesStayWithin256Nodes) {
    QpAtomic* atomic = QpAtomicCreate();
    EXPECT_EQ(QpSkinAtomicGetType(atomic), qpNASKINTYPE);
    QpAtomicSetGeometry(atomic, Skinned({{kWhole, 0}}, 1), 0);
    // This fixture attaches neither the material-effects nor the toon plug-in. The call still
    // returns the atomic, so demotion does not count as failure; only the message and the stored
    // type show it.
    EXPECT_EQ(QpSkinAtomicSetType(atomic, qpSKINTYPEMATFX), atomic);
    EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Attempting to load a SKINMATFX object without the QpMatFX plugin "
                                           "attached. Object demoted to SKINGENERIC."));
    EXPECT_EQ(QpSkinAtomicGetType(atomic), qpSKINTYPEGENERIC);
    // OnlyReport looks for a single message, so the first one must go before the toon type is
    // tried.
    debug.reports.clear();
    QpSkinAtomicSetType(atomic, qpSKINTYPETOON);
    EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Attempting to load a SKINTOON object without the QpToon plugin "
                                           "attached. Object demoted to SKINGENERIC."));

    std::vector<int32_t> flags(257, 0);
    QpHAnimHierarchy* within = QpHAnimHierarchyCreate(256, flags.data(), nullptr, 0, 36);
    QpHAnimHierarchy* beyond = QpHAnimHierarchyCreate(257, flags.data(), nullptr, 0, 36);
    EXPECT_EQ(QpSkinAtomicSetHAnimHierarchy(atomic, within), atomic);
    // The refusal returns null and leaves the earlier hierarchy of 256 nodes in place.
    EXPECT_EQ(QpSkinAtomicSetHAnimHierarchy(atomic, beyond), nullptr);
    EXPECT_EQ(QpSkinAtomicGetHAnimHierarchy(atomic), within);
    // A clone shares the hierarchy.
    QpAtomic* clone = QpAtomicClone(atomic);
    EXPECT_EQ(QpSkinAtomicGetHAnimHierarchy(clone), within);
    QpAtomicDestroy(clone);
    QpAtomicDestroy(atomic);
    // The atomics only refer to a hierarchy: it outlives both the clone and the source and is
    // destroyed once, here, by the test.
    QpHAnimHierarchyDestroy(within);
    QpHAnimHierarchyDestroy(beyond);
}

}  // namespace

namespace {

// Adds atomics in the instanced, native form. They are destroyed first, before the geometries and
// skins of the base fixture.
class SkinNativeTest : public SkinTest {
protected:
    void TearDown() override {
        for (QpAtomic* atomic : atomics) QpAtomicDestroy(atomic);
        SkinTest::TearDown();
    }
    // A unit cube's atomic; skinned (three bones, two weights) before it is
    // instanced into the native form when `skinned`.
    QpAtomic* NativeCube(bool skinned) {
        QpAtomic* atomic = atomics.emplace_back(models::StandaloneAtomic());
        QpGeometry* geometry = QpAtomicGetGeometry(atomic);
        const uint32_t n = uint32_t(QpGeometryGetNumVertices(geometry));
        if (skinned) {
            std::vector<Vertex> vertices;
            // Each vertex uses two neighbouring bones, wrapping at 3: vertex 2 gets bone 2 and
            // bone 0. All three bones are in use by the third vertex, with two weights throughout.
            for (uint32_t v = 0; v < n; ++v) vertices.push_back({{0.75f, 0.25f, 0, 0}, (v % 3) | ((v + 1) % 3) << 8});
            EXPECT_NE(QpSkinGeometrySetSkin(geometry, Make(vertices, 3)), nullptr);
        }
        EXPECT_TRUE(QpAtomicInstance(atomic));
        EXPECT_NE(QpGeometryGetFlags(geometry) & qpGEOMETRYNATIVE, 0u);
        return atomic;
    }
    std::vector<QpAtomic*> atomics;
};

TEST_F(SkinNativeTest, StreamOnePacksWeightsAndPaletteOffsets) {
    // Each vertex packs its weight bytes first and then one 16-bit palette offset per weight, so
    // two weights take 2 + 4 = 6 bytes. An offset is three times the slot. Vertex 0 names bone 5
    // in slot 2, which gives 255, 0 and then offsets 6 and 0. Weights are rounded one by one, so
    // two halves become 128 and 128, adding up to 256.
    QpGeometry* geometry = Skinned({{kWhole, 0x0005}, {{0.5f, 0.5f, 0, 0}, 0x0500}, {{0.25f, 0.75f, 0, 0}, 0x0002}}, 6);
    QpSkin* skin = QpSkinGeometryGetSkin(geometry);
    EXPECT_EQ(Weight2PackedWeight(1.0f), 255);
    EXPECT_EQ(Weight2PackedWeight(0.5f), 128);
    EXPECT_EQ(Weight2PackedWeight(0.25f), 64);
    // Bones 0, 2, 5 take palette slots 0, 1, 2: offsets 0, 3, 6; stride 3 x 2.
    EXPECT_EQ(_qpSkinXboxStream1Bytes(skin, 3),
              (std::vector<uint8_t>{255, 0, 6, 0, 0, 0, 128, 128, 0, 0, 6, 0, 64, 191, 3, 0, 0, 0}));
    // With split data each bone's remap is its slot.
    ASSERT_NE(_qpSkinSplitDataCreate(skin, 3, 6, 1, 1), nullptr);
    // The table is indexed by bone, so bone 5 now maps to slot 0 and bone 0 to slot 1. The first
    // vertex's offsets change from 6 and 0 to 0 and 3.
    const uint8_t remap[] = {1, 0, 2, 0, 0, 0};
    std::memcpy(_qpSkinGetMeshBoneRemapIndices(skin), remap, sizeof remap);
    EXPECT_EQ(_qpSkinXboxStream1Bytes(skin, 1), (std::vector<uint8_t>{255, 0, 0, 0, 3, 0}));
}

TEST_F(SkinNativeTest, TheNativeChunkRoundTripsWithItsPlatformDataAndRefusesOtherVersions) {
    QpAtomic* source = NativeCube(true);
    QpSkin* skin = QpSkinGeometryGetSkin(QpAtomicGetGeometry(source));
    ASSERT_NE(_qpSkinSplitDataCreate(skin, 2, 3, 1, 1), nullptr);
    const uint8_t block[] = {0, 1, 1, 0, 1, 0, 3};
    std::memcpy(_qpSkinGetMeshBoneRemapIndices(skin), block, sizeof block);
    const Bytes chunk = Payload(QpAtomicGetGeometry(source));
    const uint32_t n = uint32_t(QpGeometryGetNumVertices(QpAtomicGetGeometry(source)));
    // The fixed part is a 12-byte chunk header, the platform and bone count, two maps of 256
    // words, then palette size, maximum weights, buffer word and stride: 12 + 8 + 2048 + 16 =
    // 2084. The vertex stream of 6 bytes per vertex, three matrices, the split words and the block
    // make up the rest.
    ASSERT_EQ(chunk.size(), 2084 + 64 * 3 + 6 * n + 12 + sizeof block);
    EXPECT_EQ(test::WordAt(chunk, 4), uint32_t(chunk.size() - 12));
    EXPECT_EQ(test::WordAt(chunk, 12), 5u);     // the platform
    EXPECT_EQ(test::WordAt(chunk, 2076), 0u);   // the weight buffer's word
    EXPECT_EQ(test::WordAt(chunk, 2080), 6u);   // the stride

    QpGeometry* target = QpAtomicGetGeometry(NativeCube(false));
    ASSERT_TRUE(Read(chunk, target));
    const QpSkin* read = QpSkinGeometryGetSkin(target);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->platformData.numBonesUsed, 3);
    EXPECT_EQ(read->platformData.maxWeightsUsed, 2);
    EXPECT_NE(read->platformData.weightBuffer, nullptr);
    EXPECT_EQ(read->skinSplitData.numRLE, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(read->boneData.invBoneToSkinMat) % 16, 0u);
    // Writing the chunk again compares everything at once, including the split block and the
    // vertex bytes that the read placed in the weight buffer.
    EXPECT_EQ(Payload(target), chunk);  // stream 1 from the weight buffer, the same bytes
    // The instance's meshes take the skinned format's shader.
    const QxXboxInstancedHeader* header = QxXboxInstancedHeaderOf(target->repEntry);
    const uint32_t handle = _qpSkinXboxGetVertexFormatShader(_qpSkinXboxFormatKey(target, read));
    EXPECT_NE(handle, 0u);
    for (const QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh)
        EXPECT_EQ(mesh->vertexShader, handle);

    Bytes old = chunk;
    const uint8_t stamp34FFF[] = {0x2D, 0x00, 0xFF, 0x13};
    // Only the third header word, the version stamp, is replaced. The rest of the chunk is the one
    // just read successfully, so the refusal must come from the stamp.
    std::memcpy(&old[8], stamp34FFF, 4);
    PendingError();
    QpGeometry* refused = QpAtomicGetGeometry(NativeCube(false));
    EXPECT_FALSE(Read(old, refused));
    EXPECT_EQ(PendingErrorText(), "0/80000004");  // E_QV_BADVERSION
    EXPECT_EQ(QpSkinGeometryGetSkin(refused), nullptr);
}

TEST_F(SkinNativeTest, ThePlainPipelineIsOneSkinNodeWithTheDefaultCallbacks) {
    QxPipeline* plain = QpSkinGetXboxPipeline(qpSKINXBOXPIPELINEGENERIC);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->pluginId, qpSKINPLUGINID);
    EXPECT_EQ(plain->pluginData, 1u);
    // No material-effects plug-in here, and types 3 and 4 are never built.
    for (int32_t type : {2, 3, 4}) EXPECT_EQ(QpSkinGetXboxPipeline(type), nullptr) << type;
    EXPECT_TRUE(Asserts().empty());
    for (int32_t type : {0, 5}) EXPECT_EQ(QpSkinGetXboxPipeline(type), nullptr) << type;
    EXPECT_EQ(Asserts().size(), test::Reported(2));
    debug.reports.clear();

    // The open also made the zeroed, aligned matrix scratch.
    const QvMatrix* scratch = _qpSkinGetAlignedMatrixCache();
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(scratch) % 16, 0u);
    const std::vector<uint8_t> zeros(qpSKINMATRIXCACHESIZE * sizeof(QvMatrix), 0);
    EXPECT_EQ(std::memcmp(scratch, zeros.data(), zeros.size()), 0);

    QxPipelineNode* node = QxPipelineFindNodeByIndex(plain, 0);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->nodeDef->name, "XboxSkinAtomicAllInOne.csl");
    EXPECT_EQ(node->nodeDef, QxNodeDefinitionGetXboxSkinAtomicAllInOne());
    EXPECT_EQ(_qxXboxSkinAllInOneGetInstanceCallBack(node), _qpSkinXboxInstanceCallback);
    EXPECT_EQ(_qxXboxSkinAllInOneGetReinstanceCallBack(node), _qpSkinXboxReInstanceCallback);
    EXPECT_EQ(QxXboxSkinAllInOneGetEnumerateLightsCallBack(node), _qpSkinXboxEnumerateLights);
    EXPECT_EQ(_qxXboxSkinAllInOneGetRenderCallBack(node), _qpSkinXboxRenderCallback);
    auto lights = [](float* c, int32_t*, int32_t*, QpAtomic*) { return c; };
    QxXboxSkinAllInOneSetEnumerateLightsCallBack(node, lights);
    // The unary plus turns the captureless lambda into a plain function pointer, so it can be
    // compared with the stored callback. The default is put back afterwards because the node
    // belongs to the shared pipeline, not to this test.
    EXPECT_EQ(QxXboxSkinAllInOneGetEnumerateLightsCallBack(node), +lights);
    QxXboxSkinAllInOneSetEnumerateLightsCallBack(node, _qpSkinXboxEnumerateLights);
    // A node without the record is refused with an assertion.
    QxXboxSkinAllInOneSetEnumerateLightsCallBack(nullptr, lights);
    EXPECT_EQ(QxXboxSkinAllInOneGetEnumerateLightsCallBack(nullptr), nullptr);
    EXPECT_EQ(Asserts().size(), test::Reported(2));
}

TEST_F(SkinNativeTest, TheSkinNodeInstancesBothStreams) {
    QpAtomic* atomic = atomics.emplace_back(models::StandaloneAtomic());
    QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    const uint32_t n = uint32_t(QpGeometryGetNumVertices(geometry));
    std::vector<Vertex> vertices;
    for (uint32_t v = 0; v < n; ++v) vertices.push_back({{0.75f, 0.25f, 0, 0}, (v % 3) | ((v + 1) % 3) << 8});
    ASSERT_NE(QpSkinGeometrySetSkin(geometry, Make(vertices, 3)), nullptr);
    ASSERT_EQ(QpSkinAtomicSetType(atomic, qpSKINTYPEGENERIC), atomic);
    QpSkin* skin = QpSkinGeometryGetSkin(geometry);

    // The arena is given its size before the first render, since the instance data is made during
    // rendering here and not by an explicit QpAtomicInstance as in NativeCube().
    ASSERT_TRUE(QvResourcesSetArenaSize(1 << 16));
    ASSERT_NE(QpAtomicRender(atomic), nullptr);
    ASSERT_NE(geometry->repEntry, nullptr);
    QxXboxInstancedHeader* header = QxXboxInstancedHeaderOf(geometry->repEntry);
    EXPECT_NE(header->vertexBuffer, nullptr);
    // Stream 1 holds what the packing gives; the meshes the skinned format's shader.
    EXPECT_EQ(skin->platformData.stride, 6);
    auto* weights = static_cast<QvXbVertexBuffer*>(skin->platformData.weightBuffer);
    ASSERT_NE(weights, nullptr);
    uint8_t* data = nullptr;
    ASSERT_EQ(platform::gfx::D3DVertexBuffer_Lock(weights, 0, 6 * n, &data, 0), platform::gfx::D3D_OK);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 6 * n), _qpSkinXboxStream1Bytes(skin, n));
    const uint32_t key = _qpSkinXboxFormatKey(geometry, skin);
    ASSERT_NE(QpGeometryGetFlags(geometry) & qpGEOMETRYPRELIT, 0u);
    // The key's top byte holds the pre-lit flag in bit 0, the number of weights from bit 1 up and
    // the tangent flag in bit 7. Two weights and pre-lit give 2 x 2 + 1 = 5.
    EXPECT_EQ(key >> 24, 2u << 1 | 1u);  // two weights, pre-lit, no tangents
    const uint32_t handle = _qpSkinXboxGetVertexFormatShader(key);
    EXPECT_NE(handle, 0u);
    for (const QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh)
        EXPECT_EQ(mesh->vertexShader, handle);

    // A locked geometry is refreshed in stream 0 only; stream 1 is kept.
    QpGeometryLock(geometry, qpGEOMETRYLOCKVERTICES);
    QpGeometryUnlock(geometry);
    ASSERT_NE(QpAtomicRender(atomic), nullptr);
    // The same header and the same weight buffer show that the second render refreshed the
    // existing instance instead of building a new one. lockedSinceInstance back at 0 means the
    // lock has been dealt with and the next render need not repeat it.
    EXPECT_EQ(QxXboxInstancedHeaderOf(geometry->repEntry), header);
    EXPECT_EQ(skin->platformData.weightBuffer, weights);
    EXPECT_EQ(geometry->lockedSinceInstance, 0u);
    // Outside a camera's update there is no transform: instanced, not drawn.
    EXPECT_EQ(Asserts().size(), test::Reported(2));
}

TEST_F(SkinTest, TheDefaultLightCallbackWritesTheAmbientRegister) {
    struct Case {
        uint32_t flags;
        float ambient[4];
    } cases[] = {
        {0, {1, 1, 1, 1}},
        {qpGEOMETRYPRELIT, {0, 0, 0, 0}},
        {qpGEOMETRYLIT, {0, 0, 0, 1}},
        {qpGEOMETRYLIT | qpGEOMETRYPRELIT, {0, 0, 0, 1}},
    };
    QpAtomic* atomic = QpAtomicCreate();
    QpGeometry* geometry = Geometry(1);
    QpAtomicSetGeometry(atomic, geometry, 0);
    for (const Case& c : cases) {
        QpGeometrySetFlags(geometry, c.flags);
        // The 9s and 7s are markers. The callback must overwrite exactly one register of four
        // floats, so the fifth value stays 9, and must set both light counts to 0. It returns the
        // position after the register, where further constants can go.
        float constants[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        int32_t dir = 7, point = 7;
        EXPECT_EQ(_qpSkinXboxEnumerateLights(constants, &dir, &point, atomic), constants + 4);
        EXPECT_EQ(std::vector<float>(constants, constants + 5),
                  (std::vector<float>{c.ambient[0], c.ambient[1], c.ambient[2], c.ambient[3], 9}))
            << c.flags;
        EXPECT_EQ(dir, 0);
        EXPECT_EQ(point, 0);
    }
    QpAtomicDestroy(atomic);
}

TEST_F(SkinNativeTest, BadNativeChunksAreRefused) {
    const Bytes good = Payload(QpAtomicGetGeometry(NativeCube(true)));
    // Overwrites a whole little-endian word, unlike the byte version for the generic chunk. At
    // 2084 + 2, behind the first vertex's two weight bytes, it therefore replaces both 16-bit
    // palette offsets.
    auto with = [&](size_t at, uint32_t word) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(word >> (8 * i));
        return b;
    };
    const struct {
        const char* what;
        Bytes payload;
    } cases[] = {
        {"another platform", with(12, 4)},
        {"no bones", with(16, 0)},
        {"a slot's bone beyond the bones", with(20, 3)},
        {"a bone's slot beyond the palette", with(20 + 1024 + 4 * 7, 3)},
        {"257 palette slots", with(2068, 257)},
        {"maxWeightsUsed 0", with(2072, 0)},
        {"maxWeightsUsed 5", with(2072, 5)},
        {"a stride other than 3 x maxWeightsUsed", with(2080, 5)},
        {"a palette offset beyond the palette", with(2084 + 2, 9)},
        {"a palette offset between registers", with(2084 + 2, 1)},
        {"cut short", Bytes(good.begin(), good.end() - 20)},
    };
    // With three palette slots the valid offsets are 0, 3 and 6, so 9 is past the end and 1 falls
    // inside a matrix. The slot map is checked beyond the skin's own bones too: the entry changed
    // is that of bone 7, though the skin has only three.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QpGeometry* target = QpAtomicGetGeometry(NativeCube(false));
        EXPECT_FALSE(Read(c.payload, target));
        EXPECT_EQ(QpSkinGeometryGetSkin(target), nullptr);
    }
}

}  // namespace

namespace {

class SkinVertexFormatTest : public SkinTest {
protected:
    void TearDown() override {
        _qpSkinXboxDestroyShaders();
        SkinTest::TearDown();
    }
};

TEST_F(SkinVertexFormatTest, DeclarationsFollowTheKey) {
    uint32_t tokens[qpSKINXBOXMAXDECLARATIONTOKENS];
    // Float positions, packed normals, pre-lit, two float and one short set,
    // a binormal and tangent, three weights.
    const uint32_t key = 0x45u | 0x255u << 8 | (0x1u | 3u << 1 | 0x80u) << 24;
    const uint32_t n = _qpSkinXboxVertexFormatDeclaration(key, tokens);
    EXPECT_EQ(std::vector<uint32_t>(tokens, tokens + n),
              (std::vector<uint32_t>{0x20000000, 0x40320000, 0x40160003, 0x40400004, 0x40220005, 0x40220006,
                                     0x40250007, 0x4016000A, 0x40160009, 0x20000001, 0x40340001, 0x40350002,
                                     0xFFFFFFFF}));
    // Texture sets stop at the first absent one; no weights, no stream 1.
    const uint32_t bare = _qpSkinXboxVertexFormatDeclaration(0x01u | 0x0102u << 8, tokens);
    EXPECT_EQ(std::vector<uint32_t>(tokens, tokens + bare),
              (std::vector<uint32_t>{0x20000000, 0x40340000, 0x40250005, 0xFFFFFFFF}));
    for (uint32_t k = 1; k <= 4; ++k) {
        const uint32_t count = _qpSkinXboxVertexFormatDeclaration((k << 1) << 24, tokens);
        // The last token closes the declaration, so the two before it are the weights and the
        // palette indices. Both carry the number of weights from bit 20 up: three weights give
        // 0x40340001 and 0x40350002.
        EXPECT_EQ(tokens[count - 3], 0x40040001u | k << 20) << k;
        EXPECT_EQ(tokens[count - 2], 0x40050002u | k << 20) << k;
    }
}

TEST_F(SkinVertexFormatTest, TheCacheStaysSortedGrowsBy32AndHitsWhatItMade) {
    // The skin pipelines made the cache at open; without it nothing is made.
    _qpSkinXboxDestroyShaders();
    EXPECT_EQ(_qpSkinXboxGetVertexFormatShader(0x02000005u), 0u);
    ASSERT_TRUE(_qpSkinXboxInitShaders());
    int32_t count = 0, capacity = 0;
    _qpSkinXboxVertexFormatGetArray(&count, &capacity);
    EXPECT_EQ(capacity, 32);
    std::vector<uint32_t> handles;
    for (uint32_t i = 0; i < 33; ++i) {
        // Keys in a scrambled order over the texture-coordinate nibble pairs.
        const uint32_t key = 0x02000005u | ((i * 7u) % 33u + 1u) % 6u << 8 | ((i * 7u) % 33u / 6u) << 12;
        handles.push_back(_qpSkinXboxGetVertexFormatShader(key));
        EXPECT_NE(handles.back(), 0u) << i;
    }
    // The array is fetched after the last insertion, because growing from 32 to 64 entries may
    // move it. Strictly rising keys show both the order and the absence of duplicates.
    const QpSkinXboxVertexFormatEntry* array = _qpSkinXboxVertexFormatGetArray(&count, &capacity);
    EXPECT_EQ(capacity, 64);
    for (int32_t i = 1; i < count; ++i) EXPECT_LT(array[i - 1].key, array[i].key);
    // This is the key made for i = 0, so it must be found and not added: the count stays the same.
    const uint32_t again = _qpSkinXboxGetVertexFormatShader(0x02000005u | 1u << 8);
    int32_t after = 0;
    _qpSkinXboxVertexFormatGetArray(&after, nullptr);
    EXPECT_EQ(after, count);
    EXPECT_NE(again, 0u);
    EXPECT_TRUE(Asserts().empty());
}

}  // namespace
