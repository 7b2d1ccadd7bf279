#include "vandre/tool/charse/qzcharse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/gfx/golden.h"
#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "vandre/driver/xbox/qvxbim2d.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvrenderstate.h"

namespace {

// What the charset handed the device's indexed 2D draw: the draw itself
// goes on to the device.
struct Im2DDraw {
    int32_t primType = 0;
    int32_t numVertices = 0;
    int32_t numIndices = 0;
    void* textureRaster = nullptr;       // the texture raster state at the draw
    std::vector<QvIm2DVertex> recorded;  // in drawing order
};
uint32_t im2DDrawCount = 0;
Im2DDraw lastIm2DDraw;

bool RecordIndexed(int32_t primType, QvIm2DVertex* vertices, int32_t numVertices,
                   const uint16_t* indices, int32_t numIndices) {
    ++im2DDrawCount;
    lastIm2DDraw = {primType, numVertices, numIndices, nullptr, {}};
    QvRenderStateGet(qvRENDERSTATETEXTURERASTER, &lastIm2DDraw.textureRaster);
    for (int32_t i = 0; i < numIndices; ++i) lastIm2DDraw.recorded.push_back(vertices[indices[i]]);
    return _qvXbIm2DRenderIndexedPrimitive(primType, vertices, numVertices, indices, numIndices);
}

// A charset and a camera updating into a 640 x 480 raster, with the print
// buffer open.
class QzCharsetTest : public test::XbStartedDeviceTest {
protected:
    void SetUp() override {
        test::XbStartedDeviceTest::SetUp();
        QVSRCGLOBAL(dOpenDevice).fpIm2DRenderIndexedPrimitive = RecordIndexed;
        im2DDrawCount = 0;
        lastIm2DDraw = {};
        ASSERT_TRUE(QzCharsetOpen());
        const QvRGBA white = {255, 255, 255, 255};
        const QvRGBA clear = {0, 0, 0, 0};
        charset = QzCharsetCreate(&white, &clear);
        ASSERT_NE(charset, nullptr);
        camera = QvCameraCreate();
        frame = QvFrameCreate();
        raster = QvRasterCreate(640, 480, 0, qvRASTERTYPECAMERA);
        QvCameraSetFrame(camera, frame);
        QvCameraSetRaster(camera, raster);
        QvCameraSetNearClipPlane(camera, 2.0f);
        ASSERT_NE(QvCameraBeginUpdate(camera), nullptr);
        debug.reports.clear();
    }
    void TearDown() override {
        if (QvCameraGetCurrentCamera() != nullptr) QvCameraEndUpdate(QvCameraGetCurrentCamera());
        QvCameraDestroy(camera);
        QvFrameDestroy(frame);
        QvRasterDestroy(raster);
        if (charset != nullptr) QzCharsetDestroy(charset);
        QzCharsetClose();
        test::XbStartedDeviceTest::TearDown();
    }

    static std::string ErrorText(int32_t code) {
        char text[32];
        // The basic errors are raised without the raiser's id.
        std::snprintf(text, sizeof text, "0/%X", static_cast<unsigned>(code));
        return text;
    }
    static const Im2DDraw& Last() { return lastIm2DDraw; }
    static int32_t Quads() { return Last().numIndices / 6; }
    // The texel a texture coordinate of the charset stands for.
    static float Texel(float coordinate) { return coordinate * 128.0f - 0.5f; }

    QzCharset* charset = nullptr;
    QvCamera* camera = nullptr;
    QvFrame* frame = nullptr;
    QvRaster* raster = nullptr;
};

TEST_F(QzCharsetTest, DescriptionAndRaster) {
    QzCharsetDesc desc = {};
    ASSERT_EQ(QzCharsetGetDesc(charset, &desc), charset);
    EXPECT_EQ((std::vector<int32_t>{desc.width, desc.height, desc.cellWidth, desc.cellHeight,
                                    desc.count, desc.cellsPerRow, desc.rows}),
              (std::vector<int32_t>{8, 14, 9, 15, 91, 14, 7}));
    EXPECT_EQ(QvRasterGetWidth(charset), 128);
    EXPECT_EQ(QvRasterGetHeight(charset), 128);
    EXPECT_EQ(QvRasterGetType(charset), qvRASTERTYPETEXTURE);

    // Every glyph keeps to its 8 x 14 character; '!' has pixels, ' ' none.
    const uint8_t* font = _qzCharsetAtariFontGet();
    for (int32_t i = 14; i < 91 * 15; i += 15) EXPECT_EQ(font[i], 0) << i;
    uint32_t space = 0, bang = 0;
    for (int32_t r = 0; r < 15; ++r) space |= font[r], bang |= font[15 + r];
    EXPECT_EQ(space, 0u);
    EXPECT_NE(bang, 0u);

    const QvRGBA red = {255, 0, 0, 255};
    EXPECT_EQ(QzCharsetGetDesc(nullptr, &desc), nullptr);
    EXPECT_EQ(PendingErrorText(), ErrorText(E_QV_NULLP));
    EXPECT_EQ(QzCharsetSetColors(nullptr, &red, &red), nullptr);
    EXPECT_EQ(PendingErrorText(), ErrorText(E_QV_NULLP));
    EXPECT_EQ(QzCharsetCreate(nullptr, &red), nullptr);
    EXPECT_EQ(PendingErrorText(), ErrorText(E_QV_NULLP));
    EXPECT_FALSE(QzCharsetDestroy(nullptr));
    EXPECT_EQ(PendingErrorText(), ErrorText(E_QV_NULLP));
    EXPECT_EQ(QzCharsetSetColors(charset, &red, &red), charset);
}

// Where each character's quad lands and which texels it shows.
TEST_F(QzCharsetTest, QuadsArePlacedAndClipped) {
    struct Case {
        const char* text;
        int32_t x, y;
        int32_t quads;
        float left, top, right, bottom;  // the first quad
        float u0, v0, u1, v1;            // its texels
    };
    const char bad[] = {'\xC8', 0};  // a signed byte past 122
    const Case cases[] = {
        // 'A' is glyph 33: column 5, row 2.
        {"A", 10, 20, 1, 10, 20, 18, 34, 45, 30, 53, 44},
        {"AB", 10, 20, 2, 10, 20, 18, 34, 45, 30, 53, 44},
        // The first character's right half.
        {"A", -4, 20, 1, 0, 20, 4, 34, 49, 30, 53, 44},
        {"A", 10, -5, 1, 10, 0, 18, 9, 45, 35, 53, 44},
        // Right and bottom edges clip to the last pixel; the next is off.
        {"AB", 636, 470, 1, 636, 470, 639, 479, 45, 30, 48, 39},
        // Off-screen characters make nothing and do not move the others.
        {"AB", -8, 20, 1, 0, 20, 8, 34, 54, 30, 62, 44},
        {"~", 0, 0, 1, 0, 0, 8, 14, 0, 0, 8, 14},
        {bad, 0, 0, 1, 0, 0, 8, 14, 0, 0, 8, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + c.text);
        const uint32_t draws = im2DDrawCount;
        ASSERT_EQ(QzCharsetPrint(charset, c.text, c.x, c.y), charset);
        ASSERT_EQ(im2DDrawCount, draws + 1);
        EXPECT_EQ(Last().primType, qvPRIMTYPETRILIST);
        EXPECT_EQ(Last().numVertices, 4 * c.quads);
        EXPECT_EQ(Quads(), c.quads);
        EXPECT_EQ(Last().textureRaster, charset);
        // Drawing order 0, 1, 2, 0, 2, 3 of (left, top), (left, bottom),
        // (right, bottom), (right, top).
        const QvIm2DVertex* v = Last().recorded.data();
        EXPECT_EQ((std::vector<float>{v[0].x, v[0].y, v[1].x, v[1].y, v[2].x, v[2].y, v[5].x, v[5].y}),
                  (std::vector<float>{c.left, c.top, c.left, c.bottom, c.right, c.bottom, c.right, c.top}));
        EXPECT_EQ((std::vector<float>{Texel(v[0].u), Texel(v[0].v), Texel(v[2].u), Texel(v[2].v)}),
                  (std::vector<float>{c.u0, c.v0, c.u1, c.v1}));
        EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(v[0].rhw, 0.5f);
        EXPECT_FLOAT_EQ(v[0].z, QvIm2DGetNearScreenZ());
        EXPECT_EQ((std::vector<float>{v[3].x, v[4].x}), (std::vector<float>{v[0].x, v[2].x}));
    }

    // Nothing on screen, or nothing to print.
    const uint32_t draws = im2DDrawCount;
    EXPECT_EQ(QzCharsetPrint(charset, "AB", 640, 0), nullptr);
    EXPECT_EQ(QzCharsetPrint(charset, "AB", 0, -14), nullptr);
    EXPECT_EQ(QzCharsetPrint(charset, "A", INT32_MAX, 0), nullptr);
    EXPECT_EQ(QzCharsetPrint(charset, "", 0, 0), charset);
    EXPECT_EQ(im2DDrawCount, draws);
    EXPECT_TRUE(Asserts().empty());
}

// The text's states hold for the draw only; the raster word is a pointer.
TEST_F(QzCharsetTest, StatesAreRestoredAroundTheDraw) {
    const QvRenderState states[] = {qvRENDERSTATEZTESTENABLE, qvRENDERSTATEZWRITEENABLE,
                                    qvRENDERSTATESRCBLEND,    qvRENDERSTATEDESTBLEND,
                                    qvRENDERSTATETEXTUREFILTER, qvRENDERSTATECULLMODE};
    const intptr_t before[] = {1, 1, 2, 1, 2, 3};
    for (int32_t i = 0; i < 6; ++i)
        ASSERT_TRUE(QvRenderStateSet(states[i], reinterpret_cast<void*>(before[i])));
    ASSERT_TRUE(QvRenderStateSet(qvRENDERSTATETEXTURERASTER, raster));

    ASSERT_EQ(QzCharsetPrint(charset, "Hi", 0, 0), charset);
    EXPECT_EQ(Last().textureRaster, charset);

    for (int32_t i = 0; i < 6; ++i) {
        int32_t value = -1;
        ASSERT_TRUE(QvRenderStateGet(states[i], &value));
        EXPECT_EQ(value, before[i]) << states[i];
    }
    void* texture = nullptr;
    ASSERT_TRUE(QvRenderStateGet(qvRENDERSTATETEXTURERASTER, &texture));
    EXPECT_EQ(texture, raster);
}

TEST_F(QzCharsetTest, BufferedPrinting) {
    const uint32_t draws = im2DDrawCount;
    // Hidden spaces make no quad but still advance.
    ASSERT_EQ(QzCharsetPrintBuffered(charset, "a b", 0, 0, true), charset);
    EXPECT_EQ(QzCharsetBufferedCount(), 2);
    ASSERT_EQ(QzCharsetPrintBuffered(charset, "a b", 0, 20, false), charset);
    EXPECT_EQ(QzCharsetBufferedCount(), 5);
    EXPECT_EQ(im2DDrawCount, draws);
    EXPECT_EQ(QzCharsetPrintBuffered(charset, "", 0, 0, false), nullptr);

    ASSERT_TRUE(QzCharsetBufferFlush());
    ASSERT_EQ(im2DDrawCount, draws + 1);
    EXPECT_EQ(Quads(), 5);
    const QvIm2DVertex* v = Last().recorded.data();
    EXPECT_EQ((std::vector<float>{v[0].x, v[6].x, v[12].x}), (std::vector<float>{0, 16, 0}));
    EXPECT_EQ(v[12].y, 20);
    EXPECT_EQ(QzCharsetBufferedCount(), 0);
    ASSERT_TRUE(QzCharsetBufferFlush());
    EXPECT_EQ(im2DDrawCount, draws + 1);

    // Another charset's characters are drawn before the new ones queue.
    const QvRGBA white = {255, 255, 255, 255};
    QzCharset* other = QzCharsetCreate(&white, &white);
    ASSERT_NE(other, nullptr);
    QzCharsetPrintBuffered(charset, "abc", 0, 0, false);
    QzCharsetPrintBuffered(other, "de", 0, 0, false);
    ASSERT_EQ(im2DDrawCount, draws + 2);
    EXPECT_EQ(Last().textureRaster, charset);
    EXPECT_EQ(Quads(), 3);
    EXPECT_EQ(QzCharsetBufferedCount(), 2);

    // Destroying it drops its characters with a report; no flush draws it.
    EXPECT_TRUE(QzCharsetDestroy(other));
    EXPECT_TRUE(OnlyReport(qvDEBUGASSERT, "QzCharsetBufferFlush should be called prior to "
                                          "destroying a character set if there may be any "
                                          "buffered characters left."));
    EXPECT_EQ(QzCharsetBufferedCount(), 0);
    EXPECT_TRUE(QzCharsetBufferFlush());
    EXPECT_EQ(im2DDrawCount, draws + 2);
}

// 1,500 characters: the first 1,024 are taken and drawn on the way, and the
// 1,025th starts 8,192 pixels on. Here only the 1,024th and the first 79
// after it are on screen.
TEST_F(QzCharsetTest, AFullBufferIsDrawnOnTheWay) {
    const std::string text(1500, 'A');
    const uint32_t draws = im2DDrawCount;
    ASSERT_EQ(QzCharsetPrintBuffered(charset, text.c_str(), 8 - 8192, 0, false), charset);
    ASSERT_EQ(im2DDrawCount, draws + 1);
    EXPECT_EQ(Quads(), 1);
    EXPECT_EQ(Last().recorded[0].x, 0.0f);
    EXPECT_EQ(QzCharsetBufferedCount(), 79);
    QzCharsetBufferFlush();
    EXPECT_EQ(Last().recorded[0].x, 8.0f);

    // Every character on screen: 1,024 are drawn at once and 476 stay.
    for (int32_t i = 0; i < 1500; ++i)
        QzCharsetPrintBuffered(charset, "A", 8 * (i % 80), 14 * (i / 80), false);
    EXPECT_EQ(im2DDrawCount, draws + 3);
    EXPECT_EQ(Quads(), 1024);
    EXPECT_EQ(QzCharsetBufferedCount(), 476);
    EXPECT_TRUE(Asserts().empty());
}

// Text cut at the screen's top and left edges, printed at once and from the
// buffer; the top-left 64 x 64 pixels of the frame.
TEST_F(QzCharsetTest, ClippedTextGolden) {
    device.SetBackEnd(nullptr);  // rasterise rather than record
    platform::gfx::D3DDevice_Clear(0, nullptr, 0xF3, 0xFF102040u, 1.0f, 0);
    ASSERT_EQ(QzCharsetPrint(charset, "Halden", -4, -5), charset);
    ASSERT_EQ(QzCharsetPrint(charset, "Text", -3, 24), charset);
    ASSERT_EQ(QzCharsetPrintBuffered(charset, "a b~", 10, 46, false), charset);
    ASSERT_TRUE(QzCharsetBufferFlush());
    const test::Image full = test::CaptureRenderTarget();
    test::Image image;
    image.width = image.height = 64;
    for (uint32_t y = 0; y < 64 && y < full.height; ++y)
        for (uint32_t x = 0; x < 64 && x < full.width; ++x)
            image.pixels.push_back(full.pixels[y * full.width + x]);
    EXPECT_TRUE(test::MatchesGolden("charset_clipped_text", image));
}

TEST_F(QzCharsetTest, FailuresChangeNothing) {
    // Without a camera: no quad, nothing queued.
    QvCameraEndUpdate(camera);
    const uint32_t draws = im2DDrawCount;
    EXPECT_EQ(QzCharsetPrint(charset, "A", 0, 0), nullptr);
    EXPECT_EQ(QzCharsetPrintBuffered(charset, "A", 0, 0, false), charset);
    EXPECT_EQ(QzCharsetBufferedCount(), 0);
    EXPECT_EQ(test::AssertConditions(Asserts()),
              test::Reported({"NULL != camera", "NULL != camera"}));
    ASSERT_NE(QvCameraBeginUpdate(camera), nullptr);
    debug.reports.clear();

    // Memory refused: E_QV_NOMEM with 124 bytes a character.
    memory.allowed = 1;
    EXPECT_EQ(QzCharsetPrint(charset, "abc", 0, 0), nullptr);
    memory.allowed = -1;
    EXPECT_EQ(PendingErrorText(), ErrorText(E_QV_NOMEM));
    ASSERT_EQ(Errors().size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(Errors()[0].find("Unable to allocate 372 bytes of memory"), std::string::npos);
    }
    EXPECT_EQ(im2DDrawCount, draws);

    // A second open keeps the buffer and what it holds.
    QzCharsetPrintBuffered(charset, "A", 0, 0, false);
    debug.reports.clear();
    EXPECT_FALSE(QzCharsetOpen());
    EXPECT_EQ(QzCharsetBufferedCount(), 1);
    QzCharsetBufferFlush();
    EXPECT_EQ(im2DDrawCount, draws + 1);

    // Closed: buffered printing and a second close change nothing.
    QzCharsetClose();
    debug.reports.clear();
    EXPECT_EQ(QzCharsetPrintBuffered(charset, "A", 0, 0, false), nullptr);
    EXPECT_FALSE(QzCharsetBufferFlush());
    QzCharsetClose();
    EXPECT_EQ(test::AssertConditions(Asserts()),
              test::Reported({"g_buffer.initialised != false", "g_buffer.initialised != false",
                                        "g_buffer.initialised != false"}));
    ASSERT_TRUE(QzCharsetOpen());
}

}  // namespace
