/*
 * Checks how vertex data is laid out into an Xbox vertex buffer and how tangent and binormal pairs
 * are computed from positions, normals and texture coordinates. Small hand-made index blocks and a
 * two-triangle model feed the pair builders directly, or feed the default instance function, which
 * chooses the descriptor, creates the buffer and assigns the shaders. Results are read back from
 * raw bytes at offsets worked out from the stride. Later calls on the same header show which
 * components a lock flag rewrites and when the buffer must move to fresh memory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/d3d.h"
#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvvector.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmt.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmtplugin.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpworld.h"

namespace gfx = platform::gfx;

namespace {

// A block of one or two meshes over caller-given index lists.
struct Block {
    // The header points into this object's own meshes, and the meshes point into its own lists. A
    // copied or moved Block would still refer to the old object, so the tests build each one in
    // place.
    QxXboxInstancedHeader header{};
    QxXboxInstancedMesh meshes[2]{};
    std::vector<uint16_t> lists[2];

    Block(uint32_t primType, uint32_t numVertices, std::vector<std::vector<uint16_t>> indexLists) {
        header.primType = primType;
        header.numVertices = numVertices;
        header.numMeshes = static_cast<uint16_t>(indexLists.size());
        // Each list is stored before its data pointer is taken. There is room for two lists at
        // most.
        for (size_t m = 0; m < indexLists.size(); ++m) {
            lists[m] = indexLists[m];
            meshes[m].indexBuffer = lists[m].data();
            meshes[m].numIndices = static_cast<uint32_t>(lists[m].size());
        }
        header.begin = meshes;
        header.end = meshes + indexLists.size();
    }
};

// Turns counterclockwise about the z axis: 30 degrees takes (1, 0, 0) to about (0.866, 0.5, 0).
QvV3d Rotated(float degrees, QvV3d v) {
    const float r = degrees * 3.14159265f / 180.0f;
    return {v.x * std::cos(r) - v.y * std::sin(r), v.x * std::sin(r) + v.y * std::cos(r), v.z};
}

// Two triangles meeting at the origin (vertices 0 and 3) whose U directions
// differ by `degrees`.
struct TwoFans {
    // U grows along the edge from the first to the second corner, so the first triangle's tangent
    // is +x and the second's is +x turned by the given angle. The flat normals are equal, which
    // leaves the angle between tangents as the only difference at the shared origin.
    QvV3d positions[6];
    QvV3d normals[6];
    QvTexCoords uv[6] = {{0, 0}, {1, 0}, {0, 1}, {0, 0}, {1, 0}, {0, 1}};
    explicit TwoFans(float degrees) {
        const QvV3d corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        for (int i = 0; i < 3; ++i) {
            positions[i] = corners[i];
            positions[3 + i] = Rotated(degrees, corners[i]);
        }
        for (QvV3d& n : normals) n = {0, 0, 1};
    }
};

// A pair takes 8 bytes, the packed tangent first and the packed binormal 4 bytes later, so passing
// the address plus 4 decodes the binormal.
QvV3d Tangent(const uint8_t* pair) {
    QvV3d t{};
    _qpXboxVtxFmtUnInstV3d(qpCOMPTYPEPACKED, &t, pair);
    return t;
}

class QpXbVtxInstanceTest : public test::XbStartedDeviceTest {
protected:
    void RegisterExtensions() override { ASSERT_TRUE(QpWorldPluginAttach()); }
    void TearDown() override {
        // The test's own buffers go before the base class tears down.
        for (QvXbVertexBuffer* buffer : buffers) QvXbReleaseVertexBuffer(buffer);
        test::XbStartedDeviceTest::TearDown();
    }
    // Fetch the pointer again after each instancing call, because the buffer may have been given
    // other memory.
    const uint8_t* Contents(const QxXboxInstancedHeader& header) {
        uint8_t* data = nullptr;
        gfx::D3DVertexBuffer_Lock(header.vertexBuffer, 0, 0, &data, gfx::D3DLOCK_READONLY);
        return data;
    }
    std::vector<QvXbVertexBuffer*> buffers;
};

TEST_F(QpXbVtxInstanceTest, ApproximateReciprocalSquareRoot) {
    // The product is 1 for an exact root whatever x is, so the tolerance bounds the relative error
    // over the whole range from 1e-6 to 1e6.
    for (float x : {1e-6f, 0.01f, 0.5f, 1.0f, 2.0f, 3.0f, 1000.0f, 1e6f})
        EXPECT_NEAR(_qpXboxVtxFmtRSqrt(x) * std::sqrt(x), 1.0f, 1e-3f) << x;
}

TEST_F(QpXbVtxInstanceTest, TangentsWeldAtThirtyDegreesButNotSixty) {
    struct Case {
        float degrees;
        float expectedAngle0;  // direction of vertex 0's tangent
        float expectedAngle3;
    };
    // At 30 degrees the vertices at the origin share the mean direction, 15 degrees. At 60 they
    // stay apart and keep their own, 0 and 60.
    for (const Case& c : {Case{30, 15, 15}, Case{60, 0, 60}}) {
        TwoFans fans(c.degrees);
        Block block(gfx::D3DPT_TRIANGLELIST, 6, {{0, 1, 2, 3, 4, 5}});
        uint8_t out[6 * 8] = {};
        EXPECT_EQ(_qpXboxVtxFmtInstBNT(out, fans.positions, fans.normals, fans.uv, &block.header, 6, 8), 8u);
        const QvV3d t0 = Tangent(out), t3 = Tangent(out + 3 * 8);
        const QvV3d want0 = Rotated(c.expectedAngle0, {1, 0, 0});
        const QvV3d want3 = Rotated(c.expectedAngle3, {1, 0, 0});
        EXPECT_NEAR(t0.x, want0.x, 3e-3) << c.degrees;
        EXPECT_NEAR(t0.y, want0.y, 3e-3) << c.degrees;
        EXPECT_NEAR(t3.x, want3.x, 3e-3) << c.degrees;
        EXPECT_NEAR(t3.y, want3.y, 3e-3) << c.degrees;
        // B = T x N.
        const QvV3d b0 = Tangent(out + 4);
        // With N = (0, 0, 1) the product T x N is (T.y, -T.x, 0). For the 30 degree case T is
        // about (0.966, 0.259), so B is about (0.259, -0.966).
        EXPECT_NEAR(b0.x, want0.y, 3e-3) << c.degrees;
        EXPECT_NEAR(b0.y, -want0.x, 3e-3) << c.degrees;
    }
}

TEST_F(QpXbVtxInstanceTest, StripsWalkLikeTheirLists) {
    TwoFans fans(30);
    // Vertex 3 would otherwise lie on the origin with vertex 0 and could be welded to it.
    fans.positions[3] = {1, 1, 0};  // a quad 0-1-3-2 without welds
    struct Case {
        std::vector<uint16_t> strip;
        std::vector<uint16_t> list;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, {0, 1, 2, 3, 2, 1}},  // the odd triangle reversed
        {{0, 1, 2, 2, 3}, {0, 1, 2}},        // degenerates skipped
        {{0, 1, 2, 9}, {0, 1, 2}},           // indices past the vertices passed over
    };
    // A strip and its list must agree byte for byte. In 0 1 2 3 the second triangle, 1 2 3, has to
    // be walked as 3 2 1 to keep its winding; in 0 1 2 2 3 both 1 2 2 and 2 2 3 have no area;
    // index 9 is beyond the 4 vertices.
    for (const Case& c : cases) {
        Block strip(gfx::D3DPT_TRIANGLESTRIP, 4, {c.strip});
        Block list(gfx::D3DPT_TRIANGLELIST, 4, {c.list});
        uint8_t fromStrip[4 * 8] = {}, fromList[4 * 8] = {};
        _qpXboxVtxFmtInstBNT(fromStrip, fans.positions, fans.normals, fans.uv, &strip.header, 4, 8);
        _qpXboxVtxFmtInstBNT(fromList, fans.positions, fans.normals, fans.uv, &list.header, 4, 8);
        EXPECT_EQ(std::vector<uint8_t>(fromStrip, fromStrip + 32),
                  std::vector<uint8_t>(fromList, fromList + 32));
    }
    // Packed byte normals give the same pair as their floats.
    const uint8_t packed[6 * 4] = {0, 0, 127, 0, 0, 0, 127, 0, 0, 0, 127, 0,
                                   0, 0, 127, 0, 0, 0, 127, 0, 0, 0, 127, 0};
    Block block(gfx::D3DPT_TRIANGLELIST, 4, {{0, 1, 2}});
    uint8_t a[32] = {}, b[32] = {};
    _qpXboxVtxFmtInstBNT(a, fans.positions, fans.normals, fans.uv, &block.header, 4, 8);
    _qpXboxVtxFmtInstBNTComp(b, fans.positions, packed, fans.uv, &block.header, 4, 8);
    EXPECT_EQ(Tangent(a).x, Tangent(b).x);
}

TEST_F(QpXbVtxInstanceTest, WithoutScratchMemoryThePairsAreZero) {
    TwoFans fans(30);
    Block block(gfx::D3DPT_TRIANGLELIST, 6, {{0, 1, 2, 3, 4, 5}});
    uint8_t out[6 * 8];
    std::memset(out, 0xEE, sizeof out);
    // With no allocation allowed the builder still returns 8, so a caller's running offset stays
    // right. The 0xEE fill proves that the zeros are really written and not left over. The limit
    // is lifted before anything else is checked.
    memory.allowed = 0;
    EXPECT_EQ(_qpXboxVtxFmtInstBNT(out, fans.positions, fans.normals, fans.uv, &block.header, 6, 8), 8u);
    memory.allowed = -1;
    EXPECT_EQ(PendingError().errorCode, E_QV_NOMEM);
    EXPECT_EQ(std::vector<uint8_t>(out, out + sizeof out), std::vector<uint8_t>(sizeof out, 0));
}

TEST_F(QpXbVtxInstanceTest, DefaultInstanceFillsTheBufferAndHonoursLockBits) {
    TwoFans fans(60);
    QvRGBA colours[6];
    for (QvRGBA& c : colours) c = {10, 20, 30, 255};
    const QvTexCoords* sets[1] = {fans.uv};
    Block block(gfx::D3DPT_TRIANGLELIST, 6, {{0, 1, 2}, {3, 4, 5}});
    QpXboxVtxFmtDesc desc = 0;
    const uint32_t flags = qpGEOMETRYNORMALS | qpGEOMETRYPRELIT | qpGEOMETRYTEXTURED;
    ASSERT_TRUE(_qpXboxDefaultInstance(&desc, flags, &block.header, fans.positions, fans.normals,
                                       nullptr, colours, 1, sets, qpGEOMETRYLOCKALL));
    buffers.push_back(block.header.vertexBuffer);
    EXPECT_EQ(desc, 0x01000545u);
    // 28 is 12 bytes of position, 4 of packed normal, 4 of colour and 8 of texture coordinates,
    // which puts them at offsets 0, 12, 16 and 20.
    EXPECT_EQ(block.header.stride, 28u);
    const uint32_t shader = QxXboxGetVertexFormatShader(desc);
    EXPECT_NE(shader, 0u);
    EXPECT_EQ(block.meshes[0].vertexShader, shader);
    EXPECT_EQ(block.meshes[1].vertexShader, shader);
    EXPECT_EQ(block.header.vertexAlpha, 0u);

    const uint8_t* data = Contents(block.header);
    const uint8_t* v4 = data + 4 * 28;
    EXPECT_EQ(LoadReal(v4), fans.positions[4].x);
    EXPECT_EQ(LoadLE32(v4 + 12), _qpXboxVtxFmtPack(0, 0, 1));
    // The colour is stored as one word with alpha on top: alpha 255 and 10, 20, 30 give FF 0A 14
    // 1E.
    EXPECT_EQ(LoadLE32(v4 + 16), 0xFF0A141Eu);
    EXPECT_EQ(LoadReal(v4 + 20), 1.0f);

    // Colours only: positions stay as they were, vertex alpha follows.
    colours[2].alpha = 100;
    // Different positions are passed in on purpose: if the prelight-only lock copied them, the old
    // value checked below would be lost.
    QvV3d moved[6];
    for (int i = 0; i < 6; ++i) moved[i] = {9, 9, 9};
    ASSERT_TRUE(_qpXboxDefaultInstance(&desc, flags, &block.header, moved, fans.normals, nullptr,
                                       colours, 1, sets, qpGEOMETRYLOCKPRELIGHT));
    data = Contents(block.header);
    EXPECT_EQ(LoadReal(data + 4 * 28), fans.positions[4].x);
    // The colour starts at byte 16 and alpha is the highest byte of a little-endian word, hence
    // 19. One vertex below 255 is enough to set vertexAlpha.
    EXPECT_EQ(data[2 * 28 + 19], 100);
    EXPECT_EQ(block.header.vertexAlpha, 1u);

    // While the device may still read the buffer: fresh memory, every component.
    device.SetFenceMode(gfx::SoftDevice::FenceMode::kDeferred);
    const uint32_t oldMemory = block.header.vertexBuffer->Data;
    // With fences deferred, the one stored here stays pending, so the buffer counts as still in
    // use by the device.
    block.header.vertexBuffer->Lock = gfx::D3DDevice_InsertFence();
    ASSERT_TRUE(_qpXboxDefaultInstance(&desc, flags, &block.header, moved, fans.normals, nullptr,
                                       colours, 1, sets, qpGEOMETRYLOCKPRELIGHT));
    EXPECT_NE(block.header.vertexBuffer->Data, oldMemory);
    data = Contents(block.header);
    // The lock again names only the colours, but fresh memory holds none of the earlier contents,
    // so positions and texture coordinates must be written as well. This time the moved positions
    // do arrive.
    EXPECT_EQ(LoadReal(data + 4 * 28), 9.0f);
    EXPECT_EQ(LoadReal(data + 4 * 28 + 20), 1.0f);  // texture coordinates rewritten too
    device.SetFenceMode(gfx::SoftDevice::FenceMode::kImmediate);
    EXPECT_TRUE(AssertTexts().empty());
}

TEST_F(QpXbVtxInstanceTest, DefaultInstanceRefusesWhatItCannotLayOut) {
    TwoFans fans(0);
    const uint8_t packed[6 * 4] = {};
    QpXboxVtxFmtDesc desc = 0;
    Block none(gfx::D3DPT_TRIANGLELIST, 0, {{}});
    Block tooMany(gfx::D3DPT_TRIANGLELIST, 65536, {{}});
    Block fine(gfx::D3DPT_TRIANGLELIST, 6, {{0, 1, 2}});
    struct Case {
        QpXboxVtxFmtDesc* desc;
        QxXboxInstancedHeader* header;
        const uint8_t* packedNormals;
        std::string assert;
    };
    const Case cases[] = {
        {&desc, nullptr, nullptr, "header != NULL && desc != NULL"},
        {nullptr, &fine.header, nullptr, "header != NULL && desc != NULL"},
        {&desc, &none.header, nullptr, "numVertices >= 1 && numVertices <= maxInstancedVertices"},
        {&desc, &tooMany.header, nullptr, "numVertices >= 1 && numVertices <= maxInstancedVertices"},
        {&desc, &fine.header, packed, "normals == NULL || packedNormals == NULL"},
    };
    for (const Case& c : cases) {
        debug.reports.clear();
        EXPECT_FALSE(_qpXboxDefaultInstance(c.desc, 0x10, c.header, fans.positions, fans.normals,
                                            c.packedNormals, nullptr, 0, nullptr, qpGEOMETRYLOCKALL))
            << c.assert;
        // A refusal must come before any output is touched: no buffer is created and the
        // descriptor stays 0. This holds in builds that don't report assertions too.
        EXPECT_EQ(fine.header.vertexBuffer, nullptr);
        EXPECT_EQ(desc, 0u);
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(AssertTexts(), (std::vector<std::string>{c.assert}));
        }
    }
}

}  // namespace
