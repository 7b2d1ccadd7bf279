// Triangles of one colour are drawn a span at a time when the state allows
// it; every pixel must come out as the per-pixel path draws it. Specular
// added from vertices that carry none changes no pixel but sends each one
// through the per-pixel path, testing depth before it shades; an alpha test
// of GREATEREQUAL 0 (which always passes) sends it there shading first, as
// a test that can fail needs. An alpha test of ALWAYS is no test and takes
// whatever path the other states allow. All must leave the same bytes in
// the colour and depth buffers, and so must the one-pixel path forced for
// the whole draw and the span routines' SSE2 build.
#include <algorithm>
#include <cstring>
#include <random>

#include "platform/gfx/raster.h"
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
    // Path 0 as the state allows, 1 per pixel testing depth first, 2 per
    // pixel shading first, 3 with an ALWAYS alpha test, 4 the one-pixel
    // path forced, 5 the span routines' SSE2 build (the same as 0 where
    // the machine lacks AVX2).
    static constexpr int kPaths = 6;
    static void PerPixel(int path) {
        gfx::ForceGeneralPath(path == 4);
        gfx::ForceBaselineVectors(path == 5);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_SPECULARENABLE, path == 1);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHATESTENABLE, path >= 2);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHAFUNC, path == 2 ? gfx::D3DCMP_GREATEREQUAL : gfx::D3DCMP_ALWAYS);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHAREF, 0);
    }
    // `scene` drawn over `background` on every path: the same bytes on
    // each; answers what it drew.
    template <typename Scene>
    Bytes DrawnOnEveryPath(const Bytes& background, Scene scene) {
        Bytes drawn[kPaths];
        for (int path = 0; path < kPaths; ++path) {
            Write(background);
            PerPixel(path);
            scene();
            drawn[path] = Read();
        }
        gfx::ForceGeneralPath(false);
        gfx::ForceBaselineVectors(false);
        for (int path = 1; path < kPaths; ++path) EXPECT_TRUE(drawn[0] == drawn[path]) << "path " << path;
        return drawn[0];
    }
    static void Blend(bool on, uint32_t src, uint32_t dest, uint32_t op) {
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, on);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_SRCBLEND, src);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_DESTBLEND, dest);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_BLENDOP, op);
    }

    // Random triangles with perspective (rhw 0.2 to 1.2) and a colour a
    // vertex, at x and y from -offset to side - offset, with coordinates
    // from -uvOffset to uvSide - uvOffset; every `again`th drawn again in
    // other colours over its own depths. `extremes`: some slivers a pixel
    // or two wide, and some coordinates far past any side.
    struct Perspective {
        uint32_t seed;
        int count, again;
        float side, offset, uvSide, uvOffset;
        bool extremes;
    };
    static void PerspectiveTriangles(const Perspective& k) {
        std::mt19937 r(k.seed);
        auto unit = [&] { return static_cast<float>(r() % 1000) / 999.0f; };
        for (int t = 0; t < k.count; ++t) {
            ScreenVertex v[3];
            for (ScreenVertex& p : v)
                p = {unit() * k.side - k.offset, unit() * k.side - k.offset, unit(), 0.2f + unit(),
                     static_cast<uint32_t>(r()), unit() * k.uvSide - k.uvOffset, unit() * k.uvSide - k.uvOffset};
            if (k.extremes && t % 6 == 1) v[1].x = v[0].x + 0.6f, v[2].x = v[0].x + 1.4f;
            if (k.extremes && t % 13 == 4) v[2].u = 3e9f, v[1].v = -2e10f;
            ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLELIST, 3, v, sizeof(ScreenVertex)), gfx::D3D_OK);
            if (t % k.again == 0) {
                for (ScreenVertex& p : v) p.diffuse = static_cast<uint32_t>(r());
                ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLELIST, 3, v, sizeof(ScreenVertex)),
                          gfx::D3D_OK);
            }
        }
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
            // Every fifth a strip of three triangles, most of one colour.
            const uint32_t count = t % 5 == 0 ? 5 : 3;
            ScreenVertex v[5];
            for (uint32_t i = 0; i < count; ++i) {
                ScreenVertex& p = v[i];
                p = {coordinate(), coordinate(), slopedDepth ? depth() : z, 1.0f, colour, 0, 0};
                if (t % 7 == 3) p.diffuse = static_cast<uint32_t>(random());
                if (t % 11 == 5) p.rhw = 0.5f + static_cast<float>(random() % 100) / 100.0f;
            }
            ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(count == 5 ? gfx::D3DPT_TRIANGLESTRIP : gfx::D3DPT_TRIANGLELIST,
                                                    count, v, sizeof(ScreenVertex)),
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
    for (const auto& k : cases)
        for (bool sloped : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << k.src << " " << k.dest << " " << k.op
                                            << " " << k.depthFunc << " " << k.writeEnable
                                            << (sloped ? " sloped" : " flat depth"));
            Blend(k.blend, k.src, k.dest, k.op);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZENABLE, k.depth);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZWRITEENABLE, k.depthWrite);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZFUNC, k.depthFunc);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_COLORWRITEENABLE, k.writeEnable);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_SHADEMODE, k.shade);
            const Bytes drawn = DrawnOnEveryPath(background, [&] { Scene(sloped); });
            // The scene draws something unless nothing can pass.
            if (k.depthFunc != gfx::D3DCMP_NEVER && k.depthFunc != gfx::D3DCMP_EQUAL) {
                EXPECT_FALSE(drawn == background);
            }
        }
}

// An alpha test on a draw whose alpha every vertex shares has one outcome
// at every pixel, decided once; the same draws through a white texture
// (alpha from the texel times the colour, so tested a pixel at a time)
// must leave the same bytes, discarded pixels writing no depth either.
TEST_P(SpanTest, AnAlphaTestDecidedOnceADrawMatchesTheTestAPixelAtATime) {
    gfx::D3DTexture* white = Texture(gfx::D3DFMT_A8R8G8B8, 1, 1, 1, [](uint32_t, uint32_t, uint32_t) {
        return 0xFFFFFFFFu;
    });
    ASSERT_NE(white, nullptr);
    const struct {
        uint32_t func, ref;
    } cases[] = {{gfx::D3DCMP_GREATER, 0},     {gfx::D3DCMP_GREATER, 0x80},   {gfx::D3DCMP_LESSEQUAL, 0x80},
                 {gfx::D3DCMP_LESS, 0x40},     {gfx::D3DCMP_NOTEQUAL, 0xFF},  {gfx::D3DCMP_GREATEREQUAL, 0xFF},
                 {gfx::D3DCMP_NEVER, 0}};
    Bytes background = Read();
    std::mt19937 random(9);
    for (uint8_t& b : background.colour) b = static_cast<uint8_t>(random());
    for (uint8_t& b : background.depth) b = static_cast<uint8_t>(random());
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_SRCALPHA);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_INVSRCALPHA);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZENABLE, 1);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_LESSEQUAL);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 1);
    for (const auto& k : cases)
        for (bool sloped : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << k.func << " " << k.ref << (sloped ? " sloped" : ""));
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHAFUNC, k.func);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHAREF, k.ref);
            Bytes drawn[2];
            for (int textured = 0; textured < 2; ++textured) {
                Write(background);
                gfx::D3DDevice_SetTexture(0, textured != 0 ? white : nullptr);
                const uint32_t op = textured != 0 ? gfx::D3DTOP_MODULATE : gfx::D3DTOP_SELECTARG2;
                gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_COLOROP, op);
                gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, op);
                gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
                gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_DIFFUSE);
                gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TEXTURE);
                gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_DIFFUSE);
                Scene(sloped);
                drawn[textured] = Read();
            }
            EXPECT_TRUE(drawn[0] == drawn[1]);
            // NEVER draws nothing; a test that most colours pass draws.
            if (k.func == gfx::D3DCMP_NEVER) {
                EXPECT_TRUE(drawn[0] == background);
            }
            if (k.func == gfx::D3DCMP_GREATER) {
                EXPECT_FALSE(drawn[0] == background);
            }
        }
    gfx::D3DDevice_SetTexture(0, nullptr);
}

// Textured triangles: random ones, and rectangles mapped along the axes
// (some one texel a pixel, some scaled, some mirrored), with coordinates
// reaching past the texture; a few with a varying rhw or colour, and one
// whose coordinates overflow.
TEST_P(SpanTest, DrawsTexturedPixelsAsThePerPixelPath) {
    std::mt19937 random(11);
    auto fill = [&](gfx::D3DTexture* texture, uint32_t levels) {
        for (uint32_t level = 0; level < levels; ++level) {
            gfx::D3DSURFACE_DESC desc{};
            gfx::D3DTexture_GetLevelDesc(texture, level, &desc);
            gfx::D3DLOCKED_RECT locked{};
            ASSERT_EQ(gfx::D3DTexture_LockRect(texture, level, &locked, nullptr, 0), gfx::D3D_OK);
            for (uint32_t i = 0; i < desc.Size; ++i)
                static_cast<uint8_t*>(locked.pBits)[i] = static_cast<uint8_t>(random());
        }
    };
    struct Kind {
        gfx::D3DFORMAT format;
        uint32_t width, height, levels;
        bool texels;  // coordinates in texels (a linear format)
    };
    const Kind kinds[] = {{gfx::D3DFMT_A8R8G8B8, 16, 8, 3, false},
                          {gfx::D3DFMT_LIN_A8R8G8B8, 24, 20, 1, true},
                          {gfx::D3DFMT_YUY2, 32, 16, 1, true}};
    gfx::D3DTexture* textures[3];
    for (int k = 0; k < 3; ++k) {
        textures[k] = nullptr;
        ASSERT_EQ(gfx::D3DDevice_CreateTexture(kinds[k].width, kinds[k].height, kinds[k].levels, 0,
                                               kinds[k].format, 0, &textures[k]),
                  gfx::D3D_OK);
        textures_.push_back(textures[k]);
        fill(textures[k], kinds[k].levels);
    }
    using gfx::D3DTA_DIFFUSE, gfx::D3DTA_TEXTURE, gfx::D3DTA_TFACTOR, gfx::D3DTA_COMPLEMENT,
        gfx::D3DTA_ALPHAREPLICATE;
    const struct {
        int kind;
        uint32_t filter, mip, address;
        uint32_t colourOp, colour1, colour2, alphaOp, alpha1, alpha2;
        bool blend;
        uint32_t depthFunc, writeEnable;
        bool depth = true;
    } cases[] = {
        // The movie quad's states: bilinear, clamped, texel times colour, no depth.
        {2, gfx::D3DTEXF_LINEAR, gfx::D3DTEXF_NONE, gfx::D3DTADDRESS_CLAMP, gfx::D3DTOP_MODULATE,
         D3DTA_TEXTURE, D3DTA_DIFFUSE, gfx::D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, false,
         gfx::D3DCMP_ALWAYS, 0x01010101, false},
        {1, gfx::D3DTEXF_POINT, gfx::D3DTEXF_NONE, gfx::D3DTADDRESS_CLAMP, gfx::D3DTOP_SELECTARG1,
         D3DTA_TEXTURE, D3DTA_DIFFUSE, gfx::D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE, false,
         gfx::D3DCMP_ALWAYS, 0x01010101, false},
        {0, gfx::D3DTEXF_LINEAR, gfx::D3DTEXF_NONE, gfx::D3DTADDRESS_WRAP, gfx::D3DTOP_MODULATE,
         D3DTA_TEXTURE, D3DTA_DIFFUSE, gfx::D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, false,
         gfx::D3DCMP_ALWAYS, 0x01010101, false},
        {1, gfx::D3DTEXF_POINT, gfx::D3DTEXF_NONE, gfx::D3DTADDRESS_WRAP, gfx::D3DTOP_SELECTARG1,
         D3DTA_TEXTURE, D3DTA_DIFFUSE, gfx::D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, true,
         gfx::D3DCMP_LESSEQUAL, 0x01010101},
        {0, gfx::D3DTEXF_LINEAR, gfx::D3DTEXF_POINT, gfx::D3DTADDRESS_MIRROR, gfx::D3DTOP_ADDSIGNED,
         D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_TFACTOR, gfx::D3DTOP_MODULATE2X, D3DTA_TEXTURE,
         D3DTA_DIFFUSE, true, gfx::D3DCMP_GREATER, 0x01010101},
        {0, gfx::D3DTEXF_POINT, gfx::D3DTEXF_LINEAR, gfx::D3DTADDRESS_BORDER, gfx::D3DTOP_ADDSMOOTH,
         D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE, gfx::D3DTOP_DISABLE, D3DTA_TEXTURE,
         D3DTA_DIFFUSE, false, gfx::D3DCMP_LESS, 0x00010101},
        // Operations the span hands to the general stage chain.
        {1, gfx::D3DTEXF_LINEAR, gfx::D3DTEXF_NONE, gfx::D3DTADDRESS_CLAMP,
         gfx::D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, gfx::D3DTOP_SUBTRACT,
         D3DTA_DIFFUSE, D3DTA_TEXTURE, true, gfx::D3DCMP_NOTEQUAL, 0x01000101},
        {2, gfx::D3DTEXF_ANISOTROPIC, gfx::D3DTEXF_NONE, gfx::D3DTADDRESS_BORDER,
         gfx::D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_DIFFUSE, gfx::D3DTOP_MODULATE4X, D3DTA_TEXTURE,
         D3DTA_TFACTOR, false, gfx::D3DCMP_ALWAYS, 0x01010101},
    };
    Bytes background = Read();
    for (uint8_t& b : background.colour) b = static_cast<uint8_t>(random());
    for (uint8_t& b : background.depth) b = static_cast<uint8_t>(random());
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_TEXTUREFACTOR, 0x80C04020);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_SRCALPHA);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_INVSRCALPHA);
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_BORDERCOLOR, 0x40FF8000);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_YUVENABLE, 1);
    auto scene = [&](const Kind& kind, bool slopedDepth) {
        std::mt19937 r(5);
        auto unit = [&] { return static_cast<float>(r() % 1000) / 999.0f; };
        const float su = kind.texels ? static_cast<float>(kind.width) : 1.0f;
        const float sv = kind.texels ? static_cast<float>(kind.height) : 1.0f;
        for (int t = 0; t < 40; ++t) {
            const uint32_t colour = static_cast<uint32_t>(r());
            const float z = unit();
            auto vertex = [&](float x, float y, float u, float v) {
                return ScreenVertex{x, y, slopedDepth ? unit() : z, 1.0f, colour, u * su, v * sv};
            };
            ScreenVertex v[4];
            uint32_t count = 3;
            if (t % 2 == 0) {
                // A rectangle along the axes, some one texel a pixel.
                const float x0 = unit() * 60 - 8, y0 = unit() * 60 - 8;
                const bool exact = t % 4 == 0 && kind.texels;
                const bool overflow = t == 20;  // u near the top of the float range
                const float w = exact ? su : overflow ? 1.2f : unit() * 50 + 1, h = exact ? sv : unit() * 50 + 1;
                const float u0 = exact ? 0.0f : unit() * 2 - 0.5f, v0 = exact ? 0.0f : unit() * 2 - 0.5f;
                const float u1 = exact ? 1.0f : overflow ? 3.3e38f / su : unit() * 2 - 0.5f;
                const float v1 = exact ? 1.0f : unit() * 2 - 0.5f;
                v[0] = vertex(x0, y0, u0, v0);
                v[1] = vertex(x0 + w, y0, u1, v0);
                v[2] = vertex(x0 + w, y0 + h, u1, v1);
                v[3] = vertex(x0, y0 + h, u0, v1);
                count = 4;
            } else {
                for (int i = 0; i < 3; ++i) v[i] = vertex(unit() * 80 - 8, unit() * 80 - 8, unit() * 3 - 1, unit() * 3 - 1);
            }
            if (t % 9 == 3) v[1].diffuse = static_cast<uint32_t>(r());
            if (t % 13 == 7) v[2].rhw = 0.5f;
            if (t % 6 == 1) v[0].rhw = 0.25f;  // perspective: drawn a pixel at a time
            if (t == 21) v[1].u = 3e38f, v[2].u = -3e38f;  // interpolates past the float range
            ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(count == 4 ? gfx::D3DPT_TRIANGLEFAN : gfx::D3DPT_TRIANGLELIST,
                                                    count, v, sizeof(ScreenVertex)),
                      gfx::D3D_OK);
        }
    };
    for (const auto& k : cases)
        for (bool sloped : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << k.kind << " filter " << k.filter << " op "
                                            << k.colourOp << (sloped ? " sloped" : " flat depth"));
            gfx::D3DDevice_SetTexture(0, textures[k.kind]);
            const std::pair<uint32_t, uint32_t> stageStates[] = {
                {gfx::D3DTSS_MAGFILTER, k.filter},    {gfx::D3DTSS_MINFILTER, k.filter},
                {gfx::D3DTSS_MIPFILTER, k.mip},       {gfx::D3DTSS_ADDRESSU, k.address},
                {gfx::D3DTSS_ADDRESSV, k.address},    {gfx::D3DTSS_COLOROP, k.colourOp},
                {gfx::D3DTSS_COLORARG1, k.colour1},   {gfx::D3DTSS_COLORARG2, k.colour2},
                {gfx::D3DTSS_ALPHAOP, k.alphaOp},     {gfx::D3DTSS_ALPHAARG1, k.alpha1},
                {gfx::D3DTSS_ALPHAARG2, k.alpha2}};
            for (const auto& [state, value] : stageStates)
                gfx::D3DDevice_SetTextureStageState(0, state, value);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, k.blend);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZENABLE, k.depth);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZFUNC, k.depthFunc);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_COLORWRITEENABLE, k.writeEnable);
            EXPECT_FALSE(DrawnOnEveryPath(background, [&] { scene(kinds[k.kind], sloped); }) == background);
        }
}

// Triangles in perspective (every vertex its own rhw) with a colour and
// depth a vertex, the way a level is drawn, some drawn again over their
// own depths: the stage chains that the
// rows take with their states decided once a draw (one stage, untextured
// or over a level that no level of detail changes) against the same
// chains a pixel at a time. Also chains those rows hand back to the
// general stage code: an operation across channels, a second stage.
TEST_P(SpanTest, DrawsPerspectivePixelsAsThePerPixelPath) {
    std::mt19937 random(13);
    gfx::D3DTexture* texture = Texture(gfx::D3DFMT_A8R8G8B8, 16, 8, 1, [&](uint32_t, uint32_t, uint32_t) {
        return static_cast<uint32_t>(random());
    });
    ASSERT_NE(texture, nullptr);
    using gfx::D3DTA_CURRENT, gfx::D3DTA_DIFFUSE, gfx::D3DTA_SPECULAR, gfx::D3DTA_TEXTURE, gfx::D3DTA_TFACTOR,
        gfx::D3DTA_TEMP, gfx::D3DTA_COMPLEMENT, gfx::D3DTA_ALPHAREPLICATE;
    const struct {
        bool textured;
        uint32_t colourOp, colour1, colour2, alphaOp, alpha1, alpha2;
        bool blend;
        uint32_t src, dest, blendOp, depthFunc, writeEnable, shade;
        uint32_t secondOp = gfx::D3DTOP_DISABLE;  // stage 1: its op over current and the factor
    } cases[] = {
        // The level's states: white (no texture) times the colour, depth-tested.
        {false, gfx::D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, gfx::D3DTOP_MODULATE, D3DTA_TEXTURE,
         D3DTA_DIFFUSE, false, gfx::D3DBLEND_ONE, gfx::D3DBLEND_ZERO, gfx::D3DBLENDOP_ADD, gfx::D3DCMP_LESSEQUAL,
         0x01010101, gfx::D3DSHADE_GOURAUD},
        {false, gfx::D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TFACTOR, gfx::D3DTOP_DISABLE, D3DTA_TFACTOR,
         D3DTA_TFACTOR, true, gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA, gfx::D3DBLENDOP_ADD,
         gfx::D3DCMP_LESS, 0x01010101, gfx::D3DSHADE_GOURAUD},
        {false, gfx::D3DTOP_ADDSMOOTH, D3DTA_DIFFUSE | D3DTA_COMPLEMENT, D3DTA_TFACTOR, gfx::D3DTOP_MODULATE2X,
         D3DTA_CURRENT | D3DTA_ALPHAREPLICATE, D3DTA_SPECULAR | D3DTA_COMPLEMENT, true, gfx::D3DBLEND_CONSTANTCOLOR,
         gfx::D3DBLEND_INVSRCCOLOR, gfx::D3DBLENDOP_REVSUBTRACT, gfx::D3DCMP_GREATEREQUAL, 0x01010101,
         gfx::D3DSHADE_GOURAUD},
        {false, gfx::D3DTOP_SUBTRACT, D3DTA_TFACTOR, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE, gfx::D3DTOP_ADDSIGNED,
         D3DTA_TEMP | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, true, gfx::D3DBLEND_INVCONSTANTALPHA,
         gfx::D3DBLEND_SRCALPHA, gfx::D3DBLENDOP_SUBTRACT, gfx::D3DCMP_NOTEQUAL, 0x01000101, gfx::D3DSHADE_FLAT},
        // Handed to the general chain.
        {false, gfx::D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TFACTOR, D3DTA_DIFFUSE, gfx::D3DTOP_MODULATE4X,
         D3DTA_DIFFUSE, D3DTA_TFACTOR, false, gfx::D3DBLEND_ONE, gfx::D3DBLEND_ZERO, gfx::D3DBLENDOP_ADD,
         gfx::D3DCMP_LESSEQUAL, 0x01010101, gfx::D3DSHADE_GOURAUD},
        {false, gfx::D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR, gfx::D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
         D3DTA_DIFFUSE, true, gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA, gfx::D3DBLENDOP_SUBTRACT,
         gfx::D3DCMP_ALWAYS, 0x01010101, gfx::D3DSHADE_GOURAUD, gfx::D3DTOP_ADDSIGNED2X},
        // Textured, the level and filter fixed: sampled a pixel at a time.
        {true, gfx::D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, gfx::D3DTOP_MODULATE, D3DTA_TEXTURE,
         D3DTA_DIFFUSE, true, gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA, gfx::D3DBLENDOP_ADD,
         gfx::D3DCMP_LESSEQUAL, 0x01010101, gfx::D3DSHADE_GOURAUD},
        {true, gfx::D3DTOP_ADD, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, gfx::D3DTOP_SELECTARG2,
         D3DTA_TEXTURE, D3DTA_DIFFUSE, false, gfx::D3DBLEND_ONE, gfx::D3DBLEND_ZERO, gfx::D3DBLENDOP_ADD,
         gfx::D3DCMP_GREATER, 0x01010101, gfx::D3DSHADE_GOURAUD},
    };
    Bytes background = Read();
    for (uint8_t& b : background.colour) b = static_cast<uint8_t>(random());
    for (uint8_t& b : background.depth) b = static_cast<uint8_t>(random());
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_TEXTUREFACTOR, 0x9060C030);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_BLENDCOLOR, 0x50A0F010);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZENABLE, 1);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_MAGFILTER, gfx::D3DTEXF_LINEAR);
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_MINFILTER, gfx::D3DTEXF_LINEAR);
    gfx::D3DDevice_SetTextureStageState(1, gfx::D3DTSS_COLORARG1, D3DTA_CURRENT);
    gfx::D3DDevice_SetTextureStageState(1, gfx::D3DTSS_COLORARG2, D3DTA_TFACTOR);
    auto scene = [] { PerspectiveTriangles({17, 50, 5, 80, 8, 3, 1, false}); };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "op " << k.colourOp << " alpha op " << k.alphaOp << " second "
                                        << k.secondOp << (k.textured ? " textured" : ""));
        gfx::D3DDevice_SetTexture(0, k.textured ? texture : nullptr);
        const std::pair<uint32_t, uint32_t> stageStates[] = {
            {gfx::D3DTSS_COLOROP, k.colourOp}, {gfx::D3DTSS_COLORARG1, k.colour1},
            {gfx::D3DTSS_COLORARG2, k.colour2}, {gfx::D3DTSS_ALPHAOP, k.alphaOp},
            {gfx::D3DTSS_ALPHAARG1, k.alpha1}, {gfx::D3DTSS_ALPHAARG2, k.alpha2}};
        for (const auto& [state, value] : stageStates) gfx::D3DDevice_SetTextureStageState(0, state, value);
        gfx::D3DDevice_SetTextureStageState(1, gfx::D3DTSS_COLOROP, k.secondOp);
        gfx::D3DDevice_SetTextureStageState(1, gfx::D3DTSS_ALPHAOP, k.secondOp);
        Blend(k.blend, k.src, k.dest, k.blendOp);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZFUNC, k.depthFunc);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_COLORWRITEENABLE, k.writeEnable);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_SHADEMODE, k.shade);
        EXPECT_FALSE(DrawnOnEveryPath(background, scene) == background);
    }
    gfx::D3DDevice_SetTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    gfx::D3DDevice_SetTexture(0, nullptr);
}

// Perspective rows of one textured stage and vertex colours, four pixels a
// step: every texture format, filter and addressing they take, blends and
// depth tests (some triangles drawn again over their own depths, so each
// compare meets equal depths), spans of one pixel
// and of every length, clipped ones, coordinates far out of range, and
// coordinates within a millionth of 0, where a position less half a
// texel is not exact in float.
TEST_P(SpanTest, DrawsTexturedRowsAsThePerPixelPath) {
    using gfx::D3DTA_CURRENT, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TEXTURE, gfx::D3DTA_TFACTOR, gfx::D3DTA_COMPLEMENT,
        gfx::D3DTA_ALPHAREPLICATE;
    const struct {
        gfx::D3DFORMAT format;
        uint32_t width, height, filter, addressU, addressV;
        uint32_t colourOp, colour1, colour2, alphaOp, alpha1, alpha2;
        bool blend;
        uint32_t src, dest, blendOp, depthFunc;
    } cases[] = {
        {gfx::D3DFMT_A8R8G8B8, 16, 8, gfx::D3DTEXF_LINEAR, gfx::D3DTADDRESS_WRAP, gfx::D3DTADDRESS_WRAP,
         gfx::D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, gfx::D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         false, gfx::D3DBLEND_ONE, gfx::D3DBLEND_ZERO, gfx::D3DBLENDOP_ADD, gfx::D3DCMP_LESSEQUAL},
        {gfx::D3DFMT_A8R8G8B8, 16, 8, gfx::D3DTEXF_POINT, gfx::D3DTADDRESS_MIRROR, gfx::D3DTADDRESS_CLAMP,
         gfx::D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE, gfx::D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         true, gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA, gfx::D3DBLENDOP_ADD, gfx::D3DCMP_GREATEREQUAL},
        {gfx::D3DFMT_R5G6B5, 8, 32, gfx::D3DTEXF_LINEAR, gfx::D3DTADDRESS_BORDER, gfx::D3DTADDRESS_MIRROR,
         gfx::D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, gfx::D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         true, gfx::D3DBLEND_ONE, gfx::D3DBLEND_ONE, gfx::D3DBLENDOP_ADD, gfx::D3DCMP_LESS},
        {gfx::D3DFMT_DXT1, 16, 16, gfx::D3DTEXF_LINEAR, gfx::D3DTADDRESS_CLAMP, gfx::D3DTADDRESS_BORDER,
         gfx::D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, gfx::D3DTOP_SELECTARG2, D3DTA_TEXTURE,
         D3DTA_DIFFUSE, false, gfx::D3DBLEND_ONE, gfx::D3DBLEND_ZERO, gfx::D3DBLENDOP_ADD, gfx::D3DCMP_GREATER},
        {gfx::D3DFMT_DXT1, 8, 8, gfx::D3DTEXF_POINT, gfx::D3DTADDRESS_WRAP, gfx::D3DTADDRESS_WRAP,
         gfx::D3DTOP_ADD, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_TFACTOR, gfx::D3DTOP_MODULATE,
         D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_CURRENT, true, gfx::D3DBLEND_SRCCOLOR,
         gfx::D3DBLEND_INVSRCALPHA, gfx::D3DBLENDOP_REVSUBTRACT, gfx::D3DCMP_NOTEQUAL},
        // Linear formats are addressed in texels; sides that are not powers of two wrap by division.
        {gfx::D3DFMT_LIN_A8R8G8B8, 12, 6, gfx::D3DTEXF_LINEAR, gfx::D3DTADDRESS_CLAMP, gfx::D3DTADDRESS_CLAMP,
         gfx::D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, gfx::D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         true, gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA, gfx::D3DBLENDOP_MAX, gfx::D3DCMP_LESSEQUAL},
        {gfx::D3DFMT_LIN_R5G6B5, 12, 6, gfx::D3DTEXF_POINT, gfx::D3DTADDRESS_WRAP, gfx::D3DTADDRESS_MIRROR,
         gfx::D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE, gfx::D3DTOP_MODULATE, D3DTA_TEXTURE,
         D3DTA_DIFFUSE, false, gfx::D3DBLEND_ONE, gfx::D3DBLEND_ZERO, gfx::D3DBLENDOP_ADD, gfx::D3DCMP_ALWAYS},
        // Unblended stages of the shapes the eight-pixel rows take: the texel
        // alone, over the colour's alpha, the colour's alpha kept, the
        // texel's alpha, and the texel times the factor.
        {gfx::D3DFMT_A8R8G8B8, 16, 8, gfx::D3DTEXF_POINT, gfx::D3DTADDRESS_BORDER, gfx::D3DTADDRESS_CLAMP,
         gfx::D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, gfx::D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         false, gfx::D3DBLEND_ONE, gfx::D3DBLEND_ZERO, gfx::D3DBLENDOP_ADD, gfx::D3DCMP_LESS},
        {gfx::D3DFMT_DXT1, 16, 16, gfx::D3DTEXF_LINEAR, gfx::D3DTADDRESS_BORDER, gfx::D3DTADDRESS_BORDER,
         gfx::D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE, gfx::D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         false, gfx::D3DBLEND_ONE, gfx::D3DBLEND_ZERO, gfx::D3DBLENDOP_ADD, gfx::D3DCMP_GREATER},
        {gfx::D3DFMT_LIN_A8R8G8B8, 12, 6, gfx::D3DTEXF_LINEAR, gfx::D3DTADDRESS_WRAP, gfx::D3DTADDRESS_MIRROR,
         gfx::D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_TEXTURE, gfx::D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         false, gfx::D3DBLEND_ONE, gfx::D3DBLEND_ZERO, gfx::D3DBLENDOP_ADD, gfx::D3DCMP_NOTEQUAL},
        {gfx::D3DFMT_A8R8G8B8, 8, 16, gfx::D3DTEXF_LINEAR, gfx::D3DTADDRESS_MIRROR, gfx::D3DTADDRESS_WRAP,
         gfx::D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, gfx::D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR,
         false, gfx::D3DBLEND_ONE, gfx::D3DBLEND_ZERO, gfx::D3DBLENDOP_ADD, gfx::D3DCMP_ALWAYS},
        {gfx::D3DFMT_A8R8G8B8, 16, 8, gfx::D3DTEXF_POINT, gfx::D3DTADDRESS_WRAP, gfx::D3DTADDRESS_WRAP,
         gfx::D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, gfx::D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         false, gfx::D3DBLEND_ONE, gfx::D3DBLEND_ZERO, gfx::D3DBLENDOP_ADD, gfx::D3DCMP_GREATEREQUAL},
    };
    std::mt19937 random(29);
    Bytes background = Read();
    for (uint8_t& b : background.colour) b = static_cast<uint8_t>(random());
    for (uint8_t& b : background.depth) b = static_cast<uint8_t>(random());
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_TEXTUREFACTOR, 0x9060C030);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZENABLE, 1);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_BORDERCOLOR, 0x80FF2040);
    // Random triangles (some with coordinates close to 0), then rows of
    // every length from 1 to 17 pixels (whole steps of eight and four and
    // what is left) starting inside the target and clipped by its left
    // edge, each in perspective.
    auto scene = [] {
        PerspectiveTriangles({31, 60, 4, 84, 10, 5, 2, true});
        PerspectiveTriangles({41, 30, 4, 84, 10, 2e-6f, 1e-6f, false});
        std::mt19937 r(37);
        auto unit = [&] { return static_cast<float>(r() % 1000) / 999.0f; };
        const float starts[] = {0.5f, 3.25f, -2.5f, -6.75f};
        int row = 0;
        for (int length = 1; length <= 17; ++length)
            for (const float start : starts) {
                // One row's pixel centres: from start to `length` past the
                // target's edge or the start, whichever is further right.
                const float x0 = start, right = std::max(start, 0.0f) + static_cast<float>(length);
                const float y0 = static_cast<float>(row++ % 60);
                auto vertex = [&](float x, float y) {
                    return ScreenVertex{x, y, unit(), 0.2f + unit(), static_cast<uint32_t>(r()), unit() * 4 - 1,
                                        unit() * 4 - 1};
                };
                const ScreenVertex v[3] = {vertex(x0, y0), vertex(x0 + 2 * (right - x0), y0), vertex(x0, y0 + 1)};
                ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLELIST, 3, v, sizeof(ScreenVertex)),
                          gfx::D3D_OK);
            }
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "format " << k.format << " filter " << k.filter << " address "
                                        << k.addressU << "/" << k.addressV << " op " << k.colourOp);
        gfx::D3DTexture* texture = nullptr;
        ASSERT_EQ(gfx::D3DDevice_CreateTexture(k.width, k.height, 1, 0, k.format, 0, &texture), gfx::D3D_OK);
        textures_.push_back(texture);
        gfx::D3DSURFACE_DESC desc{};
        ASSERT_EQ(gfx::D3DTexture_GetLevelDesc(texture, 0, &desc), gfx::D3D_OK);
        gfx::D3DLOCKED_RECT locked{};
        ASSERT_EQ(gfx::D3DTexture_LockRect(texture, 0, &locked, nullptr, 0), gfx::D3D_OK);
        for (uint32_t i = 0; i < desc.Size; ++i) static_cast<uint8_t*>(locked.pBits)[i] = static_cast<uint8_t>(random());
        gfx::D3DDevice_SetTexture(0, texture);
        const std::pair<uint32_t, uint32_t> stageStates[] = {
            {gfx::D3DTSS_COLOROP, k.colourOp},  {gfx::D3DTSS_COLORARG1, k.colour1},
            {gfx::D3DTSS_COLORARG2, k.colour2}, {gfx::D3DTSS_ALPHAOP, k.alphaOp},
            {gfx::D3DTSS_ALPHAARG1, k.alpha1},  {gfx::D3DTSS_ALPHAARG2, k.alpha2},
            {gfx::D3DTSS_MAGFILTER, k.filter},  {gfx::D3DTSS_MINFILTER, k.filter},
            {gfx::D3DTSS_ADDRESSU, k.addressU}, {gfx::D3DTSS_ADDRESSV, k.addressV}};
        for (const auto& [state, value] : stageStates) gfx::D3DDevice_SetTextureStageState(0, state, value);
        Blend(k.blend, k.src, k.dest, k.blendOp);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZFUNC, k.depthFunc);
        EXPECT_FALSE(DrawnOnEveryPath(background, scene) == background);
        gfx::D3DDevice_SetTexture(0, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(DepthFormats, SpanTest,
                         ::testing::Values(gfx::D3DFMT_LIN_D24S8, gfx::D3DFMT_LIN_D16,
                                           gfx::D3DFMT_D24S8));

}  // namespace
}  // namespace gfxtest
