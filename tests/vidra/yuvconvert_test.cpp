#include "vidra/source/vd/cmn/yuvconvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gfx/formats.h"

namespace {

using namespace Vidra;

// A picture with planes of its own and a guarded destination: the bytes
// around what a conversion may write stay 0xEE.
struct Picture {
    Picture(int32_t w, int32_t h, int32_t stride) : width(w), height(h), yStride(stride) {
        y.assign(static_cast<size_t>(stride) * h, 16);
        u.assign(static_cast<size_t>(stride / 2) * ((h + 1) / 2), 128);
        v = u;
    }
    void Fill(uint8_t yy, uint8_t uu, uint8_t vv) {
        std::memset(y.data(), yy, y.size());
        std::memset(u.data(), uu, u.size());
        std::memset(v.data(), vv, v.size());
    }
    // Converts into a fresh destination at `misalign` bytes past 8-byte alignment.
    uint32_t Convert(uint32_t mode, int32_t dstStride, int32_t rows, int32_t misalign = 0, int32_t w = -1) {
        out.assign(static_cast<size_t>(dstStride) * rows + 64, 0xEE);
        uint8_t* base = out.data() + (8 - reinterpret_cast<uintptr_t>(out.data()) % 8) % 8;
        offset = static_cast<size_t>(base - out.data()) + misalign;
        return ConvertYUV420(y.data(), u.data(), v.data(), yStride, w < 0 ? width : w, height, out.data() + offset,
                             dstStride, mode);
    }
    const uint8_t* Dst() const { return out.data() + offset; }
    uint16_t Pixel16(int32_t row, int32_t stride, int32_t x) const {
        uint16_t p;
        std::memcpy(&p, Dst() + static_cast<size_t>(row) * stride + 2 * x, 2);
        return p;
    }
    size_t Written() const {
        size_t n = 0;
        for (uint8_t b : out) n += b != 0xEE;
        return n;
    }

    int32_t width, height, yStride;
    std::vector<uint8_t> y, u, v, out;
    size_t offset = 0;
};

TEST(ConvertYUV420, Yuy2RowsShareTheirChromaRow) {
    Picture p(4, 2, 4);
    p.y = {10, 20, 30, 40, 50, 60, 70, 80};
    p.u = {100, 110};
    p.v = {200, 210};
    ASSERT_EQ(p.Convert(YUV_MODE_YUY2, 8, 2), YUV_OK);
    const std::vector<uint8_t> want = {10, 100, 20, 200, 30, 110, 40, 210, 50, 100, 60, 200, 70, 110, 80, 210};
    EXPECT_EQ(std::vector<uint8_t>(p.Dst(), p.Dst() + 16), want);
    EXPECT_EQ(p.Written(), 16u);
}

// Wide rows go sixteen pixels at a time and the rest one pair at a time:
// every byte where the two meet lands in its place.
TEST(ConvertYUV420, Yuy2WideRowsKeepEveryByteInPlace) {
    for (int32_t width : {16, 18, 38, 64}) {
        Picture p(width, 4, width + 6);
        for (size_t i = 0; i < p.y.size(); ++i) p.y[i] = static_cast<uint8_t>(i * 7);
        for (size_t i = 0; i < p.u.size(); ++i) p.u[i] = static_cast<uint8_t>(i * 5 + 1), p.v[i] = static_cast<uint8_t>(i * 3 + 2);
        const int32_t stride = 2 * width + 8;
        ASSERT_EQ(p.Convert(YUV_MODE_YUY2, stride, 4), YUV_OK);
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* at = p.Dst() + static_cast<size_t>(r) * stride + 2 * x;
                const size_t c = static_cast<size_t>(r / 2) * (p.yStride / 2) + x / 2;
                ASSERT_EQ(at[0], p.y[static_cast<size_t>(r) * p.yStride + x]) << width << " " << r << " " << x;
                ASSERT_EQ(at[1], x % 2 == 0 ? p.u[c] : p.v[c]) << width << " " << r << " " << x;
            }
        for (int32_t r = 0; r < 4; ++r) EXPECT_EQ(p.Dst()[static_cast<size_t>(r) * stride + 2 * width], 0xEE) << width;
    }
}

TEST(ConvertYUV420, StatusCodesAndNothingWritten) {
    struct Case {
        uint32_t mode;
        int32_t yStride, width, height, dstStride, misalign;
        uint32_t status;
    } cases[] = {
        {8, 8, 8, 2, 32, 0, YUV_BAD_MODE},
        {0, 9, 8, 2, 32, 0, YUV_ODD_Y_STRIDE},
        {1, 8, 8, 2, 36, 0, YUV_BAD_DST_STRIDE},  // mode 1 wants multiples of 8
        {0, 8, 8, 2, 34, 0, YUV_BAD_DST_STRIDE},
        {1, 8, 8, 2, 32, 2, YUV_BAD_DST_ADDRESS},
        {3, 8, 8, 2, 32, 1, YUV_BAD_DST_ADDRESS},
        {6, 2052, 1026, 1, 4104, 0, YUV_TOO_WIDE},
        {7, 2052, 1026, 1, 4104, 0, YUV_TOO_WIDE},
        {0, 8, 1, 2, 32, 0, YUV_OK},  // below two pixels
        {1, 8, 8, 0, 32, 0, YUV_OK},  // no rows
    };
    for (const Case& c : cases) {
        Picture p(c.width, c.height, c.yStride);
        EXPECT_EQ(p.Convert(c.mode, c.dstStride, 4, c.misalign), c.status) << c.mode << " " << c.status;
        EXPECT_EQ(p.Written(), 0u) << c.mode << " " << c.status;
    }
}

// An unaligned destination moves the picture one pixel right; odd widths
// lose their last column.
TEST(ConvertYUV420, AlignmentShiftsAndOddWidths) {
    Picture p(8, 1, 8);
    for (int i = 0; i < 8; ++i) p.y[i] = static_cast<uint8_t>(10 * (i + 1));
    ASSERT_EQ(p.Convert(YUV_MODE_YUY2, 32, 1, 2, 7), YUV_OK);  // width 7 - 1: 6
    EXPECT_EQ(p.Dst()[0], 0xEE);
    EXPECT_EQ(p.Dst()[2], 10);   // the first sample, one pixel later
    EXPECT_EQ(p.Dst()[12], 60);  // the sixth, the last one written
    EXPECT_EQ(p.Written(), 12u);
    ASSERT_EQ(p.Convert(YUV_MODE_YUY2, 32, 1, 2, 8), YUV_OK);  // 8 - 1 rounded down: still 6
    EXPECT_EQ(p.Written(), 12u);
    ASSERT_EQ(p.Convert(YUV_MODE_YUY2, 32, 1, 0, 7), YUV_OK);
    EXPECT_EQ(p.Written(), 12u);  // 6 pixels
    ASSERT_EQ(p.Convert(YUV_MODE_BGRA32, 32, 1, 4), YUV_OK);  // 8 - 1 -> 6 pixels, 4 bytes later
    EXPECT_EQ(p.Dst()[3], 0xEE);
    EXPECT_EQ(p.Dst()[4 + 3], 255);
    EXPECT_EQ(p.Written(), 24u);
}

TEST(ConvertYUV420, ColourModeEnds) {
    EXPECT_EQ(YuvTable(0, 0).w[0], -19);
    EXPECT_EQ(YuvTable(0, 255).w[0], 278);
    struct Case {
        uint8_t y;
        std::vector<uint8_t> bgra;
    } cases[] = {{16, {0, 0, 0, 255}}, {235, {255, 255, 255, 255}}};
    for (const Case& c : cases) {
        Picture p(2, 1, 2);
        p.Fill(c.y, 128, 128);
        ASSERT_EQ(p.Convert(YUV_MODE_BGRA32, 8, 1), YUV_OK);
        EXPECT_EQ(std::vector<uint8_t>(p.Dst(), p.Dst() + 4), c.bgra) << int{c.y};
        EXPECT_EQ(std::vector<uint8_t>(p.Dst() + 4, p.Dst() + 8), c.bgra) << int{c.y};
    }
}

// The device converts YUY2 texels with the same coefficients: a sampled
// texel has the 32-bit mode's colour, rounding of exact halves included.
TEST(ConvertYUV420, Mode1MatchesTheDevicesYuy2Colour) {
    Picture p(512, 1, 512);
    for (int vv = 0; vv < 256; vv += 5) {
        for (int uu = 0; uu < 256; ++uu) {
            for (int i = 0; i < 256; ++i) {
                p.y[2 * i] = static_cast<uint8_t>(i);
                p.y[2 * i + 1] = static_cast<uint8_t>(255 - i);
                p.u[i] = static_cast<uint8_t>(uu);
                p.v[i] = static_cast<uint8_t>(vv);
            }
            ASSERT_EQ(p.Convert(YUV_MODE_BGRA32, 2048, 1), YUV_OK);
            for (int x = 0; x < 512; ++x) {
                uint32_t ours;
                std::memcpy(&ours, p.Dst() + 4 * x, 4);
                ASSERT_EQ(ours, platform::gfx::YuvToArgb(p.y[x], uu, vv)) << x << " " << uu << " " << vv;
            }
        }
    }
}

// Y 100 with neutral chroma is grey 98 in every channel; the dither adds
// (green, blue, red) 2, 4, 4 / 0, 0, 0 on even rows and 1, 2, 2 / 3, 6, 6
// on odd rows (5-6-5), restarting with every call.
TEST(ConvertYUV420, SixteenBitDitherTogglesPerRow) {
    auto p565 = [](int g, int b, int r) { return static_cast<uint16_t>(b >> 3 | (g >> 2) << 5 | (r >> 3) << 11); };
    auto p1555 = [](int g, int b, int r) {
        return static_cast<uint16_t>(b >> 3 | (g >> 3) << 5 | (r >> 3) << 10 | 1 << 15);
    };
    const int c = 98;
    const uint16_t even565[2] = {p565(c + 2, c + 4, c + 4), p565(c, c, c)};
    const uint16_t odd565[2] = {p565(c + 1, c + 2, c + 2), p565(c + 3, c + 6, c + 6)};
    const uint16_t even1555[2] = {p1555(c + 4, c + 4, c + 4), p1555(c, c, c)};
    const uint16_t odd1555[2] = {p1555(c + 2, c + 2, c + 2), p1555(c + 6, c + 6, c + 6)};
    Picture p(4, 3, 4);
    p.Fill(100, 128, 128);
    for (int call = 0; call < 2; ++call) {
        ASSERT_EQ(p.Convert(YUV_MODE_565, 8, 3), YUV_OK);
        for (int row = 0; row < 3; ++row)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(p.Pixel16(row, 8, x), (row & 1 ? odd565 : even565)[x & 1]) << row;
    }
    ASSERT_EQ(p.Convert(YUV_MODE_1555, 8, 3), YUV_OK);
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(p.Pixel16(row, 8, x), (row & 1 ? odd1555 : even1555)[x & 1]) << row;
    // Twice as wide: each pixel twice, its copies dithered as pixels 0 and 1.
    ASSERT_EQ(p.Convert(YUV_MODE_565_WIDE, 16, 3), YUV_OK);
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(p.Pixel16(row, 16, x), (row & 1 ? odd565 : even565)[x & 1]) << row;
    EXPECT_EQ(p.Written(), 48u);
    // White saturates under the dither.
    p.Fill(255, 128, 128);
    ASSERT_EQ(p.Convert(YUV_MODE_565, 8, 3), YUV_OK);
    EXPECT_EQ(p.Pixel16(0, 8, 0), 0xFFFF);
    EXPECT_EQ(p.Pixel16(1, 8, 1), 0xFFFF);
}

// Twice the width and height: output rows 2j and 2j + 1 show source row
// j - 1 (row 0 first) and its average with row j, each pixel after the
// average with its left neighbour.
TEST(ConvertYUV420, DoubledModesUseTheRowBefore) {
    Picture p(2, 2, 2);
    p.y = {16, 16, 235, 235};  // black over white
    ASSERT_EQ(p.Convert(YUV_MODE_565_DOUBLE, 8, 4), YUV_OK);
    EXPECT_EQ(p.Written(), 32u);  // 4 rows of 4 pixels
    auto grey = [](int g, int b, int r) { return static_cast<uint16_t>(b >> 3 | (g >> 2) << 5 | (r >> 3) << 11); };
    const int half = (0 >> 1) + (255 >> 1);
    const int quarter = (half >> 1) * 2;  // the row average with its left neighbour
    const uint16_t rows[4][2] = {
        {grey(2, 4, 4), grey(0, 0, 0)},  // row 0 alone, dithered
        {grey(1, 2, 2), grey(3, 6, 6)},  // the average of row 0 with itself
        {grey(2, 4, 4), grey(0, 0, 0)},
        {grey(quarter + 1, quarter + 2, quarter + 2), grey(half + 3, half + 6, half + 6)},  // rows 0 and 1
    };
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(p.Pixel16(row, 8, x), rows[row][x & 1]) << row << " " << x;
    // A 1024-wide row fits the scratch rows, and so does 1025, converted as
    // 1024.
    Picture wide(1025, 1, 1026);
    EXPECT_EQ(wide.Convert(YUV_MODE_1555_DOUBLE, 4096, 2), YUV_OK);
    EXPECT_EQ(wide.Written(), 8192u);
}

}  // namespace
