#include <cmath>
#include <cstring>
#include <limits>

#include "tests/platform/gfx/rasterfixture.h"

namespace gfxtest {
namespace {

// ------------------------------------------------------------ coverage

// Additive blending of 0x40 blue: a pixel covered twice shows 0x80.
class CoverageTest : public RasterTest {
protected:
    void SetUp() override {
        RasterTest::SetUp();
        Clear(0xFF000000);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_ONE);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_ONE);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZENABLE, 0);
    }
    // Every pixel is drawn once or not at all, and `inside` pixels are drawn.
    void ExpectOnce(uint32_t inside) {
        const test::Image frame = Frame();
        uint32_t drawn = 0;
        for (uint32_t p : frame.pixels) {
            ASSERT_TRUE(p == 0xFF000000 || p == 0xFF000040) << std::hex << p << " at " << std::dec
                                                             << (&p - frame.pixels.data());
            drawn += p == 0xFF000040;
        }
        EXPECT_EQ(drawn, inside);
    }
};

TEST_F(CoverageTest, SharedEdgesCoverEachPixelOnce) {
    // A square from (4.3, 5.7) to (40.3, 41.7), split on its diagonal, drawn
    // as a list, a strip, a fan and a quad: the same 36 x 36 pixels each time.
    const float x0 = 4.3f, y0 = 5.7f, x1 = 40.3f, y1 = 41.7f;
    const uint32_t c = 0xFF000040;
    const ScreenVertex tl{x0, y0, 0.5f, 1, c, 0, 0}, tr{x1, y0, 0.5f, 1, c, 0, 0},
        br{x1, y1, 0.5f, 1, c, 0, 0}, bl{x0, y1, 0.5f, 1, c, 0, 0};
    struct Case {
        const char* name;
        uint32_t primitive;
        std::vector<ScreenVertex> v;
    } cases[] = {
        {"list", gfx::D3DPT_TRIANGLELIST, {tl, tr, br, tl, br, bl}},
        {"strip", gfx::D3DPT_TRIANGLESTRIP, {tl, tr, bl, br}},
        {"fan", gfx::D3DPT_TRIANGLEFAN, {tl, tr, br, bl}},
        {"quad", gfx::D3DPT_QUADLIST, {tl, tr, br, bl}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Clear(0xFF000000);
        ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(k.primitive, static_cast<uint32_t>(k.v.size()),
                                                k.v.data(), sizeof(ScreenVertex)),
                  gfx::D3D_OK);
        ExpectOnce(36 * 36);
    }
}

TEST_F(CoverageTest, AFanAroundAnInnerPointCoversEachPixelOnce) {
    // Eight triangles round a centre at a non-grid point: all inner edges shared.
    std::vector<ScreenVertex> v = {{31.37f, 29.11f, 0.5f, 1, 0xFF000040, 0, 0}};
    for (int i = 0; i <= 8; ++i) {
        const float a = static_cast<float>(i) * 0.785398f;
        v.push_back({31.37f + 25 * std::cos(a), 29.11f + 25 * std::sin(a), 0.5f, 1, 0xFF000040, 0,
                     0});
    }
    v.back() = v[1];
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLEFAN, 10, v.data(),
                                            sizeof(ScreenVertex)),
              gfx::D3D_OK);
    const test::Image frame = Frame();
    for (uint32_t p : frame.pixels) ASSERT_TRUE(p == 0xFF000000 || p == 0xFF000040) << std::hex << p;
    EXPECT_EQ(At(frame, 31, 29), 0xFF000040u);
}

TEST_F(CoverageTest, HugeCoordinatesStayInsideTheViewport) {
    const gfx::D3DVIEWPORT8 viewport{8, 12, 20, 30, 0, 1};
    gfx::D3DDevice_SetViewport(&viewport);
    // Far-off corners are clipped exactly enough to fill the viewport; past
    // what a float can place, at least nothing lands outside it.
    for (const float big : {1e7f, 1e30f, std::numeric_limits<float>::max()}) {
        SCOPED_TRACE(big);
        Clear(0xFF000000);
        const ScreenVertex v[3] = {{-big, -big, 0.5f, 1, 0xFF000040, 0, 0},
                                   {big, -100, 0.5f, 1, 0xFF000040, 0, 0},
                                   {-100, big, 0.5f, 1, 0xFF000040, 0, 0}};
        ASSERT_EQ(
            gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLELIST, 3, v, sizeof(ScreenVertex)),
            gfx::D3D_OK);
        const test::Image frame = Frame();
        for (uint32_t y = 0; y < frame.height; ++y)
            for (uint32_t x = 0; x < frame.width; ++x) {
                const bool inside = x >= 8 && x < 28 && y >= 12 && y < 42;
                if (inside && big > 1e7f) continue;
                ASSERT_EQ(At(frame, x, y), inside ? 0xFF000040u : 0xFF000000u) << x << ", " << y;
            }
    }
}

TEST_F(CoverageTest, DegenerateInputDrawsNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const uint32_t c = 0xFF000040;
    const std::vector<std::vector<ScreenVertex>> cases = {
        {{nan, 0, 0.5f, 1, c, 0, 0}, {40, 0, 0.5f, 1, c, 0, 0}, {0, 40, 0.5f, 1, c, 0, 0}},
        {{inf, 0, 0.5f, 1, c, 0, 0}, {40, 0, 0.5f, 1, c, 0, 0}, {0, 40, 0.5f, 1, c, 0, 0}},
        {{0, 0, 0.5f, 1, c, 0, 0}, {40, 40, 0.5f, 1, c, 0, 0}, {20, 20, 0.5f, 1, c, 0, 0}},
        {{0, 0, 0.5f, 0, c, 0, 0}, {40, 0, 0.5f, 0, c, 0, 0}, {0, 40, 0.5f, 0, c, 0, 0}},
        {{0, 0, 0.5f, -1, c, 0, 0}, {40, 0, 0.5f, -1, c, 0, 0}, {0, 40, 0.5f, -1, c, 0, 0}},
    };
    for (const auto& v : cases)
        gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLELIST, 3, v.data(), sizeof(ScreenVertex));
    const gfx::D3DVIEWPORT8 empty{10, 10, 0, 0, 0, 1};
    gfx::D3DDevice_SetViewport(&empty);
    Quad(0, 0, 64, 64, c);
    ExpectOnce(0);
}

TEST_F(CoverageTest, PointsAndLinesArePixelWide) {
    const uint32_t c = 0xFF000040;
    const ScreenVertex points[2] = {{3.5f, 4.5f, 0.5f, 1, c, 0, 0}, {10.9f, 2.1f, 0.5f, 1, c, 0, 0}};
    gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_POINTLIST, 2, points, sizeof(ScreenVertex));
    // A loop of three lines: each end pixel is drawn by exactly one line.
    const ScreenVertex loop[3] = {{20.5f, 20.5f, 0.5f, 1, c, 0, 0},
                                  {40.5f, 20.5f, 0.5f, 1, c, 0, 0},
                                  {40.5f, 40.5f, 0.5f, 1, c, 0, 0}};
    gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_LINELOOP, 3, loop, sizeof(ScreenVertex));
    const test::Image frame = Frame();
    EXPECT_EQ(At(frame, 3, 4), c);
    EXPECT_EQ(At(frame, 10, 2), c);
    EXPECT_EQ(At(frame, 30, 20), c);
    EXPECT_EQ(At(frame, 40, 30), c);
    EXPECT_EQ(At(frame, 30, 30), c);  // on the diagonal back
    ExpectOnce(2 + 20 + 20 + 20);
}

}  // namespace
}  // namespace gfxtest
