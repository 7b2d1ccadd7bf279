// The flash, bars and previous-frame passes on the software device, against
// hand-computed pixels of the camera's 64 x 64 window (background 0x102040).
#include "pyra/xbox/gluescreenpasses.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/pyra/src/effectdrawfixture.h"

namespace {

constexpr uint32_t kBackground = 0xFF102040;

class ScreenPassTest : public test::EffectDrawTest {
protected:
    void SetUp() override {
        test::EffectDrawTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(StartBackEnd());
        device.pushes.clear();
        device.pushReserved.clear();
        Rasterise();
    }
    void TearDown() override {
        StopBackEnd();
        test::EffectDrawTest::TearDown();
    }
    static void ExpectPixel(uint32_t got, uint32_t want, const char* what) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int g = static_cast<int>(got >> shift & 0xFF), w = static_cast<int>(want >> shift & 0xFF);
            EXPECT_LE(std::abs(g - w), 1) << what << std::hex << ": 0x" << got << " for 0x" << want;
        }
    }
};

TEST_F(ScreenPassTest, AFlashBlendsItsColourAndAFaintOneDrawsNothing) {
    const vec4flt faint = {{1.0f, 0.0f, 0.0f}, 0.009f};
    Glue_ScreenFlash(camera, &faint, 0);
    EXPECT_TRUE(device.pushReserved.empty());
    EXPECT_EQ(Frame().pixels[0], kBackground);

    // Red at alpha byte 127: 255 a + 16 (1 - a), 32 (1 - a), 64 (1 - a).
    const vec4flt red = {{1.0f, 0.0f, 0.0f}, 0.5f};
    Glue_ScreenFlash(camera, &red, 0);
    EXPECT_EQ(device.pushReserved, std::vector<uint32_t>{25 + 4});
    const test::Image frame = Frame();
    ExpectPixel(frame.pixels[0], 0xFF871020, "corner");
    ExpectPixel(frame.pixels[33 * 64 + 31], 0xFF871020, "middle");
}

TEST_F(ScreenPassTest, AFlashWithTheVisibilityFlagAddsNothingForAHiddenCorona) {
    // The off-screen buffer's last pixel holds the visibility: 0 here.
    uint8_t* last = platform::gfx::PhysicalView(clues.pbuffer + 479 * clues.tile0.Pitch + 639 * 4, 4);
    ASSERT_NE(last, nullptr);
    std::memset(last, 0, 4);
    const vec4flt white = {{1.0f, 1.0f, 1.0f}, 1.0f};
    Glue_ScreenFlash(camera, &white, kScreenFlag_Visibility);
    EXPECT_EQ(Frame().pixels[10 * 64 + 10], kBackground);
    // Fully visible, it adds the colour: white saturates.
    std::memset(last, 0xFF, 4);
    Glue_ScreenFlash(camera, &white, kScreenFlag_Visibility);
    EXPECT_EQ(Frame().pixels[10 * 64 + 10], 0xFFFFFFFFu);
}

TEST_F(ScreenPassTest, BarsCoverAShareOfTheHeightOpaque) {
    struct Case {
        float alpha;
        int32_t rows;
    } cases[] = {{0.25f, 16}, {0.8f, 32}, {0.5f, 32}};
    for (const Case& c : cases) {
        QvRGBA background = {0x10, 0x20, 0x40, 0xFF};
        QvCameraClear(camera, &background, qvCAMERACLEARIMAGE);
        const vec4flt green = {{0.0f, 1.0f, 0.0f}, c.alpha};
        Glue_ScreenBars(camera, &green);
        const test::Image frame = Frame();
        for (int32_t y = 0; y < 64; ++y) {
            const bool bar = y < c.rows || y >= 64 - c.rows;
            EXPECT_EQ(frame.pixels[y * 64 + 20], bar ? 0xFF00FF00u : kBackground) << c.alpha << " row " << y;
        }
    }
    EXPECT_EQ(device.pushReserved, (std::vector<uint32_t>{46, 46, 46}));
}

TEST_F(ScreenPassTest, ThePreviousFrameShowsThroughAtTheColoursAlpha) {
    const vec4flt half = {{1.0f, 1.0f, 1.0f}, 0.5f};
    Glue_ScreenTrail(camera, &half);  // no previous frame before a swap
    EXPECT_TRUE(device.pushReserved.empty());

    // The previous frame: white where this one is the background.
    platform::gfx::D3DDevice_Swap(0);
    Glue_BeginCamera(camera);
    ASSERT_NE(clues.pFrontTex, nullptr);
    uint8_t* front = platform::gfx::PhysicalView(clues.pFrontTex->Data, 64 * clues.tile0.Pitch);
    ASSERT_NE(front, nullptr);
    for (int32_t y = 0; y < 64; ++y) std::memset(front + y * clues.tile0.Pitch, 0xFF, 64 * 4);
    QvRGBA background = {0x10, 0x20, 0x40, 0xFF};
    QvCameraClear(camera, &background, qvCAMERACLEARIMAGE);
    Glue_ScreenTrail(camera, &half);
    EXPECT_EQ(device.pushReserved, std::vector<uint32_t>{34 + 4});
    // 255 a + c (1 - a), a = 127 / 255.
    ExpectPixel(Frame().pixels[5 * 64 + 40], 0xFF878F9F, "blend");
}

TEST_F(ScreenPassTest, AGlowAddsTheBlurredImageAboveItsThreshold) {
    // Uniform 0x102040: the blur is the same colour, added once more in white.
    const vec4flt white = {{1.0f, 1.0f, 1.0f}, 1.0f};
    const vec4flt none = {{0.0f, 0.0f, 0.0f}, 0.0f};
    Glue_ScreenGlow(camera, &white, &none, 0, 0);
    EXPECT_EQ(device.pushReserved, (std::vector<uint32_t>{74, 74, 41}));
    ExpectPixel(Frame().pixels[30 * 64 + 30], 0xFF204080, "glow");

    // A threshold of one half: every pixel here is darker, nothing is added.
    QvRGBA background = {0x10, 0x20, 0x40, 0xFF};
    QvCameraClear(camera, &background, qvCAMERACLEARIMAGE);
    const vec4flt half = {{0.5f, 0.5f, 0.5f}, 0.0f};
    Glue_ScreenGlow(camera, &white, &half, 3, 0);
    EXPECT_EQ(Frame().pixels[30 * 64 + 30], kBackground);
}

}  // namespace
