// The delta-morph console pipeline: the split over two streams, the runs a
// weight change writes again, the block merges, the folded colours, and a
// morphing grid drawn on the rasterising software device.
#include "vandre/plugin/dmorph/xbox/dmorphpipelines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/d3d.h"
#include "tests/support/gfx/golden.h"
#include "tests/vandre/world/pipe/p2/xbox/xbgoldenfixture.h"
#include "tools/models/qpbspworld.h"
#include "vandre/plugin/dmorph/qpdmorph.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace {

namespace gfx = platform::gfx;

// Checks the delta-morph path from geometry to device. A test builds a grid with Grid, reserves
// target slots, fills them with Target, touches the weights through Weight and then renders or
// calls the instance callback directly. The atomic, its geometry and the instanced header are
// shared state: the header hangs off the geometry's resource entry, so it exists after a first
// render and has to be fetched again when that entry is freed. Results are read back from the raw
// vertex streams, from the device's call log or from golden images.
constexpr int32_t side = 8;
// 64 vertices. Vertex v lies in row v / 8 and column v % 8, so the range {10, 20} covers columns 2
// to 7 of row 1 and columns 0 to 3 of row 2.
constexpr int32_t n = side * side;

// Holds one atomic and its frame, both made by Grid. Tests that never call Grid leave them null,
// and the teardown allows for that.
class DMorphXboxTest : public test::XbGoldenTest {
protected:
    // The world plug-in is attached first because delta-morph keeps its data on the world's
    // geometries and atomics.
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(QpDMorphPluginAttach());
    }
    void SetUp() override {
        XbGoldenTest::SetUp();
        ASSERT_EQ(MakeWorld(models::BspWorldSpec{}).size(), 4u);
        // The grid ends up at z = 32, so the camera at z = 24 sees it from 8 units away, and a
        // negative z delta moves vertices towards the camera.
        Look({32, 32, 24}, 0);
    }
    // The atomic and frame must go before the base teardown, which closes the engine they belong
    // to. The frame is taken off the atomic first, so neither is destroyed while still tied to the
    // other.
    void TearDown() override {
        if (atomic != nullptr) {
            QpAtomicSetFrame(atomic, nullptr);
            QpAtomicDestroy(atomic);
            QvFrameDestroy(frame);
        }
        XbGoldenTest::TearDown();
    }
    // A side x side grid of unit squares in the xy plane around (32, 32,
    // 32), facing the camera, with pre-light colours and `sets` coordinate
    // sets, on an atomic of the delta-morph pipeline.
    QpGeometry* Grid(int32_t sets, QvTexture* texture = nullptr) {
        // One set asks for the textured flag and two sets for 0x80 instead, never both. The stream
        // test still expects both bits in the static flags of a two-set grid.
        const uint32_t flags = qpGEOMETRYPOSITIONS | qpGEOMETRYPRELIT |
                               (sets == 1 ? uint32_t{qpGEOMETRYTEXTURED} : 0u) | (sets >= 2 ? 0x80u : 0u);
        // Each of the 7 x 7 cells gives two triangles, 98 in all.
        QpGeometry* geometry = QpGeometryCreate(n, 2 * (side - 1) * (side - 1), flags);
        EXPECT_NE(geometry, nullptr);
        QpMaterial* material = QpMaterialCreate();
        QpMaterialSetTexture(material, texture);
        QpMorphTarget* base = QpGeometryGetMorphTarget(geometry, 0);
        for (int32_t v = 0; v < n; ++v) {
            const float x = static_cast<float>(v % side), y = static_cast<float>(v / side);
            base->verts[v] = {x - 3.5f, y - 3.5f, 0};
            // Red runs from 120 to 225 across the columns and blue from 200 down to 60 across the
            // rows, so the base colours stay within a byte and differ between neighbours.
            geometry->preLitColors[v] = {static_cast<uint8_t>(120 + 15 * (v % side)), 90,
                                         static_cast<uint8_t>(200 - 20 * (v / side)), 255};
            // The sets are offset by whole numbers so that a swapped or repeated set shows up.
            // Vertex 9 (column 1, row 1) has (1/7, 1/7) in set 0 and (1 + 1/7, 2 + 1/7) in set 1.
            for (int32_t s = 0; s < sets; ++s)
                geometry->texCoords[s][v] = {x / (side - 1) + s, y / (side - 1) + 2 * s};
        }
        QpTriangle* triangles = QpGeometryGetTriangles(geometry);
        int32_t t = 0;
        for (int32_t r = 0; r + 1 < side; ++r)
            for (int32_t c = 0; c + 1 < side; ++c) {
                const auto at = [](int32_t row, int32_t col) { return static_cast<uint16_t>(row * side + col); };
                // Both triangles of a cell wind the same way. Cell (0, 0) gives 0, 1, 8 and then
                // 1, 9, 8, sharing the diagonal from 1 to 8.
                QpGeometryTriangleSetVertexIndices(geometry, &triangles[t], at(r, c), at(r, c + 1), at(r + 1, c));
                QpGeometryTriangleSetMaterial(geometry, &triangles[t++], material);
                QpGeometryTriangleSetVertexIndices(geometry, &triangles[t], at(r, c + 1), at(r + 1, c + 1),
                                                   at(r + 1, c));
                QpGeometryTriangleSetMaterial(geometry, &triangles[t++], material);
            }
        QpMaterialDestroy(material);
        QvSphere sphere;
        QpMorphTargetCalcBoundingSphere(base, &sphere);
        QpMorphTargetSetBoundingSphere(base, &sphere);
        QpGeometryUnlock(geometry);

        atomic = QpAtomicCreate();
        QpAtomicSetGeometry(atomic, geometry, 0);
        // The atomic keeps its own hold on the geometry, so this gives up just the creator's
        // reference and the pointer returned below stays valid as long as the atomic does.
        QpGeometryDestroy(geometry);
        frame = QvFrameCreate();
        const QvV3d at = {32, 32, 32};
        QvFrameTranslate(frame, &at, qvCOMBINE_REPLACE);
        QpAtomicSetFrame(atomic, frame);
        // Ties the atomic to the generic delta-morph pipeline. It is done before any weight is
        // touched or anything is drawn.
        EXPECT_EQ(QpDMorphAtomicSetType(atomic, qpDMORPHTYPEGENERIC), atomic);
        return geometry;
    }
    // A target moving (by `delta`) and recolouring the vertices of the
    // ranges given.
    void Target(uint32_t index, uint32_t flags, const std::vector<std::pair<int32_t, int32_t>>& ranges,
                QvV3d delta = {0, 0, -1.5f}, QvRGBA colourDelta = {60, 0, 0, 0}) {
        // The full target shape starts as a copy of the geometry's present arrays. Rendering with
        // a weight folds changes into the pre-light colours, so every target has to be added
        // before the first non-zero weight is drawn, or its differences would be taken from an
        // already morphed shape.
        QpGeometry* geometry = atomic->geometry;
        const QpMorphTarget* base = QpGeometryGetMorphTarget(geometry, 0);
        std::vector<QvV3d> vertices(base->verts, base->verts + n);
        std::vector<QvRGBA> colours(geometry->preLitColors, geometry->preLitColors + n);
        // Ranges are half open: {10, 20} changes vertices 10 to 19.
        for (auto [first, end] : ranges)
            for (int32_t v = first; v < end; ++v) {
                vertices[v].x += delta.x, vertices[v].y += delta.y, vertices[v].z += delta.z;
                // Of colourDelta just the red part is used, and the sum wraps at 256: column 7 has
                // red 225, and 225 + 60 is stored as 29. The recolouring is put in the array
                // whatever the flags say, so a target flagged for positions alone also checks that
                // unflagged differences are ignored.
                colours[v].red = static_cast<uint8_t>(colours[v].red + colourDelta.red);
            }
        ASSERT_EQ(QpDMorphGeometryAddDMorphTarget(geometry, index, vertices.data(), nullptr, colours.data(), nullptr,
                                                  flags),
                  geometry);
    }
    // Writes straight into the atomic's weight array. Nothing is morphed until the next render or
    // instance callback compares the weights with the applied ones.
    void Weight(uint32_t index, float w) { QpDMorphAtomicGetDMorphValues(atomic)[index] = w; }
    // Null until the geometry has been instanced, and null again after its resource entry is
    // freed.
    QxXboxInstancedHeader* Header() const {
        return atomic->geometry->repEntry != nullptr ? QxXboxInstancedHeaderOf(atomic->geometry->repEntry) : nullptr;
    }
    QpDMorphGeometryData* Morph() const { return _qpDMorphGeometryGetData(atomic->geometry); }
    static uint8_t* Bytes(QvXbVertexBuffer* buffer, uint32_t size) {
        uint8_t* data = nullptr;
        EXPECT_EQ(gfx::D3DVertexBuffer_Lock(buffer, 0, size, &data, 0), gfx::D3D_OK);
        return data;
    }
    test::Image Render() {
        // Brings the frame's matrices up to date before drawing, since Grid has just moved the
        // frame and nothing else here synchronises it.
        _qvFrameSyncDirty();
        // The lambda captures nothing and takes the atomic through the void pointer, so it can be
        // passed as a plain function pointer.
        return Draw([](void* a) { QpAtomicRender(static_cast<QpAtomic*>(a)); }, atomic);
    }

    QpAtomic* atomic = nullptr;
    QvFrame* frame = nullptr;
};

TEST_F(DMorphXboxTest, TheNodeIsBuiltAsDefined) {
    const QxNodeDefinition* d = _qxNodeDefinitionGetXboxDmorphAtomicAllInOne();
    EXPECT_STREQ(d->name, "XboxDmoprhAtomicAllInOne.csl");
    EXPECT_EQ(d->body, XBoxDmorphAtomicAllInOneNode);
    EXPECT_EQ(d->nodeInit, _qxXBDmorphAtomicAllInOnePipelineInit);
    EXPECT_EQ(d->privateDataSize, sizeof(QxXboxAllInOneCallBacks));
    QxPipeline* pipeline = QpDMorphGetXboxPipeline(qpDMORPHXBOXPIPELINEGENERIC);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->pluginId, qpDMORPHPLUGINID);
    EXPECT_EQ(pipeline->pluginData, 1u);
    // The node is looked up by the name in its own definition, so the spelling in the definition
    // and in the pipeline has to stay the same, odd as it is.
    QxPipelineNode* node = QxPipelineFindNodeByName(pipeline, d->name, nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    const QxXboxAllInOneCallBacks* cb = _qxXboxAllInOneCallBacksOf(node);
    EXPECT_NE(cb->instanceCallBack, nullptr);
    EXPECT_EQ(cb->reinstanceCallBack, nullptr);
    EXPECT_NE(cb->lightingCallBack, nullptr);
    EXPECT_NE(cb->renderCallBack, nullptr);
}

TEST_F(DMorphXboxTest, ComponentsNoTargetChangesGoToTheStaticStream) {
    // Positions only change: colours and both coordinate sets are static.
    QpGeometry* geometry = Grid(2);
    QpDMorphGeometryCreateDMorphTargets(geometry, 1);
    Target(0, qpGEOMETRYPOSITIONS, {{10, 20}});
    // Even a zero weight matters here: touching the weight array before the first render is what
    // separates this test from the next one, where the same kind of target leaves everything in
    // one stream.
    Weight(0, 0.0f);
    Render();
    QxXboxInstancedHeader* header = Header();
    ASSERT_NE(header, nullptr);
    // Stream 0 keeps just the three position floats, 12 bytes a vertex. The target's colours
    // differ too, but its flags leave them out, so colours count as static.
    EXPECT_EQ(header->stride, 12u);
    EXPECT_EQ(Morph()->staticFlags, uint32_t{qpGEOMETRYPRELIT} | qpGEOMETRYTEXTURED | 0x80u);
    EXPECT_EQ(Morph()->staticStride, 4u + 8u + 8u);
    ASSERT_NE(Morph()->staticVertexBuffer, nullptr);
    // Stream 1: the colour, then set 0, then set 1, for every vertex.
    const uint8_t* s1 = Bytes(Morph()->staticVertexBuffer, 20 * n);
    float uv[4];
    // Vertex 9 starts at byte 180 of the 20-byte records; skipping the 4 colour bytes puts both
    // coordinate sets at byte 184.
    std::memcpy(uv, s1 + 20 * 9 + 4, sizeof uv);
    EXPECT_FLOAT_EQ(uv[0], 1.0f / 7);
    EXPECT_FLOAT_EQ(uv[1], 1.0f / 7);
    EXPECT_FLOAT_EQ(uv[2], 1.0f + 1.0f / 7);
    EXPECT_FLOAT_EQ(uv[3], 2.0f + 1.0f / 7);
}

TEST_F(DMorphXboxTest, AnAtomicWithoutWeightsKeepsOneStream) {
    QpGeometry* geometry = Grid(1);
    QpDMorphGeometryCreateDMorphTargets(geometry, 1);
    Target(0, qpGEOMETRYPOSITIONS, {{10, 20}});
    // Weight is not called before this render, so all components share stream 0: 12 bytes of
    // position, 4 of colour and 8 of coordinates make 24.
    Render();
    ASSERT_NE(Header(), nullptr);
    EXPECT_EQ(Header()->stride, 12u + 4u + 8u);
    EXPECT_EQ(Morph()->staticFlags, 0u);
    EXPECT_EQ(Morph()->staticVertexBuffer, nullptr);
}

TEST_F(DMorphXboxTest, AWeightChangeRewritesOnlyTheChangedRuns) {
    QpGeometry* geometry = Grid(1);
    QpDMorphGeometryCreateDMorphTargets(geometry, 2);
    Target(0, qpGEOMETRYPOSITIONS | qpGEOMETRYPRELIT, {{10, 20}, {40, 45}});
    Target(1, qpGEOMETRYPOSITIONS, {{50, 60}});
    Weight(0, 0.0f);
    Weight(1, 0.0f);
    Render();
    QxXboxInstancedHeader* header = Header();
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(header->stride, 16u);  // positions and colours; the coordinates are static
    uint8_t* s0 = Bytes(header->vertexBuffer, 16 * n);
    // A fill pattern marks every byte, so whatever the callback writes can be told from what it
    // leaves alone.
    std::memset(s0, 0xAB, 16 * n);

    Weight(0, 1.0f);
    // Called directly with true for an already instanced header, so that no draw comes between the
    // fill and the check.
    ASSERT_TRUE(XboxDmorphAtomicInstanceCallback(atomic, header, true));
    // The pointer is fetched again because a rewrite may put the buffer in other memory, as the
    // fence test below shows.
    s0 = Bytes(header->vertexBuffer, 16 * n);
    std::vector<int32_t> written;
    // Looks at the first byte of the position and of the colour. The x values are halves between
    // -3.5 and 3.5, whose lowest float byte is 0, so a rewritten position can't be mistaken for
    // the fill.
    for (int32_t v = 0; v < n; ++v)
        if (s0[16 * v] != 0xAB || s0[16 * v + 12] != 0xAB) written.push_back(v);
    std::vector<int32_t> expected;
    for (int32_t v = 10; v < 20; ++v) expected.push_back(v);
    // Target 1 covers 50 to 59, but its weight stayed at 0, so its run must not appear among the
    // written ones.
    for (int32_t v = 40; v < 45; ++v) expected.push_back(v);
    EXPECT_EQ(written, expected);
    QvV3d p;
    std::memcpy(&p, s0 + 16 * 12, sizeof p);
    EXPECT_FLOAT_EQ(p.z, -1.5f);
    EXPECT_FLOAT_EQ(Morph()->appliedValues[0], 1.0f);

    // Nothing changed since: nothing is written.
    std::memset(s0, 0xAB, 16 * n);
    ASSERT_TRUE(XboxDmorphAtomicInstanceCallback(atomic, header, true));
    s0 = Bytes(header->vertexBuffer, 16 * n);
    for (int32_t v = 0; v < 16 * n; ++v) ASSERT_EQ(s0[v], 0xAB) << v;
}

TEST_F(DMorphXboxTest, WithoutABlockListTheChangedComponentsAreWrittenWhole) {
    QpGeometry* geometry = Grid(1);
    QpDMorphGeometryCreateDMorphTargets(geometry, 1);
    Target(0, qpGEOMETRYPOSITIONS, {{10, 20}});
    Weight(0, 0.0f);
    Render();
    QxXboxInstancedHeader* header = Header();
    ASSERT_NE(header, nullptr);
    uint8_t* s0 = Bytes(header->vertexBuffer, 12 * n);
    std::memset(s0, 0xAB, 12 * n);
    Weight(0, 1.0f);
    // Allocation is refused for the length of the callback alone, so no block list can be made.
    // The callback must still succeed, by writing whole components.
    memory.allowed = 0;
    ASSERT_TRUE(XboxDmorphAtomicInstanceCallback(atomic, header, true));
    memory.allowed = -1;
    s0 = Bytes(header->vertexBuffer, 12 * n);
    for (int32_t v = 0; v < n; ++v) {
        QvV3d p;
        std::memcpy(&p, s0 + 12 * v, sizeof p);
        // A y that matches the base for all 64 vertices shows the fill is gone outside the
        // target's range as well, unlike in the run-by-run case.
        ASSERT_FLOAT_EQ(p.y, static_cast<float>(v / side) - 3.5f) << v;
        ASSERT_FLOAT_EQ(p.z, v >= 10 && v < 20 ? -1.5f : 0.0f) << v;
    }
}

TEST_F(DMorphXboxTest, ABufferTheDeviceStillReadsIsReplacedAndWrittenWhole) {
    QpGeometry* geometry = Grid(1);
    QpDMorphGeometryCreateDMorphTargets(geometry, 1);
    Target(0, qpGEOMETRYPOSITIONS, {{10, 20}});
    Weight(0, 0.0f);
    Render();
    // Drawn again, and changed before the device is done with the draw.
    device.SetFenceMode(gfx::SoftDevice::FenceMode::kDeferred);
    QpWorldAddCamera(world, camera);
    ASSERT_NE(QvCameraBeginUpdate(camera), nullptr);
    QpAtomicRender(atomic);
    QxXboxInstancedHeader* header = Header();
    ASSERT_NE(header, nullptr);
    ASSERT_TRUE(gfx::D3DDevice_IsFencePending(header->vertexBuffer->Lock));
    const uint32_t before = header->vertexBuffer->Data;
    Weight(0, 1.0f);
    ASSERT_TRUE(XboxDmorphAtomicInstanceCallback(atomic, header, true));
    // The header keeps its buffer object while the data address inside it changes. The new memory
    // holds none of the old vertices, which is why the write has to cover all of them and not just
    // the changed run.
    EXPECT_NE(header->vertexBuffer->Data, before);
    const uint8_t* s0 = Bytes(header->vertexBuffer, 12 * n);
    // 9 and 20 lie just outside the half-open run {10, 20}, 12 lies inside it, and 0 and 63 are
    // the ends of the buffer.
    for (int32_t v : {0, 9, 12, 20, n - 1}) {
        QvV3d p;
        std::memcpy(&p, s0 + 12 * v, sizeof p);
        EXPECT_FLOAT_EQ(p.x, static_cast<float>(v % side) - 3.5f) << v;
        EXPECT_FLOAT_EQ(p.z, v >= 10 && v < 20 ? -1.5f : 0.0f) << v;
    }
    QvCameraEndUpdate(camera);
    QpWorldRemoveCamera(world, camera);
    device.SetFenceMode(gfx::SoftDevice::FenceMode::kImmediate);
}

// The shaders the test saw on the blocks: the close deletes each once.
class DMorphShaderTest : public DMorphXboxTest {
protected:
    void TearDown() override {
        // The base teardown comes first because the deletions happen when the engine closes; the
        // recorded calls are counted afterwards.
        DMorphXboxTest::TearDown();
        const std::vector<std::string> deletes = device.Calls("D3DDevice_DeleteVertexShader");
        for (uint32_t handle : handles) {
            const std::string call = "D3DDevice_DeleteVertexShader(" + std::to_string(handle) + ")";
            EXPECT_EQ(std::count(deletes.begin(), deletes.end(), call), 1) << call;
        }
    }
    std::vector<uint32_t> handles;
};

TEST_F(DMorphShaderTest, InstancingAfreshTakesTheDeclarationsShaderAgain) {
    // A block goes whenever its resource entry does (arena pressure, a new
    // mesh): each first instancing that follows asks for the same declaration.
    QpGeometry* geometry = Grid(1);
    QpDMorphGeometryCreateDMorphTargets(geometry, 1);
    Target(0, qpGEOMETRYPOSITIONS, {{10, 20}});
    Weight(0, 0.0f);
    Render();
    ASSERT_NE(Header(), nullptr);
    const uint32_t shader = Header()->begin->vertexShader;
    ASSERT_NE(shader, 0u);
    handles.push_back(shader);
    // Counted after the first instancing, so any shader created in the rounds below would raise
    // the number.
    const size_t made = device.Calls("D3DDevice_CreateVertexShader").size();
    for (int32_t round = 0; round < 3; ++round) {
        // Freeing the entry also clears the geometry's pointer to it, which forces the next render
        // down the first-instancing path.
        QvResourcesFreeResEntry(geometry->repEntry);
        ASSERT_EQ(geometry->repEntry, nullptr);
        Render();
        ASSERT_NE(Header(), nullptr);
        EXPECT_EQ(Header()->begin->vertexShader, shader) << round;
    }
    EXPECT_EQ(device.Calls("D3DDevice_CreateVertexShader").size(), made);
}

TEST_F(DMorphXboxTest, ColourBytesFoldModulo256) {
    QpGeometry* geometry = Grid(1);
    QpDMorphGeometryCreateDMorphTargets(geometry, 1);
    // Set before Target copies the colours, so 250 is the base and the target holds 260 modulo 256
    // = 4. The stored difference then stands for +10, not -246.
    geometry->preLitColors[3].red = 250;
    Target(0, qpGEOMETRYPRELIT, {{3, 4}}, {0, 0, 0}, {10, 0, 0, 0});
    Weight(0, 0.0f);
    Render();
    Weight(0, 1.0f);
    Render();
    EXPECT_EQ(geometry->preLitColors[3].red, 4);  // 250 + 10, modulo 256
    Weight(0, 0.55f);
    // The geometry holds the running colour, and each change adds the truncated difference between
    // the new and the applied weight instead of starting again from the base.
    Render();
    // 4 + trunc(10 x 0.55 - 10 x 1) = 4 - 4
    EXPECT_EQ(geometry->preLitColors[3].red, 0);
}

// A block is a first vertex and a count. Blocks that overlap or touch become one, as with 10 to 19
// and 15 to 24 giving {10, 15}; a separate block is appended at the end, so the list is not kept
// sorted.
TEST_F(DMorphXboxTest, BlocksMerge) {
    struct Case {
        std::vector<QpDMorphXboxBlock> before;
        QpDMorphXboxBlock add;
        std::vector<QpDMorphXboxBlock> after;
    };
    const Case cases[] = {
        {{}, {5, 3}, {{5, 3}}},
        {{{10, 10}}, {5, 5}, {{5, 15}}},     // ends where the block starts
        {{{10, 10}}, {15, 10}, {{10, 15}}},  // starts inside, ends beyond
        {{{10, 10}}, {12, 3}, {{10, 10}}},   // inside
        {{{10, 10}}, {20, 4}, {{10, 14}}},   // right after
        {{{10, 10}}, {2, 3}, {{10, 10}, {2, 3}}},
        {{{10, 10}, {30, 5}}, {35, 1}, {{10, 10}, {30, 6}}},
    };
    for (const Case& c : cases) {
        std::vector<QpDMorphXboxBlock> blocks = c.before;
        // Gives the list its capacity of 4, while the count passed below remains the number of
        // blocks in use.
        blocks.resize(4);
        const uint32_t count = XboxDMorphAddBlock(static_cast<uint32_t>(c.before.size()), blocks.data(), 4,
                                                  c.add.first, c.add.count);
        ASSERT_EQ(count, c.after.size());
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(blocks[i].first, c.after[i].first);
            EXPECT_EQ(blocks[i].count, c.after[i].count);
        }
    }
    // A full list takes nothing more.
    QpDMorphXboxBlock full[1] = {{0, 1}};
    EXPECT_EQ(XboxDMorphAddBlock(1, full, 1, 50, 1), 1u);
}

TEST_F(DMorphXboxTest, AMorphingGridAtTwoWeights) {
    QvTexture* texture = Texture("check", 32, [](int32_t x, int32_t y) {
        return ((x / 8 + y / 8) & 1) ? 0xFFFFFFFFu : 0xFF606060u;
    });
    QpGeometry* geometry = Grid(1, texture);
    QpDMorphGeometryCreateDMorphTargets(geometry, 2);
    // A bulge towards the camera in the middle, and the top rows sliding.
    Target(0, qpGEOMETRYPOSITIONS | qpGEOMETRYPRELIT, {{18, 22}, {26, 30}, {34, 38}, {42, 46}}, {0, 0, -2.0f},
           {60, 0, 0, 0});
    Target(1, qpGEOMETRYPOSITIONS, {{48, 64}}, {1.5f, 0.5f, 0});
    Weight(0, 0.0f);
    Weight(1, 0.0f);
    const test::Image rest = Render();
    Weight(0, 0.5f);
    Weight(1, 0.25f);
    EXPECT_TRUE(test::MatchesGolden("dmorph_grid_half", Render()));
    Weight(0, 1.0f);
    Weight(1, 1.0f);
    EXPECT_TRUE(test::MatchesGolden("dmorph_grid_full", Render()));
    // Back to rest: the same image as before any weight.
    Weight(0, 0.0f);
    Weight(1, 0.0f);
    const test::Image back = Render();
    size_t differing = 0;
    // An exact comparison works because the weights 0.5, 0.25 and 1 scale these deltas to values
    // that floats and bytes hold exactly, so undoing them leaves no rounding residue.
    for (size_t i = 0; i < rest.pixels.size(); ++i) differing += rest.pixels[i] != back.pixels[i];
    EXPECT_EQ(differing, 0u);
    EXPECT_FALSE(Log({"D3DDevice_SetStreamSource(1"}).empty());
    EXPECT_TRUE(Asserts().empty());
}

}  // namespace
