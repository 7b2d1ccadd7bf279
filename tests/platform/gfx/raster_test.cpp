/*
 * Checks drawn pixels, depth and stencil against values worked out by hand or by a second
 * calculation in the test. A typical test sets device state through the global gfx calls, clears,
 * draws small screen-space shapes, then reads the target back with Frame and samples it with At.
 * The coverage tests blend additively, so that a pixel's colour counts how often it was drawn; the
 * pixel and texture tests compare colours, exactly or through Near. State set on the device stays
 * set for the later draws of a test, so order matters: a case has to set again whatever the case
 * before it changed. Target rows and columns are integer pixel centres, which the expected values
 * rely on throughout.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "tests/platform/gfx/rasterfixture.h"

namespace gfxtest {
namespace {

// ------------------------------------------------------------ coverage

// Additive blending of 0x40 blue: a pixel covered twice shows 0x80.
class CoverageTest : public RasterTest {
protected:
    // The base fixture goes first, since it prepares the device that these states are set on.
    // Source and destination are both taken whole, so a draw adds its colour to what is there:
    // 0xFF000000 plus 0xFF000040 gives 0xFF000040, the alpha saturating at 0xFF. The depth test is
    // off so that a second hit on a pixel shows up as a double instead of being rejected by depth.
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
        // Takes its own copy of the target, so it can follow any number of draws made since the
        // last Clear. The ASSERT leaves only this helper at the first bad pixel; the calling test
        // carries on with its next statement.
        const test::Image frame = Frame();
        uint32_t drawn = 0;
        for (uint32_t p : frame.pixels) {
            // The index printed is the offset into the pixel array; divide by the frame width for
            // the row and take the remainder for the column.
            ASSERT_TRUE(p == 0xFF000000 || p == 0xFF000040) << std::hex << p << " at " << std::dec
                                                             << (&p - frame.pixels.data());
            // The comparison adds 1 or 0.
            drawn += p == 0xFF000040;
        }
        // Comparing the total as well catches gaps: a seam that lost a pixel would leave only the
        // two permitted colours, but would lower the count.
        EXPECT_EQ(drawn, inside);
    }
};

// With centres on integers, x from 4.3 to 40.3 holds columns 5 to 40 and y from 5.7 to 41.7 holds
// rows 6 to 41, 36 of each. The fractions .3 and .7 keep the outer edges off pixel centres, so the
// total does not hang on a tie rule.
TEST_F(CoverageTest, SharedEdgesCoverEachPixelOnce) {
    // A square from (4.3, 5.7) to (40.3, 41.7), split on its diagonal, drawn
    // as a list, a strip, a fan and a quad: the same 36 x 36 pixels each time.
    const float x0 = 4.3f, y0 = 5.7f, x1 = 40.3f, y1 = 41.7f;
    const uint32_t c = 0xFF000040;
    const ScreenVertex tl{x0, y0, 0.5f, 1, c, 0, 0}, tr{x1, y0, 0.5f, 1, c, 0, 0},
        br{x1, y1, 0.5f, 1, c, 0, 0}, bl{x0, y1, 0.5f, 1, c, 0, 0};
    // The corner order differs because the primitives chain vertices differently. The strip's
    // second triangle reuses the last two corners, so tl, tr, bl, br is split along tr-bl, while
    // the list and the fan are split along tl-br.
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
        // Blending is additive, so without a clear the second case would show 0x80 in pixels that
        // were each covered correctly.
        Clear(0xFF000000);
        ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(k.primitive, static_cast<uint32_t>(k.v.size()),
                                                k.v.data(), sizeof(ScreenVertex)),
                  gfx::D3D_OK);
        ExpectOnce(36 * 36);
    }
}

// Slanted triangles at fractional positions cover exactly the pixels whose
// centres (at integer coordinates) an edge-function test on the 1/16 grid
// puts inside (on an edge: only top and left edges count). Each adds 1 to blue; most are small, so
// that rows where an edge lands exactly on a pixel centre come often.
TEST_F(CoverageTest, SlantedTrianglesCoverThePixelCentresInsideTheirEdges) {
    // A fixed seed repeats the same triangles on each run, so a failure can be reproduced.
    std::mt19937 random(17);
    // Gives -8 to about 71.6, so corners also fall beyond all four sides of the 64 x 64 target.
    // Dividing by 113 puts most positions off the 1/16 grid, which makes the snapping matter.
    auto coordinate = [&] { return static_cast<float>(random() % 9000) / 113.0f - 8.0f; };
    // Adds 0 to 111 sixteenths, just under 7 pixels, which keeps the three corners close together.
    auto near = [&](float at) { return at + static_cast<float>(random() % 112) / 16.0f; };
    std::vector<ScreenVertex> v;
    std::vector<int> expected(64 * 64, 0);
    for (int t = 0; t < 3000; ++t) {
        int64_t sx[3], sy[3];
        const float x = coordinate(), y = coordinate();
        for (int i = 0; i < 3; ++i) {
            // The first 40 triangles take corners from the whole range and are large; the
            // remaining 2960 stay within a box of about 7 pixels.
            v.push_back({t < 40 ? coordinate() : near(x), t < 40 ? coordinate() : near(y), 0.5f, 1,
                         0xFF000001, 0, 0});
            // Snaps to sixteenths of a pixel from the float that is actually submitted, so both
            // calculations start from the same number. For example 4.3 becomes 69, which stands
            // for 4.3125. From here on the expected result is integer arithmetic with no rounding.
            sx[i] = std::llrint(v.back().x * 16.0f);
            sy[i] = std::llrint(v.back().y * 16.0f);
        }
        // Twice the signed area in grid units, positive when the corners run clockwise on a screen
        // whose y grows downwards.
        const int64_t area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sy[1] - sy[0]) * (sx[2] - sx[0]);
        // Corners that snap onto one line enclose nothing. The vertices stay in the draw list, so
        // the rasterizer must also draw nothing for them.
        if (area == 0) continue;
        // Swapping two corners makes the winding clockwise, so that inside means a positive edge
        // function for all three edges. Only the local copies are swapped; the submitted vertices
        // keep their order, so triangles of both windings are expected to be drawn.
        if (area < 0) std::swap(sx[1], sx[2]), std::swap(sy[1], sy[2]);
        // Pixels whose centres lie in the triangle's box, on the target.
        auto first = [](const int64_t* c) { return std::max<int64_t>(0, *std::min_element(c, c + 3) / 16 - 1); };
        // The division truncates towards zero, and the extra pixel on both ends makes up for it: a
        // largest coordinate of 71 gives 4 + 1 = 5. The box may be too large at no harm, since the
        // edge test below decides, but it must not be too small.
        auto last = [](const int64_t* c) { return std::min<int64_t>(63, *std::max_element(c, c + 3) / 16 + 1); };
        // Scans only the triangle's box cut to the target, which keeps 3000 triangles cheap to
        // check.
        for (int64_t py = first(sy); py <= last(sy); ++py)
            for (int64_t px = first(sx); px <= last(sx); ++px) {
                bool inside = true;
                for (int e = 0; e < 3; ++e) {
                    const int64_t dx = sx[(e + 1) % 3] - sx[e], dy = sy[(e + 1) % 3] - sy[e];
                    // The cross product of the edge with the line from its start to the pixel
                    // centre, the pixel scaled by 16 to the same grid. For an edge from (0, 0) to
                    // (160, 0) and pixel (1, 1) it is 160 * 16 = 2560, positive, so the pixel
                    // below a top edge is inside.
                    const int64_t f = -dy * (px * 16 - sx[e]) + dx * (py * 16 - sy[e]);
                    // In clockwise order a left edge runs upwards (dy below 0) and a top edge runs
                    // to the right. A neighbour sharing the edge walks it the other way, so a
                    // centre exactly on it belongs to one of the two triangles and not to both.
                    const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
                    inside = inside && (f > 0 || (f == 0 && topLeft));
                }
                expected[static_cast<size_t>(py * 64 + px)] += inside;
            }
    }
    // All 9000 vertices go in one draw, the skipped flat triangles included, and the blue channel
    // accumulates across it.
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLELIST, static_cast<uint32_t>(v.size()),
                                            v.data(), sizeof(ScreenVertex)),
              gfx::D3D_OK);
    const test::Image frame = Frame();
    // Mismatches are counted and reported as one number, so a systematic error does not print
    // thousands of failures. The blue channel holds an exact count up to 255, where it would
    // saturate.
    int wrong = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            wrong += static_cast<int>(At(frame, x, y) & 0xFFFFFF) != expected[y * 64 + x];
    EXPECT_EQ(wrong, 0);
}

// The fan shares its first vertex among all triangles, and that vertex lies off the pixel and
// sixteenth grids, so the edges meeting there are the hard case for double or missing pixels.
TEST_F(CoverageTest, AFanAroundAnInnerPointCoversEachPixelOnce) {
    // Eight triangles round a centre at a non-grid point: all inner edges shared.
    std::vector<ScreenVertex> v = {{31.37f, 29.11f, 0.5f, 1, 0xFF000040, 0, 0}};
    for (int i = 0; i <= 8; ++i) {
        // The step is an eighth of a turn in radians, so i = 8 comes back to the starting angle.
        const float a = static_cast<float>(i) * 0.785398f;
        v.push_back({31.37f + 25 * std::cos(a), 29.11f + 25 * std::sin(a), 0.5f, 1, 0xFF000040, 0,
                     0});
    }
    // The rounded angle puts the ninth rim point very slightly away from the first. Copying the
    // first closes the ring with bit-identical coordinates; otherwise the last triangle would not
    // share its edge with the first.
    v.back() = v[1];
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLEFAN, 10, v.data(),
                                            sizeof(ScreenVertex)),
              gfx::D3D_OK);
    const test::Image frame = Frame();
    for (uint32_t p : frame.pixels) ASSERT_TRUE(p == 0xFF000000 || p == 0xFF000040) << std::hex << p;
    // Pixel (31, 29) is the nearest to the hub at (31.37, 29.11), where all eight triangles meet,
    // so a hole there would show here.
    EXPECT_EQ(At(frame, 31, 29), 0xFF000040u);
}

// The viewport covers columns 8 to 27 and rows 12 to 41, well inside the target, so there are
// pixels on all sides that a bad clip could spill onto.
TEST_F(CoverageTest, HugeCoordinatesStayInsideTheViewport) {
    const gfx::D3DVIEWPORT8 viewport{8, 12, 20, 30, 0, 1};
    gfx::D3DDevice_SetViewport(&viewport);
    // Far-off corners are clipped exactly enough to fill the viewport; past
    // what a float can place, at least nothing lands outside it.
    for (const float big : {1e7f, 1e30f, std::numeric_limits<float>::max()}) {
        SCOPED_TRACE(big);
        Clear(0xFF000000);
        // Two sides pass far above and far to the left of the target, and the third joins two
        // distant corners far below and to the right, so the triangle covers the whole viewport.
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
                // For the two larger values only the outside is checked. At 1e7 the comparison is
                // false, as both are the same float, so there the viewport must also be completely
                // filled.
                if (inside && big > 1e7f) continue;
                ASSERT_EQ(At(frame, x, y), inside ? 0xFF000040u : 0xFF000000u) << x << ", " << y;
            }
    }
}

// z falls from 0.5 at the top edge to -0.5 at y = 32, so the cut at z = 0 lies near y = 16. Pixel
// (4, 1) has z of about 0.47 and lies well within the part that is kept, so it must be drawn.
TEST_F(CoverageTest, AVertexFarBehindTheFarPlaneClipsWithoutLosingItsPlace) {
    // Its w is near 4e37: cut from the far end, the crossing cancelled to
    // w = 0 and the scan overflowed.
    const ScreenVertex v[3] = {{-8.8e-39f, 3.7e-9f, 0.5f, 1, 0xFF000040, 0, 0},
                               {8, 8.9e-41f, 0.5f, 1, 0xFF000040, 0, 0},
                               {0, 32, -0.5f, 2.2867e-38f, 0xFF000040, 0, 0}};
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLELIST, 3, v, sizeof(ScreenVertex)),
              gfx::D3D_OK);
    const test::Image frame = Frame();
    for (uint32_t p : frame.pixels) ASSERT_TRUE(p == 0xFF000000 || p == 0xFF000040) << std::hex << p;
    EXPECT_EQ(At(frame, 4, 1), 0xFF000040u);
}

// The five cases are a NaN corner, an infinite corner, three corners on one line, rhw of 0 and rhw
// of -1. The frame is examined once at the end, as nothing is cleared in between and any stray
// pixel would still be there.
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
    // The returned codes are not examined; the test is about the pixels.
    for (const auto& v : cases)
        gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLELIST, 3, v.data(), sizeof(ScreenVertex));
    // Zero width and height: even a quad over the whole target must leave no pixel.
    const gfx::D3DVIEWPORT8 empty{10, 10, 0, 0, 0, 1};
    gfx::D3DDevice_SetViewport(&empty);
    Quad(0, 0, 64, 64, c);
    ExpectOnce(0);
}

// The half-way rule, traced for the point at x = 10.5: its one-pixel square runs from 10 to 11,
// pixel 10 lies on the left edge and counts, pixel 11 lies on the right edge and does not.
TEST_F(CoverageTest, PointsAndLinesArePixelWide) {
    const uint32_t c = 0xFF000040;
    // A point lights the pixel whose centre (integer coordinates) is nearest;
    // half way between two, the one on the left or above, as a one-pixel
    // square's top-left rule gives (the last pixel at 63.5).
    const ScreenVertex points[3] = {{3.4f, 3.6f, 0.5f, 1, c, 0, 0}, {10.5f, 1.5f, 0.5f, 1, c, 0, 0},
                                    {63.5f, 63.5f, 0.5f, 1, c, 0, 0}};
    gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_POINTLIST, 3, points, sizeof(ScreenVertex));
    // A loop of three lines through pixel centres: each end pixel is drawn
    // by exactly one line.
    const ScreenVertex loop[3] = {{20, 20, 0.5f, 1, c, 0, 0},
                                  {40, 20, 0.5f, 1, c, 0, 0},
                                  {40, 40, 0.5f, 1, c, 0, 0}};
    // The loop adds the closing line from the third vertex back to the first, so three vertices
    // give three lines.
    gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_LINELOOP, 3, loop, sizeof(ScreenVertex));
    const test::Image frame = Frame();
    EXPECT_EQ(At(frame, 3, 4), c);
    EXPECT_EQ(At(frame, 10, 1), c);
    EXPECT_EQ(At(frame, 63, 63), c);
    EXPECT_EQ(At(frame, 30, 20), c);
    EXPECT_EQ(At(frame, 40, 30), c);
    EXPECT_EQ(At(frame, 30, 30), c);  // on the diagonal back
    // Three points and three lines of 20 pixels. From 20 to 40 there are 21 centres, so each line
    // has to leave out one of its ends; a corner drawn by both its lines would show 0x80 and fail.
    ExpectOnce(3 + 20 + 20 + 20);
}


// A mesh of quads over a jittered grid, each split on a random diagonal,
// whose outer ring lies beyond the target: every pixel of the target lies
// in exactly one triangle, including where shared edges are clipped by the
// guard band (outer ring far off) or by the near depth (z crossing 0 on a
// line across the target; w varying so that a cut is not a screen lerp).
TEST_F(CoverageTest, MeshesOfSharedEdgesCoverEachPixelOnceAlsoWhereClipped) {
    // The kinds alternate from round to round, 60 rounds each: separate triangles, strips, an
    // outer ring moved far away, and a sloping depth that crosses 0.
    enum Kind { kList, kStrips, kGuardBand, kNearDepth };
    std::mt19937 random(5);
    auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() % 100000) / 100000.0f;
    };
    for (int round = 0; round < 240; ++round) {
        const Kind kind = static_cast<Kind>(round % 4);
        SCOPED_TRACE(testing::Message() << "round " << round << " kind " << kind);
        // Cells from 0.6 to 9 pixels give both triangles that miss every centre and triangles that
        // span many.
        const float cell = uniform(0.6f, 9.0f);
        // Makes the mesh at least 80 pixels wide. With a cell of 9, 80 / 9 rounds up to 9 cells,
        // which takes 10 vertices and spans 81 pixels; starting near -7.9 it still ends beyond
        // column 63 after the jitter.
        const int n = static_cast<int>(std::ceil(80.0f / cell)) + 1;
        // The start is left of and above the target by more than the largest jitter, 0.2 of a 9
        // pixel cell or 1.8 pixels, so the first ring stays outside. The small second term varies
        // the position within one sixteenth.
        const float origin = uniform(-7.9f, -7.0f) + uniform(0, 1) * 0.0625f;
        // The period of 8 is twice that of the kinds, so the guard band kind gets 5000 in round 2
        // and 3e6 in round 6.
        const float big = round % 8 < 4 ? 5000.0f : 3e6f;
        // The near depth is 0 on the line a (x - cx) + b (y - cy) = 0.
        const float a = uniform(-0.01f, 0.01f), b = uniform(-0.01f, 0.01f);
        const float cx = uniform(10, 54), cy = uniform(10, 54);
        // Vertices are stored once, row by row, and copied into the triangles. Neighbours
        // therefore get bit-identical shared corners, which the exactly-once rule depends on.
        std::vector<ScreenVertex> grid(static_cast<size_t>(n * n));
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                ScreenVertex& v = grid[static_cast<size_t>(j * n + i)];
                // A jitter of at most a fifth of a cell keeps each quad convex. In cell units a
                // corner reaches at most x + y = 0.4, while the diagonal between its two
                // neighbours stays at 0.6 or beyond, so either diagonal splits the quad without
                // overlap.
                v.x = origin + cell * (static_cast<float>(i) + uniform(-0.2f, 0.2f));
                v.y = origin + cell * (static_cast<float>(j) + uniform(-0.2f, 0.2f));
                if (kind == kGuardBand) {
                    // Only the coordinate that points outwards is moved, so the edges from the
                    // outer ring to the next one become very long and still enclose the target.
                    if (i == 0) v.x = -big;
                    if (i == n - 1) v.x = big;
                    if (j == 0) v.y = -big;
                    if (j == n - 1) v.y = big;
                }
                // Depth is computed from the jittered position, so all vertices lie on one plane
                // and the cut is the same straight line in every triangle. The other kinds stay at
                // 0.5, away from the depth limits.
                v.z = kind == kNearDepth ? a * (v.x - cx) + b * (v.y - cy) : 0.5f;
                // A different rhw at each vertex makes clip-space interpolation differ from
                // interpolation on the screen. Two triangles sharing an edge must still agree on
                // where it is cut.
                v.rhw = kind == kNearDepth ? uniform(0.3f, 3.0f) : 1.0f;
                v.diffuse = 0xFF000001;
                v.u = v.v = 0;
            }
        auto at = [&](int i, int j) { return grid[static_cast<size_t>(j * n + i)]; };
        Clear(0xFF000000);
        std::vector<ScreenVertex> list;
        for (int j = 0; j + 1 < n; ++j) {
            if (kind == kStrips) {
                // One strip a row: its diagonals all lean one way.
                std::vector<ScreenVertex> strip;
                // Alternates the upper and the lower row, so neighbouring strips reuse the row of
                // vertices between them.
                for (int i = 0; i < n; ++i) strip.push_back(at(i, j)), strip.push_back(at(i, j + 1));
                ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLESTRIP,
                                                        static_cast<uint32_t>(strip.size()),
                                                        strip.data(), sizeof(ScreenVertex)),
                          gfx::D3D_OK);
                // Strips are drawn at once, row by row, so the list stays empty for this kind.
                continue;
            }
            for (int i = 0; i + 1 < n; ++i) {
                const ScreenVertex q[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
                // Shifting the indices by d picks the diagonal: 0 gives triangles 0-1-2 and 0-2-3,
                // split along 0-2; 1 gives 1-2-3 and 1-3-0, split along 1-3. Both keep the
                // winding.
                const int d = static_cast<int>(random() % 2);
                for (int k : {0, 1, 2, 0, 2, 3}) list.push_back(q[(k + d) % 4]);
            }
        }
        // Empty for the strip kind, whose draws were made in the loop above.
        if (!list.empty()) {
            ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLELIST,
                                                    static_cast<uint32_t>(list.size()), list.data(),
                                                    sizeof(ScreenVertex)),
                      gfx::D3D_OK);
        }
        const test::Image frame = Frame();
        // The length of the depth slope per pixel; depth divided by it is the distance from the
        // cut line in pixels.
        const float gradient = std::sqrt(a * a + b * b);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const uint32_t count = At(frame, x, y) & 0xFFFFFF;
                // Applies to all pixels, those near the cut line included: there a pixel may be
                // missing, but it may not be drawn twice.
                ASSERT_LE(count, 1u) << x << ", " << y;
                uint32_t want = 1;
                if (kind == kNearDepth) {
                    // Pixels within a pixel and a half of the cut line may go either way.
                    const float depth = a * (static_cast<float>(x) + 0.5f - cx) +
                                        b * (static_cast<float>(y) + 0.5f - cy);
                    // The half pixel added to x and y above shifts the sample by at most 0.71
                    // pixels, which the margin of 1.5 covers.
                    if (std::fabs(depth) < 1.5f * gradient) continue;
                    // The side with positive depth is in front of the cut and kept; the other is
                    // clipped away.
                    want = depth > 0 ? 1 : 0;
                }
                ASSERT_EQ(count, want) << x << ", " << y;
            }
    }
}


// ------------------------------------------------------------ pixels

// Channels within 1 of each other (float rounding at .5 may differ).
::testing::AssertionResult Near(uint32_t actual, uint32_t expected) {
    // Channels are compared one at a time because a difference of the whole words would mislead:
    // 0x0100 and 0x00FF are 1 apart as numbers, but their low channels are 255 apart.
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>(actual >> shift & 0xFF);
        const int e = static_cast<int>(expected >> shift & 0xFF);
        // Both are signed ints, so the differences can go below 0 without wrapping.
        if (a - e > 1 || e - a > 1) {
            char text[64];
            // Both whole words are printed, so the message also shows the channels that agreed.
            std::snprintf(text, sizeof text, "0x%08X is not near 0x%08X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

using PixelTest = RasterTest;

// One texel, one diffuse colour and one factor feed all operations, so only the operation differs
// between cases. Channels were chosen to show saturation at both ends: red is full in the texture,
// and green is larger in diffuse than in the texture.
TEST_F(PixelTest, StageOperationsCombineTextureDiffuseAndFactor) {
    // Texture 0xC0FF2060, diffuse 0x8040C020, factor 0x408080FF; arg1 the
    // texture, arg2 diffuse, arg0 the factor; alpha selects the texture's.
    gfx::D3DTexture* texture = Texture(gfx::D3DFMT_A8R8G8B8, 1, 1, 1,
                                       [](uint32_t, uint32_t, uint32_t) { return 0xC0FF2060u; });
    TextureStage0(texture);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_TEXTUREFACTOR, 0x408080FF);
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_DIFFUSE);
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_COLORARG0, gfx::D3DTA_TFACTOR);
    // Some rows traced: MODULATE green is 0x20 * 0xC0 / 0xFF = 0x18. SUBTRACT green is 0x20 -
    // 0xC0, held at 0. ADDSMOOTH green is 0x20 + 0xC0 - 0x18 = 0xC8. MULTIPLYADD red is arg0 +
    // arg1 * arg2 = 0x80 + 0x40 = 0xC0. LERP green weighs texture and diffuse by the factor's
    // 0x80, half of each, giving 0x70.
    const struct {
        uint32_t op, expected;
    } cases[] = {
        {gfx::D3DTOP_SELECTARG1, 0xC0FF2060},
        {gfx::D3DTOP_SELECTARG2, 0xC040C020},
        {gfx::D3DTOP_MODULATE, 0xC040180C},
        {gfx::D3DTOP_MODULATE2X, 0xC0803018},
        {gfx::D3DTOP_MODULATE4X, 0xC0FF6030},
        {gfx::D3DTOP_ADD, 0xC0FFE080},
        {gfx::D3DTOP_ADDSIGNED, 0xC0C06000},
        {gfx::D3DTOP_SUBTRACT, 0xC0BF0040},
        {gfx::D3DTOP_ADDSMOOTH, 0xC0FFC874},
        {gfx::D3DTOP_BLENDDIFFUSEALPHA, 0xC0A07040},
        {gfx::D3DTOP_BLENDTEXTUREALPHA, 0xC0D04850},
        {gfx::D3DTOP_BLENDFACTORALPHA, 0xC0709830},
        {gfx::D3DTOP_BLENDTEXTUREALPHAPM, 0xC0FF4F68},
        {gfx::D3DTOP_MODULATEALPHA_ADDCOLOR, 0xC0FFB178},
        {gfx::D3DTOP_MODULATEINVALPHA_ADDCOLOR, 0xC0FF4F68},
        {gfx::D3DTOP_MULTIPLYADD, 0xC0C098FF},
        {gfx::D3DTOP_LERP, 0xC0A07060},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.op);
        // Only the colour operation changes, so alpha stays the texture's 0xC0 in every row.
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_COLOROP, k.op);
        Clear(0);
        // The quad must carry the diffuse colour of the table; pixel (1, 1) lies inside it, away
        // from the edges.
        Quad(0, 0, 4, 4, 0x8040C020);
        EXPECT_TRUE(Near(At(Frame(), 1, 1), k.expected));
    }
}

// Three set-ups follow one another on the same stages, each changing only what it names, so their
// order matters: the last one still takes stage 0's alpha from diffuse.
TEST_F(PixelTest, ArgumentModifiersResultTargetsAndDisabledStagesShapeTheChain) {
    gfx::D3DTexture* texture = Texture(gfx::D3DFMT_A8R8G8B8, 1, 1, 1,
                                       [](uint32_t, uint32_t, uint32_t) { return 0xC0FF2060u; });
    TextureStage0(texture);
    // Shortens the calls; it keeps nothing itself, the device holds the state.
    auto stage = [](uint32_t s, uint32_t type, uint32_t value) {
        gfx::D3DDevice_SetTextureStageState(s, type, value);
    };
    // Complement of the texture, alpha replicated from diffuse.
    stage(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE | gfx::D3DTA_COMPLEMENT);
    // The complement turns 0xFF2060 into 0x00DF9F, while alpha comes unmodified from diffuse,
    // 0x80.
    stage(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_DIFFUSE);
    Clear(0);
    Quad(0, 0, 4, 4, 0x8040C020);
    EXPECT_TRUE(Near(At(Frame(), 1, 1), 0x8000DF9F));
    // Replicated alpha puts diffuse's 0x80 into all three colour channels, hiding its 0x40C020.
    stage(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_DIFFUSE | gfx::D3DTA_ALPHAREPLICATE);
    Clear(0);
    Quad(0, 0, 4, 4, 0x8040C020);
    EXPECT_TRUE(Near(At(Frame(), 1, 1), 0x80808080));
    // Stage 0 to TEMP, stage 1 adds TEMP to diffuse; stage 2 disabled ends
    // the chain even though stage 3 would overwrite everything.
    stage(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
    stage(0, gfx::D3DTSS_RESULTARG, gfx::D3DTA_TEMP);
    stage(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_ADD);
    stage(1, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEMP);
    // Stage 0 wrote to TEMP, so CURRENT still holds the diffuse colour here. The sum is 0xFF2060 +
    // 0x102030: red saturates, green gives 0x40 and blue 0x90, and alpha is diffuse's 0x80.
    stage(1, gfx::D3DTSS_COLORARG2, gfx::D3DTA_CURRENT);
    stage(1, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
    stage(1, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_CURRENT);
    stage(3, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
    stage(3, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TFACTOR);
    Clear(0);
    Quad(0, 0, 4, 4, 0x80102030);
    EXPECT_TRUE(Near(At(Frame(), 1, 1), 0x80FF4090));
}

TEST_F(PixelTest, BlendFactorsAndOperations) {
    // Source 0x80FF4000 over destination 0x4020C0FF, constant 0x60808080.
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_BLENDCOLOR, 0x60808080);
    // First row traced: source alpha 0x80 is about 0.502, so red is 255 * 0.502 + 32 * 0.498 =
    // 144, or 0x90. SRCALPHASAT weighs colour by the smaller of source alpha and one minus
    // destination alpha, here 0x80, and alpha by one: red 0x80 + 0x20 = 0xA0, alpha 0x80 + 0x40 =
    // 0xC0. REVSUBTRACT takes the source from the destination and stops at 0.
    const struct {
        uint32_t src, dest, op, expected;
    } cases[] = {
        {gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA, gfx::D3DBLENDOP_ADD, 0x6090807F},
        {gfx::D3DBLEND_ONE, gfx::D3DBLEND_ONE, gfx::D3DBLENDOP_ADD, 0xC0FFFFFF},
        {gfx::D3DBLEND_ZERO, gfx::D3DBLEND_SRCCOLOR, gfx::D3DBLENDOP_ADD, 0x20203000},
        {gfx::D3DBLEND_DESTCOLOR, gfx::D3DBLEND_ZERO, gfx::D3DBLENDOP_ADD, 0x20203000},
        {gfx::D3DBLEND_INVDESTCOLOR, gfx::D3DBLEND_INVSRCCOLOR, gfx::D3DBLENDOP_ADD, 0x80DFA0FF},
        {gfx::D3DBLEND_DESTALPHA, gfx::D3DBLEND_INVDESTALPHA, gfx::D3DBLENDOP_ADD, 0x5058A0BF},
        {gfx::D3DBLEND_SRCALPHASAT, gfx::D3DBLEND_ONE, gfx::D3DBLENDOP_ADD, 0xC0A0E0FF},
        {gfx::D3DBLEND_CONSTANTCOLOR, gfx::D3DBLEND_INVCONSTANTCOLOR, gfx::D3DBLENDOP_ADD,
         0x5890807F},
        {gfx::D3DBLEND_CONSTANTALPHA, gfx::D3DBLEND_INVCONSTANTALPHA, gfx::D3DBLENDOP_ADD,
         0x5874909F},
        {gfx::D3DBLEND_ONE, gfx::D3DBLEND_ONE, gfx::D3DBLENDOP_SUBTRACT, 0x40DF0000},
        {gfx::D3DBLEND_ONE, gfx::D3DBLEND_ONE, gfx::D3DBLENDOP_REVSUBTRACT, 0x000080FF},
        {gfx::D3DBLEND_ONE, gfx::D3DBLEND_ONE, gfx::D3DBLENDOP_MIN, 0x40204000},
        {gfx::D3DBLEND_ONE, gfx::D3DBLEND_ONE, gfx::D3DBLENDOP_MAX, 0x80FFC0FF},
        {gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_ONE, gfx::D3DBLENDOP_REVSUBTRACT, 0x0000A0FF},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.src << " " << k.dest << " " << k.op);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_SRCBLEND, k.src);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_DESTBLEND, k.dest);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_BLENDOP, k.op);
        // The result depends on the destination, so it is put back before each case.
        Clear(0x4020C0FF);
        Quad(0, 0, 4, 4, 0x80FF4000);
        EXPECT_TRUE(Near(At(Frame(), 1, 1), k.expected));
    }
}

TEST_F(PixelTest, DepthAndAlphaCompareFunctions) {
    // Depth cleared to 0.5: a quad at 0.25, 0.5 and 0.75 passes as the
    // function says. Alpha reference 0x80 against alphas 0x7F, 0x80, 0x81.
    const struct {
        uint32_t func;
        bool less, equal, greater;
    } cases[] = {
        {gfx::D3DCMP_NEVER, false, false, false},   {gfx::D3DCMP_LESS, true, false, false},
        {gfx::D3DCMP_EQUAL, false, true, false},    {gfx::D3DCMP_LESSEQUAL, true, true, false},
        {gfx::D3DCMP_GREATER, false, false, true},  {gfx::D3DCMP_NOTEQUAL, true, false, true},
        {gfx::D3DCMP_GREATEREQUAL, false, true, true}, {gfx::D3DCMP_ALWAYS, true, true, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.func);
        // Each round sets depth function and alpha test anew, as the second half of the round
        // before left them at ALWAYS and enabled.
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZFUNC, k.func);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZWRITEENABLE, 0);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 0);
        Clear(0, 0.5f);
        // The upper row, one quad per relation side by side, with the alpha test off so that depth
        // alone decides.
        Quad(0, 0, 4, 4, 0xFFFF0000, 0.25f);
        Quad(4, 0, 8, 4, 0xFFFF0000, 0.5f);
        Quad(8, 0, 12, 4, 0xFFFF0000, 0.75f);
        // For the lower row the depth test must let everything through, so that only the alpha
        // comparison decides.
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_ALWAYS);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 1);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHAFUNC, k.func);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHAREF, 0x80);
        Quad(0, 4, 4, 8, 0x7F00FF00);
        Quad(4, 4, 8, 8, 0x8000FF00);
        Quad(8, 4, 12, 8, 0x8100FF00);
        const test::Image f = Frame();
        // The target was cleared to 0 and all quads have a non-zero colour, so any non-zero pixel
        // was drawn.
        EXPECT_EQ(At(f, 1, 1) != 0, k.less);
        EXPECT_EQ(At(f, 5, 1) != 0, k.equal);
        EXPECT_EQ(At(f, 9, 1) != 0, k.greater);
        EXPECT_EQ(At(f, 1, 5) != 0, k.less);
        EXPECT_EQ(At(f, 5, 5) != 0, k.equal);
        EXPECT_EQ(At(f, 9, 5) != 0, k.greater);
    }
}

// The depth buffer's texel at (x, y): depth in bits 8-31, stencil 0-7.
uint32_t DepthTexel(uint32_t x, uint32_t y) {
    // Finds the texel through the surface's own format, size and pitch, so callers need not know
    // the memory layout. A failed call is reported with EXPECT because gtest's ASSERT cannot be
    // used in a function that returns a value.
    gfx::D3DSurface* depth = nullptr;
    EXPECT_EQ(gfx::D3DDevice_GetDepthStencilSurface(&depth), gfx::D3D_OK);
    gfx::D3DSURFACE_DESC desc{};
    gfx::D3DSurface_GetDesc(depth, &desc);
    gfx::D3DLOCKED_RECT locked{};
    gfx::D3DSurface_LockRect(depth, &locked, nullptr, gfx::D3DLOCK_READONLY);
    uint32_t value = 0;
    // Copies four bytes out of the byte buffer, which needs no aligned or typed pointer.
    std::memcpy(&value,
                static_cast<uint8_t*>(locked.pBits) +
                    gfx::TexelOffset(*gfx::FindFormat(desc.Format), x, y, desc.Width, desc.Height,
                                     static_cast<uint32_t>(locked.Pitch)),
                4);
    // Gives back the reference taken by GetDepthStencilSurface; without it each call would leave
    // one behind.
    gfx::D3DResource_Release(depth);
    return value;
}

TEST_F(PixelTest, StencilOperationsOnPassFailAndDepthFail) {
    // Stencil cleared to 0x10, reference 0x20, write mask 0x3F: each
    // operation's result on the path that runs it.
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_STENCILENABLE, 1);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_STENCILREF, 0x20);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_STENCILWRITEMASK, 0x3F);
    // The mask 0x3F keeps the top two bits of the old value. INVERT turns 0x10 into 0xEF, of which
    // the low six bits give 0x2F. INCR wraps 0xFF to 0, the kept bits leaving 0xC0. DECR wraps 0
    // to 0xFF, masked to 0x3F. The saturating operations stay at their ends.
    const struct {
        uint32_t op;
        uint8_t start, result;
    } ops[] = {
        {gfx::D3DSTENCILOP_KEEP, 0x10, 0x10},    {gfx::D3DSTENCILOP_ZERO, 0x10, 0x00},
        {gfx::D3DSTENCILOP_REPLACE, 0x10, 0x20}, {gfx::D3DSTENCILOP_INCRSAT, 0xFF, 0xFF},
        {gfx::D3DSTENCILOP_DECRSAT, 0x00, 0x00}, {gfx::D3DSTENCILOP_INVERT, 0x10, 0x2F},
        {gfx::D3DSTENCILOP_INCR, 0xFF, 0xC0},    {gfx::D3DSTENCILOP_DECR, 0x00, 0x3F},
        {gfx::D3DSTENCILOP_INCRSAT, 0x10, 0x11}, {gfx::D3DSTENCILOP_DECR, 0x10, 0x0F},
    };
    enum Path { kPass, kFail, kDepthFail };
    for (Path path : {kPass, kFail, kDepthFail})
        for (const auto& k : ops) {
            SCOPED_TRACE(testing::Message() << path << " " << std::hex << k.op << " " << +k.start);
            // The tested operation is set on one path and KEEP on the other two. The functions
            // then steer the quad: stencil NEVER takes the fail path, and depth NEVER with stencil
            // ALWAYS takes the depth-fail path.
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_STENCILPASS, path == kPass ? k.op : gfx::D3DSTENCILOP_KEEP);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_STENCILFAIL, path == kFail ? k.op : gfx::D3DSTENCILOP_KEEP);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_STENCILZFAIL, path == kDepthFail ? k.op : gfx::D3DSTENCILOP_KEEP);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_STENCILFUNC, path == kFail ? gfx::D3DCMP_NEVER : gfx::D3DCMP_ALWAYS);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZFUNC, path == kDepthFail ? gfx::D3DCMP_NEVER : gfx::D3DCMP_ALWAYS);
            Clear(0, 1.0f, k.start);
            Quad(0, 0, 4, 4, 0xFFFFFFFF, 0.25f);
            // Depth takes 24 bits: 0.25 * 0xFFFFFF rounds to 0x400000, and the cleared 1.0 is
            // 0xFFFFFF. Stencil is the low byte.
            const uint32_t texel = DepthTexel(1, 1);
            EXPECT_EQ(texel & 0xFF, k.result);
            // Depth is written only on the pass path.
            EXPECT_EQ(texel >> 8, path == kPass ? 0x400000u : 0xFFFFFFu);
            // Colour follows depth: a quad failing either test leaves the cleared 0.
            EXPECT_EQ(At(Frame(), 1, 1), path == kPass ? 0xFFFFFFFFu : 0u);
        }
}

TEST_F(PixelTest, AQuadClearWritesOnlyItsRectangleAndWithColourOffOnlyDepthAndStencil) {
    // As the driver clears a sub-rectangle: pre-transformed quad at z 1,
    // rhw 1e6, stencil replace, colour writes off, factor colour.
    Clear(0xFF123456, 0.25f, 0x05);
    // The pushed vertices hold a position and nothing else, so the format must name only that. The
    // later draw of ScreenVertex data has to set its own format again.
    gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZRHW);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_ALWAYS);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_STENCILENABLE, 1);
    // REPLACE on all three outcomes writes the reference whichever way the tests go.
    for (uint32_t op : {gfx::D3DRS_STENCILFAIL, gfx::D3DRS_STENCILZFAIL, gfx::D3DRS_STENCILPASS})
        gfx::D3DDevice_SetRenderState(op, gfx::D3DSTENCILOP_REPLACE);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_STENCILREF, 0x77);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_COLORWRITEENABLE, 0);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_TEXTUREFACTOR, 0xFFFF0000);
    for (uint32_t type : {gfx::D3DTSS_COLOROP, gfx::D3DTSS_COLORARG2, gfx::D3DTSS_ALPHAOP,
                          gfx::D3DTSS_ALPHAARG2})
        gfx::D3DDevice_SetTextureStageState(0, type, 3);  // select the factor
    // The 21 words are three ahead of the data, sixteen floats and two behind it.
    uint32_t* push = gfx::D3DDevice_BeginPush(21);
    ASSERT_NE(push, nullptr);
    const float x0 = 10, y0 = 6, w = 20, h = 12;
    // Four corners of x, y, z and rhw, walked down the left side and back up the right.
    const float vertices[16] = {x0, y0, 1.0f, 1e6f, x0, y0 + h, 1.0f, 1e6f,
                                x0 + w, y0 + h, 1.0f, 1e6f, x0 + w, y0, 1.0f, 1e6f};
    push[0] = 0x000417FC;
    push[1] = gfx::D3DPT_QUADLIST;
    push[2] = 0x40401818;
    std::memcpy(push + 3, vertices, sizeof vertices);
    // The word that preceded the primitive type comes again, this time followed by 0.
    push[19] = 0x000417FC;
    push[20] = 0;
    // EndPush is given the position just past the last word written, so it must agree with the
    // count asked of BeginPush.
    ASSERT_EQ(gfx::D3DDevice_EndPush(push + 21), gfx::D3D_OK);
    const test::Image f = Frame();
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 6 && y < 18;
            // Colour must be untouched inside the rectangle as well, as colour writes are off.
            ASSERT_EQ(At(f, x, y), 0xFF123456u);
            // Inside, depth 1.0 and stencil 0x77 give 0xFFFFFF77; outside, the cleared 0.25 and
            // 0x05 give 0x40000005. The rectangle is columns 10 to 29 and rows 6 to 17.
            ASSERT_EQ(DepthTexel(x, y), inside ? 0xFFFFFF77u : 0x40000005u) << x << ", " << y;
        }
    // With colour writes on, the same quad fills its rectangle with the factor.
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_COLORWRITEENABLE, 0x01010101);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_STENCILENABLE, 0);
    // The diffuse colour is 0, so the red that is expected can only come from the factor.
    const ScreenVertex q[4] = {{x0, y0, 1, 1e6f, 0, 0, 0}, {x0, y0 + h, 1, 1e6f, 0, 0, 0},
                               {x0 + w, y0 + h, 1, 1e6f, 0, 0, 0}, {x0 + w, y0, 1, 1e6f, 0, 0, 0}};
    gfx::D3DDevice_SetVertexShader(kScreenFvf);
    gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_QUADLIST, 4, q, sizeof(ScreenVertex));
    const test::Image g = Frame();
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 6 && y < 18;
            ASSERT_EQ(At(g, x, y), inside ? 0xFFFF0000u : 0xFF123456u) << x << ", " << y;
        }
}

// Writing 0xAABBCCDD over 0x11223344 with alpha and green enabled takes 0xAA and 0xCC from the new
// colour and keeps 0x22 and 0x44.
TEST_F(PixelTest, WriteMaskKeepsChannelsAndFlatShadingTakesTheFirstVertex) {
    Clear(0x11223344);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_COLORWRITEENABLE, 0x01000100);  // alpha and green
    Quad(0, 0, 4, 4, 0xAABBCCDD);
    EXPECT_EQ(At(Frame(), 1, 1), 0xAA22CC44u);
    // All four channels are needed again, or the colours of the shading checks would be masked.
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_COLORWRITEENABLE, 0x01010101);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_SHADEMODE, gfx::D3DSHADE_FLAT);
    // The sampled pixels lie near the second and the third vertex, where interpolated colour would
    // be mostly red or green. Blue there shows that the first vertex coloured the whole triangle.
    const ScreenVertex v[3] = {{0, 0, 0.5f, 1, 0xFF0000FF, 0, 0},
                               {40, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
                               {0, 40, 0.5f, 1, 0xFF00FF00, 0, 0}};
    gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLELIST, 3, v, sizeof(ScreenVertex));
    const test::Image f = Frame();
    EXPECT_EQ(At(f, 30, 2), 0xFF0000FFu);
    EXPECT_EQ(At(f, 2, 30), 0xFF0000FFu);
    // The counter-check: the same triangle interpolated must not be blue at that pixel, so the
    // flat result was not a coincidence.
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_SHADEMODE, gfx::D3DSHADE_GOURAUD);
    gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLELIST, 3, v, sizeof(ScreenVertex));
    EXPECT_NE(At(Frame(), 30, 2), 0xFF0000FFu);
}

TEST_F(PixelTest, CullingFollowsCullModeAndFrontFace) {
    // Clockwise on screen, then counter-clockwise.
    const ScreenVertex cw[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                {8, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                {0, 8, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    // Exchanging the last two corners reverses the winding and covers the same area, so pixel (1,
    // 1) serves for both.
    const ScreenVertex ccw[3] = {cw[0], cw[2], cw[1]};
    // The pair decides, not the cull mode alone. When both values are equal the clockwise triangle
    // goes, as the last two rows show; when they differ the counter-clockwise one goes.
    const struct {
        uint32_t cull, front;
        bool cwDrawn, ccwDrawn;
    } cases[] = {
        {gfx::D3DCULL_NONE, gfx::D3DCULL_CCW, true, true},
        {gfx::D3DCULL_CW, gfx::D3DCULL_CCW, true, false},  // the start state: back faces go
        {gfx::D3DCULL_CCW, gfx::D3DCULL_CCW, false, true},
        {gfx::D3DCULL_CW, gfx::D3DCULL_CW, false, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.cull << " " << k.front);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_CULLMODE, k.cull);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_FRONTFACE, k.front);
        Clear(0);
        gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLELIST, 3, cw, sizeof(ScreenVertex));
        EXPECT_EQ(At(Frame(), 1, 1) != 0, k.cwDrawn);
        Clear(0);
        gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLELIST, 3, ccw, sizeof(ScreenVertex));
        EXPECT_EQ(At(Frame(), 1, 1) != 0, k.ccwDrawn);
    }
}

// ------------------------------------------------------------ refusals

TEST_F(PixelTest, StatesOutsideTheirValuesAreReportedOnceAndDrawnAsTheStart) {
    // Reports are compared with this starting count, so any made during set-up do not disturb the
    // test.
    const uint32_t before = device_.ReportCount();
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZFUNC, 0x1234);  // start: less or equal
    Clear(0, 0.5f);
    // Against a cleared depth of 0.5, less-or-equal rejects 0.75 and passes 0.25, so the two quads
    // together show that the start function is in force.
    Quad(0, 0, 4, 4, 0xFFFFFFFF, 0.75f);
    Quad(4, 0, 8, 4, 0xFFFFFFFF, 0.25f);
    // Two draws were made under the bad state, yet one report is expected.
    EXPECT_EQ(device_.ReportCount(), before + 1);
    EXPECT_NE(device_.LastReport().find("render state 57"), std::string::npos)
        << device_.LastReport();
    const test::Image f = Frame();
    EXPECT_EQ(At(f, 1, 1), 0u);
    EXPECT_EQ(At(f, 5, 1), 0xFFFFFFFFu);
}

TEST_F(PixelTest, RefusesTargetsItCannotWriteAndLightsWithoutAttenuation) {
    gfx::D3DTexture* palettised = Texture(gfx::D3DFMT_P8, 8, 8, 1,
                                          [](uint32_t, uint32_t, uint32_t) { return 0u; });
    gfx::D3DSurface* level = nullptr;
    ASSERT_EQ(gfx::D3DTexture_GetSurfaceLevel(palettised, 0, &level), gfx::D3D_OK);
    EXPECT_EQ(gfx::D3DDevice_SetRenderTarget(level, nullptr), gfx::D3DERR_INVALIDCALL);
    EXPECT_NE(device_.LastReport().find("cannot be drawn into"), std::string::npos);
    // The level reference is the test's own and is released although the device refused the
    // surface.
    gfx::D3DResource_Release(level);

    // All fields start at 0, the three attenuation factors included. A point light divides by
    // their distance polynomial, which would then be 0; a directional light has no distance and is
    // accepted, and the spot light is accepted once one factor is 1.
    gfx::D3DLIGHT8 light{};
    light.Type = gfx::D3DLIGHT_POINT;
    light.Range = 10;
    EXPECT_EQ(gfx::D3DDevice_SetLight(0, &light), gfx::D3DERR_INVALIDCALL);
    light.Type = gfx::D3DLIGHT_DIRECTIONAL;
    EXPECT_EQ(gfx::D3DDevice_SetLight(0, &light), gfx::D3D_OK);
    light.Type = gfx::D3DLIGHT_SPOT;
    light.Attenuation2 = 1;
    EXPECT_EQ(gfx::D3DDevice_SetLight(1, &light), gfx::D3D_OK);
}


// ------------------------------------------------------------ textures

class TextureTest : public RasterTest {
protected:
    // Without the depth test a quad is not affected by the depth that earlier draws left behind.
    void SetUp() override {
        RasterTest::SetUp();
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZENABLE, 0);
    }
};

// The same raw bytes go two ways, through DecodeLevel in the test and through a draw, and both
// must give the same 64 colours exactly. Formats are listed by hand, so a new one has to be added
// here to be covered.
TEST_F(TextureTest, EveryFormatDrawsTheTexelsItDecodesTo) {
    const gfx::D3DFORMAT formats[] = {
        gfx::D3DFMT_L8,           gfx::D3DFMT_A1R5G5B5,     gfx::D3DFMT_X1R5G5B5,
        gfx::D3DFMT_A4R4G4B4,     gfx::D3DFMT_R5G6B5,       gfx::D3DFMT_A8R8G8B8,
        gfx::D3DFMT_X8R8G8B8,     gfx::D3DFMT_P8,           gfx::D3DFMT_DXT1,
        gfx::D3DFMT_DXT3,         gfx::D3DFMT_DXT5,         gfx::D3DFMT_LIN_A1R5G5B5,
        gfx::D3DFMT_LIN_R5G6B5,   gfx::D3DFMT_LIN_A8R8G8B8, gfx::D3DFMT_LIN_L8,
        gfx::D3DFMT_LIN_X1R5G5B5, gfx::D3DFMT_LIN_A4R4G4B4, gfx::D3DFMT_LIN_X8R8G8B8,
        gfx::D3DFMT_YUY2,         gfx::D3DFMT_LIN_A8B8G8R8, gfx::D3DFMT_LIN_B8G8R8A8,
    };
    // A palette of distinct colours for P8.
    gfx::D3DPalette* palette = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreatePalette(256, &palette), gfx::D3D_OK);
    uint32_t* entries = nullptr;
    ASSERT_EQ(gfx::D3DPalette_Lock(palette, &entries, 0), gfx::D3D_OK);
    std::vector<uint32_t> colours(256);
    // The mask keeps the product out of the alpha byte: from i = 254 on it exceeds 24 bits. Alpha
    // is 0x80 in all entries, so a draw that ignored palette alpha would show.
    for (uint32_t i = 0; i < 256; ++i) colours[i] = 0x80000000u | (i * 0x010305u & 0xFFFFFF);
    // The device gets the same 256 colours that DecodeLevel is given below, so P8 results can be
    // compared.
    std::memcpy(entries, colours.data(), 256 * 4);
    gfx::D3DDevice_SetPalette(0, palette);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_YUVENABLE, 1);  // YUY2 draws converted
    for (gfx::D3DFORMAT format : formats) {
        SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << format);
        gfx::D3DTexture* texture =
            Texture(format, 8, 8, 1, [](uint32_t, uint32_t, uint32_t) { return 0u; });
        ASSERT_NE(texture, nullptr);
        gfx::D3DLOCKED_RECT locked{};
        gfx::D3DSURFACE_DESC desc{};
        gfx::D3DTexture_GetLevelDesc(texture, 0, &desc);
        ASSERT_EQ(gfx::D3DTexture_LockRect(texture, 0, &locked, nullptr, 0), gfx::D3D_OK);
        auto* bytes = static_cast<uint8_t*>(locked.pBits);
        // 37 is odd, so 256 bytes in a row are all different before the pattern repeats; 8 x 8 P8
        // texels thus use 64 different palette entries.
        for (uint32_t i = 0; i < desc.Size; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
        std::vector<uint32_t> expected(64);
        ASSERT_TRUE(gfx::DecodeLevel(format, bytes, desc.Size, 8, 8,
                                     static_cast<uint32_t>(locked.Pitch), colours.data(), 256,
                                     expected.data()));
        TextureStage0(texture);
        // A pitch of 0 marks the formats that are not stored row by row.
        const bool linear = locked.Pitch != 0;
        Clear(0);
        // Linear formats take coordinates in texels, the others from 0 to 1. Either way pixel x
        // lands on texel x, since the 8 pixels span the 8 texels.
        Quad(0, 0, 8, 8, 0, 0.5f, 0, 0, linear ? 8.0f : 1.0f, linear ? 8.0f : 1.0f);
        const test::Image f = Frame();
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                ASSERT_EQ(At(f, x, y), expected[y * 8 + x]) << x << ", " << y;
    }
    // The device lets go of the palette before the test releases its own reference.
    gfx::D3DDevice_SetPalette(0, nullptr);
    gfx::D3DResource_Release(palette);
}

TEST_F(TextureTest, AddressModesRepeatMirrorClampAndBorder) {
    // A 4 x 4 texture whose texel x is red x * 0x40; u from -1 to 3 over 16
    // pixels puts texel column (pixel - 4) under each pixel.
    gfx::D3DTexture* texture = Texture(gfx::D3DFMT_A8R8G8B8, 4, 4, 1, [](uint32_t x, uint32_t, uint32_t) {
        return 0xFF000000u | (x * 0x40u) << 16;
    });
    TextureStage0(texture);
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_BORDERCOLOR, 0xFF00FF00);
    // The pixels stand for texels -4 to 11. Mirrored, -1 maps to 0 and -4 to 3, so the pattern
    // turns round at each whole repeat; clamped, all below 0 reads column 0 and all above 3 reads
    // column 3.
    const struct {
        uint32_t mode;
        int columns[16];  // -1: border
    } cases[] = {
        {gfx::D3DTADDRESS_WRAP, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}},
        {gfx::D3DTADDRESS_MIRROR, {3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3}},
        {gfx::D3DTADDRESS_CLAMP, {0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {gfx::D3DTADDRESS_BORDER, {-1, -1, -1, -1, 0, 1, 2, 3, -1, -1, -1, -1, -1, -1, -1, -1}},
        {gfx::D3DTADDRESS_CLAMPTOEDGE, {0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.mode);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_ADDRESSU, k.mode);
        Clear(0);
        Quad(0, 0, 16, 4, 0, 0.5f, -1, 0, 3, 1);
        const test::Image f = Frame();
        for (uint32_t x = 0; x < 16; ++x) {
            // Column 3 gives red 0xC0, so its pixel is 0xFFC00000; no column has any green, so the
            // border colour cannot be mistaken for a texel.
            const uint32_t want = k.columns[x] < 0 ? 0xFF00FF00u
                                                   : 0xFF000000u | (k.columns[x] * 0x40u) << 16;
            EXPECT_EQ(At(f, x, 1), want) << x;
        }
    }
}

TEST_F(TextureTest, LinearFilteringBlendsNeighbouringTexels) {
    // Black and white texels magnified over 8 pixels, clamped: a ramp from
    // the black end to the white one, half way at pixel 4 (texel coordinate
    // 1.0, between the two centres).
    gfx::D3DTexture* texture = Texture(gfx::D3DFMT_A8R8G8B8, 2, 1, 1, [](uint32_t x, uint32_t, uint32_t) {
        return x == 0 ? 0xFF000000u : 0xFFFFFFFFu;
    });
    TextureStage0(texture);
    // Pixel 0 lies at texel coordinate 0, half a texel before the first centre. Without clamping
    // it would be blended with the white texel from the other end and come out grey.
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_ADDRESSU, gfx::D3DTADDRESS_CLAMPTOEDGE);
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_MAGFILTER, gfx::D3DTEXF_LINEAR);
    Quad(0, 0, 8, 1, 0);
    const test::Image f = Frame();
    EXPECT_EQ(At(f, 0, 0), 0xFF000000u);
    EXPECT_EQ(At(f, 7, 0), 0xFFFFFFFFu);
    EXPECT_TRUE(Near(At(f, 4, 0), 0xFF808080));
    // Besides the three fixed points, blue may not fall from one pixel to the next, which catches
    // a step back inside the ramp.
    for (uint32_t x = 1; x < 8; ++x) EXPECT_GE(At(f, x, 0) & 0xFF, At(f, x - 1, 0) & 0xFF);
}

// Texture coordinates that put texel centres on a quad's corners (the
// convention of the font metrics and the picture draws: (texel + 0.5) / size)
// give each pixel its own texel at integer pixel positions, point-filtered
// or linear, so a glyph keeps its first column and row.
TEST_F(TextureTest, TexelCentresOnTheCornersMapOneTexelToEachPixel) {
    // Neighbouring texels differ by at least 0x11 in some channel, so the tolerance of 1 in Near
    // cannot take one for the other. The lambda serves to fill the texture and to give the
    // expected value.
    auto texel = [](uint32_t x, uint32_t y, uint32_t) {
        return 0xFF000000u | (x * 0x40u + 0x10u) << 16 | (y * 0x40u + 0x10u) << 8 | (x + 4 * y) * 0x11u;
    };
    TextureStage0(Texture(gfx::D3DFMT_A8R8G8B8, 4, 4, 1, texel));
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_ADDRESSU, gfx::D3DTADDRESS_CLAMP);
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_ADDRESSV, gfx::D3DTADDRESS_CLAMP);
    for (const uint32_t filter : {gfx::D3DTEXF_POINT, gfx::D3DTEXF_LINEAR}) {
        SCOPED_TRACE(filter);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_MAGFILTER, filter);
        Clear(0);
        // Coordinates advance by a quarter per pixel from 0.5 / 4, so pixels 10 to 13 sit at texel
        // positions 0.5, 1.5, 2.5 and 3.5, all centres. There linear filtering gives full weight
        // to one texel, and both filters must agree.
        Quad(10, 10, 14, 14, 0, 0.5f, 0.5f / 4, 0.5f / 4, 4.5f / 4, 4.5f / 4);
        const test::Image f = Frame();
        for (uint32_t j = 0; j < 4; ++j)
            for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(Near(At(f, 10 + i, 10 + j), texel(i, j, 0))) << i << ", " << j;
        // The columns just outside the quad must still be clear, so the picture is not shifted or
        // widened.
        EXPECT_EQ(At(f, 9, 10), 0u);
        EXPECT_EQ(At(f, 14, 13), 0u);
    }
}

TEST_F(TextureTest, MipLevelsFollowTheFootprintBiasAndMaximumLevel) {
    // One flat colour per level, so the pixel's colour names the level it was read from.
    const uint32_t levels[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF};
    gfx::D3DTexture* texture = Texture(gfx::D3DFMT_A8R8G8B8, 16, 16, 5,
                                       [&](uint32_t, uint32_t, uint32_t level) { return levels[level]; });
    TextureStage0(texture);
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_MIPFILTER, gfx::D3DTEXF_POINT);
    // The state takes a 32-bit word, so the float's bit pattern is handed over; a plain conversion
    // would turn 2.2 into 2.
    auto set = [](uint32_t type, float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        gfx::D3DDevice_SetTextureStageState(0, type, bits);
    };
    // The 16 texel texture on a quad of 8 pixels steps 2 texels per pixel, level 1; on 2 pixels it
    // steps 8, level 3. The bias is added to that, and 2.2 picks level 2. The last row shows that
    // the maximum level is an offset as well as a limit: footprint level 2 with maximum 2 reads
    // level 4.
    const struct {
        float size, bias;
        uint32_t maxLevel, level;
    } cases[] = {
        {16, 0, 0, 0}, {8, 0, 0, 1}, {4, 0, 0, 2}, {2, 0, 0, 3},
        {16, 1, 0, 1}, {16, 2.2f, 0, 2}, {8, -1, 0, 0}, {16, 0, 2, 2}, {4, 0, 2, 4},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.size << " " << k.bias << " " << k.maxLevel);
        set(gfx::D3DTSS_MIPMAPLODBIAS, k.bias);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_MAXMIPLEVEL, k.maxLevel);
        Clear(0);
        Quad(0, 0, k.size, k.size, 0);
        EXPECT_EQ(At(Frame(), 0, 0), levels[k.level]);
    }
    // Linear mip filtering halfway between levels 0 and 1.
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_MIPFILTER, gfx::D3DTEXF_LINEAR);
    // The last case left this at 2, which would move the blend to other levels. With it at 0 and a
    // bias of 0.5, red and green are mixed half and half.
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_MAXMIPLEVEL, 0);
    set(gfx::D3DTSS_MIPMAPLODBIAS, 0.5f);
    Clear(0);
    Quad(0, 0, 16, 16, 0);
    EXPECT_TRUE(Near(At(Frame(), 0, 0), 0xFF808000));
}

// A screen-space vertex with a three-component texture set.
struct CubeVertex {
    // The layout must match the vertex format set in the cube test: four position floats, then one
    // set of three coordinates.
    float x, y, z, rhw;
    float s, t, r;
};

TEST_F(TextureTest, CubeMapsPickTheFaceByDirection) {
    const uint32_t faces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                               0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    gfx::D3DCubeTexture* cube = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreateCubeTexture(4, 1, 0, gfx::D3DFMT_A8R8G8B8, 0, &cube), gfx::D3D_OK);
    textures_.push_back(cube);
    for (uint32_t face = 0; face < 6; ++face) {
        gfx::D3DLOCKED_RECT locked{};
        ASSERT_EQ(gfx::D3DCubeTexture_LockRect(cube, face, 0, &locked, nullptr, 0), gfx::D3D_OK);
        // All 16 texels of a face get one colour, so the order in which texels are stored does not
        // matter.
        for (uint32_t i = 0; i < 16; ++i)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + 4 * i, &faces[face], 4);
    }
    TextureStage0(cube);
    gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZRHW | gfx::D3DFVF_TEX1 | 1u << 16);
    // In each row one component has length 1 and the others at most 0.2, so the face is decided by
    // that component's axis and sign: +x, -x, +y, -y, +z, -z.
    const float directions[6][3] = {{1, 0.2f, 0.1f}, {-1, 0.1f, 0.2f}, {0.1f, 1, 0.2f},
                                    {0.2f, -1, 0.1f}, {0.1f, 0.2f, 1},  {0.2f, 0.1f, -1}};
    for (uint32_t face = 0; face < 6; ++face) {
        const float* d = directions[face];
        const float x0 = static_cast<float>(face) * 4;
        // All four corners carry the same direction, so it is constant over the quad and the whole
        // 4 x 4 patch shows one face.
        const CubeVertex v[4] = {{x0, 0, 0.5f, 1, d[0], d[1], d[2]},
                                 {x0 + 4, 0, 0.5f, 1, d[0], d[1], d[2]},
                                 {x0 + 4, 4, 0.5f, 1, d[0], d[1], d[2]},
                                 {x0, 4, 0.5f, 1, d[0], d[1], d[2]}};
        gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_QUADLIST, 4, v, sizeof(CubeVertex));
    }
    const test::Image f = Frame();
    for (uint32_t face = 0; face < 6; ++face) EXPECT_EQ(At(f, face * 4 + 1, 1), faces[face]) << face;
}


// The left texel has alpha 0 and a red colour, the right one is opaque green. Each covers four
// pixels, so pixel 1 must keep the blue background and pixel 6 turns green.
TEST_F(TextureTest, AlphaKillDropsPixelsOfTransparentTexels) {
    gfx::D3DTexture* texture = Texture(gfx::D3DFMT_A8R8G8B8, 2, 1, 1, [](uint32_t x, uint32_t, uint32_t) {
        return x == 0 ? 0x00FF0000u : 0xFF00FF00u;
    });
    TextureStage0(texture);
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_ALPHAKILL, gfx::D3DTALPHAKILL_ENABLE);
    Clear(0xFF0000FF);
    Quad(0, 0, 8, 2, 0);
    const test::Image f = Frame();
    EXPECT_EQ(At(f, 1, 0), 0xFF0000FFu);
    EXPECT_EQ(At(f, 6, 0), 0xFF00FF00u);
}

TEST_F(TextureTest, DrawsIntoTextureLevelsAndCubeFacesInTheirFormats) {
    // The current targets are fetched first so that they can be put back at the end; both calls
    // hand out references that are released there.
    gfx::D3DSurface* back = nullptr;
    gfx::D3DSurface* depth = nullptr;
    gfx::D3DDevice_GetRenderTarget(&back);
    gfx::D3DDevice_GetDepthStencilSurface(&depth);
    gfx::D3DTexture* texture =
        Texture(gfx::D3DFMT_R5G6B5, 8, 8, 1, [](uint32_t, uint32_t, uint32_t) { return 0u; });
    gfx::D3DSurface* level = nullptr;
    ASSERT_EQ(gfx::D3DTexture_GetSurfaceLevel(texture, 0, &level), gfx::D3D_OK);
    // No depth surface goes with the 8 x 8 level; the fixture for these tests has the depth test
    // off.
    ASSERT_EQ(gfx::D3DDevice_SetRenderTarget(level, nullptr), gfx::D3D_OK);
    Quad(2, 2, 6, 6, 0xFFFF0000);
    test::Image image = test::CaptureSurface(level);
    ASSERT_EQ(image.width, 8u);
    // Full red survives the trip through 5 bits unchanged, and the format has no alpha, so pixels
    // read back opaque, black where nothing was drawn.
    EXPECT_EQ(At(image, 3, 3), 0xFFFF0000u);
    EXPECT_EQ(At(image, 1, 3), 0xFF000000u);
    EXPECT_EQ(At(image, 6, 3), 0xFF000000u);

    gfx::D3DCubeTexture* cube = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreateCubeTexture(4, 1, 0, gfx::D3DFMT_A8R8G8B8, 0, &cube), gfx::D3D_OK);
    textures_.push_back(cube);
    gfx::D3DSurface* face = nullptr;
    ASSERT_EQ(gfx::D3DCubeTexture_GetCubeMapSurface(cube, 3, 0, &face), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_SetRenderTarget(face, nullptr), gfx::D3D_OK);
    Quad(0, 0, 4, 4, 0xFF00FF00);
    // Face 3 was the target; its neighbours 2 and 4 are read too, to catch a draw that landed at
    // the wrong face offset.
    for (uint32_t f = 2; f <= 4; ++f) {
        gfx::D3DLOCKED_RECT locked{};
        ASSERT_EQ(gfx::D3DCubeTexture_LockRect(cube, f, 0, &locked, nullptr, gfx::D3DLOCK_READONLY),
                  gfx::D3D_OK);
        uint32_t texel = 0;
        // Reads one texel from the middle of the data. The quad covered the entire face, so any
        // texel would do, whatever the storage order.
        std::memcpy(&texel, static_cast<uint8_t*>(locked.pBits) + 4 * 5, 4);
        EXPECT_EQ(texel, f == 3 ? 0xFF00FF00u : 0u) << f;
    }
    // The old targets are restored before the references go, so the device no longer draws into
    // the level or the face.
    gfx::D3DDevice_SetRenderTarget(back, depth);
    for (gfx::D3DSurface* s : {level, face, back, depth}) gfx::D3DResource_Release(s);
}


TEST_F(TextureTest, ADrawSeesTexelsAndPaletteEntriesWrittenSinceTheLastDraw) {
    // Decoded levels are kept between draws; a write through any path shows.
    gfx::D3DTexture* texture =
        Texture(gfx::D3DFMT_P8, 4, 4, 1, [](uint32_t, uint32_t, uint32_t) { return 0u; });
    gfx::D3DPalette* palette = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreatePalette(256, &palette), gfx::D3D_OK);
    // The pointer is kept and written through again after a draw, without a new lock; the next
    // draw still has to notice the change.
    uint32_t* entries = nullptr;
    gfx::D3DPalette_Lock(palette, &entries, 0);
    // Only the two indices that the texels use, 0 and later 7, are given a colour.
    entries[0] = 0xFF112233;
    entries[7] = 0xFF445566;
    gfx::D3DDevice_SetPalette(0, palette);
    TextureStage0(texture);
    Quad(0, 0, 4, 4, 0);
    EXPECT_EQ(At(Frame(), 1, 1), 0xFF112233u);
    entries[0] = 0xFF778899;  // the palette changes
    Quad(0, 0, 4, 4, 0);
    EXPECT_EQ(At(Frame(), 1, 1), 0xFF778899u);
    gfx::D3DLOCKED_RECT locked{};
    gfx::D3DTexture_LockRect(texture, 0, &locked, nullptr, 0);
    // 4 x 4 texels of one byte each, so 16 bytes turn the whole level into index 7.
    std::memset(locked.pBits, 7, 16);  // and the texels
    Quad(0, 0, 4, 4, 0);
    EXPECT_EQ(At(Frame(), 1, 1), 0xFF445566u);
    gfx::D3DDevice_SetPalette(0, nullptr);
    gfx::D3DResource_Release(palette);
}

}  // namespace
}  // namespace gfxtest
