// The glue's set-up over a started device: the aliases, the off-screen
// buffer, buffers trading after a swap, failed set-ups, and the emitter
// trees' services.
#include "pyra/xbox/vfxgluexbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "pyra/src/sfxemittertree.h"
#include "pyra/xbox/gluedistortion.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "vandre/driver/xbox/qvxbcache.h"

namespace {

namespace gfx = platform::gfx;

class GlueXboxTest : public test::XbStartedDeviceTest {
protected:
    // The glue goes down first, while the started device that owns its memory is still there. This
    // also runs after tests that never started the glue or already stopped it, so
    // Glue_ShutdownModule has to accept a glue that is not running.
    void TearDown() override {
        Glue_ShutdownModule();
        test::XbStartedDeviceTest::TearDown();
    }
    // Headers carry the alias bits in Data while clues.pbuffer holds the plain address, so the
    // bits are masked off before the two are compared.
    static uint32_t Memory(const gfx::D3DResource& r) { return r.Data & ~gfx::kPhysicalAlias; }
    test::RecordingAssertHandler asserts;
};

TEST_F(GlueXboxTest, SetUpAliasesTheBuffersAndMakesTheOffScreenBuffer) {
    // Taken before set-up, so it serves both as the base for the growth check and as the level
    // that shutdown must return to exactly.
    const uint32_t before = device.PhysicalBytesInUse();
    Glue_InitModule();
    ASSERT_TRUE(Glue_Running());
    EXPECT_TRUE(asserts.reports.empty());
    // 640 pixels of four bytes make a 2560-byte row. The last-pixel values are the width and
    // height less half a pixel, 640 - 0.5 and 480 - 0.5.
    EXPECT_EQ(clues.tile0.Pitch, 2560u);
    EXPECT_EQ(clues.lastPixelX, 639.5f);
    EXPECT_EQ(clues.lastPixelY, 479.5f);
    EXPECT_EQ(clues.pbuffer % 128, 0u);
    // The view is asked for with the full 1,228,800 bytes, so the whole buffer has to be reachable
    // and not just its first address.
    EXPECT_NE(gfx::PhysicalView(clues.pbuffer, 2560 * 480), nullptr);
    EXPECT_GE(device.PhysicalBytesInUse() - before, 2560u * 480u);

    gfx::D3DSurface* back = nullptr;
    gfx::D3DSurface* front = nullptr;
    gfx::D3DSurface* depth = nullptr;
    ASSERT_EQ(gfx::D3DDevice_GetBackBuffer(0, &back), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_GetBackBuffer(-1, &front), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_GetDepthStencilSurface(&depth), gfx::D3D_OK);
    gfx::D3DSURFACE_DESC depthDesc{};
    gfx::D3DSurface_GetDesc(depth, &depthDesc);
    // Two headers lie over the depth memory and four over the off-screen buffer, differing in how
    // they read the same bytes. The depth format is taken from the device's own surface, so the
    // zbTex and pbufferZTex rows follow whatever depth format the fixture starts with.
    struct Alias {
        const char* name;
        gfx::D3DTexture* header;
        gfx::D3DFORMAT format;
        uint32_t memory;
    } aliases[] = {
        {"zbTex", &clues.zbTex, depthDesc.Format, Memory(*depth)},
        {"zbAsColourTex", &clues.zbAsColourTex, gfx::D3DFMT_LIN_B8G8R8A8, Memory(*depth)},
        {"bbTexA", &clues.bbTexA, gfx::D3DFMT_LIN_A8R8G8B8, Memory(*back)},
        {"bbTexB", &clues.bbTexB, gfx::D3DFMT_LIN_A8R8G8B8, Memory(*front)},
        {"pbufferTex", &clues.pbufferTex, gfx::D3DFMT_LIN_A8R8G8B8, clues.pbuffer},
        {"pbufferLinTex", &clues.pbufferLinTex, gfx::D3DFMT_LIN_A8R8G8B8, clues.pbuffer},
        {"pbufferSwapTex", &clues.pbufferSwapTex, gfx::D3DFMT_LIN_A8B8G8R8, clues.pbuffer},
        {"pbufferZTex", &clues.pbufferZTex, depthDesc.Format, clues.pbuffer},
    };
    for (const Alias& a : aliases) {
        gfx::D3DSURFACE_DESC d{};
        ASSERT_EQ(gfx::D3DTexture_GetLevelDesc(a.header, 0, &d), gfx::D3D_OK) << a.name;
        EXPECT_EQ(d.Format, a.format) << a.name;
        EXPECT_EQ(d.Width, 640u) << a.name;
        EXPECT_EQ(d.Height, 480u) << a.name;
        // Compares the raw word, because Memory would hide a header whose alias bits were never
        // set.
        EXPECT_EQ(a.header->Data, a.memory | gfx::kPhysicalAlias) << a.name;
        EXPECT_EQ(gfx::D3DBaseTexture_GetLevelCount(a.header), 1u) << a.name;
    }
    EXPECT_EQ(clues.pDepthTex, &clues.zbTex);
    EXPECT_EQ(clues.pBackTex, &clues.bbTexA);
    EXPECT_EQ(clues.pFrontTex, nullptr);
    EXPECT_NE(clues.pbufferSurf, nullptr);
    EXPECT_NE(clues.pbufferZSurf, nullptr);
    gfx::D3DResource_Release(back);
    gfx::D3DResource_Release(front);
    gfx::D3DResource_Release(depth);

    // Stopped by hand so that the byte count can be read while the device still runs. The surface
    // references were given back above, so what is left in use should be what it was before
    // set-up.
    Glue_ShutdownModule();
    EXPECT_FALSE(Glue_Running());
    EXPECT_EQ(clues.pbuffer, 0u);
    EXPECT_EQ(device.PhysicalBytesInUse(), before);
}

TEST_F(GlueXboxTest, BackAndFrontTradeAtTheCameraAfterASwap) {
    Glue_InitModule();
    ASSERT_TRUE(Glue_Running());
    Glue_BeginCamera(nullptr);
    EXPECT_EQ(clues.pBackTex, &clues.bbTexA);
    EXPECT_EQ(clues.pFrontTex, nullptr);
    // The swap turns A from back into front, and the pointers are checked after the next
    // Glue_BeginCamera. Before the first swap there is no front texture, which is why pFrontTex
    // starts as null and not as B.
    gfx::D3DDevice_Swap(0);
    Glue_BeginCamera(nullptr);
    EXPECT_EQ(clues.pBackTex, &clues.bbTexB);
    EXPECT_EQ(clues.pFrontTex, &clues.bbTexA);
    gfx::D3DDevice_Swap(0);
    Glue_BeginCamera(nullptr);
    EXPECT_EQ(clues.pBackTex, &clues.bbTexA);
    EXPECT_EQ(clues.pFrontTex, &clues.bbTexB);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(GlueXboxTest, TheCameraReadsTheViewportAndResetsTheStages) {
    Glue_InitModule();
    // Half of 320 gives the x scale and, with a left edge of 0, the x offset of 160. Half of 240
    // gives 120, negated because screen y runs downwards.
    const gfx::D3DVIEWPORT8 vp = {0, 0, 320, 240, 0.0f, 1.0f};
    gfx::D3DDevice_SetViewport(&vp);
    // Stage 2 gets another stage's coordinate index and stage 1 a texture, both of which the
    // camera must undo. The cache is flushed before the device is read, and the ASSERT proves that
    // the texture had arrived, so finding null later means it was really cleared.
    QvXboxSetCachedTextureStageState(2, gfx::D3DTSS_TEXCOORDINDEX, 0);
    QvXboxSetCachedTexture(1, &clues.pbufferTex);
    _qvXbFlushCacheBuffer();
    ASSERT_EQ(gfx::D3DDevice_GetTexture(1), &clues.pbufferTex);
    Glue_BeginCamera(nullptr);
    _qvXbFlushCacheBuffer();
    EXPECT_EQ(clues.vpScale.x, 160.0f);
    EXPECT_EQ(clues.vpOffset.x, 160.0f);
    EXPECT_EQ(clues.vpScale.y, -120.0f);
    EXPECT_EQ(gfx::D3DDevice_GetTexture(1), nullptr);
    for (uint32_t stage = 0; stage < 4; ++stage)
        EXPECT_EQ(gfx::D3DDevice_GetTextureStageState(stage, gfx::D3DTSS_TEXCOORDINDEX), stage);
}

TEST_F(GlueXboxTest, ASetUpWithoutADepthSurfaceOrOffScreenMemoryLeavesTheBackEndOff) {
    // Each case breaks one need of the set-up and names the text its report must contain. The
    // first takes the depth surface away. The second leaves 4096 bytes of physical memory, far
    // short of the 1,228,800 the off-screen buffer takes.
    struct Case {
        const char* report;
        void (*arrange)(test::RecordingDevice& device);
    } cases[] = {
        {"GetDepthStencilSurface", [](test::RecordingDevice&) { gfx::D3DDevice_SetRenderTarget(nullptr, nullptr); }},
        {"clues.pbuffer", [](test::RecordingDevice& d) { d.SetPhysicalCap(d.PhysicalBytesInUse() + 4096); }},
    };
    for (const Case& c : cases) {
        // Both surfaces are fetched before the case is arranged, since the first case unbinds them
        // and they are needed to restore the render target afterwards.
        gfx::D3DSurface* back = nullptr;
        gfx::D3DSurface* depth = nullptr;
        gfx::D3DDevice_GetBackBuffer(0, &back);
        gfx::D3DDevice_GetDepthStencilSurface(&depth);
        const uint32_t before = device.PhysicalBytesInUse();
        asserts.reports.clear();
        c.arrange(device);
        Glue_InitModule();
        EXPECT_FALSE(Glue_Running()) << c.report;
        ASSERT_EQ(asserts.reports.size(), test::Reported(1)) << c.report;
        // Builds without reporting record nothing, so reports[0] may be read only under this
        // condition.
        if constexpr (test::kReportsChecks) {
            EXPECT_NE(asserts.reports[0].message.find(c.report), std::string::npos) << asserts.reports[0].message;
        }
        EXPECT_EQ(device.PhysicalBytesInUse(), before) << c.report;
        // No result is checked here: with the back end off, the camera calls just have to return.
        Glue_BeginCamera(nullptr);
        Glue_EndCamera(nullptr);
        // Both arrangements are undone whichever case ran, so the next one starts from a working
        // device.
        device.SetPhysicalCap(0);
        gfx::D3DDevice_SetRenderTarget(back, depth);
        gfx::D3DResource_Release(back);
        gfx::D3DResource_Release(depth);
    }
}

TEST_F(GlueXboxTest, TheEmitterTreesServices) {
    const GlueSkeletonDesc* desc = Glue_GetDefaultSkeletonDesc();
    ASSERT_EQ(desc->iNumBoneEntries, 26);
    EXPECT_STREQ(desc->boneNames[0], "m_navel");
    EXPECT_STREQ(desc->boneNames[11], "m_chest1");
    EXPECT_STREQ(desc->boneNames[25], "r_wrist");
    EXPECT_EQ(desc->boneIndices, nullptr);

    EmitterTree* tree = Glue_AllocEmitterTree(5);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->iMaxNodes, 5);
    EXPECT_EQ(tree->iNumNodes, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tree) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tree->nodes) % 16, 0u);
    // The nodes must begin past the header, or filling them below would overwrite iMaxNodes and
    // the nodes pointer itself.
    EXPECT_GE(reinterpret_cast<uint8_t*>(tree->nodes), reinterpret_cast<uint8_t*>(tree) + sizeof(EmitterTree));
    std::memset(tree->nodes, 0xAB, 5 * sizeof(EmitterNode));  // the room is there (the sanitiser checks)
    Glue_Free(tree);
}

TEST_F(GlueXboxTest, DistortionObjectsLieOverTheOffScreenBuffer) {
    Glue_InitModule();
    ASSERT_TRUE(Glue_Running());
    const GlueDistortionObjects& o = Glue_DistortionObjects();
    gfx::D3DSURFACE_DESC d{};
    ASSERT_EQ(gfx::D3DTexture_GetLevelDesc(const_cast<gfx::D3DTexture*>(&o.distortMapTex), 0, &d), gfx::D3D_OK);
    EXPECT_EQ(d.Width, 64u);
    EXPECT_EQ(d.Format, gfx::D3DFMT_LIN_A8R8G8B8);
    EXPECT_EQ(Memory(o.distortMapTex), clues.pbuffer);
    ASSERT_EQ(gfx::D3DTexture_GetLevelDesc(const_cast<gfx::D3DTexture*>(&o.distortCopyTex), 0, &d), gfx::D3D_OK);
    EXPECT_EQ(d.Width, 640u);
    EXPECT_EQ(d.Height, 240u);
    EXPECT_EQ(d.Format, gfx::D3DFMT_LIN_X8R8G8B8);
    // The copy starts 240 rows down and is 240 rows high, so it fills the lower half of the
    // 480-row buffer and leaves the map and the vertices in the upper half.
    EXPECT_EQ(Memory(o.distortCopyTex), clues.pbuffer + 240 * 2560);
    EXPECT_EQ(Memory(o.distortVertexBuffer), clues.pbuffer + o.streamOffset);
    // 256 bytes are the 64 four-byte texels of one map row, so the vertex stream begins just to
    // the right of the map's first row.
    EXPECT_EQ(o.streamOffset, 256u);
    EXPECT_EQ(o.rowStride, 640u);  // the colour pitch in texels
    EXPECT_EQ(o.constants[2][3], 1000.0f);
    EXPECT_EQ(o.constants[3][1], 240.0f);
}

TEST_F(GlueXboxTest, GridStripsStepByTheColourPitchWithinSixteenBitIndices) {
    uint32_t row[kDistortionRowCommand];
    // A row is one command word and 66 index words, the count held in the command. Each index word
    // packs two 16-bit indices, the first in the low half. The 64 pairs (0, 640) to (63, 703) fill
    // words 2 to 65; the words around them repeat the first and last index, giving triangles
    // without area where strips meet.
    Glue_DistortionGridRow(0, 640, row);
    EXPECT_EQ(row[0], 0x40000000u | 66u << 18 | 0x1800);
    EXPECT_EQ(row[1], 0u);                      // (0, 0)
    EXPECT_EQ(row[2], 640u << 16);              // (0, 640)
    EXPECT_EQ(row[65], 63u | (640u + 63) << 16);
    EXPECT_EQ(row[66], (640u + 63) | (640u + 63) << 16);
    // The strip starting at row 62 ends on row 63, at index 63 * 640 + 63 = 40383, which still
    // fits in 16 bits.
    Glue_DistortionGridRow(62, 640, row);
    EXPECT_EQ(row[66], (63u * 640 + 63) | (63u * 640 + 63) << 16);

    // A wider buffer strides by its own pitch; one whose rows pass 16-bit
    // indices has no grid.
    EXPECT_EQ(Glue_DistortionRowStride(1024 * 4 - 4), 1023u);
    // At 1023 texels, 64 rows span 65472 indices. At 1024 they span 65536, one more than a 16-bit
    // value can hold, so the stride comes back as 0 and one report is made.
    EXPECT_EQ(Glue_DistortionRowStride(1024 * 4), 0u);
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));
}

}  // namespace
