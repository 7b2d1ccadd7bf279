// Particle tanks on the console paths: the quads and points they write into
// the dynamic vertex buffer, the encodings, the skipped renders, and whole
// tanks drawn on the rasterising software device.
#include "vandre/plugin/ptank/xbox/ptankxbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/gfx/rasterstates.h"
#include "tests/support/gfx/golden.h"
#include "tests/vandre/world/pipe/p2/xbox/xbgoldenfixture.h"
#include "tools/models/qpbspworld.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/plugin/ptank/ptank.h"
#include "vandre/plugin/ptank/xbox/ptankxboxopt.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"

namespace {

namespace gfx = platform::gfx;

class PTankXboxTest : public test::XbGoldenTest {
protected:
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(QpPTankPluginAttach());
    }
    void SetUp() override {
        XbGoldenTest::SetUp();
        ASSERT_EQ(MakeWorld(models::BspWorldSpec{}).size(), 4u);
        // Puts the camera at z = 20 looking along +z, so particles near (32, 32, 32) lie 12 units
        // in front of it.
        Look({32, 32, 20}, 0);
    }
    void TearDown() override {
        for (QpAtomic* tank : tanks) {
            // The atomic lets go of its frame first, and the frames are destroyed after the tanks,
            // so no tank is left holding a destroyed frame.
            QpAtomicSetFrame(tank, nullptr);
            QpPTankAtomicDestroy(tank);
        }
        for (QvFrame* frame : frames) QvFrameDestroy(frame);
        XbGoldenTest::TearDown();
    }
    // platFlags chooses the path: 0 gives quads, qpPTANKXBOXOPTIMISED gives point sprites. Each
    // tank gets a frame of its own, and the active count is raised to the full count because a new
    // tank starts at 0.
    QpAtomic* Tank(int32_t count, uint32_t flags, uint32_t platFlags = 0) {
        QpAtomic* tank = QpPTankAtomicCreate(count, flags, platFlags);
        EXPECT_NE(tank, nullptr);
        if (tank == nullptr) return nullptr;
        tanks.push_back(tank);
        frames.push_back(QvFrameCreate());
        QpAtomicSetFrame(tank, frames.back());
        QpPTankAtomicSetActiveParticlesCount(tank, count);
        return tank;
    }
    template <typename T>
    static void Fill(QpAtomic* tank, uint32_t piece, const std::function<T(int32_t)>& value) {
        // Steps by the lock's stride, so it works with either data layout. It fills the active
        // particles, so a later change of the count is not covered.
        QpPTankLockRecord r;
        ASSERT_TRUE(QpPTankAtomicLock(tank, &r, piece, qpPTANKLOCKWRITE));
        for (int32_t i = 0; i < QpPTankAtomicGetActiveParticlesCount(tank); ++i) {
            const T v = value(i);
            std::memcpy(r.data + static_cast<intptr_t>(i) * r.stride, &v, sizeof v);
        }
        // Needed for the new data to reach instancing at the next render.
        QpPTankAtomicUnlock(tank);
    }
    // `body` between the camera's begin and end update.
    void InUpdate(const std::function<void()>& body) {
        // The quad setup turns the quads to face the camera, so it has to run while a camera
        // update is open.
        QpWorldAddCamera(world, camera);
        ASSERT_NE(QvCameraBeginUpdate(camera), nullptr);
        body();
        QvCameraEndUpdate(camera);
        QpWorldRemoveCamera(world, camera);
    }
    // The quad path's setup and callbacks, keeping where they wrote.
    QpPTankInstanceData Instance(QpAtomic* tank) {
        QpPTankAtomicData* t = QPATOMICPTANKPLUGINDATA(tank);
        // Zeroed first, so a destination that the setup leaves unset reads as null and its
        // callback is skipped.
        QpPTankInstanceData in = {};
        const int32_t n = t->activePCount;
        // Must come first: it provides the destinations and the right and up axes that the
        // position callback takes.
        t->insSetup(&in, tank, &t->publicData, n, 0);
        if (in.positions.data) t->insPosition(&in.positions, &in.right, &in.up, n, &t->publicData);
        // Texture coordinates, colours and normals are optional, so both the callback and the
        // destination are tested. The position callback is taken as present.
        if (t->insUV && in.uvs.data) t->insUV(&in.uvs, n, &t->publicData);
        if (t->insColor && in.colors.data) t->insColor(&in.colors, n, &t->publicData);
        if (t->insNormal && in.normals.data) t->insNormal(&in.normals, n, &t->publicData);
        return in;
    }
    template <typename T>
    static T At(const QpPTankLockRecord& r, int32_t vertex) {
        T v;
        // Copies the bytes because a stride such as 14 leaves some vertices off a 4-byte boundary.
        std::memcpy(&v, r.data + static_cast<intptr_t>(vertex) * r.stride, sizeof v);
        return v;
    }
    // Tells the two paths apart by the first argument of the logged draw call: 8 for quads, 1 for
    // points.
    size_t QuadDraws() const { return Log({"D3DDevice_DrawVertices(8"}).size(); }
    size_t PointDraws() const { return Log({"D3DDevice_DrawVertices(1"}).size(); }
    test::Image Render(QpAtomic* tank) {
        // Frames created or moved since the last draw have to be synchronised before the atomic is
        // rendered.
        _qvFrameSyncDirty();
        return Draw([](void* a) { QpAtomicRender(static_cast<QpAtomic*>(a)); }, tank);
    }

    std::vector<QpAtomic*> tanks;
    std::vector<QvFrame*> frames;
};

// The tolerance absorbs the rounding of the sine and cosine: at a quarter turn the cosine is not
// exactly 0.
void ExpectV3(QvV3d actual, QvV3d expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

TEST_F(PTankXboxTest, QuadsFaceTheCameraAndTurnWithTheConstantRotation) {
    // The camera at the origin looking along +z: right (1, 0, 0), up (0, 1, 0).
    Look({0, 0, 0}, 0);
    QpAtomic* tank = Tank(1, qpPTANKDFLAGPOSITION);
    const QvV2d size = {2, 4};
    QpPTankAtomicSetConstantSize(tank, &size);
    Fill<QvV3d>(tank, qpPTANKDFLAGPOSITION, [](int32_t) { return QvV3d{0, 0, 0}; });
    InUpdate([&] {
        const QpPTankInstanceData in = Instance(tank);
        ASSERT_NE(in.positions.data, nullptr);
        EXPECT_EQ(in.positions.stride, 12);
        // The order is P - R - U, P + R - U, P + R + U, P - R + U with half extents R = (-1, 0, 0)
        // and U = (0, 2, 0), which is why the first corner lies at +x.
        const QvV3d expected[4] = {{1, -2, 0}, {-1, -2, 0}, {-1, 2, 0}, {1, 2, 0}};
        for (int32_t v = 0; v < 4; ++v) ExpectV3(At<QvV3d>(in.positions, v), expected[v]);
    });

    // The quarter turn follows R' = -U and U' = R. Starting from R = (-1, 0, 0) and U = (0, 1, 0),
    // it gives (0, -1, 0) and (-1, 0, 0). A constant turn is the same for the whole tank, so it
    // shows in the axes.
    QpAtomic* turned = Tank(1, qpPTANKDFLAGPOSITION | qpPTANKDFLAGCNS2DROTATE);
    QpPTankAtomicSetConstantRotate(turned, static_cast<float>(M_PI / 2));
    InUpdate([&] {
        const QpPTankInstanceData in = Instance(turned);
        ExpectV3(in.right, {0, -1, 0});
        ExpectV3(in.up, {-1, 0, 0});
    });
}

TEST_F(PTankXboxTest, ConstantCoordinatesCompressOnlyWithinTheUnitRange) {
    struct Case {
        QvV2d corners[2];
        // 12 bytes of position plus either 2 bytes of packed coordinates, making 14, or two
        // floats, making 20. Exactly 0 and 1 still pack; a single value outside that range
        // switches the whole tank to floats.
        int32_t stride;  // position and coordinates
    };
    const Case cases[] = {
        {{{0.25f, 0.5f}, {0.75f, 1.0f}}, 14},
        {{{0.0f, 0.0f}, {1.0f, 1.0f}}, 14},
        {{{0.0f, 0.0f}, {1.01f, 1.0f}}, 20},
        {{{-0.01f, 0.0f}, {1.0f, 1.0f}}, 20},
    };
    for (const Case& c : cases) {
        QpAtomic* tank = Tank(2, qpPTANKDFLAGPOSITION | qpPTANKDFLAGCNSVTX2TEXCOORDS);
        QpPTankAtomicSetConstantVtx2TexCoords(tank, c.corners);
        InUpdate([&] {
            const QpPTankInstanceData in = Instance(tank);
            ASSERT_NE(in.uvs.data, nullptr);
            EXPECT_EQ(in.uvs.stride, c.stride);
            // The coordinates follow the position in both formats; just their size differs.
            EXPECT_EQ(in.uvs.data - in.positions.data, 12);
        });
    }
    // The first case's bytes: u 63 / 191, v 127 / 255; vertex 0 is (u0, v1).
    QpAtomic* tank = tanks.front();
    InUpdate([&] {
        const QpPTankInstanceData in = Instance(tank);
        // u is the low byte and v the high byte, scaled by 255 and cut off: 0.25 gives 63.75 and
        // so 63, 0.5 gives 127.5 and so 127.
        const uint16_t expected[4] = {63 | 255 << 8, 191 | 255 << 8, 191 | 127 << 8, 63 | 127 << 8};
        // Eight vertices are two particles, and the constant pattern repeats after four.
        for (int32_t v = 0; v < 8; ++v) EXPECT_EQ(At<uint16_t>(in.uvs, v), expected[v % 4]) << v;
    });
}

TEST_F(PTankXboxTest, NormalsArePackedAndFollowThePositions) {
    // x and y take 11 bits each from the bottom and z the top 10, all signed. The largest z is
    // 511, and 511 << 22 = 0x7FC00000. A negative value has to be masked to its field before it is
    // shifted, or its sign bits would spill into the next one.
    EXPECT_EQ(_qpPTankPackNormal({0, 0, 1}), 0x7FC00000u);
    EXPECT_EQ(_qpPTankPackNormal({1, 0, 0}), 1023u);
    EXPECT_EQ(_qpPTankPackNormal({0, -1, 0}), (static_cast<uint32_t>(-1023) & 0x7FF) << 11);

    QpAtomic* tank = Tank(2, qpPTANKDFLAGPOSITION | qpPTANKDFLAGPARTNORMAL | qpPTANKDFLAGPARTCOLOR);
    Fill<QvV3d>(tank, qpPTANKDFLAGPARTNORMAL, [](int32_t i) { return i ? QvV3d{1, 0, 0} : QvV3d{0, 0, 1}; });
    Fill<QvRGBA>(tank, qpPTANKDFLAGPARTCOLOR, [](int32_t) { return QvRGBA{255, 0, 0, 128}; });
    InUpdate([&] {
        const QpPTankInstanceData in = Instance(tank);
        // 12 bytes of position, 4 of packed normal and 4 of colour, in that order.
        EXPECT_EQ(in.positions.stride, 20);
        EXPECT_EQ(in.normals.data - in.positions.data, 12);
        EXPECT_EQ(in.colors.data - in.positions.data, 16);
        for (int32_t v = 0; v < 4; ++v) {
            EXPECT_EQ(At<uint32_t>(in.normals, v), 0x7FC00000u);
            // The second particle starts at vertex 4, so this also proves that the source moves on
            // by one normal per four vertices.
            EXPECT_EQ(At<uint32_t>(in.normals, 4 + v), 1023u);
            // Red 255 with alpha 128 packs as alpha, red, green, blue: 0x80FF0000.
            EXPECT_EQ(At<uint32_t>(in.colors, v), 0x80FF0000u);
        }
    });
}

TEST_F(PTankXboxTest, AQuadTankWhoseBufferWasNotWrittenDrawsNothing) {
    QpAtomic* tank = Tank(4, qpPTANKDFLAGPOSITION);
    Fill<QvV3d>(tank, qpPTANKDFLAGPOSITION, [](int32_t i) { return QvV3d{30.0f + i, 32, 32}; });
    device.log.clear();
    // A render under normal conditions first, so that the zero further down is known to come from
    // the failed lock.
    Render(tank);
    EXPECT_EQ(QuadDraws(), 1u);

    // Every idle buffer released and the arena taken up: the lock fails.
    XbDynamicVertexBufferDiscardMemory(~0u, true);
    // Holds the addresses so they can be given back. The sizes go from large to small, each until
    // the allocator returns 0, so the smaller requests fill the gaps the larger ones leave.
    std::vector<uint32_t> taken;
    for (uint32_t size : {65536u, 4096u, 256u, 32u})
        for (uint32_t a; (a = _qvXbMemoryPhysicalAlloc(size, 32)) != 0;) taken.push_back(a);
    device.log.clear();
    Render(tank);
    EXPECT_EQ(QuadDraws(), 0u);
    // Returns the arena's memory before the fixture shuts down.
    for (uint32_t a : taken) _qvXbMemoryPhysicalFree(a);
}

TEST_F(PTankXboxTest, PointSpriteLocksWriteTheirPointsAndGuardTheRender) {
    const uint32_t flags = qpPTANKDFLAGPOSITION | qpPTANKDFLAGPARTCOLOR;
    QpAtomic* tank = Tank(4, flags, qpPTANKXBOXOPTIMISED);
    QpPTankAtomicXboxLock(tank);
    // One lock record serves all tanks. The same pointer is read throughout this test, and its
    // contents change with whichever tank was locked last.
    const QpPTankXboxLockData* lock = _qpPTankXboxGetLockData();
    ASSERT_EQ(QPATOMICPTANKPLUGINDATA(tank)->publicData.userData, lock);
    ASSERT_NE(lock->vbLock, nullptr);
    // 12 bytes of position plus 4 of colour per point, with a single vertex for each particle.
    EXPECT_EQ(lock->stride, 16);
    EXPECT_EQ(lock->useConstantColor, 0u);
    const QvRGBA red = {255, 0, 0, 255};
    QpPTankAtomicXboxUpdateColor(tank, &red, 2);
    uint32_t word;
    // Point 2 starts at 2 * 16 = 32, and its colour lies 12 bytes further on, at 44.
    std::memcpy(&word, lock->vbLock + 44, 4);
    EXPECT_EQ(word, 0xFFFF0000u);
    const QvV3d at = {1, 2, 3};
    QpPTankAtomicXboxUpdatePosition(tank, &at, 3);
    // Point 3 starts at 3 * 16 = 48, with its position first.
    EXPECT_EQ(std::memcmp(lock->vbLock + 48, &at, 12), 0);
    // Past the locked points: refused, nothing written.
    QpPTankAtomicXboxUpdatePosition(tank, &at, 4);
    EXPECT_EQ(Asserts().empty(), !test::kReportsChecks);  // the release variant makes no reports
    for (int32_t i = 0; i < 4; ++i) QpPTankAtomicXboxUpdatePosition(tank, &at, i);
    QpPTankAtomicXboxUnlock(tank);
    // The unlock clears the write pointer, so points have to be written between lock and unlock.
    EXPECT_EQ(lock->vbLock, nullptr);
    device.log.clear();
    Render(tank);
    EXPECT_EQ(PointDraws(), 1u);

    // Another tank's lock since: the first tank's render draws nothing.
    QpAtomic* other = Tank(2, qpPTANKDFLAGPOSITION, qpPTANKXBOXOPTIMISED);
    QpPTankAtomicXboxLock(other);
    // This tank has no colour piece, so its points shrink to the position and the constant colour
    // is used instead.
    EXPECT_EQ(lock->stride, 12);
    EXPECT_EQ(lock->useConstantColor, 1u);
    QpPTankAtomicXboxUnlock(other);
    device.log.clear();
    Render(tank);
    EXPECT_EQ(PointDraws(), 0u);
    // The buffer locked again by someone else since the tank's own lock.
    QpPTankAtomicXboxLock(tank);
    QpPTankAtomicXboxUnlock(tank);
    // Any later lock of the dynamic buffer makes the tank's points stale, even one that involves
    // no tank. A point sprite tank therefore has to be locked and filled again before it can draw
    // after such a lock.
    ASSERT_NE(QvXboxLockDynamicVertexBuffer(64), nullptr);
    device.log.clear();
    Render(tank);
    EXPECT_EQ(PointDraws(), 0u);
    // Instancing on this path only keeps the flags.
    EXPECT_TRUE(qpPTankXboxInstance(tank, &QPATOMICPTANKPLUGINDATA(tank)->publicData, 4, 0x1234));
    // The points come from the Xbox lock calls, so there is nothing to build here and the flags
    // are just stored.
    EXPECT_EQ(QPATOMICPTANKPLUGINDATA(tank)->instFlags, 0x1234u);
}

TEST_F(PTankXboxTest, NullOrNonTankAtomicsAreRefused) {
    QpAtomic* plain = QpAtomicCreate();
    for (QpAtomic* atomic : {static_cast<QpAtomic*>(nullptr), plain}) {
        QpPTankAtomicXboxLock(atomic);
        QpPTankAtomicXboxUnlock(atomic);
        const QvV3d at = {0, 0, 0};
        QpPTankAtomicXboxUpdatePosition(atomic, &at, 0);
    }
    // Three refused calls for each of the two atomics. The reports are not cleared between the
    // passes, so they add up to 6.
    EXPECT_EQ(Asserts().size(), test::kReportsChecks ? 6u : 0u);
    QpAtomicDestroy(plain);
}

TEST_F(PTankXboxTest, AHundredTexturedParticlesWithVertexAlpha) {
    QpAtomic* tank = Tank(100, qpPTANKDFLAGPOSITION | qpPTANKDFLAGPARTCOLOR | qpPTANKDFLAG2DROTATE |
                                   qpPTANKDFLAGCNSVTX2TEXCOORDS);
    // Slightly smaller than the grid spacing of 1, so unturned neighbours do not touch.
    const QvV2d size = {0.9f, 0.9f}, corners[2] = {{0, 0}, {1, 1}};
    QpPTankAtomicSetConstantSize(tank, &size);
    QpPTankAtomicSetConstantVtx2TexCoords(tank, corners);
    QpPTankAtomicSetTexture(tank, Texture("ring", 32, [](int32_t x, int32_t y) {
                                // r is the squared distance from the middle: below 64 is a white
                                // disc of radius 8, below 225 a tinted ring out to 15, and the
                                // rest is clear.
                                const int32_t dx = x - 16, dy = y - 16, r = dx * dx + dy * dy;
                                // A notch along +u shows each particle's turn.
                                if (dx > 0 && dy * dy < 9) return 0x00000000u;
                                return r < 64 ? 0xFFFFFFFFu : r < 225 ? 0xFF8080FFu : 0x00000000u;
                            }));
    QpPTankAtomicSetVertexAlpha(tank, true);
    QpPTankAtomicSetBlendModes(tank, 5, 6);
    // A 10 by 10 grid from 27.5 to 36.5 on both axes, centred on the camera's line of sight.
    Fill<QvV3d>(tank, qpPTANKDFLAGPOSITION, [](int32_t i) {
        return QvV3d{27.5f + static_cast<float>(i % 10), 27.5f + static_cast<float>(i / 10), 32.0f};
    });
    // Red and alpha change along a row and green from row to row, so a misplaced particle shows in
    // the image. The extremes stay within a byte: red falls to 75, green reaches 231 and alpha
    // 233.
    Fill<QvRGBA>(tank, qpPTANKDFLAGPARTCOLOR, [](int32_t i) {
        return QvRGBA{static_cast<uint8_t>(255 - 20 * (i % 10)), static_cast<uint8_t>(60 + 19 * (i / 10)), 160,
                      static_cast<uint8_t>(80 + 17 * (i % 10))};
    });
    // Each particle is turned a little further than the one before, up to 14.85 radians, so angles
    // beyond a full turn are drawn as well.
    Fill<float>(tank, qpPTANKDFLAG2DROTATE, [](int32_t i) { return 0.15f * static_cast<float>(i); });
    uint32_t src = 0, dst = 0;
    // Read before the tank is drawn, to compare with the states after it.
    QvRenderStateGet(qvRENDERSTATESRCBLEND, &src);
    QvRenderStateGet(qvRENDERSTATEDESTBLEND, &dst);
    const test::Image image = Render(tank);
    EXPECT_TRUE(test::MatchesGolden("ptank_textured_quads", image));
    // The blend states the tank changed are back.
    uint32_t srcAfter = 0, dstAfter = 0;
    QvRenderStateGet(qvRENDERSTATESRCBLEND, &srcAfter);
    QvRenderStateGet(qvRENDERSTATEDESTBLEND, &dstAfter);
    EXPECT_EQ(srcAfter, src);
    EXPECT_EQ(dstAfter, dst);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(PTankXboxTest, APointSpriteTank) {
    QpAtomic* tank = Tank(25, qpPTANKDFLAGPOSITION | qpPTANKDFLAGPARTCOLOR | qpPTANKDFLAGCNSVTX2TEXCOORDS,
                          qpPTANKXBOXOPTIMISED);
    const QvV2d size = {0.4f, 0.4f};
    QpPTankAtomicSetConstantSize(tank, &size);
    // Alpha in the texture blends without vertex alpha.
    QpPTankAtomicSetTexture(tank, Texture("spot", 32, [](int32_t x, int32_t y) {
                                // A disc of radius 14. Outside it the texels stay white with zero
                                // alpha, so the alpha alone cuts out the shape.
                                const int32_t dx = x - 16, dy = y - 16;
                                return dx * dx + dy * dy < 196 ? 0xFFFFFFFFu : 0x00FFFFFFu;
                            }));
    // This path takes its points through the Xbox lock rather than the ordinary piece locks.
    // Nothing else may lock the dynamic buffer between here and the render, or the tank would draw
    // nothing.
    QpPTankAtomicXboxLock(tank);
    for (int32_t i = 0; i < 25; ++i) {
        // A 5 by 5 grid with a spacing of 2, spread over the depths 32, 33 and 34, so size and
        // order at different distances show in the image.
        const QvV3d at = {28.0f + 2.0f * static_cast<float>(i % 5), 28.0f + 2.0f * static_cast<float>(i / 5),
                          32.0f + static_cast<float>(i % 3)};
        const QvRGBA colour = {static_cast<uint8_t>(50 * (i % 5) + 40), static_cast<uint8_t>(200 - 40 * (i / 5)),
                               static_cast<uint8_t>(90 + 6 * i), 255};
        QpPTankAtomicXboxUpdatePosition(tank, &at, i);
        QpPTankAtomicXboxUpdateColor(tank, &colour, i);
    }
    QpPTankAtomicXboxUnlock(tank);
    const test::Image image = Render(tank);
    EXPECT_TRUE(test::MatchesGolden("ptank_point_sprites", image));
    // Starts at 1 so that the 0 expected below must really have been read.
    uint32_t sprites = 1, op = 0;
    QvXboxGetCachedRenderState(gfx::D3DRS_POINTSPRITEENABLE, &sprites);
    QvXboxGetCachedTextureStageState(3, gfx::D3DTSS_COLOROP, &op);
    // Point sprites and texture stage 3 must be off again after the render, or they would affect
    // whatever is drawn next.
    EXPECT_EQ(sprites, 0u);
    EXPECT_EQ(op, gfx::D3DTOP_DISABLE);
    EXPECT_TRUE(Asserts().empty());
}

}  // namespace
