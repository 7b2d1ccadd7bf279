/*
 * Pins down the integer arithmetic from quantizer index to pixels: the factor tables, the three
 * inverse transforms, the choice between them, and the writing of blocks. The transforms take
 * coefficients in storage order, multiply them by a factor table and leave residuals, which the
 * last test adds to a prediction and clamps to bytes. Many expected values are exact because an
 * error of one in a reference picture would carry into the frames predicted from it.
 */
#include "videodecoder/vp6idct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

using namespace Vp6;

// The state points into the arrays of the same object, so a copy would still refer to the
// original's arrays. The index and both pointers have to be in place before the two calls.
struct Tables {
    QUANT_STATE state{};
    int16_t y[64];
    int16_t uv[64];
    explicit Tables(uint32_t q) {
        state.qIndex = q;
        state.yDequant = y;
        state.uvDequant = uv;
        SetupCoefficientOrder(&state);
        BuildDequantTables(&state);
    }
};

TEST(Vp6Dequant, FactorsAreFourTimesTheStepsInEveryStorageSlot) {
    for (auto [q, dc, ac] : {std::tuple{0u, 188, 376}, std::tuple{63u, 8, 4}, std::tuple{10u, 168, 248}}) {
        Tables t(q);
        EXPECT_EQ(dc, t.y[0]);
        EXPECT_EQ(dc, t.uv[0]);
        for (int i = 1; i < 64; ++i) {
            EXPECT_EQ(ac, t.y[i]) << i;
            EXPECT_EQ(ac, t.uv[i]) << i;
        }
    }
    // The plain storage order is the zigzag index itself.
    Tables t(0);
    for (uint32_t j = 0; j < 64; ++j) EXPECT_EQ(j, t.state.scanTable[j]);
    // Raster position 8, the start of the second row, comes at index 2 of the zigzag.
    EXPECT_EQ(2, t.state.invZigzag[8]);
}

TEST(Vp6Transform, DcOnlyRoundsItsOwnWay) {
    Tables t(0);
    int16_t coeffs[64] = {1};
    int16_t out[64];
    InverseTransformDc(coeffs, t.y, out);
    for (int16_t v : out) EXPECT_EQ(6, v);  // (188 + 15) >> 5
    // 1358 x 8 = 10864: 339 through the shortcut, 340 through the full transform.
    int16_t eight[64];
    std::fill(std::begin(eight), std::end(eight), 8);
    coeffs[0] = 1358;
    InverseTransformDc(coeffs, eight, out);
    EXPECT_EQ(339, out[0]);
    InverseTransformFull(coeffs, eight, out);
    for (int16_t v : out) EXPECT_EQ(340, v);
    coeffs[0] = -5;
    InverseTransformDc(coeffs, eight, out);
    EXPECT_EQ(-1, out[63]);  // (-40 + 15) >> 5, arithmetic
}

TEST(Vp6Transform, WrapsThirtyTwoBitsAndTruncatesRowsToSixteen) {
    // 2114 x 188 = 397432; C4 x 397432 leaves 32 bits before the shift,
    // giving 18883 after the rows and 835 after the columns.
    Tables t(0);
    int16_t coeffs[64] = {2114};
    int16_t out[64];
    InverseTransformFull(coeffs, t.y, out);
    // Without the wrap the result would be near 397432 / 32, about 12420, so doing this in wider
    // integers would change the output.
    for (int16_t v : out) EXPECT_EQ(835, v);
}

TEST(Vp6Transform, CornerMatchesFullWithinTheFirstTenPositions) {
    std::mt19937 random(7);
    Tables t(20);
    for (int round = 0; round < 200; ++round) {
        int16_t coeffs[64] = {};
        // The first ten zigzag positions are the triangle where row plus column is at most 3. The
        // cast to int comes before the subtraction, which would otherwise wrap in unsigned
        // arithmetic.
        for (int j = 0; j < 10; ++j) coeffs[j] = static_cast<int16_t>(static_cast<int>(random() % 401) - 200);
        int16_t corner[64], full[64];
        InverseTransformCorner(coeffs, t.y, corner);
        InverseTransformFull(coeffs, t.y, full);
        ASSERT_EQ(0, std::memcmp(corner, full, sizeof(full))) << round;
    }
}

// The textbook separable 8 x 8 inverse DCT in floating point, on the
// dequantised coefficients in raster order; our transform's output is that
// divided by 4.
void ReferenceIdct(const double* in, double* out) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    const double cu = u == 0 ? std::sqrt(0.5) : 1.0, cv = v == 0 ? std::sqrt(0.5) : 1.0;
                    sum += cu * cv * in[v * 8 + u] * std::cos((2 * x + 1) * u * M_PI / 16) *
                           std::cos((2 * y + 1) * v * M_PI / 16);
                }
            // For a lone DC this comes to an eighth of it: 188 gives 23.5, and a quarter of that
            // is 5.9, matching the 6 that the integer shortcut returns.
            out[y * 8 + x] = sum / 4;
        }
}

TEST(Vp6Transform, FullTransformFollowsTheTextbookTransform) {
    std::mt19937 random(11);
    Tables t(40);
    for (int round = 0; round < 100; ++round) {
        int16_t coeffs[64] = {};
        double raster[64] = {};
        for (int j = 0; j < 64; ++j) {
            if (random() % 3 != 0) continue;
            coeffs[j] = static_cast<int16_t>(static_cast<int>(random() % 41) - 20);
            // The coefficient and its factor are both indexed by zigzag position here, while the
            // reference wants raster order, hence the mapping on the left side.
            raster[kZigzag[j]] = double(coeffs[j]) * t.y[j];
        }
        int16_t out[64];
        double expected[64];
        InverseTransformFull(coeffs, t.y, out);
        ReferenceIdct(raster, expected);
        // The integer version rounds at several stages, so a distance of up to 1.5 is accepted.
        for (int i = 0; i < 64; ++i) ASSERT_NEAR(expected[i] / 4, out[i], 1.5) << round << " " << i;
    }
}

TEST(Vp6Transform, TheCountChoosesTheTransformAndClearsWhatItRead) {
    Tables t(0);
    int16_t out[64];
    int16_t coeffs[64] = {};
    coeffs[10] = 50;  // zigzag index 10: raster row 4, column 0
    coeffs[12] = 9;
    // Index 10 is the eleventh coefficient, so a count of 10 picks the corner transform and loses
    // it, while 11 below picks the full one. A caller must never pass a count that is too low.
    TransformAndClearBlock(kIdctByCount, coeffs, t.y, out, 10);
    for (int16_t v : out) EXPECT_EQ(0, v);  // the corner never sees row 4
    for (int i : {0, 7, 8, 11, 16, 19, 24, 27, 32}) EXPECT_EQ(0, coeffs[i]) << i;
    EXPECT_EQ(0, coeffs[10]);
    EXPECT_EQ(9, coeffs[12]);  // outside what the corner transform reads
    coeffs[12] = 0;
    coeffs[10] = 50;
    TransformAndClearBlock(kIdctByCount, coeffs, t.y, out, 11);
    EXPECT_NE(0, out[32]);
    for (int16_t c : coeffs) EXPECT_EQ(0, c);
    coeffs[0] = 1;
    coeffs[1] = 7;
    // A count of 1 takes the DC shortcut: the 7 at index 1 neither affects the output nor gets
    // cleared.
    TransformAndClearBlock(kIdctByCount, coeffs, t.y, out, 1);
    EXPECT_EQ(6, out[17]);
    EXPECT_EQ(0, coeffs[0]);
    EXPECT_EQ(7, coeffs[1]);
    EXPECT_EQ(InverseTransformDc, kIdctByCount[0]);
    EXPECT_EQ(InverseTransformCorner, kIdctByCount[2]);
    EXPECT_EQ(InverseTransformFull, kIdctByCount[64]);
}

TEST(Vp6Reconstruct, EveryFormSaturatesToTheByteRange) {
    struct Case {
        int16_t residual;
        uint8_t reference;
        int16_t prediction;
        uint8_t intra, inter, predicted;
    };
    // In the fifth case 32767 + 32767 is 65534, which would be -2 in 16 bits and clamp to 0, so
    // the sum must be formed in a wider type to give 255. Intra blocks add 128 in place of a
    // reference: 100 becomes 228.
    const Case cases[] = {
        {0, 100, 50, 128, 100, 50},         {-200, 10, 10, 0, 0, 0},
        {200, 200, 200, 255, 255, 255},     {100, 200, -50, 228, 255, 50},
        {32767, 255, 32767, 255, 255, 255}, {-32768, 0, -32768, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.residual);
        int16_t residual[64], work[64], prediction[64];
        std::fill(std::begin(residual), std::end(residual), c.residual);
        std::fill(std::begin(prediction), std::end(prediction), c.prediction);
        uint8_t frame[16 * 8], reference[16 * 8];
        std::memset(frame, 0xEE, sizeof(frame));
        std::memset(reference, c.reference, sizeof(reference));
        WriteIntraBlock(work, frame, residual, 16);
        EXPECT_EQ(c.intra, frame[7 * 16 + 7]);
        EXPECT_EQ(0xEE, frame[7 * 16 + 8]);  // stays inside its 8 columns
        WriteInterBlock(work, frame, reference, residual, 16);
        EXPECT_EQ(c.inter, frame[3 * 16 + 2]);
        WritePredictedBlock(prediction, residual, frame, 16);
        EXPECT_EQ(c.predicted, frame[0]);
    }
}

}  // namespace
