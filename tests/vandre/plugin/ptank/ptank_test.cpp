// Generic tank instancing: the quads each position form builds, the colour,
// texture-coordinate and normal forms, the selection by data flags and the
// skipping of unset destinations.
#include "vandre/plugin/ptank/ptank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/vandre/world/qpworldfixture.h"
#include "vandre/world/qpclump.h"

namespace {

using test::WorldEngineTest;

// One interleaved vertex: position, colour, texture coordinates, normal.
struct Vtx {
    QvV3d pos;
    uint32_t colour;
    QvV2d uv;
    QvV3d normal;
};
// Setup hands this stride out with all four destinations, so it must equal the real record size:
// 12 + 4 + 8 + 12 = 36 with no padding.
constexpr int32_t vtxStride = sizeof(Vtx);
static_assert(vtxStride == 36);

// Global because Setup is a plain function with no argument for test state. It is refilled on each
// Setup call, so it holds the vertices of the last rendered tank alone.
std::vector<Vtx> g_vertices;
bool g_colourDestination = true;

// A setup that fills the test's buffer with basis right = x and up = y.
void Setup(QpPTankInstanceData* instance, QpAtomic*, QpPTankPublicData*, int32_t active, uint32_t) {
    // Four vertices per particle, preset to values that no expected result contains, so a field
    // that instancing left alone can be told from a written one. The fill comes before the address
    // is taken because it may reallocate the buffer.
    g_vertices.assign(static_cast<size_t>(active) * 4, Vtx{{-1, -1, -1}, 0xDEADBEEF, {-1, -1}, {-1, -1, -1}});
    auto* base = reinterpret_cast<uint8_t*>(g_vertices.data());
    instance->positions = {base + offsetof(Vtx, pos), vtxStride};
    instance->colors = {g_colourDestination ? base + offsetof(Vtx, colour) : nullptr, vtxStride};
    instance->uvs = {base + offsetof(Vtx, uv), vtxStride};
    instance->normals = {base + offsetof(Vtx, normal), vtxStride};
    instance->right = {1, 0, 0};
    instance->up = {0, 1, 0};
}

// Lets the generic selection choose the instancing callbacks, then stores Setup. Storing it last
// means that nothing the selection writes can replace it.
bool Create(QpAtomic* atomic, QpPTankPublicData*, int32_t, uint32_t, uint32_t) {
    _qpPTankGENInstanceSelectCB(atomic);
    QPATOMICPTANKPLUGINDATA(atomic)->insSetup = Setup;
    return true;
}

// The last entry is the render callback. Left null, it ends a render once the vertices are in the
// buffer, which is what the tests inspect.
constexpr QpPTankPlatformCallbacks generic = {nullptr, Create, _qpPTankGENInstance, nullptr};

class PTankInstanceTest : public WorldEngineTest {
protected:
    void RegisterWorldExtensions() override { ASSERT_TRUE(QpPTankPluginAttach()); }
    void SetUp() override {
        // Reset here because a test may leave it false for the next one.
        g_colourDestination = true;
        WorldEngineTest::SetUp();
    }
    void TearDown() override {
        // The tanks go first, since the base fixture looks for leftover blocks when it ends.
        for (QpAtomic* tank : m_tanks) QpPTankAtomicDestroy(tank);
        WorldEngineTest::TearDown();
    }

    // Makes a tank with the generic callbacks and keeps it for TearDown. A new tank has no active
    // particles and would skip instancing, so the active count is raised to n here. Callers must
    // still check for null, because EXPECT_NE does not stop the test.
    QpAtomic* Tank(int32_t n, uint32_t flags) {
        QpAtomic* tank = _qpPTankAtomicCreateCustom(n, flags, 0, &generic);
        EXPECT_NE(tank, nullptr);
        if (tank != nullptr) {
            m_tanks.push_back(tank);
            QpPTankAtomicSetActiveParticlesCount(tank, n);
        }
        return tank;
    }

    template <typename T>
    static T* Piece(QpAtomic* tank, uint32_t piece) {
        // The lock is left open: the caller writes through the returned pointer and Render
        // unlocks. The pointer carries no stride, so callers that step through particles must find
        // it themselves.
        QpPTankLockRecord record;
        EXPECT_TRUE(QpPTankAtomicLock(tank, &record, piece, qpPTANKLOCKWRITE));
        return reinterpret_cast<T*>(record.data);
    }

    static void Render(QpAtomic* tank) {
        // Write locks reach instancing at their unlock, so this must come before the callback. The
        // callback is called directly, with no camera involved.
        QpPTankAtomicUnlock(tank);
        QpAtomicGetRenderCallBack(tank)(tank);
    }

    static std::vector<QvV3d> Positions() {
        std::vector<QvV3d> out;
        for (const Vtx& v : g_vertices) out.push_back(v.pos);
        return out;
    }

    std::vector<QpAtomic*> m_tanks;
};

void ExpectNear(const std::vector<QvV3d>& got, const std::vector<QvV3d>& want, const char* name) {
    // Guards the indexing of want below. A failed ASSERT returns from this helper only, and the
    // calling test goes on.
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-5f) << name << " vertex " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-5f) << name << " vertex " << i;
        EXPECT_NEAR(got[i].z, want[i].z, 1e-5f) << name << " vertex " << i;
    }
}

// With R and U as half extents, the corners come in the order P - R - U, P + R - U, P + R + U, P -
// R + U. For size (2, 4) the first is (10 - 1, 20 - 2) = (9, 18). The centre is added unscaled,
// giving (10, 19), but it turns with the quad: under the quarter turn (1, 1) becomes (1, -1), so
// (9, 23) moves to (10, 22).
TEST_F(PTankInstanceTest, EachPositionFormBuildsItsQuad) {
    const float halfPi = 1.5707963705062866f;
    struct Case {
        const char* name;
        uint32_t flags;
        std::vector<QvV3d> want;
    };
    // P = (10, 20, 30), constant size (2, 4), particle size (6, 2), centre (1, 1).
    const Case cases[] = {
        {"constant size", 0, {{9, 18, 30}, {11, 18, 30}, {11, 22, 30}, {9, 22, 30}}},
        {"centre offset", qpPTANKDFLAGCENTEROFFSET, {{10, 19, 30}, {12, 19, 30}, {12, 23, 30}, {10, 23, 30}}},
        {"particle size", qpPTANKDFLAGSIZE, {{7, 19, 30}, {13, 19, 30}, {13, 21, 30}, {7, 21, 30}}},
        // A quarter turn: R' = -U, U' = R.
        {"rotation", qpPTANKDFLAG2DROTATE, {{8, 21, 30}, {8, 19, 30}, {12, 19, 30}, {12, 21, 30}}},
        {"rotation and size", qpPTANKDFLAG2DROTATE | qpPTANKDFLAGSIZE,
         {{9, 23, 30}, {9, 17, 30}, {11, 17, 30}, {11, 23, 30}}},
        {"rotation, size and centre", qpPTANKDFLAG2DROTATE | qpPTANKDFLAGSIZE | qpPTANKDFLAGCENTEROFFSET,
         {{10, 22, 30}, {10, 16, 30}, {12, 16, 30}, {12, 22, 30}}},
        {"constant matrix", qpPTANKDFLAGCNSMATRIX, {{9, 18, 30}, {11, 18, 30}, {11, 22, 30}, {9, 22, 30}}},
    };
    for (const Case& c : cases) {
        // The layout changes where the pieces lie, not the quads, so both layouts share one
        // expected result.
        for (uint32_t layout : {qpPTANKDFLAGARRAYLAYOUT, qpPTANKDFLAGSTRUCTLAYOUT}) {
            QpAtomic* tank = Tank(2, qpPTANKDFLAGPOSITION | c.flags | layout);
            ASSERT_NE(tank, nullptr);
            const QvV2d size = {2, 4};
            QpPTankAtomicSetConstantSize(tank, &size);
            // Size and centre are set in each case, even where the flags do not select them; the
            // plain case must stay unshifted although a centre is present.
            QpPTankAtomicSetConstantCenter(tank, {1, 1});
            auto* positions = Piece<uint8_t>(tank, qpPTANKDFLAGPOSITION);
            // The format's stride is 0 for the array layout, where positions are packed at 12
            // bytes.
            const int32_t stride = layout == qpPTANKDFLAGSTRUCTLAYOUT ? QpPTankAtomicGetDataFormat(tank)->stride : 12;
            for (int i = 0; i < 2; ++i) {
                const QvV3d p = {10.0f + 100 * i, 20, 30};
                std::memcpy(positions + i * stride, &p, sizeof p);
                if (c.flags & qpPTANKDFLAGSIZE) {
                    QpPTankLockRecord r;
                    // Locking again for each particle returns the same piece. Its record's stride
                    // fits both layouts, and the one unlock in Render closes these locks too.
                    QpPTankAtomicLock(tank, &r, qpPTANKDFLAGSIZE, qpPTANKLOCKWRITE);
                    const QvV2d s = {6, 2};
                    std::memcpy(r.data + i * r.stride, &s, sizeof s);
                }
                if (c.flags & qpPTANKDFLAG2DROTATE) {
                    QpPTankLockRecord r;
                    QpPTankAtomicLock(tank, &r, qpPTANKDFLAG2DROTATE, qpPTANKLOCKWRITE);
                    std::memcpy(r.data + i * r.stride, &halfPi, sizeof halfPi);
                }
            }
            Render(tank);
            std::vector<QvV3d> want = c.want;
            for (const QvV3d& v : c.want) want.push_back({v.x + 100, v.y, v.z});  // the second particle
            ExpectNear(Positions(), want, c.name);
        }
    }
}

// The rows are full edges, with half on each side of pos: 1 + 2/2 = 2 and 1 - 2/2 = 0. Unlike the
// position forms above, the first corner lies at +right, -up. The centre is scaled by the rows, so
// 0.5 * 2 moves the quad by 1.
TEST_F(PTankInstanceTest, MatrixQuadsSpanTheMatrixRows) {
    for (bool centre : {false, true}) {
        QpAtomic* tank = Tank(1, qpPTANKDFLAGMATRIX | (centre ? uint32_t{qpPTANKDFLAGCENTEROFFSET} : 0u));
        ASSERT_NE(tank, nullptr);
        QpPTankAtomicSetConstantCenter(tank, {0.5f, 0.5f});
        QvMatrix* m = Piece<QvMatrix>(tank, qpPTANKDFLAGMATRIX);
        // Gives the parts of the matrix that are not assigned below a defined value.
        QvMatrixSetIdentity(m);
        m->right = {2, 0, 0};
        m->up = {0, 2, 0};
        m->pos = {1, 1, 1};
        Render(tank);
        const float d = centre ? 1.0f : 0.0f;
        ExpectNear(Positions(), {{2 + d, 0 + d, 1}, {0 + d, 0 + d, 1}, {0 + d, 2 + d, 1}, {2 + d, 2 + d, 1}},
                   centre ? "centre" : "no centre");
    }
}

// Alpha goes in the top byte, then red, green and blue: {0x11, 0x22, 0x33, 0x44} becomes
// 0x44112233.
TEST_F(PTankInstanceTest, ColoursAreWrittenInTheDeviceEncoding) {
    const QvRGBA c[4] = {{0x11, 0x22, 0x33, 0x44}, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    struct Case {
        uint32_t flags;
        uint32_t want[4];
    };
    const Case cases[] = {
        {qpPTANKDFLAGPARTCOLOR, {0x44112233, 0x44112233, 0x44112233, 0x44112233}},
        {qpPTANKDFLAGVTXCOLOR, {0x44112233, 0x04010203, 0x08050607, 0x0C090A0B}},
        {qpPTANKDFLAGCNSVTXCOLOR, {0x0C090A0B, 0x08050607, 0x04010203, 0x44112233}},
        {0, {0x04010203, 0x04010203, 0x04010203, 0x04010203}},  // the constant colour
    };
    for (const Case& k : cases) {
        QpAtomic* tank = Tank(1, qpPTANKDFLAGPOSITION | k.flags);
        ASSERT_NE(tank, nullptr);
        if (k.flags & qpPTANKDFLAGPARTCOLOR) *Piece<QvRGBA>(tank, qpPTANKDFLAGPARTCOLOR) = c[0];
        if (k.flags & qpPTANKDFLAGVTXCOLOR) std::memcpy(Piece<QvRGBA>(tank, qpPTANKDFLAGVTXCOLOR), c, 16);
        // The constant corner colours run backwards and the constant colour is c[1], so a colour
        // taken from the wrong source gives a different word.
        const QvRGBA reversed[4] = {c[3], c[2], c[1], c[0]};
        QpPTankAtomicSetConstantVtxColor(tank, reversed);
        QpPTankAtomicSetConstantColor(tank, &c[1]);
        Render(tank);
        for (int v = 0; v < 4; ++v) EXPECT_EQ(g_vertices[v].colour, k.want[v]) << std::hex << k.flags << " " << v;
    }
}

// The two-corner form holds (u0, v0) and (u1, v1) and spreads them as (u0, v1), (u1, v1), (u1,
// v0), (u0, v0). With (0.25, 0.5) and (0.75, 1.0), vertex 0 gets (0.25, 1.0).
TEST_F(PTankInstanceTest, TextureCoordinatesAndNormalsReachEveryVertex) {
    const QvV2d corners[4] = {{0.25f, 0.5f}, {0.75f, 1.0f}, {0.1f, 0.2f}, {0.3f, 0.4f}};
    struct Case {
        uint32_t flags;
        QvV2d want[4];
    };
    const Case cases[] = {
        {qpPTANKDFLAGVTX2TEXCOORDS, {{0.25f, 1.0f}, {0.75f, 1.0f}, {0.75f, 0.5f}, {0.25f, 0.5f}}},
        {qpPTANKDFLAGVTX4TEXCOORDS, {corners[0], corners[1], corners[2], corners[3]}},
        // The constant two corners as created: (0, 0) and (0, 1).
        {qpPTANKDFLAGCNSVTX2TEXCOORDS, {{0, 1}, {0, 1}, {0, 0}, {0, 0}}},
        {qpPTANKDFLAGCNSVTX4TEXCOORDS, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
    };
    for (const Case& k : cases) {
        QpAtomic* tank = Tank(1, qpPTANKDFLAGPOSITION | qpPTANKDFLAGPARTNORMAL | k.flags);
        ASSERT_NE(tank, nullptr);
        // Sixteen bytes are the first two corners; the four-corner form below takes all 32.
        if (k.flags & qpPTANKDFLAGVTX2TEXCOORDS) std::memcpy(Piece<QvV2d>(tank, qpPTANKDFLAGVTX2TEXCOORDS), corners, 16);
        if (k.flags & qpPTANKDFLAGVTX4TEXCOORDS) std::memcpy(Piece<QvV2d>(tank, qpPTANKDFLAGVTX4TEXCOORDS), corners, 32);
        *Piece<QvV3d>(tank, qpPTANKDFLAGPARTNORMAL) = {0, 0.6f, 0.8f};
        Render(tank);
        for (int v = 0; v < 4; ++v) {
            EXPECT_EQ(g_vertices[v].uv.x, k.want[v].x) << std::hex << k.flags << " " << v;
            EXPECT_EQ(g_vertices[v].uv.y, k.want[v].y) << std::hex << k.flags << " " << v;
            EXPECT_EQ(g_vertices[v].normal.z, 0.8f);
        }
    }
    // Without texture coordinates or normals nothing is written there.
    QpAtomic* plain = Tank(1, qpPTANKDFLAGPOSITION);
    ASSERT_NE(plain, nullptr);
    Render(plain);
    // Setup offered both destinations, yet the fill value is still there: the data flags decide
    // what is written.
    EXPECT_EQ(g_vertices[0].uv.x, -1.0f);
    EXPECT_EQ(g_vertices[0].normal.x, -1.0f);
}

TEST_F(PTankInstanceTest, AnUnsetDestinationIsSkipped) {
    // Must be set before Render, because Setup reads it while the tank is instanced.
    g_colourDestination = false;
    QpAtomic* tank = Tank(3, qpPTANKDFLAGPOSITION | qpPTANKDFLAGPARTCOLOR);
    ASSERT_NE(tank, nullptr);
    std::memset(Piece<QvV3d>(tank, qpPTANKDFLAGPOSITION), 0, 3 * sizeof(QvV3d));
    Render(tank);
    ASSERT_EQ(g_vertices.size(), 12u);
    for (const Vtx& v : g_vertices) EXPECT_EQ(v.colour, 0xDEADBEEFu);
    // A particle at the origin with the default size of 1 has its first corner at -0.5, so
    // positions were still written.
    EXPECT_EQ(g_vertices[0].pos.x, -0.5f);
}

}  // namespace
