// The postprocessing tables and block kernels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/videodecoder/vp6ppkit.h"
#include "videodecoder/vp6instance.h"
#include "videodecoder/vp6postproc.h"
#include "videodecoder/vp6predict.h"

namespace {

using namespace Vp6;

// The fixture runs VP6_InitLibrary before each test, so the shared tables are filled before any
// kernel runs. Make then supplies a record whose source frame holds 100 everywhere.
class Vp6PpKernels : public vp6test::PostProcFixture {};

TEST_F(Vp6PpKernels, TablesOfTheStartUp) {
    // The deblocking limits: the luma DC step / 2 + 2 for every quantiser index.
    const int32_t deblock[64] = {25, 25, 25, 25, 24, 23, 23, 23, 23, 23, 23, 22, 22, 22, 22, 22, 22, 19, 19, 19, 19, 18,
                                 18, 18, 18, 18, 18, 18, 15, 15, 15, 15, 14, 14, 14, 14, 13, 13, 11, 11, 11, 11, 11, 11,
                                 10, 10, 10, 10, 10, 10, 9,  7,  7,  7,  7,  7,  6,  6,  5,  4,  3,  3,  3,  3};
    // All four tables must hold the same 64 limits; the first mismatch ends the test and prints
    // its index.
    for (uint32_t q = 0; q < 64; ++q) {
        ASSERT_EQ(deblock[q], g_ppTables.deblockLimitsLuma[q]) << q;
        ASSERT_EQ(deblock[q], g_ppTables.deblockLimitsChroma[q]) << q;
        ASSERT_EQ(deblock[q], g_ppTables.deblockLimitsEarly[q]) << q;
        ASSERT_EQ(deblock[q], g_ppTables.deringLimitsEarly[q]) << q;
    }
    // The table is entered at 256 + value, so it covers -256 to 511: entry 255 is -1 and gives 0,
    // entry 767 is 511 and gives 255.
    EXPECT_EQ(0, g_ppTables.clamp[0]);
    EXPECT_EQ(0, g_ppTables.clamp[256 - 1]);
    EXPECT_EQ(77, g_ppTables.clamp[256 + 77]);
    EXPECT_EQ(255, g_ppTables.clamp[767]);
    // EXPECT_EQ on plain arrays compares addresses, so the selected table must be this very one.
    // The memcmp checks further down compare contents and would accept an equal copy.
    EXPECT_EQ(kEdgeCorrectionLimitsA, g_ppTables.edgeCorrectionLimits);
    EXPECT_EQ(kLoopFilterLimitsV6, g_ppTables.loopFilterLimits);
    // Spot values where the runs of each table change.
    const int32_t sharpen[][2] = {{0, -12}, {1, -11}, {3, -10}, {7, -9}, {8, -6}, {23, -4}, {39, -2}, {40, 0}};
    for (const auto& s : sharpen) EXPECT_EQ(s[1], kDeringSharpen[s[0]]) << s[0];
    const int32_t mid[][2] = {{1, 9}, {3, 8}, {7, 7}, {23, 6}, {39, 5}, {55, 4}, {59, 3}, {63, 2}};
    for (const auto& m : mid) EXPECT_EQ(m[1], kDeringLimitsMid[m[0]]) << m[0];
    const int32_t late[][2] = {{3, 9}, {7, 8}, {15, 7}, {41, 6}, {47, 5}, {51, 4}, {55, 3}, {58, 2}, {59, 0}};
    for (const auto& l : late) EXPECT_EQ(l[1], kDeringLimitsLate[l[0]]) << l[0];
    const int32_t a[][2] = {{3, 15}, {12, 10}, {13, 9}, {24, 8}, {31, 7}, {35, 6}, {40, 5}, {46, 4}, {52, 3},
                            {57, 2}, {60, 1}, {61, 0}};
    for (const auto& e : a) EXPECT_EQ(e[1], kEdgeCorrectionLimitsA[e[0]]) << e[0];
    EXPECT_EQ(2, kEdgeCorrectionLimitsC[55]);
    EXPECT_EQ(1, kEdgeCorrectionLimitsC[56]);
    EXPECT_EQ(2, kLoopFilterLimitsEarly[47]);
    EXPECT_EQ(0, kLoopFilterLimitsEarly[48]);

    // The version argument picks the limit tables.
    BuildPostProcTables(5, g_vp6Library.postProcLimits);
    EXPECT_EQ(0, std::memcmp(kEdgeCorrectionLimitsA, g_ppTables.edgeCorrectionLimits, sizeof(kEdgeCorrectionLimitsA)));
    EXPECT_EQ(0, std::memcmp(kLoopFilterLimitsV6, g_ppTables.loopFilterLimits, sizeof(kLoopFilterLimitsV6)));
    // Version 4 uses the C limits for both edge correction and the loop filter, where version 5
    // has separate tables for the two.
    BuildPostProcTables(4, g_vp6Library.postProcLimits);
    EXPECT_EQ(kEdgeCorrectionLimitsC, g_ppTables.edgeCorrectionLimits);
    EXPECT_EQ(0, std::memcmp(kEdgeCorrectionLimitsC, g_ppTables.loopFilterLimits, sizeof(kEdgeCorrectionLimitsC)));
    // The tables are global, so the library's own choice is put back after the version 4 build,
    // and the check below confirms it.
    VP6_InitLibrary();
    EXPECT_EQ(kEdgeCorrectionLimitsA, g_ppTables.edgeCorrectionLimits);
}

TEST_F(Vp6PpKernels, EdgeCorrectionTable) {
    PP_INST* pp = Make(16, 16);
    const int32_t* f = BuildEdgeCorrectionTable(pp, 3);
    // The returned pointer sits in the middle of the area, so negative differences down to -256
    // can index it directly.
    EXPECT_EQ(pp->ppEdgeCorrectionArea + 256, f);
    // With limit 3 the correction equals the difference up to 3, then falls back to 0 at twice the
    // limit: a difference of 4 gives 2, 5 gives 1 and 6 gives 0. Large steps, as at real picture
    // edges, are thus left alone.
    const int32_t expected[13] = {0, -1, -2, -3, -2, -1, 0, 1, 2, 3, 2, 1, 0};
    for (int32_t v = -6; v <= 6; ++v) EXPECT_EQ(expected[v + 6], f[v]) << v;
    f = BuildEdgeCorrectionTable(pp, 0);
    // A limit of 0 switches the correction off over the whole range of 512 entries.
    for (int32_t v = -256; v < 256; ++v) ASSERT_EQ(0, f[v]) << v;
    // The frame's table follows its quantiser index.
    pp->ppVersion = 6;
    // Version and index must be set before the setup call, which reads them. Index 13 has limit 9
    // in the A table, so the correction peaks at 9 and is back to 0 at 18.
    pp->ppQIndex = 13;
    SetupEdgeCorrectionTable(pp);
    EXPECT_EQ(9, pp->ppEdgeCorrection[9]);
    EXPECT_EQ(0, pp->ppEdgeCorrection[18]);
}

TEST_F(Vp6PpKernels, LoopFilterEdges) {
    PP_INST* pp = Make(16, 16);
    // Limit 15 passes small corrections unchanged; the inner samples below move by 4 in the first
    // case and by 1 in the second.
    const int32_t* bounds = BuildEdgeCorrectionTable(pp, 15);
    struct Case {
        uint8_t in[4];
        uint8_t out[4];
    };
    const Case cases[] = {
        {{10, 10, 20, 20}, {12, 14, 16, 18}},  // flat: the outer pair moves by half
        {{0, 10, 20, 40}, {0, 9, 21, 40}},     // not flat: only the inner pair
        {{50, 50, 50, 50}, {50, 50, 50, 50}},
    };
    for (const Case& c : cases) {
        // Eight rows of a vertical edge, then eight columns of a horizontal one.
        uint8_t rows[8][4];
        for (auto& r : rows) std::memcpy(r, c.in, 4);
        // The vertical filter is given the first of the four samples across the edge, but the
        // horizontal one below gets the first row after the edge, cols[2], and reaches back two
        // rows.
        LoopFilterVerticalEdge(pp, &rows[0][0], 4, bounds);
        uint8_t cols[4][8];
        for (int k = 0; k < 4; ++k) std::memset(cols[k], c.in[k], 8);
        LoopFilterHorizontalEdge(pp, &cols[2][0], 8, bounds);
        for (int line = 0; line < 8; ++line)
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(c.out[k], rows[line][k]) << int(c.in[0]) << " row " << line << " " << k;
                ASSERT_EQ(c.out[k], cols[k][line]) << int(c.in[0]) << " column " << line << " " << k;
            }
    }
}

TEST_F(Vp6PpKernels, DeringingOfOneBlock) {
    PP_INST* pp = Make(16, 16);
    struct Case {
        bool mild;
        uint8_t spike;
        uint8_t out;
        uint8_t left;  // the sample left of the spike
    };
    // q 0 of the newest limits: QValue 9, so a difference above 105 sharpens
    // (pushing the spike and its neighbours apart).
    const Case cases[] = {{false, 100, 100, 100}, {true, 100, 100, 100}, {false, 140, 139, 100},
                          {false, 220, 255, 89},  {true, 120, 119, 100}, {true, 140, 140, 100}};
    for (const Case& c : cases) {
        uint8_t area[10][16];
        // The 8 x 8 block starts at [1][1], which leaves a ring of one sample around it for the
        // filter to read. The spike is thus row 3, column 3 of the block.
        std::memset(area, 100, sizeof(area));
        area[4][4] = c.spike;
        uint8_t* block = &area[1][1];
        if (c.mild)
            ReduceRingingBlockMild(pp, block, block, 16, 0, kDeringLimitsLate);
        else
            ReduceRingingBlockStrong(pp, block, block, 16, 0, kDeringLimitsLate);
        EXPECT_EQ(c.out, area[4][4]) << c.mild << " " << int(c.spike);
        EXPECT_EQ(c.left, area[4][3]) << c.mild << " " << int(c.spike);
        EXPECT_EQ(100, area[0][4]);  // the neighbourhood is read, not written
    }
}

TEST_F(Vp6PpKernels, VerticalSmoothingAndLumaClamp) {
    const uint8_t two[2][4] = {{0, 10, 20, 30}, {255, 5, 6, 7}};
    uint8_t out[3][4] = {};
    // Two rows leave no row with a neighbour on both sides, so both are copied unchanged.
    SmoothVertical121(&two[0][0], &out[0][0], 4, 2, 4);
    EXPECT_EQ(0, std::memcmp(two, out, sizeof(two)));
    const uint8_t three[3][4] = {{0, 10, 20, 30}, {100, 100, 100, 100}, {255, 5, 6, 7}};
    SmoothVertical121(&three[0][0], &out[0][0], 4, 3, 4);
    // The middle row is weighted 1-2-1 with 2 added for rounding: 457 >> 2 = 114, then 217 >> 2 =
    // 54 in the next column. The sum can pass 255, so it must not be held in a byte.
    EXPECT_EQ((0 + 200 + 255 + 2) >> 2, out[1][0]);
    EXPECT_EQ((10 + 200 + 5 + 2) >> 2, out[1][1]);
    EXPECT_EQ(0, std::memcmp(three[2], out[2], 4));

    PP_INST* pp = Make(16, 16);
    Y(m_source, 0, 0) = 0;
    Y(m_source, 1, 0) = 250;
    Y(m_source, 15, 15) = 250;
    // The second number is a distance from the top, not a limit: the range is 16 to 255 - 20 =
    // 235. The changed samples lie at the first and last visible positions, so the whole 16 x 16
    // area must be covered.
    ClampLumaRange(pp, 16, 20, m_source.data(), m_source.data());
    EXPECT_EQ(16, Y(m_source, 0, 0));
    EXPECT_EQ(235, Y(m_source, 1, 0));
    EXPECT_EQ(235, Y(m_source, 15, 15));
    EXPECT_EQ(100, Y(m_source, 5, 5));
    EXPECT_EQ(100, m_source[pp->ppYOrigin - 1]);  // the border is not visible luma
}

}  // namespace
