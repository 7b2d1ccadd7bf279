/*
 * Checks how "TOVU_MESH" bytes turn into a Mesh and how atomics are then routed to the layers of a
 * display list. The stream tests put chunks, group markers and clumps together in memory, read
 * them through the fixture's Load or through MeshResourceHandler, and look at the clump, the flags
 * and the recorded reports and asserts. Source clumps are destroyed once their bytes are written,
 * so what is read back comes from the stream alone. The skinned-radius and routing tests work on
 * clumps directly. MeshTest adds the recording to a started engine, and RoutingTest adds a camera
 * in mid-update and a list that the test itself puts on that camera.
 */
#include "framework/core/graphics/mesh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/report.h"
#include "framework/core/graphics/qpshader.h"
#include "framework/toolkits/qvgfxresource/meshresourcehandler.h"
#include "tests/framework/core/graphics/meshfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/support/skinnedcube.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvchunkgroup.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/plugin/uvanim/qpuvanimkey.h"
#include "vandre/tool/dict/qzdict.h"
#include "vandre/world/qpgeometry.h"

using namespace TOVU;
using test::Bytes;

namespace {

// Joins the parts in the order given, which is also the order the reader meets them:
// Cat({Start("A"), cube, End("A")}) is one closed group around a cube.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Writes one marker of a group, its start or its end, from a group that lives just for the write.
// Keeping the two apart lets a test put what it likes between them, or leave the end out as the
// deep-nesting test does.
Bytes GroupBytes(const char* name, bool start) {
    return test::WrittenBytes([&](QvStream* stream) {
        QvChunkGroup* group = QvChunkGroupCreate();
        QvChunkGroupSetName(group, name);
        if (start)
            QvChunkGroupBeginStreamWrite(group, stream);
        else
            QvChunkGroupEndStreamWrite(group, stream);
        QvChunkGroupDestroy(group);
    });
}
Bytes Start(const char* name) { return GroupBytes(name, true); }
Bytes End(const char* name) { return GroupBytes(name, false); }
Bytes Chunk(uint32_t type, const Bytes& payload) { return test::ChunkStreamBuilder().Chunk(type, payload).Bytes(); }

// Returning null from the callback stops the walk, so the first atomic visited is the one kept.
// For a clump without atomics the callback never runs and the result stays null.
QpAtomic* First(QpClump* clump) {
    QpAtomic* first = nullptr;
    QpClumpForAllAtomics(
        clump, [](QpAtomic* a, void* d) -> QpAtomic* {
            *static_cast<QpAtomic**>(d) = a;
            return nullptr;
        },
        &first);
    return first;
}

class MeshTest : public test::MeshEngineTest {
protected:
    // The engine comes up first, then reporting is reset and pointed at this fixture's recorder,
    // so the text a test searches starts with its own loads.
    void SetUp() override {
        test::MeshEngineTest::SetUp();
        ReportInit();
        ReportAddTarget(0, &reports);
    }
    // Reporting was handed a pointer to the `reports` member, so it is reset here, while that
    // member still exists and before the engine goes down.
    void TearDown() override {
        ReportInit();
        test::MeshEngineTest::TearDown();
    }
    test::RecordingReportTarget reports;
    // Being a member, the handler exists before SetUp and outlives TearDown, so it is in place
    // while the engine starts and stops too.
    test::RecordingAssertHandler asserts;
};

// Streams that must load without a word. The table varies what surrounds the cube: groups, a
// nested group of the same name, chunks of other types before and after it, and a second clump at
// the same level.
TEST_F(MeshTest, ReadsOneClumpThroughGroupsAndSetsItsShader) {
    const Bytes cube = CubeBytes();
    const Bytes toc = Chunk(Mesh::CHUNK_TOC, {1, 2, 3, 4});
    // A type the reader has no use for, with a two-byte payload. It has to be stepped over by its
    // length for the chunk after it to be found.
    const Bytes other = Chunk(0x7777, {9, 9});
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"plain", cube},
        {"group", CubeBytes("A")},
        {"same name nested", Cat({Start("A"), toc, Start("A"), cube, End("A"), End("A")})},
        {"other chunks and a nested group", Cat({Start("B"), toc, other, Start("C"), cube, End("C"), End("B"), other})},
        {"second clump passed over", Cat({cube, cube})},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so the value checked has to come from Load.
        bool ok = false;
        auto mesh = Load(c.bytes, &ok);
        ASSERT_TRUE(ok) << c.name;
        ASSERT_NE(mesh->GetClump(), nullptr) << c.name;
        // One atomic also holds for the case with two cubes: the second is neither merged into the
        // first nor put in its place.
        EXPECT_EQ(QpClumpGetNumAtomics(mesh->GetClump()), 1) << c.name;
        EXPECT_EQ(QpAtomicGetRenderCallBack(First(mesh->GetClump())), DisplayListAtomicRenderCallBack) << c.name;
        // No case carries a UV-animation dictionary, so the animated flag must stay off.
        EXPECT_EQ(mesh->GetFlags(), 0u);
    }
    // Covers all the cases together. A second clump at the same level is passed over silently,
    // unlike one met after a nested group has already supplied a clump, which is reported.
    EXPECT_EQ(reports.Text(), "");
    EXPECT_TRUE(asserts.reports.empty());
}

// Several cases begin with a whole, readable cube and go wrong after it. Load must then fail as a
// whole and give up the clump it had already read, not return a half-loaded mesh.
TEST_F(MeshTest, BadInputFailsAtOnceAndLeavesNothing) {
    const Bytes cube = CubeBytes();
    Bytes corrupt = cube;
    // The first 12 bytes stay as written, so the stream still begins like a clump and the damage
    // lies in what follows.
    for (size_t i = 12; i < corrupt.size(); ++i) corrupt[i] = 0xFF;
    struct Case {
        const char* name;
        Bytes bytes;
        // UINT32_MAX tells the fixture's Load to pass the real byte count. Another value is passed
        // on as the resource size while the stream itself still holds all the bytes.
        uint32_t size;
    };
    const Case cases[] = {
        {"header cut short", Cat({cube, Bytes{1, 2, 3, 4, 5}}), UINT32_MAX},
        {"chunk past the resource", Cat({cube, test::ChunkStreamBuilder().Header(0x99, 1000).Bytes()}), UINT32_MAX},
        {"size smaller than the clump", cube, static_cast<uint32_t>(cube.size() - 1)},
        {"unreadable clump", corrupt, UINT32_MAX},
        {"unreadable group start", Cat({cube, Chunk(Mesh::CHUNK_GROUP_START, {})}), UINT32_MAX},
        {"stray end is the last chunk", Cat({cube, Chunk(Mesh::CHUNK_GROUP_END, {})}), UINT32_MAX},
        {"empty", {}, UINT32_MAX},
    };
    for (const Case& c : cases) {
        bool ok = true;
        auto mesh = Load(c.bytes, &ok, c.size);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(mesh->GetClump(), nullptr) << c.name;
    }
    // The text gathers over all the cases, so this shows that at least one of them was refused for
    // its length, not which one.
    EXPECT_NE(reports.Text().find("TOVU::Mesh::ReadGroup: a chunk runs past the resource's size"), std::string::npos);
}

// A hundred groups are opened and none is closed. Since the missing ends could fail the load by
// themselves, the report text is what shows that the depth limit was the reason.
TEST_F(MeshTest, DeepGroupNestingIsRefusedNotRecursedWithoutEnd) {
    Bytes bytes;
    for (int i = 0; i < 100; ++i) {
        const std::string name = "G" + std::to_string(i);
        const Bytes start = Start(name.c_str());
        bytes.insert(bytes.end(), start.begin(), start.end());
    }
    bool ok = true;
    auto mesh = Load(Cat({bytes, CubeBytes()}), &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(reports.Text().find("chunk groups nest too deep"), std::string::npos);
}

TEST_F(MeshTest, AClumpAfterANestedGroupsClumpIsReportedAndDestroyed) {
    // The outer clump has two atomics and the nested cube has one, so the atomic count tells which
    // of them the mesh kept.
    QpClump* two = models::SharedGeometryClump(2);
    const Bytes twoBytes = models::MeshResourceBytes(two);
    QpClumpDestroy(two);
    bool ok = false;
    auto mesh = Load(Cat({twoBytes, Start("A"), CubeBytes(), End("A")}), &ok);
    ASSERT_TRUE(ok);
    // The nested group's cube became the mesh's clump; the outer one went.
    EXPECT_EQ(QpClumpGetNumAtomics(mesh->GetClump()), 1);
    EXPECT_NE(reports.Text().find("a second clump is destroyed"), std::string::npos);
    // The expected count goes through test::Reported because not all builds report checks. Being
    // an ASSERT, it also guards the index into the list below.
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "m_Clump == 0");
    }
}

TEST_F(MeshTest, AUVAnimationDictionaryMarksTheMeshAnimatedAndItsMaterialsAnimate) {
    // A slide of u by 1 over one second, in the dictionary ahead of a cube
    // whose material plays it.
    const uint32_t map[8] = {0};
    QpUVAnim* slide = QpUVAnimCreate("slide", 1, 2, 1.0f, map, qpUVANIMLINEARKEYFRAMES);
    ASSERT_NE(slide, nullptr);
    QvMatrix matrix;
    QvMatrixSetIdentity(&matrix);
    auto* first = static_cast<QpUVAnimKeyFrame*>(slide->pFrames);
    // The first key has no key before it. The second, at time 1, names the first as its
    // predecessor and moves u by 1, so the time and the offset are the same number anywhere
    // between them.
    QpUVAnimKeyFrameInit(slide, first, nullptr, 0.0f, &matrix);
    matrix.pos.x = 1.0f;
    QpUVAnimKeyFrameInit(slide, first + 1, first, 1.0f, &matrix);
    QzDict* dict = QzDictSchemaCreateDict(QpUVAnimGetDictSchema());
    QzDictAddEntry(dict, slide);
    const Bytes dictBytes = Written([&](QvStream* s) { QzDictStreamWrite(dict, s); });
    // The animation is used again below, so the test's own hold on it must outlast the dictionary.
    // It is given up with QpUVAnimDestroy once the material has taken the animation.
    QzDictDestroy(dict);
    QpClump* cube = models::UnitCubeClump();
    QpMaterial* material = QpGeometryGetMaterial(QpAtomicGetGeometry(test::FirstAtomic(cube)), 0);
    // The material needs the UV-transform effect to have a matrix for the animation to drive; that
    // matrix is what is read back at the end.
    QpMatFXMaterialSetEffects(material, qpMATFXEFFECTUVXFORM);
    ASSERT_EQ(QpMaterialSetUVAnim(material, slide, 0), material);
    QpUVAnimDestroy(slide);
    const Bytes cubeBytes = models::MeshResourceBytes(cube);
    QpClumpDestroy(cube);

    bool ok = false;
    // The dictionary must come first: the material refers to the animation, which has to be known
    // by the time the clump is read.
    auto mesh = Load(Cat({dictBytes, cubeBytes}), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(mesh->GetFlags(), uint32_t(Mesh::FLAG_UV_ANIMATED));
    EXPECT_NE(QzDictSchemaGetCurrentDict(QpUVAnimGetDictSchema()), nullptr);
    // A quarter of the one-second slide: 0 + 0.25 * (1 - 0) = 0.25 in the base matrix's pos.x.
    mesh->UpdateUVAnimation(0.25f);
    QvMatrix* base = nullptr;
    QpMatFXMaterialGetUVTransformMatrices(
        QpGeometryGetMaterial(QpAtomicGetGeometry(test::FirstAtomic(mesh->GetClump())), 0), &base, nullptr);
    ASSERT_NE(base, nullptr);
    EXPECT_FLOAT_EQ(base->pos.x, 0.25f);
    EXPECT_TRUE(Messages().empty());
    // Freed by hand, before the fixture ends, to show that the dictionary stays current for as
    // long as the mesh lives and goes with it.
    mesh.reset();
    EXPECT_EQ(QzDictSchemaGetCurrentDict(QpUVAnimGetDictSchema()), nullptr);
}

// The two skinned spheres have radius 1 and centres at x = 0 and x = 4. Together they span x from
// -1 to 5, so the sphere around both has radius 6 / 2 = 3. Both atomics take that radius, but
// neither moves to the shared centre at x = 2.
TEST_F(MeshTest, SkinnedAtomicsShareOneFittedRadiusAndKeepTheirCentres) {
    QpClump* clump = models::SharedGeometryClump(3);
    std::vector<QpAtomic*> atomics;
    QpClumpForAllAtomics(
        clump, [](QpAtomic* a, void* d) -> QpAtomic* {
            // Returning the atomic keeps the walk going, where First returns null to end it.
            static_cast<std::vector<QpAtomic*>*>(d)->push_back(a);
            return a;
        },
        &atomics);
    ASSERT_EQ(atomics.size(), 3u);
    // Two atomics of another geometry carry the skin; the third does not.
    QpGeometry* skinned = QpGeometryCreate(3, 1, 0);
    QvMatrix identity;
    QvMatrixSetIdentity(&identity);
    QpSkinGeometrySetSkin(skinned, test::MakeSkin(3, {identity}));
    // The geometry is set before the spheres are written by hand, because setting it may work out
    // a new sphere. Both atomics then hold the geometry, so the test can let go of its own
    // reference.
    QpAtomicSetGeometry(atomics[0], skinned, 0);
    QpAtomicSetGeometry(atomics[1], skinned, 0);
    QpGeometryDestroy(skinned);
    *QpAtomicGetBoundingSphere(atomics[0]) = {{0, 0, 0}, 1};
    *QpAtomicGetBoundingSphere(atomics[1]) = {{4, 0, 0}, 1};
    // A copy, not a pointer: the fitting writes to the atomics' spheres in place, and a pointer
    // would compare the value with itself.
    const QvSphere plain = *QpAtomicGetBoundingSphere(atomics[2]);

    FitSkinnedBoundingSpheres(clump);
    EXPECT_FLOAT_EQ(QpAtomicGetBoundingSphere(atomics[0])->radius, 3.0f);
    EXPECT_FLOAT_EQ(QpAtomicGetBoundingSphere(atomics[1])->radius, 3.0f);
    EXPECT_FLOAT_EQ(QpAtomicGetBoundingSphere(atomics[1])->center.x, 4.0f);
    EXPECT_FLOAT_EQ(QpAtomicGetBoundingSphere(atomics[2])->radius, plain.radius);
    QpClumpDestroy(clump);
}

// Flags and priority travel with the atomic, `extra` does not: 9 is written to it and 0 comes
// back. The layer is worked out again from the flags on reading, since the source atomic's layer
// was still 1 when its flags were assigned.
TEST_F(MeshTest, RenderDataStreamsItsFlagsAndPriority) {
    QpClump* clump = models::UnitCubeClump();
    GeometryRenderData* data = GetAtomicRenderData(First(clump));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->layer, 1);
    data->flags = GeometryRenderData::FLAG_LAYER_DISTANCE | GeometryRenderData::FLAG_LAYER_OVERLAY;
    data->priority = 7;
    data->extra = 9;
    const Bytes bytes = models::MeshResourceBytes(clump);
    QpClumpDestroy(clump);
    bool ok = false;
    auto mesh = Load(bytes, &ok);
    ASSERT_TRUE(ok);
    const GeometryRenderData* read = GetAtomicRenderData(First(mesh->GetClump()));
    EXPECT_EQ(read->flags, 0x5);
    EXPECT_EQ(read->priority, 7);
    EXPECT_EQ(read->extra, 0);
    // Flag bit 0 wins over bit 2: layer 3.
    EXPECT_EQ(read->layer, 3);
}

TEST_F(MeshTest, TheHandlerAnswersAMeshOrNullWithAReport) {
    MeshResourceHandler handler;
    // Nothing here registers the handler by a call, so constructing it is enough for the lookup by
    // type name to find it.
    EXPECT_EQ(CResourceHandler::FindHandler("TOVU_MESH"), &handler);
    EXPECT_EQ(handler.Load("cube", "TOVU_MESH", "cube.dff", nullptr, 0, nullptr), nullptr);
    const Bytes bad = {1, 2, 3};
    // The memory block wants a pointer to non-const bytes. The stream is opened for reading, so
    // the cast does not lead to a write.
    QvMemoryBlock block = {const_cast<uint8_t*>(bad.data()), 3};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    EXPECT_EQ(handler.Load("cube", "TOVU_MESH", "cube.dff", stream, 3, nullptr), nullptr);
    // The stream stays the caller's to close, whether the handler failed or succeeded.
    QvStreamClose(stream, nullptr);
    EXPECT_NE(reports.Text().find("TOVU_MESH cube (cube.dff): the mesh cannot be read"), std::string::npos);

    const Bytes good = CubeBytes("A");
    block = {const_cast<uint8_t*>(good.data()), static_cast<uint32_t>(good.size())};
    stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    // The mesh comes back as an untyped pointer that the caller owns until it hands it to Unload
    // with the same type name.
    void* mesh = handler.Load("cube", "TOVU_MESH", "cube.dff", stream, uint32_t(good.size()), nullptr);
    QvStreamClose(stream, nullptr);
    ASSERT_NE(mesh, nullptr);
    EXPECT_NE(static_cast<Mesh*>(mesh)->GetClump(), nullptr);
    EXPECT_TRUE(handler.Unload("TOVU_MESH", mesh));
}

// A camera made current, with or without a list; atomics routed by hand.
class RoutingTest : public MeshTest {
protected:
    // Leaves the camera inside an update, which makes it the current one the render callback looks
    // to. The list is made but not yet put on the camera, so a test can first try the route
    // without a list.
    void SetUp() override {
        MeshTest::SetUp();
        camera = QvCameraCreate();
        QvCameraSetFrame(camera, QvFrameCreate());
        raster = QvRasterCreate(64, 48, 0, qvRASTERTYPECAMERA);
        zraster = QvRasterCreate(64, 48, 0, qvRASTERTYPEZBUFFER);
        QvCameraSetRaster(camera, raster);
        QvCameraSetZRaster(camera, zraster);
        list = QpDisplayListCreate(15, 0, 8);
        // Layer 3 takes its priority from distance, so descending order puts the farther atomics
        // first.
        QpDisplayListSetLayerSortOrder(list, 3, QpDisplayListSortDescending);
        clump = models::UnitCubeClump();
        atomic = First(clump);
        ASSERT_EQ(QvCameraBeginUpdate(camera), camera);
    }
    // Undoes SetUp from the outside in. The update ends first, and the list is emptied and
    // destroyed before the clump because its elements point at the atomic. The frame is taken off
    // the camera before it is destroyed, and the engine goes last, since all of these calls need
    // it.
    void TearDown() override {
        QvCameraEndUpdate(camera);
        QpDisplayListReset(list);
        QpDisplayListDestroy(list);
        QpClumpDestroy(clump);
        QvFrame* frame = QvCameraGetFrame(camera);
        QvCameraSetFrame(camera, nullptr);
        QvFrameDestroy(frame);
        QvCameraDestroy(camera);
        QvRasterDestroy(raster);
        QvRasterDestroy(zraster);
        MeshTest::TearDown();
    }
    QvCamera* camera = nullptr;
    QvRaster* raster = nullptr;
    QvRaster* zraster = nullptr;
    QpDisplayList* list = nullptr;
    QpClump* clump = nullptr;
    QpAtomic* atomic = nullptr;
};

TEST_F(RoutingTest, AtomicsGoToTheirLayerOrAreDrawnAtOnce) {
    GeometryRenderData* data = GetAtomicRenderData(atomic);
    // No list: drawn at once, nothing queued.
    EXPECT_EQ(DisplayListAtomicRenderCallBack(atomic), atomic);

    QpDisplayListSetOnCamera(camera, list);
    data->priority = 4;
    DisplayListAtomicRenderCallBack(atomic);
    // The queued element carries the atomic itself and the priority from its render data, and it
    // is drawn later through AtomicCallbackExecute.
    ASSERT_EQ(list->pLayers[1].elements.size(), 1u);
    EXPECT_EQ(list->pLayers[1].elements[0]->priority, 4u);
    EXPECT_EQ(list->pLayers[1].elements[0]->pData, atomic);
    EXPECT_EQ(list->pLayers[1].elements[0]->execute, AtomicCallbackExecute);
    EXPECT_EQ(QpDisplayListExecute(list, 1), 1);

    // Hidden: nothing.
    data->flags = GeometryRenderData::FLAG_HIDDEN;
    DisplayListAtomicRenderCallBack(atomic);
    // Still the element from before: executing a layer does not empty it, and the hidden atomic
    // added none.
    EXPECT_EQ(list->pLayers[1].elements.size(), 1u);

    // Layer 3: tenths of the distance from the camera to the sphere's centre.
    data->flags = GeometryRenderData::FLAG_LAYER_DISTANCE;
    // Assigning the flags does not move the atomic to another layer; this call works the layer out
    // from them.
    SetAtomicRenderLayer(atomic);
    const QvV3d at = {0, 0, 2.55f};
    // The camera's frame was never moved, so the distance is 2.55. In tenths that is 25.5, cut to
    // the whole number 25.
    QvFrameTranslate(QpAtomicGetFrame(atomic), &at, qvCOMBINE_REPLACE);
    DisplayListAtomicRenderCallBack(atomic);
    ASSERT_EQ(list->pLayers[3].elements.size(), 1u);
    EXPECT_EQ(list->pLayers[3].elements[0]->priority, 25u);
    EXPECT_TRUE(asserts.reports.empty());
}

}  // namespace
