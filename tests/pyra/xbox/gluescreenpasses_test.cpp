// The flash, bars and previous-frame passes on the software device, against
// hand-computed pixels of the camera's 64 x 64 window (background 0x102040).
#include "pyra/xbox/gluescreenpasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "pyra/src/types/teffectdistortion.h"
#include "pyra/xbox/gluedepth.h"
#include "pyra/xbox/gluedistortion.h"

#include "tests/pyra/src/effectdrawfixture.h"
#include "tests/support/pyra/effectmix.h"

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

// The trail blends the picture it left the frame before, never what was
// drawn over it afterwards (the HUD, the debug menu), and at full weight it
// still lets the new picture in, so a held trail fades what it shows; a
// frame without it starts the trail again.
TEST_F(ScreenPassTest, TheTrailBlendsThePictureItLeftTheFrameBefore) {
    QvRGBA background = {0x10, 0x20, 0x40, 0xFF};
    const auto nextFrame = [&](QvRGBA clear) {
        platform::gfx::D3DDevice_Swap(0);
        Glue_BeginCamera(camera);
        QvCameraClear(camera, &clear, qvCAMERACLEARIMAGE);
        device.pushReserved.clear();
    };
    const vec4flt half = {{1.0f, 1.0f, 1.0f}, 0.5f};
    const vec4flt full = {{1.0f, 1.0f, 1.0f}, 1.0f};
    // The first frame only keeps its picture: white.
    nextFrame(QvRGBA{0xFF, 0xFF, 0xFF, 0xFF});
    Glue_ScreenTrail(camera, &half);
    EXPECT_EQ(device.pushReserved, std::vector<uint32_t>{32 + 4});
    EXPECT_EQ(Frame().pixels[5 * 64 + 40], 0xFFFFFFFFu);
    // Drawn after the pass: black rows over the top of the viewport.
    uint8_t* back = platform::gfx::PhysicalView(clues.pBackTex->Data, 64 * clues.tile0.Pitch);
    ASSERT_NE(back, nullptr);
    for (int32_t y = 0; y < 8; ++y) std::memset(back + y * clues.tile0.Pitch, 0, 64 * 4);

    // 255 a + c (1 - a), a = 127 / 255, over the black rows as elsewhere.
    nextFrame(background);
    Glue_ScreenTrail(camera, &half);
    EXPECT_EQ(device.pushReserved, (std::vector<uint32_t>{34 + 4, 32 + 4}));
    ExpectPixel(Frame().pixels[5 * 64 + 40], 0xFF878F9F, "blend");
    ExpectPixel(Frame().pixels[2 * 64 + 40], 0xFF878F9F, "what was drawn over it is not kept");

    // Held at full weight over a still background, the white dies away.
    for (int32_t frame = 0; frame < 60; ++frame) {
        nextFrame(background);
        Glue_ScreenTrail(camera, &full);
    }
    ExpectPixel(Frame().pixels[5 * 64 + 40], kBackground, "faded");

    // A frame without the trail: the next one only keeps again.
    nextFrame(QvRGBA{0xFF, 0xFF, 0xFF, 0xFF});
    nextFrame(background);
    Glue_ScreenTrail(camera, &full);
    EXPECT_EQ(device.pushReserved, std::vector<uint32_t>{32 + 4});
    EXPECT_EQ(Frame().pixels[5 * 64 + 40], kBackground);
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

TEST_F(ScreenPassTest, TheGradeByLuminance) {
    // On (200, 100, 50) the stored luminance weights (76, 151, 28) / 255
    // give L = 0.48751; constants are bytes, so s = t = 0 arrive as
    // -1/255 each and g = 0.48182. At s = 0.5, b = 1/32 and g = L + b +
    // 2sL(1 - L): 0.76392 with the stored s = 0.49804 and b = 0.02745.
    struct Case {
        float s, m;
        vec4flt colour;
        int32_t blend;
        uint32_t want;
        const char* what;
    } cases[] = {
        {0.0f, 1.0f, {{1.0f, 1.0f, 1.0f}, 1.0f}, 1, 0xFF7B7B7B, "monochrome"},
        {0.0f, 1.0f, {{1.0f, 0.5f, 0.0f}, 1.0f}, 1, 0xFF7B3D00, "tinted monochrome"},
        {0.0f, 0.0f, {{1.0f, 1.0f, 1.0f}, 1.0f}, 1, 0xFF603018, "own colours"},
        {0.5f, 1.0f, {{1.0f, 1.0f, 1.0f}, 1.0f}, 1, 0xFFC3C3C3, "brightened"},
        {0.0f, 1.0f, {{1.0f, 1.0f, 1.0f}, 1.0f}, 2, 0xFF4D0000, "subtracted"},
    };
    for (const Case& c : cases) {
        QvRGBA background = {200, 100, 50, 0xFF};
        QvCameraClear(camera, &background, qvCAMERACLEARIMAGE);
        device.pushReserved.clear();
        Glue_ScreenGrade(camera, &c.colour, c.s, 0.0f, c.m, c.blend);
        EXPECT_EQ(device.pushReserved, (std::vector<uint32_t>{32 + 4, 34 + 4})) << c.what;
        const test::Image frame = Frame();
        ExpectPixel(frame.pixels[0], c.want, c.what);
        ExpectPixel(frame.pixels[40 * 64 + 20], c.want, c.what);
    }
    const vec4flt faint = {{1.0f, 1.0f, 1.0f}, 0.009f};
    device.pushReserved.clear();
    Glue_ScreenGrade(camera, &faint, 0.0f, 0.0f, 1.0f, 1);
    EXPECT_TRUE(device.pushReserved.empty());
}

// Depth of field and fog read the depth buffer written here: each row of
// the 64 x 64 window at a view distance (camera near 1, far 1000), a
// distance of 0 standing for the cleared 1.0.
class DepthPassTest : public ScreenPassTest {
protected:
    void SetUp() override {
        ScreenPassTest::SetUp();
        if (HasFatalFailure()) return;
        QvCameraSetNearClipPlane(camera, 1.0f);
        QvCameraSetFarClipPlane(camera, 1000.0f);
    }
    void TearDown() override {
        Glue_DepthBlurParams() = DepthBlurParams{};
        Glue_FogParams() = FogParams{};
        ScreenPassTest::TearDown();
    }
    void DepthRows(const float (&distance)[64]) {
        uint8_t* depth = platform::gfx::PhysicalView(clues.zbAsColourTex.Data, 64 * clues.tile1.Pitch);
        ASSERT_NE(depth, nullptr);
        for (uint32_t y = 0; y < 64; ++y) {
            const float z = distance[y];
            const double d = z > 0.0f ? 1000.0 * (z - 1.0) / (z * 999.0) : 1.0;
            const uint32_t word = static_cast<uint32_t>(d * 16777215.0 + 0.5) << 8;
            for (uint32_t x = 0; x < 64; ++x) std::memcpy(depth + y * clues.tile1.Pitch + x * 4, &word, 4);
        }
    }
};

TEST_F(DepthPassTest, FogBlendsByViewDistanceAndLeavesTheBackgroundClear) {
    FogParams fog;
    fog.type = 1;
    fog.colour[0] = 1.0f, fog.colour[2] = 0.0f;
    Glue_FogPrepare(camera, &fog);
    ASSERT_TRUE(Glue_FogTable().valid);
    float rows[64] = {};
    for (int32_t y = 0; y < 16; ++y) rows[y] = 20.0f, rows[16 + y] = 70.0f, rows[32 + y] = 130.0f;  // 48..63: cleared
    DepthRows(rows);
    Glue_FogPass(camera);
    EXPECT_EQ(device.pushReserved, std::vector<uint32_t>{40 + 4});
    const test::Image frame = Frame();
    EXPECT_EQ(frame.pixels[5 * 64 + 9], kBackground) << "nearer than the fog";
    // Weight 128 / 255: 255 a + c (1 - a) over (16, 32, 64).
    ExpectPixel(frame.pixels[20 * 64 + 9], 0xFF881020, "half way");
    EXPECT_EQ(frame.pixels[40 * 64 + 9], 0xFFFF0000u) << "past the far distance";
    EXPECT_EQ(frame.pixels[60 * 64 + 9], kBackground) << "background";
}

TEST_F(DepthPassTest, DepthOfFieldBlursOnlyBeyondTheFocus) {
    // One-pixel stripes of white and black blur to mid grey; the focus at
    // 10 sits at depth 0.9009, so the row at 5 stays sharp and the cleared
    // rows (depth 1.0, weight 1) turn grey.
    uint8_t* back = platform::gfx::PhysicalView(clues.pBackTex->Data, 64 * clues.tile0.Pitch);
    ASSERT_NE(back, nullptr);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint32_t c = x & 1 ? 0xFF000000u : 0xFFFFFFFFu;
            std::memcpy(back + y * clues.tile0.Pitch + x * 4, &c, 4);
        }
    float rows[64] = {};
    for (int32_t y = 0; y < 32; ++y) rows[y] = 5.0f;
    DepthRows(rows);
    DepthBlurParams blur;
    blur.scale = 0.009f;
    Glue_DepthBlurPrepare(camera, &blur);
    EXPECT_FALSE(Glue_DepthBlurTable().valid);
    Glue_DepthBlurPass(camera);
    EXPECT_TRUE(device.pushReserved.empty());
    blur.scale = 1.0f;
    Glue_DepthBlurPrepare(camera, &blur);
    ASSERT_TRUE(Glue_DepthBlurTable().valid);
    Glue_DepthBlurPass(camera);
    EXPECT_EQ(device.pushReserved, (std::vector<uint32_t>{74, 74, 49 + 4}));
    const test::Image frame = Frame();
    EXPECT_EQ(frame.pixels[10 * 64 + 20], 0xFFFFFFFFu) << "in focus";
    EXPECT_EQ(frame.pixels[10 * 64 + 21], 0xFF000000u) << "in focus";
    for (uint32_t x : {20u, 21u}) {
        const uint32_t got = frame.pixels[50 * 64 + x];
        for (int shift = 0; shift < 24; shift += 8) EXPECT_NEAR(static_cast<int>(got >> shift & 0xFF), 128, 3) << x;
    }
}

class DistortionTest : public ScreenPassTest {
protected:
    void SetUp() override {
        ScreenPassTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(VFXRegisterEffectType(VFXDistortionType()));
    }
    void TearDown() override {
        Glue_ShowDistortionMap() = false;
        Glue_DistortionReset(camera);
        ScreenPassTest::TearDown();
    }
    // An item at (offsetX, 0, 5), one unit across, of that texture (none:
    // it paints nothing) and blend mode, linked alone.
    TEffectDistortion* Item(const char* texture, uint8_t mode = 0, float offsetX = 0.0f) {
        test::EffectData<TEffectDistortion::kInitSize> d;
        if (texture != nullptr) {
            const VFXGuid name = VFXName::FromText(texture);
            std::memcpy(d.bytes, name.u.ui8, 16);
        }
        d.Put<uint8_t>(17, mode).Put(36, offsetX).Put(48, 0.5f);
        seq = SpawnOne(VFXTypeId(".dst"), 1, d.bytes, sizeof d.bytes, 5.0f);
        if (seq == nullptr) return nullptr;
        auto* item = static_cast<TEffectDistortion*>(seq->Events()[0].pEffectInstance);
        if (item == nullptr) return nullptr;
        item->size = 0.5f;
        item->strength = 1.0f;
        item->pRenderNext = nullptr;
        Glue_DistortionReset(camera);
        Glue_LinkDistortionItem(item);
        device.pushReserved.clear();
        return item;
    }
    // Vertical stripes, four pixels wide, over the window: they show any
    // sideways shift.
    static bool Stripes() {
        uint8_t* back = platform::gfx::PhysicalView(clues.pBackTex->Data, 64 * clues.tile0.Pitch);
        if (back == nullptr) return false;
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const uint32_t c = (x / 4) & 1 ? 0xFF000000u : 0xFFFFFFFFu;
                std::memcpy(back + y * clues.tile0.Pitch + x * 4, &c, 4);
            }
        return true;
    }
    TFXSequencer* seq = nullptr;
};

TEST_F(DistortionTest, NothingLinkedDrawsNothing) {
    Glue_DistortionReset(camera);
    Glue_DistortionPass(camera);
    EXPECT_TRUE(device.pushReserved.empty());
}

TEST_F(DistortionTest, AFlatHeightFieldBendsNothing) {
    ASSERT_NE(Item(nullptr), nullptr);
    Glue_DistortionPass(camera);
    // Item, height map, gradient, scene copy, then the grid's 63 strips.
    std::vector<uint32_t> want = {34 + 4, 70 + 4, 76 + 4, 32 + 4};
    want.insert(want.end(), 63, kDistortionRowCommand + 4);
    EXPECT_EQ(device.pushReserved, want);
    const test::Image frame = Frame();
    for (uint32_t at : {0u, 32u * 64 + 32, 63u * 64 + 63}) ExpectPixel(frame.pixels[at], kBackground, "flat");
}

TEST_F(DistortionTest, TheSwitchShowsTheHeightMap) {
    ASSERT_NE(Item(nullptr), nullptr);
    Glue_ShowDistortionMap() = true;
    Glue_DistortionPass(camera);
    EXPECT_EQ(device.pushReserved, (std::vector<uint32_t>{34 + 4, 70 + 4, 34 + 4}));
}

TEST_F(DistortionTest, ATexturedItemBendsTheImageRoundIt) {
    ASSERT_NE(AddBandTexture("bands"), nullptr);
    ASSERT_TRUE(Stripes());
    const test::Image before = Frame();
    ASSERT_NE(Item("bands"), nullptr);
    Glue_DistortionPass(camera);
    const test::Image after = Frame();
    uint32_t changed = 0;
    for (uint32_t y = 24; y < 40; ++y)
        for (uint32_t x = 24; x < 40; ++x) changed += after.pixels[y * 64 + x] != before.pixels[y * 64 + x];
    EXPECT_GT(changed, 0u);
    // Far from it nothing moves (the alpha keeps the height field), up to
    // the viewport's edges.
    for (uint32_t at : {1u * 64 + 1, 62u * 64 + 62})
        EXPECT_EQ(after.pixels[at] & 0x00FFFFFFu, before.pixels[at] & 0x00FFFFFFu) << at;
}

}  // namespace
namespace {

// The off-screen buffer's texel (x, y).
uint32_t OffScreenTexel(uint32_t x, uint32_t y) {
    uint32_t v = 0;
    const uint8_t* p = platform::gfx::PhysicalView(clues.pbuffer + y * clues.tile0.Pitch + x * 4, 4);
    if (p != nullptr) std::memcpy(&v, p, 4);
    return v;
}

// An opaque item over the viewport's right half, unblended, paints alpha
// 160 there beside the cleared 128: a vertical height step of 32.
TEST_F(DistortionTest, AHeightStepBendsTheImageAlongItsGradient) {
    ASSERT_NE(AddBandTexture("white", 0xFFFFFFFFu), nullptr);
    ASSERT_TRUE(Stripes());
    const test::Image before = Frame();
    // Centred on the right edge (x = -2.5 at z = 5), 64 pixels across.
    TEffectDistortion* item = Item("white", 3, -2.5f);
    ASSERT_NE(item, nullptr);
    item->size = 2.5f;
    item->intensity = 160.0f / 255.0f;
    Glue_DistortionPass(camera);

    // The map is the viewport 1:1, each texel the mean of taps 2.5 pixels
    // either side, which land on the columns 3 before and 2 after it: 128
    // up to column 29, 144 from 30 to 34, 160 from 35 to 61; the last taps
    // reach the flat field cleared past the viewport's right edge: 144.
    auto height = [](int32_t x) {
        x = std::clamp(x, 0, 63);
        return x <= 29 ? 128 : x <= 34 ? 144 : x <= 61 ? 160 : 144;
    };
    for (uint32_t y : {2u, 32u, 58u})
        for (int32_t x = 0; x < 64; ++x) {
            EXPECT_EQ(static_cast<int>(OffScreenTexel(static_cast<uint32_t>(x), y) >> 24), height(x)) << x << ", " << y;
            // Red 0.5 + 0.5 (h(x + 1) - h(x - 1)), green 0.5; blue and alpha
            // rise across and down the map, 0 at its first pixel centre. The
            // taps at texel coordinates x - 1 and x + 1 lie between two texels
            // each, which linear filtering averages.
            const uint32_t d = OffScreenTexel(64 + static_cast<uint32_t>(x), y);
            const double red =
                127.5 + (height(x) + height(x + 1) - height(x - 1) - height(x - 2)) / 4.0;
            EXPECT_LE(std::abs(static_cast<double>(d >> 16 & 0xFF) - red), 1.0) << x << ", " << y;
            EXPECT_EQ(d >> 8 & 0xFF, 0x80u) << x << ", " << y;
            EXPECT_NEAR(static_cast<double>(d & 0xFF), x / 64.0 * 255, 1.0) << x;
            EXPECT_NEAR(static_cast<double>(d >> 24), y / 64.0 * 255, 1.0) << y;
        }

    // Columns 28 to 35 shift by up to 2 pixels and their weight reaches 1:
    // stripe edges there move; far from the step the image stays.
    const test::Image after = Frame();
    uint32_t moved = 0;
    for (uint32_t y = 8; y < 56; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const bool changed = (after.pixels[y * 64 + x] & 0xFFFFFFu) != (before.pixels[y * 64 + x] & 0xFFFFFFu);
            if (x < 24 || (x >= 40 && x < 56)) {
                EXPECT_FALSE(changed) << x << ", " << y;
            }
            moved += changed;
        }
    EXPECT_GT(moved, 48u);
}

}  // namespace
