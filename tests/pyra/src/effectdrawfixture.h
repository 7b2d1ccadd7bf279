#pragma once

// Effect drawing as the device sees it: a started engine over the recording
// graphics device, the effect library's test types registered, and a camera
// at the origin looking along +z (view window 0.5) that updates into a 64 x 64 window of the
// back buffer (cleared to a dark blue) and is the glue's current camera.
// Draws reach the device through the engine's immediate mode; the frame
// window can be compared with a golden.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/d3d.h"
#include "pyra/xbox/vfxgluexbox.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/gfx/golden.h"
#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/vfxutils/vfxutils.h"

namespace test {

// One drawn vertex: position, colour packed as the effect wrote it
// (A8R8G8B8), texture coordinates.
struct DrawnVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

class EffectDrawTest : public PyraTestOn<XbStartedDeviceTest> {
protected:
    static constexpr int32_t kSide = 64;

    void SetUp() override {
        PyraTestOn<XbStartedDeviceTest>::SetUp();
        if (HasFatalFailure()) return;
        camera = QvCameraCreate();
        frame = QvFrameCreate();
        raster = QvRasterCreate(kSide, kSide, 0, qvRASTERTYPECAMERA);
        zRaster = QvRasterCreate(kSide, kSide, 0, qvRASTERTYPEZBUFFER);
        QvCameraSetFrame(camera, frame);
        QvCameraSetRaster(camera, raster);
        QvCameraSetZRaster(camera, zRaster);
        const QvV2d window = {0.5f, 0.5f};  // 2.5 units either side at z = 5
        QvCameraSetViewWindow(camera, &window);
        _qvFrameSyncDirty();
        QvRGBA background = {0x10, 0x20, 0x40, 0xFF};
        QvCameraClear(camera, &background, qvCAMERACLEARIMAGE | qvCAMERACLEARZ);
        ASSERT_NE(QvCameraBeginUpdate(camera), nullptr);
        Glue_SetCamera(camera);
        device.log.clear();
        device.draws.clear();
    }
    void TearDown() override {
        Glue_SetCamera(nullptr);
        if (dictionary != nullptr) {
            QvTexDictionarySetCurrent(nullptr);
            QvTexDictionaryDestroy(dictionary);
        }
        QvIm3DEnd();
        if (QvCameraGetCurrentCamera() != nullptr) QvCameraEndUpdate(QvCameraGetCurrentCamera());
        QvCameraDestroy(camera);
        QvFrameDestroy(frame);
        QvRasterDestroy(zRaster);
        QvRasterDestroy(raster);
        PyraTestOn<XbStartedDeviceTest>::TearDown();
    }

    // A sequencer of one always-updating event of this type data at time 0,
    // at (0, 0, z), after its first update (which fires the event).
    TFXSequencer* SpawnOne(uint32_t type, uint32_t version, const void* data, uint32_t size, float z = 0.0f) {
        InitWriter w;
        w.Event(w.Effect(type, version, 0, size, data), 0, 0.0f);
        mat44flt m;
        mat44flt_Identity(&m);
        m.m[14] = z;
        TFXSequencer* seq = TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), &m, 0, {nullptr, -1});
        if (seq != nullptr) TFXSequencer::UpdateAll(0.05f);
        return seq;
    }

    // Rasterise from here on rather than record.
    void Rasterise() { device.SetBackEnd(nullptr); }

    // The console back end set up as the module sets it up at start-up. The
    // camera's 64 x 64 depth raster is current, so set-up runs over a depth
    // surface of the back buffer's size, kept until StopBackEnd.
    bool StartBackEnd() {
        namespace gfx = platform::gfx;
        gfx::D3DSurface* colour = nullptr;
        gfx::D3DSurface* depth = nullptr;
        gfx::D3DDevice_GetRenderTarget(&colour);
        gfx::D3DDevice_GetDepthStencilSurface(&depth);
        if (gfx::D3DDevice_CreateDepthStencilSurface(640, 480, gfx::D3DFMT_LIN_D24S8, 0, &fullDepth) != gfx::D3D_OK)
            fullDepth = nullptr;
        gfx::D3DDevice_SetRenderTarget(colour, fullDepth);
        const bool ready = fullDepth != nullptr && Glue_SetUp();
        gfx::D3DDevice_SetRenderTarget(colour, depth);
        gfx::D3DResource_Release(colour);
        gfx::D3DResource_Release(depth);
        return ready;
    }
    void StopBackEnd() {
        Glue_TearDown();
        if (fullDepth != nullptr) platform::gfx::D3DResource_Release(fullDepth);
        fullDepth = nullptr;
    }
    platform::gfx::D3DSurface* fullDepth = nullptr;

    // An 8 x 8 texture of that name in the current dictionary: four bands
    // across v (white, red, green, half-transparent yellow) and a darker
    // half in u, so both coordinates show in a picture; or, given a solid
    // colour, that colour throughout.
    QvTexture* AddBandTexture(const char* name, uint32_t solid = 0) {
        if (dictionary == nullptr) {
            dictionary = QvTexDictionaryCreate();
            QvTexDictionarySetCurrent(dictionary);
        }
        QvRaster* bands = QvRasterCreate(8, 8, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
        uint8_t* pixels = QvRasterLock(bands, 0, qvRASTERLOCKWRITE);
        EXPECT_NE(pixels, nullptr);
        if (pixels == nullptr) return nullptr;
        const uint32_t colours[4] = {0xFFFFFFFF, 0xFFE03020, 0xFF20C040, 0x80FFD000};
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                uint32_t c = x < 4 ? colours[y / 2] : (colours[y / 2] >> 1 & 0x007F7F7Fu) | (colours[y / 2] & 0xFF000000u);
                if (solid != 0) c = solid;
                std::memcpy(pixels + y * bands->stride + x * 4, &c, 4);
            }
        QvRasterUnlock(bands);
        QvTexture* texture = QvTextureCreate(bands);
        QvTextureSetName(texture, name);
        QvTexDictionaryAddTexture(dictionary, texture);
        return texture;
    }

    // The vertices of each draw since the last call, in order.
    std::vector<std::vector<DrawnVertex>> TakeDraws(uint32_t primitive = platform::gfx::D3DPT_TRIANGLESTRIP) {
        std::vector<std::vector<DrawnVertex>> out;
        for (const platform::gfx::DrawCall& draw : device.draws) {
            EXPECT_EQ(draw.primitive, primitive);
            std::vector<DrawnVertex> vertices;
            for (const platform::gfx::Vertex& v : draw.vertices) {
                auto byte = [&](int c) { return static_cast<uint32_t>(std::lround(v.reg[3][c] * 255.0f)); };
                vertices.push_back({v.reg[0][0], v.reg[0][1], v.reg[0][2],
                                    byte(3) << 24 | byte(0) << 16 | byte(1) << 8 | byte(2), v.reg[9][0],
                                    v.reg[9][1]});
            }
            out.push_back(vertices);
        }
        device.draws.clear();
        return out;
    }

    // The device's render state now.
    static uint32_t State(uint32_t state) { return platform::gfx::D3DDevice_GetRenderState(state); }

    // The value of a render state that the first draw in the log saw: the
    // last one set before it, else `before` (what it was when the log began).
    uint32_t StateAtFirstDraw(uint32_t state, uint32_t before) const {
        const std::string prefix = "D3DDevice_SetRenderState(" + std::to_string(state) + ", ";
        uint32_t value = before;
        for (const std::string& line : device.log) {
            if (line.rfind("D3DDevice_BeginPush", 0) == 0 || line.rfind("D3DDevice_DrawVertices", 0) == 0) break;
            if (line.rfind(prefix, 0) == 0) value = static_cast<uint32_t>(std::stoul(line.substr(prefix.size()), nullptr, 0));
        }
        return value;
    }

    // The top-left window of the frame as drawn so far.
    static Image Frame() { return CaptureRenderTargetCorner(static_cast<uint32_t>(kSide)); }
    // Each colour channel within 1 of the wanted one (blends round).
    static void ExpectPixel(uint32_t got, uint32_t want, const char* what) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int g = static_cast<int>(got >> shift & 0xFF), w = static_cast<int>(want >> shift & 0xFF);
            EXPECT_LE(std::abs(g - w), 1) << what << std::hex << ": 0x" << got << " for 0x" << want;
        }
    }

    QvCamera* camera = nullptr;
    QvFrame* frame = nullptr;
    QvRaster* raster = nullptr;
    QvRaster* zRaster = nullptr;
    QvTexDictionary* dictionary = nullptr;
};

}  // namespace test
