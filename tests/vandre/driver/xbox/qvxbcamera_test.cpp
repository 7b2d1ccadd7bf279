/*
 * Checks the camera side of the driver by calling the engine's camera functions and then reading
 * the device's state and its log. An update loads view, projection, viewport, fog and render
 * target. A clear becomes either one device call or a drawn quad, depending on the raster;
 * presenting and the material set-up are covered as well. MakeCamera supplies the common camera
 * and clears the log, and the fixture destroys whatever a test has registered.
 */
#include "vandre/driver/xbox/qvxbcamera.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/world/qpmaterial.h"

namespace gfx = platform::gfx;

namespace {

std::vector<std::string> Lines(std::initializer_list<const char*> lines) { return {lines.begin(), lines.end()}; }

// Owns the camera, the frame and the rasters. The pointers stay null until MakeCamera runs, and
// the material test never calls it, so TearDown checks each of them.
class QvXbCameraTest : public test::XbStartedDeviceTest {
protected:
    void TearDown() override {
        // A failed ASSERT can leave an update open, and the first test leaves its parallel one
        // open; it has to end before the camera is destroyed.
        if (QvCameraGetCurrentCamera() != nullptr) QvCameraEndUpdate(QvCameraGetCurrentCamera());
        if (camera != nullptr) QvCameraDestroy(camera);
        // Newest first, so a sub-raster goes before the raster whose pixels it uses.
        for (auto it = rasters.rbegin(); it != rasters.rend(); ++it) QvRasterDestroy(*it);
        if (frame != nullptr) QvFrameDestroy(frame);
        test::XbStartedDeviceTest::TearDown();
    }

    // Registers the raster for TearDown, so callers must not destroy it themselves. A failed
    // creation returns null and is not registered.
    QvRaster* NewRaster(int32_t width, int32_t height, int32_t flags) {
        QvRaster* raster = QvRasterCreate(width, height, 0, flags);
        if (raster != nullptr) rasters.push_back(raster);
        return raster;
    }

    // A camera at (0, 0, -5) looking along +z into the back buffer, with the
    // device's own depth buffer.
    void MakeCamera() {
        camera = QvCameraCreate();
        frame = QvFrameCreate();
        QvCameraSetFrame(camera, frame);
        QvCameraSetRaster(camera, NewRaster(640, 480, qvRASTERTYPECAMERA));
        QvCameraSetZRaster(camera, NewRaster(640, 480, qvRASTERTYPEZBUFFER));
        // With the planes at 1 and 11 the depth range is 10, which gives the projection terms
        // checked below: 11 / 10 = 1.1 and 1 / 10 = 0.1.
        QvCameraSetNearClipPlane(camera, 1.0f);
        QvCameraSetFarClipPlane(camera, 11.0f);
        QvCameraSetFogDistance(camera, 3.0f);
        const QvV3d position = {0, 0, -5};
        QvFrameTranslate(frame, &position, qvCOMBINE_REPLACE);
        // Set-up calls are dropped, so a test sees only what it causes itself.
        device.log.clear();
    }

    // Level 0 of a 32-bit texture raster as linear words.
    std::vector<uint32_t> Words(QvRaster* raster) {
        // Packed without row padding, since the raster's stride may be larger than width * 4. If
        // the lock fails the result is empty, which cannot equal the words of a real raster.
        std::vector<uint32_t> words(static_cast<size_t>(raster->width) * raster->height);
        uint8_t* pixels = QvRasterLock(raster, 0, qvRASTERLOCKREAD);
        if (pixels == nullptr) return {};
        for (int32_t y = 0; y < raster->height; ++y)
            std::memcpy(&words[static_cast<size_t>(y) * raster->width], pixels + y * raster->stride,
                        static_cast<size_t>(raster->width) * 4);
        QvRasterUnlock(raster);
        return words;
    }

    QvCamera* camera = nullptr;
    QvFrame* frame = nullptr;
    std::vector<QvRaster*> rasters;
};

TEST_F(QvXbCameraTest, BeginUpdateLoadsTheMirroredViewTheProjectionAndTheTarget) {
    MakeCamera();
    const QvV2d window = {0.5f, 0.25f};
    const QvV2d offset = {0.1f, 0.2f};
    QvCameraSetViewWindow(camera, &window);
    QvCameraSetViewOffset(camera, &offset);
    ASSERT_NE(QvCameraBeginUpdate(camera), nullptr);
    EXPECT_EQ(_qvXbCameraGetCurrent(), camera);

    gfx::D3DMATRIX view{}, projection{};
    ASSERT_EQ(gfx::D3DDevice_GetTransform(gfx::D3DTS_VIEW, &view), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_GetTransform(gfx::D3DTS_PROJECTION, &projection), gfx::D3D_OK);
    // The first column is negated, which mirrors x. The last row moves the world by +5 in z, the
    // opposite of the camera's position.
    const float expectedView[4][4] = {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 5, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(view.m[r][c], expectedView[r][c]) << r << c;
    const float* p = &projection.m[0][0];
    // The scales are the reciprocals of the view window: 1 / 0.5 = 2 and 1 / 0.25 = 4. The offset
    // terms are the view offset times these, 0.1 * 2 = 0.2 and 0.2 * 4 = 0.8, once in the z row
    // and once negated in the last row. They cancel at z = 1, so the offset shifts nothing at that
    // distance.
    EXPECT_FLOAT_EQ(p[0], 2.0f);
    EXPECT_FLOAT_EQ(p[5], 4.0f);
    EXPECT_FLOAT_EQ(p[8], 0.2f);
    EXPECT_FLOAT_EQ(p[9], 0.8f);
    EXPECT_FLOAT_EQ(p[12], -0.2f);
    EXPECT_FLOAT_EQ(p[13], -0.8f);
    // Together with the -1.1 below, the near plane gives 1.1 - 1.1 = 0, and the far plane gives
    // (12.1 - 1.1) / 11 = 1.
    EXPECT_FLOAT_EQ(p[10], 1.1f);
    EXPECT_FLOAT_EQ(p[11], 1.0f);
    EXPECT_FLOAT_EQ(p[14], -1.1f);
    EXPECT_FLOAT_EQ(p[15], 0.0f);

    gfx::D3DVIEWPORT8 viewport{};
    gfx::D3DDevice_GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 640u);
    EXPECT_EQ(viewport.Height, 480u);
    EXPECT_EQ(viewport.MaxZ, 1.0f);
    uint32_t fogStart = 0, fogEnd = 0;
    // Read from the cache, which holds the requested value whether or not it has been flushed.
    // Both states carry floats as bit patterns.
    QvXboxGetCachedRenderState(94, &fogStart);
    QvXboxGetCachedRenderState(95, &fogEnd);
    EXPECT_EQ(fogStart, 0x40400000u);  // 3.0
    EXPECT_EQ(fogEnd, 0x41300000u);    // 11.0
    EXPECT_EQ(Log({"D3DDevice_SetTextureStageState"}),
              Lines({"D3DDevice_SetTextureStageState(0, 21, 0)",
                     "D3DDevice_SetTextureStageState(0, 28, 0)"}));
    EXPECT_EQ(_qvXbGetStateCache()->renderTarget, _QvXbDeviceGlobals.defaultColourSurface);
    EXPECT_EQ(_qvXbGetStateCache()->depthStencil, _QvXbDeviceGlobals.defaultDepthSurface);

    QvCameraEndUpdate(camera);
    EXPECT_EQ(_qvXbCameraGetCurrent(), nullptr);

    // A parallel camera.
    QvCameraSetProjection(camera, qvPARALLEL);
    // p still points into the same matrix, which the next call refills, so the checks below read
    // the parallel projection. Here w stays 1 and depth is linear: z = 11 gives 1.1 - 0.1 = 1.
    ASSERT_NE(QvCameraBeginUpdate(camera), nullptr);
    gfx::D3DDevice_GetTransform(gfx::D3DTS_PROJECTION, &projection);
    EXPECT_FLOAT_EQ(p[10], 0.1f);
    EXPECT_FLOAT_EQ(p[11], 0.0f);
    EXPECT_FLOAT_EQ(p[14], -0.1f);
    EXPECT_FLOAT_EQ(p[15], 1.0f);
}

TEST_F(QvXbCameraTest, ClearFollowsTheFlagTable) {
    MakeCamera();
    QvRGBA colour = {0x11, 0x22, 0x33, 0x44};
    // The stencil value is passed with every clear, also with those that do not touch the stencil.
    QvXboxSetStencilClear(7);
    struct Case {
        int32_t mode;
        uint32_t depthBits;
        const char* call;
    };
    // The third argument holds the clear flags: 240 for colour, 1 for depth, 2 for stencil. A
    // depth clear adds the stencil when the depth buffer has 32 bits, giving 3. The colour
    // 1141973555 is 0x44112233, alpha first, and is 0 when the image is not cleared.
    const Case cases[] = {
        {qvCAMERACLEARIMAGE, 32, "D3DDevice_Clear(0, null, 240, 1141973555, 1.000000, 7)"},
        {qvCAMERACLEARZ, 32, "D3DDevice_Clear(0, null, 3, 0, 1.000000, 7)"},  // stencil added
        {qvCAMERACLEARZ, 16, "D3DDevice_Clear(0, null, 1, 0, 1.000000, 7)"},
        {qvCAMERACLEARSTENCIL, 16, "D3DDevice_Clear(0, null, 2, 0, 1.000000, 7)"},
        {qvCAMERACLEARIMAGE | qvCAMERACLEARZ, 16, "D3DDevice_Clear(0, null, 241, 1141973555, 1.000000, 7)"},
    };
    const uint32_t bits = _QvXbDeviceGlobals.depthBufferBits;
    for (const Case& c : cases) {
        device.log.clear();
        // The clear looks at this global each time, so changing it is enough to choose the depth
        // format; it is put back after the loop.
        _QvXbDeviceGlobals.depthBufferBits = c.depthBits;
        EXPECT_NE(QvCameraClear(camera, &colour, c.mode), nullptr) << c.mode;
        EXPECT_EQ(Log({"D3DDevice_Clear"}), Lines({c.call})) << c.mode;
    }
    _QvXbDeviceGlobals.depthBufferBits = bits;
    QvXboxSetStencilClear(0);
    EXPECT_EQ(QvXboxGetStencilClear(), 0u);
}

TEST_F(QvXbCameraTest, ACameraTextureSubRasterIsClearedByAQuadOverItsRectangle) {
    MakeCamera();
    QvRaster* texture = NewRaster(64, 32, qvRASTERTYPECAMERATEXTURE);
    ASSERT_NE(texture, nullptr);
    QvRaster* part = NewRaster(0, 0, qvRASTERTYPECAMERATEXTURE | qvRASTERDONTALLOCATE);
    // Columns 8 to 27 and rows 4 to 13 of the texture, which gives the quad corners 8, 28 and 4,
    // 14 below.
    QvRect rect = {8, 4, 20, 10};
    ASSERT_NE(QvRasterSubRaster(part, texture, &rect), nullptr);
    uint8_t* pixels = QvRasterLock(texture, 0, qvRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    // A known fill, compared again at the end of the test.
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const uint32_t word = 0x00010203;
            std::memcpy(pixels + y * texture->stride + x * 4, &word, 4);
        }
    QvRasterUnlock(texture);
    QvCameraSetRaster(camera, part);
    QvCameraSetZRaster(camera, nullptr);
    // The raster set-up and the lock above also reach the device, so the log starts afresh here.
    device.log.clear();

    device.draws.clear();
    QvRGBA colour = {0xAA, 0xBB, 0xCC, 0xFF};
    ASSERT_NE(QvCameraClear(camera, &colour, qvCAMERACLEARIMAGE), nullptr);
    EXPECT_TRUE(Log({"D3DDevice_Clear"}).empty());
    EXPECT_EQ(Log({"D3DDevice_BeginPush", "D3DDevice_EndPush"}),
              Lines({"D3DDevice_BeginPush(21)", "D3DDevice_EndPush(@)"}));
    // One pre-transformed quad: top-left, bottom-left, bottom-right, top-right
    // of exactly the sub-raster, drawn with the texture factor as its colour.
    ASSERT_EQ(device.draws.size(), 1u);
    const gfx::DrawCall& draw = device.draws[0];
    EXPECT_EQ(draw.primitive, gfx::D3DPT_QUADLIST);
    const float corners[4][4] = {{8, 4, 1, 1e6f}, {8, 14, 1, 1e6f}, {28, 14, 1, 1e6f}, {28, 4, 1, 1e6f}};
    ASSERT_EQ(draw.vertices.size(), 4u);
    for (int v = 0; v < 4; ++v)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(draw.vertices[v].reg[0][i], corners[v][i]) << v << i;
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(148), 0xFFAABBCCu);
    EXPECT_EQ(gfx::D3DDevice_GetTextureStageState(0, 12), 3u);
    EXPECT_EQ(gfx::D3DDevice_GetTextureStageState(0, 15), 3u);
    gfx::D3DVIEWPORT8 viewport{};
    gfx::D3DDevice_GetViewport(&viewport);
    // The viewport is that of the sub-raster, not of the 64 x 32 texture.
    EXPECT_EQ(viewport.X, 8u);
    EXPECT_EQ(viewport.Width, 20u);

    // Z only: colour writes are off during the quad and on again after; the
    // stencil states are forced for it and put back.
    device.log.clear();
    colour = {0x12, 0x34, 0x56, 0xFF};
    ASSERT_NE(QvCameraClear(camera, &colour, qvCAMERACLEARZ | qvCAMERACLEARSTENCIL), nullptr);
    // The result follows the order of the log, not that of the prefixes given. The comma after
    // each number keeps longer state numbers from matching.
    const std::vector<std::string> states = Log({"D3DDevice_SetRenderState(67,", "D3DDevice_BeginPush",
                                                 "D3DDevice_SetRenderState(144,"});
    EXPECT_EQ(states, Lines({"D3DDevice_SetRenderState(144, 1)", "D3DDevice_SetRenderState(67, 0)",
                             "D3DDevice_BeginPush(21)", "D3DDevice_SetRenderState(144, 0)"}));
    // Asked of the cache because the restored value is still waiting: the log shows no second call
    // for state 67. State 144 was written back at once, so it is read from the device.
    uint32_t colourWrites = 0;
    QvXboxGetCachedRenderState(67, &colourWrites);
    EXPECT_EQ(colourWrites, 0x01010101u);
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(144), 0u);
    // Starts at a value that is neither on nor off, so a read that stores nothing would show.
    uint32_t zTest = 9;
    QvRenderStateGet(qvRENDERSTATEZTESTENABLE, &zTest);
    EXPECT_EQ(zTest, 1u);  // the engine's states are restored
    // The quads are recorded here and not rasterised, so even the colour clear leaves the fill
    // intact. A clear that wrote the pixels through a lock would change it.
    EXPECT_EQ(Words(texture), std::vector<uint32_t>(64 * 32, 0x00010203));
}

TEST_F(QvXbCameraTest, ACubeCameraTextureRendersIntoItsFace) {
    MakeCamera();
    QvRaster* cube = NewRaster(32, 32, qvRASTERTYPECAMERATEXTURE | qvRASTERDONTALLOCATE);
    ASSERT_NE(cube, nullptr);
    // The raster was created without storage, so the cube texture is attached by hand. The
    // not-allocated mark is then cleared, because the raster now has pixels.
    ASSERT_TRUE(_qvXbCubeRasterNativeCreate(cube, gfx::D3DFMT_X8R8G8B8, 1));
    cube->cFlags &= static_cast<uint8_t>(~qvXBRASTERNOTALLOCATED);
    QvXboxRasterGetExtension(cube)->face = 3;
    QvCameraSetRaster(camera, cube);
    QvCameraSetZRaster(camera, nullptr);
    device.log.clear();
    ASSERT_NE(QvCameraBeginUpdate(camera), nullptr);
    // Face 3 and level 0 are what the extension asks for. The depth argument is null because the
    // camera has no Z raster.
    EXPECT_EQ(Log({"D3DTexture_GetSurfaceLevel", "D3DDevice_SetRenderTarget"}),
              Lines({"D3DTexture_GetSurfaceLevel(@, 3, 0, @)", "D3DDevice_SetRenderTarget(@, null)"}));
    QvCameraEndUpdate(camera);
    // Moves the device off the cube's surface before TearDown destroys the cube.
    _qvXbEnsureDefaultRenderTarget();
}

TEST_F(QvXbCameraTest, PresentTogglesThePresentationInterval) {
    MakeCamera();
    // State 127 is sent only when the flag changes: the first present sets 1, the second sends
    // nothing, and the third sets 0x80000000, logged as 2147483648.
    const uint32_t flags[] = {1, 1, 0, 0};
    for (const uint32_t f : flags) ASSERT_NE(QvCameraShowRaster(camera, nullptr, f), nullptr);
    EXPECT_EQ(Log({"D3DDevice_SetRenderState(127", "D3DDevice_Swap"}),
              Lines({"D3DDevice_SetRenderState(127, 1)", "D3DDevice_Swap(0)", "D3DDevice_Swap(0)",
                     "D3DDevice_SetRenderState(127, 2147483648)", "D3DDevice_Swap(0)",
                     "D3DDevice_Swap(0)"}));
}

TEST_F(QvXbCameraTest, SurfacePropertiesLoadTheMaterial) {
    struct Case {
        QvRGBA colour;
        bool modulate;
        gfx::D3DCOLORVALUE diffuse, ambient;
    };
    const QpSurfaceProperties properties = {0.5f, 0.25f, 0.8f};
    // With modulation each channel is colour / 255 times the coefficient: 51 / 255 = 0.2 gives 0.2
    // * 0.8 = 0.16 diffuse and 0.2 * 0.5 = 0.1 ambient. Alpha is 102 / 255 = 0.4, not scaled by a
    // coefficient. Without modulation the colour is ignored, alpha included, just as if it were
    // white.
    const Case cases[] = {
        {{255, 51, 0, 102}, true, {0.8f, 0.16f, 0.0f, 0.4f}, {0.5f, 0.1f, 0.0f, 0.4f}},
        {{255, 51, 0, 102}, false, {0.8f, 0.8f, 0.8f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f}},
        {{255, 255, 255, 255}, true, {0.8f, 0.8f, 0.8f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(QvXbSetSurfaceProperties(&properties, &c.colour, c.modulate));
        gfx::D3DMATERIAL8 material{};
        gfx::D3DDevice_GetMaterial(&material);
        const float got[8] = {material.Diffuse.r, material.Diffuse.g, material.Diffuse.b,
                              material.Diffuse.a, material.Ambient.r, material.Ambient.g,
                              material.Ambient.b, material.Ambient.a};
        const float want[8] = {c.diffuse.r, c.diffuse.g, c.diffuse.b, c.diffuse.a,
                               c.ambient.r, c.ambient.g, c.ambient.b, c.ambient.a};
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << c.modulate << " " << i;
        // The 0.25 among the properties does not reach the material: specular stays 0.
        EXPECT_EQ(material.Specular.r, 0.0f);
        EXPECT_EQ(material.Power, 0.0f);
    }
}

}  // namespace
