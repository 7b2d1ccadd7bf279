// The deblocking filter over whole frames and fields.
#include <gtest/gtest.h>

#include <vector>

#include "tests/videodecoder/vp6ppkit.h"
#include "videodecoder/vp6postproc.h"

namespace {

using namespace Vp6;

class Vp6Deblock : public vp6test::PostProcFixture {
protected:
    // Luma columns left of x = `edge` at `left`, the rest at `right`.
    void VerticalStep(uint32_t edge, uint8_t left, uint8_t right) {
        for (uint32_t y = 0; y < 8 * m_pp->ppBlockRows; ++y)
            for (uint32_t x = 0; x < 8 * m_pp->ppBlockCols; ++x) Y(m_source, x, y) = x < edge ? left : right;
    }
    void Deblock(int32_t version) {
        m_pp->ppVersion = version;
        SmoothEdgesFrame(m_pp, m_source.data(), m_dest.data());
    }
};

TEST_F(Vp6Deblock, AFlatPictureComesOutUnchanged) {
    for (int32_t version : {0, 3, 6}) {
        PP_INST* pp = Make(32, 32, 20);
        Deblock(version);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) ASSERT_EQ(100, Y(m_dest, x, y)) << version << " " << x << "," << y;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(100, U(m_dest, x, y)) << version;
        for (uint32_t b = 0; b < pp->ppTotalBlocks; ++b) ASSERT_EQ(0, pp->ppBlockVariance[b]) << version << " " << b;
        FreeInstance(m_instance);
        m_instance = nullptr;
    }
}

// A vertical edge between two flat halves, on band rows and on the last
// block row (which is read from the source).
TEST_F(Vp6Deblock, StepsAcrossAnEdgeByGeneration) {
    struct Case {
        int32_t version;
        uint8_t left, right;
        uint8_t x3, x4, x5, x6;  // the samples at columns 14..17 after
    };
    const Case cases[] = {
        // A step of at least the limit (25 at q 0): copied, or the edge filter
        // (correction limit 15: f(25) = 30 - 25) on the two next to the edge.
        {0, 60, 160, 60, 60, 160, 160},
        {3, 60, 160, 60, 65, 155, 160},
        {6, 60, 160, 60, 65, 155, 160},
        // A small step is smoothed across, by nine taps or by seven.
        {0, 100, 104, 101, 102, 103, 103},
        {3, 100, 104, 101, 102, 103, 103},
        {6, 100, 104, 101, 102, 103, 103},
    };
    for (const Case& c : cases) {
        Make(32, 32, 0);
        VerticalStep(16, c.left, c.right);
        Deblock(c.version);
        for (uint32_t y : {0u, 5u, 12u, 27u, 31u}) {
            const std::vector<int> got = Row(m_dest, y, 14, 4);
            const std::vector<int> want = {c.x3, c.x4, c.x5, c.x6};
            ASSERT_EQ(want, got) << "version " << c.version << " step " << int(c.right) << " line " << y;
            ASSERT_EQ(c.left, Y(m_dest, 0, y));
            ASSERT_EQ(c.right, Y(m_dest, 31, y));
        }
        FreeInstance(m_instance);
        m_instance = nullptr;
    }
}

TEST_F(Vp6Deblock, OneBlockRowFiltersOnlyInTheLastBand) {
    Make(32, 16, 0);
    m_pp->ppBlockRows = 1;  // the luma plane as one block row
    VerticalStep(16, 100, 104);
    m_pp->ppVersion = 6;
    SmoothEdgesPlaneUniform(m_pp, static_cast<int32_t>(m_pp->ppYStride), 0, 4, 1, m_source.data() + m_pp->ppYOrigin,
                            m_dest.data() + m_pp->ppYOrigin, g_ppTables.deblockLimitsLuma);
    for (uint32_t y = 0; y < 8; ++y) EXPECT_EQ((std::vector<int>{101, 102, 103, 103}), Row(m_dest, y, 14, 4)) << y;
    EXPECT_EQ(0, Y(m_dest, 0, 8));  // the next row is not touched
}

// The newest generation sums capped gradients; an interlaced frame keeps
// its odd field's sums in the second half of the luma entries.
TEST_F(Vp6Deblock, GradientActivityIsCappedAndFieldsHaveTheirOwnEntries) {
    PP_INST* pp = Make(32, 32, 0);
    auto stripes = [&](bool oddLinesOnly) {
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                Y(m_source, x, y) = (oddLinesOnly && y % 2 == 0) ? 100 : (x % 2 ? 255 : 0);
    };
    stripes(false);
    Deblock(6);
    // Per vertical edge line: 4 x 255 on each side, capped at 255; the last
    // block row's vertical edges add nothing.
    const int32_t inner = 2 * 8 * 255, outer = 8 * 255;
    const int32_t frameRow[4] = {outer, inner, inner, outer};
    for (uint32_t b = 0; b < 12; ++b) EXPECT_EQ(frameRow[b % 4], pp->ppBlockVariance[b]) << b;
    for (uint32_t b = 12; b < 16; ++b) EXPECT_EQ(0, pp->ppBlockVariance[b]) << b;
    for (uint32_t b = 16; b < pp->ppTotalBlocks; ++b) EXPECT_EQ(0, pp->ppBlockVariance[b]) << b;

    stripes(true);
    SmoothEdgesFields(pp, m_source.data(), m_dest.data());
    for (uint32_t b = 0; b < 8; ++b) EXPECT_EQ(0, pp->ppBlockVariance[b]) << b;
    for (uint32_t b = 8; b < 12; ++b) EXPECT_EQ(frameRow[b % 4], pp->ppBlockVariance[b]) << b;
    for (uint32_t b = 12; b < 16; ++b) EXPECT_EQ(0, pp->ppBlockVariance[b]) << b;
    EXPECT_EQ(100, Y(m_dest, 3, 2));  // the even field stays flat

    // The older generations add uncapped variances.
    stripes(false);
    Deblock(3);
    EXPECT_GT(pp->ppBlockVariance[1], inner);
}

}  // namespace
