#pragma once

// The 2D toolkit opened on a 640 x 480 camera whose view window is
// (0.5, 0.375), over a started engine and the recording graphics device;
// closed again (and every block checked back) at the end.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/gfx/golden.h"
#include "tests/support/kernelfixture.h"
#include "tests/vandre/qvstreamfixture.h"
#include "tests/vandre/qzfsfixture.h"
#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/src/qvtexture.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvimagepath.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvresource.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dbrush.h"
#include "vandre/tool/2d/qz2dfont.h"
#include "vandre/tool/2d/qz2dpath.h"
#include "vandre/tool/png/qzpng.h"
#include "vandre/world/qpworld.h"

namespace test {

class Toolkit2dTest : public XbStartedDeviceTest {
protected:
    // Shape geometry and its materials are world objects.
    void RegisterExtensions() override { ASSERT_TRUE(QpWorldPluginAttach()); }
    void SetUp() override {
        XbStartedDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        // Unlocked shapes draw their atomics, which instance into resources.
        ASSERT_TRUE(QvResourcesSetArenaSize(1u << 20));
        camera = MakeCamera(640, 480);
        ASSERT_NE(camera, nullptr);
        ASSERT_TRUE(Qz2dOpen(camera));
        debug.reports.clear();
    }
    void TearDown() override {
        EndGoldenView();
        EXPECT_FALSE(Qz2dClose());
        fontFiles.reset();
        fontDrives.reset();
        for (QvCamera* c : cameras) DestroyCamera(c);
        XbStartedDeviceTest::TearDown();
    }

    // A camera with a frame and a frame buffer, destroyed at the end.
    QvCamera* MakeCamera(int32_t width, int32_t height) {
        QvCamera* c = QvCameraCreate();
        if (c == nullptr) return nullptr;
        QvCameraSetFrame(c, QvFrameCreate());
        QvCameraSetRaster(c, QvRasterCreate(width, height, 0, qvRASTERTYPECAMERA));
        const QvV2d window = {0.5f, 0.375f};
        QvCameraSetViewWindow(c, &window);
        cameras.push_back(c);
        return c;
    }
    static void DestroyCamera(QvCamera* c) {
        QvRaster* raster = QvCameraGetRaster(c);
        QvFrame* frame = QvCameraGetFrame(c);
        QvCameraSetRaster(c, nullptr);
        QvCameraSetFrame(c, nullptr);
        if (raster != nullptr) QvRasterDestroy(raster);
        if (frame != nullptr) QvFrameDestroy(frame);
        QvCameraDestroy(c);
    }

    // A 2D point through the 2D-to-world matrix.
    static QvV3d Map(float x, float y) {
        const QvV3d in = {x, y, 0.0f};
        QvV3d out = {};
        if (const QvMatrix* m = _qz2dCTMGet()) QvV3dTransformPoint(&out, &in, m);
        return out;
    }

    // The nodes of a sub-path as "type:x,y" texts.
    static std::vector<std::string> Points(const Qz2dPath* sub) {
        std::vector<std::string> texts;
        const Qz2dPathNode* nodes = _qz2dSubPathNodes(sub);
        for (int32_t i = 0; i < _qz2dSubPathCount(sub); ++i) {
            char text[64];
            std::snprintf(text, sizeof text, "%u:%g,%g", nodes[i].type, nodes[i].pos.x,
                          nodes[i].pos.y);
            texts.push_back(text);
        }
        return texts;
    }

    // Golden views: a 64 x 64 camera with a depth buffer, the metric one unit
    // a pixel, cleared and inside an update, rasterised by the software
    // device; end it before the test ends.
    void BeginGoldenView() {
        QvCameraEndUpdate(camera);
        device.SetBackEnd(nullptr);
        goldenCamera = MakeCamera(64, 64);
        QvCameraSetZRaster(goldenCamera, goldenZ = QvRasterCreate(64, 64, 0, qvRASTERTYPEZBUFFER));
        ASSERT_TRUE(Qz2dDeviceSetCamera(goldenCamera));
        Qz2dDeviceSetMetric(0.0f, 0.0f, 64.0f, 64.0f);
        QvRGBA background = {0x10, 0x20, 0x40, 0xFF};
        QvCameraClear(goldenCamera, &background, qvCAMERACLEARIMAGE | qvCAMERACLEARZ);
        ASSERT_NE(QvCameraBeginUpdate(goldenCamera), nullptr);
        QvRenderStateSet(qvRENDERSTATEZTESTENABLE, nullptr);
        QvRenderStateSet(qvRENDERSTATEVERTEXALPHAENABLE, reinterpret_cast<void*>(1));
        // 2D x runs along -x of view space: counter-clockwise paths face away
        // (1: no culling).
        QvRenderStateSet(qvRENDERSTATECULLMODE, reinterpret_cast<void*>(1));
    }
    void EndGoldenView() {
        if (QvCameraGetCurrentCamera() != nullptr) QvCameraEndUpdate(QvCameraGetCurrentCamera());
        if (goldenCamera == nullptr) return;
        QvCameraSetZRaster(goldenCamera, nullptr);
        QvRasterDestroy(goldenZ);
        goldenCamera = nullptr;
    }
    // The golden view's pixels.
    static Image GoldenFrame() {
        const Image full = CaptureRenderTarget();
        Image image;
        image.width = image.height = 64;
        for (uint32_t y = 0; y < 64 && y < full.height; ++y)
            for (uint32_t x = 0; x < 64 && x < full.width; ++x)
                image.pixels.push_back(full.pixels[y * full.width + x]);
        return image;
    }
    // A 4 x 4 opaque white texture: immediate drawing modulates by the
    // texture stage, which the device samples as black while none is bound.
    static QvTexture* WhiteTexture() {
        QvRaster* white = QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
        uint8_t* pixels = QvRasterLock(white, 0, qvRASTERLOCKWRITE);
        if (pixels == nullptr) return nullptr;
        for (int32_t y = 0; y < 4; ++y) std::memset(pixels + y * white->stride, 0xFF, 16);
        QvRasterUnlock(white);
        return QvTextureCreate(white);
    }

    // A metrics file "<name>.met" on drive D, read along "d:\".
    void WriteFont(const std::string& name, const std::string& metrics) {
        if (!fontDrives) {
            fontDrives.emplace();
            fontFiles.emplace();
            Qz2dFontSetPath("d:\\");
        }
        ASSERT_TRUE(fontDrives->Write('D', name + ".met", metrics));
    }
    // Font files written and read on drive D along `fontPath`, their
    // textures as PNG files (link vandre_png).
    void FontFilesOnDriveD(const char* fontPath) {
        ASSERT_TRUE(QvImageRegisterImageFormat("png", QzPNGImageRead, QzPNGImageWrite));
        fontDrives.emplace();
        fontFiles.emplace();
        Qz2dFontSetPath(fontPath);
    }
    // A texture that metrics files name, in the font texture dictionary:
    // width x 16, opaque white glyph cells of 16 x 16 with a transparent
    // frame and a notch that tells glyphs apart (cell i's top-left i + 1
    // pixels).
    static QvTexture* FontTexture(const char* name, int32_t width) {
        QvRaster* raster = QvRasterCreate(width, 16, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
        uint8_t* pixels = QvRasterLock(raster, 0, qvRASTERLOCKWRITE);
        if (pixels == nullptr) return nullptr;
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const int32_t cx = x % 16;
                const bool frame = cx < 2 || cx >= 14 || y < 2 || y >= 14;
                const bool notch = cx < 2 + x / 16 + 1 + 2 && y < 2 + 3 && !frame;
                const uint32_t colour = frame || notch ? 0x00000000u : 0xFFFFFFFFu;
                std::memcpy(pixels + y * raster->stride + 4 * x, &colour, 4);
            }
        QvRasterUnlock(raster);
        QvTexture* texture = QvTextureCreate(raster);
        QvTextureSetName(texture, name);
        QvTexDictionaryAddTexture(Qz2dFontTexDictionaryGet(), texture);
        return texture;
    }

    // A bitmap font chunk whose glyphs 'A' (half as wide as high) and 'B'
    // (three quarters) lie side by side on the texture, 16 high.
    static std::vector<uint8_t> BitmapFontChunk(QvTexture* glyphs) {
        Qz2dFontChar chars[2] = {{0.5f, glyphs, {0.0f, 0.0f, 0.5f, 1.0f}, nullptr, 0},
                                 {0.75f, glyphs, {0.5f, 0.0f, 1.0f, 1.0f}, nullptr, 0}};
        Qz2dFont font = {};
        font.height = 16.0f;
        for (int16_t& g : font.asciiMap) g = -1;
        font.asciiMap['A'] = 0;
        font.asciiMap['B'] = 1;
        font.charCount = 2;
        font.charMap = chars;
        font.textures[0] = glyphs;
        return WrittenBytes([&](QvStream* stream) { Qz2dFontStreamWrite(&font, stream); });
    }

    QvCamera* camera = nullptr;
    std::vector<QvCamera*> cameras;
    std::optional<TempDrives> fontDrives;
    std::optional<ConsoleFileSystem> fontFiles;
    QvCamera* goldenCamera = nullptr;
    QvRaster* goldenZ = nullptr;
};

}  // namespace test
