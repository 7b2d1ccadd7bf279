/*
 * Gives each test a fresh software device and the means to draw on it and read the result back.
 * The fixture's members put the device in place before SetUp creates the D3D objects on it, and
 * the destructor puts the earlier device back once TearDown has released them. A test normally
 * clears, sets the state it is about, draws with Quad and compares pixels taken from Frame through
 * At. Textures made by the helper are owned by the fixture, which unbinds and releases them before
 * it releases the D3D device.
 */
#pragma once

// A made software device that draws: a 64 x 64 linear A8R8G8B8 back buffer
// with a 24-bit depth and stencil buffer, reports kept by a recording
// monitor, and helpers for screen-space quads and small textures.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/formats.h"
#include "platform/gfx/rasterstates.h"
#include "platform/gfx/softdevice.h"
#include "tests/platform/gfx/gfxfixture.h"
#include "tests/support/gfx/golden.h"
#include "tests/support/recording.h"

namespace gfxtest {

// A screen-space vertex: position in pixels, depth, rhw, diffuse, one set.
struct ScreenVertex {
    // The field order is the vertex format's order: 16 bytes of position, 4 of colour, 8 of
    // coordinates. The draw call reads this memory raw, so a change here needs the same change in
    // kScreenFvf.
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
inline constexpr uint32_t kScreenFvf = gfx::D3DFVF_XYZRHW | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1;

class RasterTest : public ::testing::Test {
protected:
    // A failed ASSERT returns from this function only, leaving made_ false, so that TearDown does
    // not release a device that was not created.
    void MakeDevice(uint32_t width, uint32_t height, gfx::D3DFORMAT depth = gfx::D3DFMT_D24S8) {
        ASSERT_NE(gfx::Direct3DCreate8(), nullptr);
        const gfx::D3DPRESENT_PARAMETERS p = Parameters(width, height, depth);
        gfx::D3DDevice* device = nullptr;
        ASSERT_EQ(gfx::Direct3D_CreateDevice(0, 1, 0x40, &p, &device), gfx::D3D_OK);
        made_ = true;
        gfx::D3DDevice_SetVertexShader(kScreenFvf);
        // Unlit, uncull, untextured: what each test changes stands out.
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_DIFFUSE);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_DIFFUSE);
    }
    void SetUp() override { MakeDevice(64, 64); }
    void TearDown() override {
        // A texture still bound to a stage is unbound first, so the fixture's release is not made
        // while a stage still names the texture.
        for (gfx::D3DBaseTexture* t : textures_) {
            for (uint32_t s = 0; s < gfx::kStageCount; ++s)
                if (gfx::D3DDevice_GetTexture(s) == t) gfx::D3DDevice_SetTexture(s, nullptr);
            gfx::D3DResource_Release(t);
        }
        if (made_) gfx::D3DDevice_Release();
        gfx::Direct3D_Release();
    }

    void Clear(uint32_t colour, float z = 1.0f, uint32_t stencil = 0) {
        gfx::D3DDevice_Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER |
                                             gfx::D3DCLEAR_STENCIL,
                             colour, z, stencil);
    }
    void Quad(float x0, float y0, float x1, float y1, uint32_t diffuse, float z = 0.5f,
              float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
        // The corners run top left, top right, bottom right, bottom left, with rhw 1 throughout,
        // so coordinates are interpolated linearly across the screen.
        const ScreenVertex v[4] = {{x0, y0, z, 1, diffuse, u0, v0},
                                   {x1, y0, z, 1, diffuse, u1, v0},
                                   {x1, y1, z, 1, diffuse, u1, v1},
                                   {x0, y1, z, 1, diffuse, u0, v1}};
        ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_QUADLIST, 4, v, sizeof(ScreenVertex)),
                  gfx::D3D_OK);
    }
    test::Image Frame() { return test::CaptureRenderTarget(); }
    uint32_t At(const test::Image& image, uint32_t x, uint32_t y) {
        return image.pixels[size_t{y} * image.width + x];
    }
    // A texture filled level by level from an A8R8G8B8 source function.
    gfx::D3DTexture* Texture(gfx::D3DFORMAT format, uint32_t width, uint32_t height,
                             uint32_t levels,
                             const std::function<uint32_t(uint32_t, uint32_t, uint32_t)>& texel) {
        gfx::D3DTexture* texture = nullptr;
        EXPECT_EQ(gfx::D3DDevice_CreateTexture(width, height, levels, 0, format, 0, &texture),
                  gfx::D3D_OK);
        if (texture == nullptr) return nullptr;
        textures_.push_back(texture);
        const gfx::FormatInfo* info = gfx::FindFormat(format);
        for (uint32_t level = 0; level < levels; ++level) {
            gfx::D3DLOCKED_RECT locked{};
            EXPECT_EQ(gfx::D3DTexture_LockRect(texture, level, &locked, nullptr, 0), gfx::D3D_OK);
            const uint32_t w = gfx::LevelSide(width, level), h = gfx::LevelSide(height, level);
            const uint32_t bytes = info->bitsPerTexel / 8;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t value = gfx::EncodeColor(format, texel(x, y, level));
                    // The source colour is encoded to the format first, then its low bytes are
                    // copied: a 16-bit format takes 2 of the 4. TexelOffset finds the place, so
                    // one loop serves swizzled and linear layouts.
                    std::memcpy(static_cast<uint8_t*>(locked.pBits) +
                                    gfx::TexelOffset(*info, x, y, w, h,
                                                     static_cast<uint32_t>(locked.Pitch)),
                                &value, bytes);
                }
        }
        return texture;
    }
    void TextureStage0(gfx::D3DBaseTexture* texture) {
        gfx::D3DDevice_SetTexture(0, texture);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TEXTURE);
    }

    test::RecordingDebugMonitor monitor_;
    gfx::SoftDevice device_{16u << 20};
    // Declared after device_, because the initialiser installs that device and keeps the one it
    // replaces.
    gfx::IDevice* previous_ = gfx::Install(&device_);
    std::vector<gfx::D3DBaseTexture*> textures_;
    bool made_ = false;

public:
    // A destructor's body runs before the members are destroyed, so the earlier device is back in
    // place while device_ still exists.
    ~RasterTest() override { gfx::Install(previous_); }
};

}  // namespace gfxtest
