// Output scaling: the row and column kernels, whole planes, the modes, the
// refusals, and a stream coded smaller than shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/recording.h"
#include "tests/videodecoder/vp6frametestkit.h"
#include "tests/videodecoder/vp6ppkit.h"
#include "videodecoder/vp6decoder.h"
#include "videodecoder/vp6postproc.h"

namespace {

using namespace Vp6;

// An output picture as the decoder describes its scaled frame: the request
// plus a 16-sample border, stride equal to width.
struct OutputPicture {
    OutputPicture(int32_t width, int32_t height, uint8_t fill)
        : bytes(size_t(width + 32) * (height + 32) * 3 / 2, fill) {
        desc.yWidth = desc.yStride = width + 32;
        desc.yHeight = height + 32;
        desc.uvWidth = desc.uvStride = desc.yWidth / 2;
        desc.uvHeight = desc.yHeight / 2;
        desc.yPlane = desc.frameBase = bytes.data();
        desc.uPlane = desc.yPlane + size_t(desc.yWidth) * desc.yHeight;
        desc.vPlane = desc.uPlane + size_t(desc.uvWidth) * desc.uvHeight;
    }
    int Y(int x, int y) const { return desc.yPlane[size_t(y) * desc.yStride + x]; }
    int U(int x, int y) const { return desc.uPlane[size_t(y) * desc.uvStride + x]; }
    std::vector<uint8_t> bytes;
    YUV_FRAME_DESC desc{};
};

class Vp6Scale : public vp6test::PostProcFixture {
protected:
    // A 256 x 192 record showing `width` x `height` by num/den both ways.
    PP_INST* Record(uint32_t num, uint32_t den, uint32_t width, uint32_t height, uint32_t mode = 0) {
        PP_INST* pp = Make(256, 192, 0, 100);
        pp->ppGeometry.hScaleNum = pp->ppGeometry.vScaleNum = num;
        pp->ppGeometry.hScaleDen = pp->ppGeometry.vScaleDen = den;
        pp->ppGeometry.displayWidth = width;
        pp->ppGeometry.displayHeight = height;
        pp->ppGeometry.scalingMode = mode;
        return pp;
    }
};

// Each row kernel on a ramp gives the ramp at the output positions (within
// rounding), and the last sample of its final group repeats the source.
TEST_F(Vp6Scale, RowKernelsInterpolateLinearly) {
    struct Case {
        ScaleRowRoutine kernel;
        uint32_t num, den;
    };
    const Case cases[] = {{ScaleRow1To2, 2, 1}, {ScaleRow3To5, 5, 3}, {ScaleRow4To5, 5, 4}, {CopyRow, 1, 1}};
    for (const Case& c : cases) {
        const uint32_t n = 12;
        uint8_t source[16];
        for (uint32_t i = 0; i < 16; ++i) source[i] = static_cast<uint8_t>(10 * i);
        uint8_t out[32] = {};
        c.kernel(source, n, out, 0);
        const uint32_t written = n * c.num / c.den;
        for (uint32_t k = 0; k + 1 < written; ++k) {
            const double at = 10.0 * k * c.den / c.num;
            ASSERT_LE(std::abs(out[k] - at), 1.0) << c.num << "/" << c.den << " " << k;
        }
        EXPECT_EQ(c.den == 1 && c.num == 2 ? 110 : 10 * (n - 1), out[written - 1]) << c.num << "/" << c.den;
    }
}

TEST_F(Vp6Scale, APlaneDoubled) {
    PP_INST* pp = Record(2, 1, 8, 4);
    const uint8_t source[2][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}};
    uint8_t dest[4][8] = {};
    ASSERT_EQ(1, ScalePlane(pp, &source[0][0], 4, 4, 2, &dest[0][0], 8, 8, 4));
    const uint8_t want[4][8] = {{10, 15, 20, 25, 30, 35, 40, 40},
                                {30, 35, 40, 45, 50, 55, 60, 60},
                                {50, 55, 60, 65, 70, 75, 80, 80},
                                {50, 55, 60, 65, 70, 75, 80, 80}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) EXPECT_EQ(want[r][c], dest[r][c]) << r << "," << c;
    // A ratio is judged by r = 10 den / num alone: 9/5 scales as 2/1, 7/3 not.
    pp->ppGeometry.hScaleNum = 9;
    pp->ppGeometry.hScaleDen = 5;
    EXPECT_EQ(1, ScalePlane(pp, &source[0][0], 4, 4, 2, &dest[0][0], 8, 8, 4));
    pp->ppGeometry.hScaleNum = 7;
    pp->ppGeometry.hScaleDen = 3;
    dest[0][0] = 0;
    EXPECT_EQ(0, ScalePlane(pp, &source[0][0], 4, 4, 2, &dest[0][0], 8, 8, 4));
    EXPECT_EQ(0, dest[0][0]);
}

TEST_F(Vp6Scale, FiveFourthsFillsThePictureAndZeroesTheMargin) {
    PP_INST* pp = Record(5, 4, 320, 240);
    OutputPicture picture(320, 240, 7);
    ASSERT_TRUE(OutputScaledFrame(pp, m_source.data(), &picture.desc));
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 352; ++x) {
            const bool inside = x >= 16 && x < 336 && y >= 16 && y < 256;
            ASSERT_EQ(inside ? 100 : 7, picture.Y(x, y)) << x << "," << y;
        }
    EXPECT_EQ(100, picture.U(8, 8));
    EXPECT_EQ(100, picture.U(167, 127));
    EXPECT_EQ(7, picture.U(168, 128));

    // Shown 16 wide: 13 source samples, a fill of 20, samples 16..19 zeroed.
    pp->ppGeometry.displayWidth = 16;
    OutputPicture narrow(320, 240, 7);
    ASSERT_TRUE(OutputScaledFrame(pp, m_source.data(), &narrow.desc));
    const int left = (352 - 16) / 2;
    for (int y = 16; y < 256; ++y) {
        for (int x = 0; x < 16; ++x) ASSERT_EQ(100, narrow.Y(left + x, y)) << x << "," << y;
        for (int x = 16; x < 20; ++x) ASSERT_EQ(0, narrow.Y(left + x, y)) << x << "," << y;
        ASSERT_EQ(7, narrow.Y(left + 20, y));
    }
}

TEST_F(Vp6Scale, CentredAndUnwrittenModes) {
    PP_INST* pp = Record(1, 1, 256, 192, 2);
    for (uint32_t y = 0; y < 192; ++y) Y(m_source, 0, y) = 200;
    OutputPicture picture(320, 240, 7);
    ASSERT_TRUE(OutputScaledFrame(pp, m_source.data(), &picture.desc));
    const int top = (272 - 192) / 2, left = (352 - 256) / 2;
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 352; ++x) {
            const bool inside = x >= left && x < left + 256 && y >= top && y < top + 192;
            const int want = !inside ? 7 : (x == left ? 200 : 100);
            ASSERT_EQ(want, picture.Y(x, y)) << x << "," << y;
        }
    EXPECT_EQ(100, picture.U(left / 2, top / 2));
    EXPECT_EQ(7, picture.U(left / 2 - 1, top / 2));

    pp->ppGeometry.scalingMode = 3;
    OutputPicture untouched(320, 240, 7);
    EXPECT_TRUE(OutputScaledFrame(pp, m_source.data(), &untouched.desc));
    for (uint8_t v : untouched.bytes) ASSERT_EQ(7, v);
}

// What the kernels would write outside the picture, or read outside the
// coded picture, is refused and the picture is left as it was.
TEST_F(Vp6Scale, RefusedSizesLeaveThePicture) {
    struct Case {
        uint32_t num, den, width, height, mode;
        int32_t pictureWidth, pictureHeight;
    };
    const Case cases[] = {
        {5, 4, 0, 240, 0, 320, 240},    // nothing shown
        {5, 4, 320, 0, 1, 320, 240},
        {5, 4, 320, 240, 0, 200, 100},  // a picture smaller than the shown size
        {5, 4, 320, 240, 0, 280, 200},  // ... than the scaled picture
        {2, 1, 640, 480, 0, 640, 480},  // needs 320 x 240 of a 256 x 192 picture
        {1, 1, 256, 192, 2, 200, 150},  // centred into a smaller picture
        {0, 4, 320, 240, 0, 320, 240},  // no ratio yet
    };
    for (const Case& c : cases) {
        PP_INST* pp = Record(c.num, c.den, c.width, c.height, c.mode);
        OutputPicture picture(c.pictureWidth, c.pictureHeight, 7);
        test::RecordingAssertHandler asserts;
        EXPECT_FALSE(OutputScaledFrame(pp, m_source.data(), &picture.desc)) << c.width << " " << c.pictureWidth;
#if !defined(HALDEN_FINAL)
        ASSERT_EQ(1u, asserts.reports.size()) << c.width << " " << c.pictureWidth;
        EXPECT_NE(std::string::npos, asserts.reports[0].message.find("the scaled picture is not written"));
#endif
        for (uint8_t v : picture.bytes) ASSERT_EQ(7, v) << c.width << " " << c.pictureWidth;
        FreeInstance(m_instance);
        m_instance = nullptr;
    }
}

// A stream coded at 256 x 192 and shown at 320 x 240, decoded end to end.
TEST_F(Vp6Scale, AStreamCodedSmallerThanShown) {
    ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 320, 240));
    vp6test::FrameSyntax key = vp6test::KeyFrame(12, 16, 0);
    key.fields.displayMbRows = 15;
    key.fields.displayMbCols = 20;
    vp6test::FrameWriter writer;
    const vp6test::Bytes frame = writer.Write(key);
    ASSERT_EQ(0, VP6_DecodeFrameToYUV(m_instance, frame.data(), static_cast<uint32_t>(frame.size()), 0, 0));
    EXPECT_EQ(5u, m_instance->geometry.hScaleNum);
    EXPECT_EQ(4u, m_instance->geometry.vScaleDen);
    YUV_FRAME_DESC out;
    VP6_GetOutputFrame(m_instance, &out);
    ASSERT_EQ(320, out.yWidth);
    ASSERT_EQ(240, out.yHeight);
    EXPECT_EQ(m_instance->scaledFrame + 16 * 352 + 16, out.yPlane);
    const int flat = vp6test::IntraDcPixel(0, 0);
    for (int32_t y = 0; y < 240; ++y)
        for (int32_t x = 0; x < 320; ++x) ASSERT_EQ(flat, out.yPlane[size_t(y) * out.yStride + x]) << x << "," << y;
    for (int32_t y = 0; y < 120; ++y)
        for (int32_t x = 0; x < 160; ++x) ASSERT_EQ(128, out.uPlane[size_t(y) * out.uvStride + x]) << x << "," << y;
    EXPECT_EQ(0, out.yPlane[-1]);  // the border the decoder cleared stays
}

}  // namespace
