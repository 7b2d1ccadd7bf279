// Triangles of one colour are drawn a span at a time when the state allows
// it; every pixel must come out as the per-pixel path draws it. An alpha
// test that always passes changes no pixel but sends each one through the
// per-pixel path, so the same scene drawn with and without it must leave
// the same bytes in the colour and depth buffers.
#include <algorithm>
#include <cstring>
#include <random>

#include "tests/platform/gfx/rasterfixture.h"

namespace gfxtest {
namespace {

struct Bytes {
    std::vector<uint8_t> colour, depth;
    bool operator==(const Bytes&) const = default;
};

std::vector<uint8_t>* Surface(gfx::D3DSurface* s, std::vector<uint8_t>* copy, bool write) {
    gfx::D3DSURFACE_DESC desc{};
    gfx::D3DSurface_GetDesc(s, &desc);
    gfx::D3DLOCKED_RECT locked{};
    EXPECT_EQ(gfx::D3DSurface_LockRect(s, &locked, nullptr, write ? 0 : gfx::D3DLOCK_READONLY),
              gfx::D3D_OK);
    const size_t size = desc.Size;
    auto* bits = static_cast<uint8_t*>(locked.pBits);
    if (write)
        std::memcpy(bits, copy->data(), std::min(size, copy->size()));
    else
        copy->assign(bits, bits + size);
    gfx::D3DResource_Release(s);
    return copy;
}

class SpanTest : public RasterTest, public ::testing::WithParamInterface<gfx::D3DFORMAT> {
protected:
    void SetUp() override { MakeDevice(64, 64, GetParam()); }

    gfx::D3DSurface* Colour() {
        gfx::D3DSurface* s = nullptr;
        EXPECT_EQ(gfx::D3DDevice_GetBackBuffer(0, &s), gfx::D3D_OK);
        return s;
    }
    gfx::D3DSurface* Depth() {
        gfx::D3DSurface* s = nullptr;
        EXPECT_EQ(gfx::D3DDevice_GetDepthStencilSurface(&s), gfx::D3D_OK);
        return s;
    }
    Bytes Read() {
        Bytes b;
        Surface(Colour(), &b.colour, false);
        Surface(Depth(), &b.depth, false);
        return b;
    }
    void Write(Bytes b) {
        Surface(Colour(), &b.colour, true);
        Surface(Depth(), &b.depth, true);
    }

    // Random triangles, most of one colour and all at rhw 1; some with a
    // colour a vertex, some with a varying rhw, some reaching off the target.
    void Scene(bool slopedDepth) {
        std::mt19937 random(7);
        auto coordinate = [&] { return static_cast<float>(random() % 1200) / 12.0f - 10.0f; };
        auto depth = [&] { return static_cast<float>(random() % 1000) / 999.0f; };
        for (int t = 0; t < 60; ++t) {
            const uint32_t colour = static_cast<uint32_t>(random());
            const float z = depth();
            ScreenVertex v[3];
            for (ScreenVertex& p : v) {
                p = {coordinate(), coordinate(), slopedDepth ? depth() : z, 1.0f, colour, 0, 0};
                if (t % 7 == 3) p.diffuse = static_cast<uint32_t>(random());
                if (t % 11 == 5) p.rhw = 0.5f + static_cast<float>(random() % 100) / 100.0f;
            }
            ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLELIST, 3, v,
                                                    sizeof(ScreenVertex)),
                      gfx::D3D_OK);
        }
    }
};

TEST_P(SpanTest, DrawsEveryPixelAsThePerPixelPath) {
    constexpr uint32_t kAll = 0x01010101;  // every channel written
    const struct {
        bool blend;
        uint32_t src, dest, op;
        bool depth, depthWrite;
        uint32_t depthFunc, writeEnable, shade;
    } cases[] = {
        {true, gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA, gfx::D3DBLENDOP_ADD, true, true,
         gfx::D3DCMP_LESSEQUAL, kAll, gfx::D3DSHADE_GOURAUD},
        {true, gfx::D3DBLEND_ZERO, gfx::D3DBLEND_ONE, gfx::D3DBLENDOP_ADD, true, true,
         gfx::D3DCMP_ALWAYS, kAll, gfx::D3DSHADE_GOURAUD},
        {false, gfx::D3DBLEND_ONE, gfx::D3DBLEND_ZERO, gfx::D3DBLENDOP_ADD, true, true,
         gfx::D3DCMP_LESS, kAll, gfx::D3DSHADE_GOURAUD},
        {true, gfx::D3DBLEND_ONE, gfx::D3DBLEND_ONE, gfx::D3DBLENDOP_SUBTRACT, true, false,
         gfx::D3DCMP_GREATER, kAll, gfx::D3DSHADE_GOURAUD},
        {true, gfx::D3DBLEND_SRCCOLOR, gfx::D3DBLEND_INVSRCCOLOR, gfx::D3DBLENDOP_REVSUBTRACT,
         true, true, gfx::D3DCMP_GREATEREQUAL, kAll, gfx::D3DSHADE_FLAT},
        {true, gfx::D3DBLEND_CONSTANTCOLOR, gfx::D3DBLEND_INVCONSTANTALPHA, gfx::D3DBLENDOP_MIN,
         true, true, gfx::D3DCMP_NOTEQUAL, kAll, gfx::D3DSHADE_GOURAUD},
        {true, gfx::D3DBLEND_ONE, gfx::D3DBLEND_SRCALPHA, gfx::D3DBLENDOP_MAX, true, true,
         gfx::D3DCMP_EQUAL, 0x00010001, gfx::D3DSHADE_GOURAUD},
        {false, gfx::D3DBLEND_ONE, gfx::D3DBLEND_ZERO, gfx::D3DBLENDOP_ADD, true, true,
         gfx::D3DCMP_LESSEQUAL, 0x01000100, gfx::D3DSHADE_FLAT},
        {false, gfx::D3DBLEND_ONE, gfx::D3DBLEND_ZERO, gfx::D3DBLENDOP_ADD, true, true,
         gfx::D3DCMP_NEVER, 0, gfx::D3DSHADE_GOURAUD},
        {true, gfx::D3DBLEND_INVSRCALPHA, gfx::D3DBLEND_SRCALPHA, gfx::D3DBLENDOP_ADD, false,
         false, gfx::D3DCMP_ALWAYS, kAll, gfx::D3DSHADE_GOURAUD},
        {false, gfx::D3DBLEND_ONE, gfx::D3DBLEND_ZERO, gfx::D3DBLENDOP_ADD, false, false,
         gfx::D3DCMP_ALWAYS, kAll, gfx::D3DSHADE_GOURAUD},
    };
    // A background of random colours and depths (stencil bytes included).
    Bytes background = Read();
    std::mt19937 random(3);
    for (uint8_t& b : background.colour) b = static_cast<uint8_t>(random());
    for (uint8_t& b : background.depth) b = static_cast<uint8_t>(random());
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_BLENDCOLOR, 0x60A08040);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHAFUNC, gfx::D3DCMP_ALWAYS);
    for (const auto& k : cases)
        for (bool sloped : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << k.src << " " << k.dest << " " << k.op
                                            << " " << k.depthFunc << " " << k.writeEnable
                                            << (sloped ? " sloped" : " flat depth"));
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, k.blend);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_SRCBLEND, k.src);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_DESTBLEND, k.dest);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_BLENDOP, k.op);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZENABLE, k.depth);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZWRITEENABLE, k.depthWrite);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZFUNC, k.depthFunc);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_COLORWRITEENABLE, k.writeEnable);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_SHADEMODE, k.shade);
            Bytes drawn[2];
            for (bool perPixel : {false, true}) {
                Write(background);
                gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHATESTENABLE, perPixel);
                Scene(sloped);
                drawn[perPixel] = Read();
            }
            EXPECT_TRUE(drawn[0] == drawn[1]);
            // The scene draws something unless nothing can pass.
            if (k.depthFunc != gfx::D3DCMP_NEVER && k.depthFunc != gfx::D3DCMP_EQUAL) {
                EXPECT_FALSE(drawn[0] == background);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(DepthFormats, SpanTest,
                         ::testing::Values(gfx::D3DFMT_LIN_D24S8, gfx::D3DFMT_LIN_D16,
                                           gfx::D3DFMT_D24S8));

}  // namespace
}  // namespace gfxtest
