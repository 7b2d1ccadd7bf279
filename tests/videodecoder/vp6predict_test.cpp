#include "videodecoder/vp6predict.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/videodecoder/vp6fixture.h"
#include "videodecoder/vp6decoder.h"

namespace {

using namespace Vp6;

// A 32 x 32 decoder whose last frame holds a picture of the test's choosing,
// borders extended, and a block set up for prediction.
class Vp6Predict : public vp6test::Vp6Fixture {
protected:
    void SetUp() override {
        Vp6Fixture::SetUp();
        ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 32, 32));
    }
    void Paint(const std::function<uint8_t(int, int)>& luma, uint8_t chroma = 128) {
        const uint32_t stride = m_instance->geometry.yStride;
        uint8_t* y = m_instance->lastFrame + m_instance->postProc->ppYOrigin;
        for (int r = 0; r < 32; ++r)
            for (int c = 0; c < 32; ++c) y[r * stride + c] = luma(c, r);
        for (uint32_t origin : {m_instance->postProc->ppUOrigin, m_instance->postProc->ppVOrigin})
            for (int r = 0; r < 16; ++r)
                std::memset(m_instance->lastFrame + origin + r * m_instance->geometry.uvStride, chroma, 16);
        ExtendBorders(m_instance, m_instance->lastFrame);
    }
    // Luma block at picture position (x, y) with vector (mx, my).
    void LumaBlock(int x, int y, int mx, int my) {
        const uint32_t stride = m_instance->geometry.yStride;
        m_instance->mbMode = MB_INTER_NEAREST;
        m_instance->blockStride = m_instance->refStride = stride;
        m_instance->mvShift = 2;
        m_instance->mvMask = 3;
        m_instance->plane = 0;
        m_instance->blockOffset = m_instance->postProc->ppYOrigin + y * stride + x;
        m_instance->blockVectors[0] = {static_cast<int16_t>(mx), static_cast<int16_t>(my)};
    }
    int16_t* Predict(uint32_t block = 0) {
        PredictBlock(m_instance, m_instance->predictionBlock, block);
        return m_instance->predictionBlock;
    }
    uint8_t Pixel(int x, int y) const {
        return m_instance->lastFrame[m_instance->postProc->ppYOrigin + y * int(m_instance->geometry.yStride) + x];
    }
};

TEST(Vp6PredictKernels, EdgeFilterAdjustPassesFoldsAndDrops) {
    const struct {
        int32_t v, expected;
    } cases[] = {{5, 5}, {-12, -4}, {16, 0}, {8, 8}, {-8, -8}, {9, 7}, {15, 1}, {-15, -1}, {-16, 0}, {200, 0}};
    for (const auto& c : cases) EXPECT_EQ(c.expected, EdgeFilterAdjust(8, c.v)) << c.v;
}

TEST(Vp6PredictKernels, LoopFilterLimitsByQuantiserIndex) {
    const struct {
        int q, limit;
    } cases[] = {{0, 14}, {3, 13}, {5, 12}, {6, 10}, {9, 10}, {10, 8}, {35, 8}, {36, 7}, {41, 7}, {42, 6},
                 {47, 6}, {48, 5}, {51, 5}, {52, 4}, {58, 4}, {59, 3}, {62, 3}, {63, 2}};
    for (const auto& c : cases) EXPECT_EQ(c.limit, kLoopFilterLimitsV6[c.q]) << c.q;
}

TEST(Vp6PredictKernels, SampledVarianceReadsEvenRowsAndColumns) {
    uint8_t block[8 * 8];
    std::memset(block, 77, sizeof(block));
    EXPECT_EQ(0u, SampledVariance(block, 8));
    // Odd rows and columns are not sampled.
    for (int i = 0; i < 64; ++i)
        if ((i / 8) % 2 == 1 || (i % 8) % 2 == 1) block[i] = 255;
    EXPECT_EQ(0u, SampledVariance(block, 8));
    // Half the samples 0, half 16: (16 * 8 * 256 - 128^2) >> 8 = 64.
    for (int i = 0; i < 64; ++i) block[i] = (i / 8) < 4 ? 0 : 16;
    EXPECT_EQ(64u, SampledVariance(block, 8));
}

TEST(Vp6PredictKernels, FiltersOnAHorizontalGradient) {
    // Pixel value 4 * column: linear, so each filter's result is worked out
    // from its taps alone.
    uint8_t area[16 * 16];
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) area[r * 16 + c] = static_cast<uint8_t>(4 * c);
    int16_t out[64];
    const uint8_t* base = area + 2 * 16 + 2;
    // Two-tap, fraction f: (512 x + 64 f + 64) >> 7.
    for (uint32_t f = 1; f < 8; ++f) {
        InterpolateBlock(base, base + 1, out, 16, f, 0, 0);
        EXPECT_EQ(8 + static_cast<int>((64 * f + 64) >> 7), out[0]) << f;
        EXPECT_EQ(out[0], out[63] - 28) << f;
    }
    // Four-tap at the half: 4 (-t0 + t2 + 2 t3) = 256 over 128 x 4 x.
    InterpolateBlock(base, base + 1, out, 16, 4, 0, 1);
    EXPECT_EQ(8 + 2, out[0]);
    // Vertical and two-dimensional filters see no change down the columns.
    InterpolateBlock(base, base + 16, out, 16, 0, 4, 1);
    EXPECT_EQ(8, out[0]);
    InterpolateBlock(base, base + 17, out, 16, 4, 4, 0);
    EXPECT_EQ(12 + 2, out[9]);
    // Opposite signs: the lower pointer is one right of the above-left pixel.
    InterpolateBlock(base + 1, base + 16, out, 16, 4, 4, 0);
    EXPECT_EQ(8 + 2, out[0]);
    // Pointers that are not neighbours write nothing.
    out[0] = -1;
    InterpolateBlock(base, base + 5, out, 16, 4, 4, 0);
    EXPECT_EQ(-1, out[0]);
}

TEST(Vp6PredictKernels, FourTapSecondPassClampsItsFirst) {
    // A bright line under a dark area overshoots below 0 in the first pass.
    uint8_t area[16 * 16];
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) area[r * 16 + c] = (c & 1) ? 255 : 0;
    int16_t out[64];
    InterpolateBlock(area + 34, area + 51, out, 16, 2, 2, 1);
    for (int i = 0; i < 64; ++i) {
        EXPECT_GE(out[i], 0);
        EXPECT_LE(out[i], 255);
    }
}

TEST_F(Vp6Predict, WholeAndFractionalVectorsOfLuma) {
    Paint([](int x, int y) { return static_cast<uint8_t>(4 * x + y); });
    const struct {
        int mx, my;
        int expected;  // prediction at the block's first pixel, block at (8, 8)
    } cases[] = {
        {0, 0, 4 * 8 + 8},
        {4, 0, 4 * 9 + 8},     // one whole pixel right
        {0, -8, 4 * 8 + 6},    // two whole lines up
        {-3, 0, (96 * (4 * 7 + 8) + 32 * (4 * 8 + 8) + 64) >> 7},  // the pixel to the left at 2/8
        {2, 0, (64 * (4 * 8 + 8) + 64 * (4 * 9 + 8) + 64) >> 7},
        {0, 1, (96 * (4 * 8 + 8) + 32 * (4 * 8 + 9) + 64) >> 7},
    };
    for (const auto& c : cases) {
        LumaBlock(8, 8, c.mx, c.my);
        EXPECT_EQ(c.expected, Predict()[0]) << c.mx << "," << c.my;
    }
}

TEST_F(Vp6Predict, TheFourTapFlagFollowsProfileModeLengthAndVariance) {
    // A curved picture, where two-tap and four-tap differ.
    Paint([](int x, int) { return static_cast<uint8_t>(x * x / 4); });
    int16_t bilinear[64], bicubic[64];
    uint8_t area[16 * 16];
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) area[r * 16 + c] = Pixel(c + 6, r + 6);
    InterpolateBlock(area + 34, area + 35, bilinear, 16, 4, 0, 0);
    InterpolateBlock(area + 34, area + 35, bicubic, 16, 4, 0, 1);
    ASSERT_NE(0, std::memcmp(bilinear, bicubic, sizeof(bilinear)));

    struct Case {
        uint8_t profile, filterMode, lengthBits;
        uint32_t threshold;
        int mx;
        bool fourTap;
    };
    const Case cases[] = {
        {0, 1, 0, 0, 2, false},    // profile 0: always two-tap
        {1, 0, 0, 0, 2, false},
        {1, 1, 0, 0, 2, true},
        {1, 2, 0, 0, 2, true},     // no length test, no threshold
        {1, 2, 1, 0, 3, true},     // 3 <= 4: passes the length test
        {1, 2, 1, 0, 5, false},    // 5 > 4
        {1, 2, 1, 0, -5, false},   // by magnitude
        {1, 2, 0, 1u << 14, 2, false},  // the picture's variance is below the threshold
        {1, 2, 0, 32, 2, true},
    };
    for (const Case& c : cases) {
        m_instance->profile = c.profile;
        m_instance->deblockFlags = 0;
        m_instance->filterMode = c.filterMode;
        m_instance->maxVectorLengthBits = c.lengthBits;
        m_instance->varianceThreshold = c.threshold;
        LumaBlock(8, 8, c.mx, 0);
        const int16_t* out = Predict();
        // Every vector here has fraction 2/4 except 3, 5 and -5 (3/4, 1/4, 3/4).
        const uint32_t fraction = (static_cast<uint32_t>(c.mx) & 3) * 2;
        const int wx = c.mx >= 0 ? c.mx / 4 : -((-c.mx) / 4);
        const int low = c.mx > 0 ? 8 + wx : 8 + wx - 1;
        int16_t expected[64];
        for (int r = 0; r < 16; ++r)
            for (int col = 0; col < 16; ++col) area[r * 16 + col] = Pixel(col + low - 2, r + 6);
        InterpolateBlock(area + 34, area + 35, expected, 16, fraction, 0, c.fourTap ? 1 : 0);
        EXPECT_EQ(0, std::memcmp(expected, out, sizeof(expected)))
            << int(c.profile) << " " << int(c.filterMode) << " " << int(c.lengthBits) << " " << c.mx;
    }
}

TEST_F(Vp6Predict, ChromaAlwaysTakesTheTwoTapFilterInEighths) {
    Paint([](int, int) { return uint8_t{0}; });
    uint8_t* u = m_instance->lastFrame + m_instance->postProc->ppUOrigin;
    const uint32_t stride = m_instance->geometry.uvStride;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) u[r * stride + c] = static_cast<uint8_t>(8 * c);
    ExtendBorders(m_instance, m_instance->lastFrame);
    m_instance->profile = 1;
    m_instance->filterMode = 1;
    m_instance->mbMode = MB_INTER_FOUR;
    m_instance->blockStride = m_instance->refStride = stride;
    m_instance->mvShift = 3;
    m_instance->mvMask = 7;
    m_instance->plane = 1;
    m_instance->blockOffset = m_instance->postProc->ppUOrigin + 4 * stride + 4;
    m_instance->blockVectors[4] = {3, 0};  // 3/8 of a chroma pixel
    const int16_t* out = Predict(4);
    EXPECT_EQ((80 * 32 + 48 * 40 + 64) >> 7, out[0]);
    // Gradient ends inside the block at column 15: the border repeats 120.
    m_instance->blockVectors[4] = {8 * 7, 0};
    EXPECT_EQ(88, Predict(4)[0]);
    EXPECT_EQ(120, Predict(4)[7]);
}

TEST_F(Vp6Predict, EdgeSmoothingOfTheReferenceCopy) {
    // A step between columns 11 and 12 of the picture: a block edge of the
    // reference at x = 8 has no step, the one at x = 16 neither; put the
    // step at a block edge instead: x < 16 dark, x >= 16 bright.
    Paint([](int x, int) { return static_cast<uint8_t>(x < 16 ? 40 : 80); });
    m_instance->profile = 1;
    m_instance->deblockFlags = 2;
    m_instance->filterMode = 0;
    m_instance->quantizer->qIndex = 20;  // limit 8
    // Whole-pixel displacement of 8: on the block grid, copied unchanged.
    LumaBlock(8, 8, 32, 0);
    const int16_t* out = Predict();
    for (int c = 0; c < 8; ++c) EXPECT_EQ(80, out[c]) << c;
    LumaBlock(0, 8, 32, 0);
    out = Predict();
    for (int c = 0; c < 8; ++c) EXPECT_EQ(40, out[c]) << c;
    // Displacement 3 from x = 8: the edge at x = 16 falls between columns 4
    // and 5 (ex = 5): v = (40 - 120 + 240 - 80 + 4) >> 3 = 10, folded to 6.
    LumaBlock(8, 8, 12, 0);
    out = Predict();
    const int16_t expected[8] = {40, 40, 40, 40, 46, 74, 80, 80};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(expected[c], out[c]) << c;
    // Without the frame's flag the copy is not smoothed.
    m_instance->deblockFlags = 0;
    out = Predict();
    EXPECT_EQ(40, out[4]);
    EXPECT_EQ(80, out[5]);
}

TEST_F(Vp6Predict, VectorsPastTheBorderReadInsideTheFrame) {
    // Every read of these lands in the frame buffer (the sanitizer checks),
    // and gives what an endless edge extension would.
    Paint([](int x, int y) { return static_cast<uint8_t>(4 * x + y); });
    for (uint8_t deblock : {uint8_t{0}, uint8_t{2}}) {
        m_instance->profile = 1;
        m_instance->filterMode = 1;
        m_instance->deblockFlags = deblock;
        // First and last pixel of the block at (8, 8).
        const struct {
            int mx, my, first, last;
        } cases[] = {
            {32767, 0, 4 * 31 + 8, 4 * 31 + 15},  // far right: the last column, fraction 3/4 of equal values
            {-32768, 0, 8, 15},                   // far left
            {0, 32767, 4 * 8 + 31, 4 * 15 + 31},  // far down
            {-32768, -32768, 0, 0},               // top-left corner
            {32764, 32764, 4 * 31 + 31, 4 * 31 + 31},  // whole pixels only, bottom-right
        };
        for (const auto& c : cases) {
            LumaBlock(8, 8, c.mx, c.my);
            const int16_t* out = Predict();
            EXPECT_EQ(c.first, out[0]) << c.mx << "," << c.my << " deblock " << int(deblock);
            EXPECT_EQ(c.last, out[63]) << c.mx << "," << c.my << " deblock " << int(deblock);
        }
    }
}

}  // namespace
