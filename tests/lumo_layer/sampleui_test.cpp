// The sample data's UI movies, as the build compiled them, played by the
// whole player and drawn through LumoRender on the software device: each
// keeps inside the game's 512 x 448 stage, and on the 640 x 480 screen the
// front end's menu stands in the middle, the pause screens' panels leave
// equal margins on opposite sides and the inventory shows its tabs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lumo/lumoplayer.h"
#include "tests/lumo_layer/lumorenderfixture.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"

namespace {

// The UI stage the game configures its UI layer with, and the screen.
constexpr int32_t kStageWidth = 512, kStageHeight = 448;
constexpr int32_t kScreenWidth = 640, kScreenHeight = 480;

std::vector<uint8_t> BuiltMovie(const std::string& name) {
    const std::string path = std::string(HALDEN_SAMPLE_UI) + "/" + name + ".uix";
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.is_open()) << "cannot read " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The smallest rectangle [x0, x1) x [y0, y1) holding every pixel for which
// the test holds; x0 = width when none does.
struct Extent {
    uint32_t x0, y0, x1 = 0, y1 = 0;
};
template <class Test>
Extent ExtentOf(const test::Image& image, Test test) {
    Extent e{image.width, image.height};
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            if (test(image.pixels[y * image.width + x])) {
                e.x0 = std::min(e.x0, x), e.y0 = std::min(e.y0, y);
                e.x1 = std::max(e.x1, x + 1), e.y1 = std::max(e.y1, y + 1);
            }
    return e;
}

class SampleUiTest : public test::LumoRenderTest {
protected:
    // No fonts are loaded: the texts' draws are refused and reported there.
    test::RecordingAssertHandler asserts;
    // The movie as the game shows it: its stage stretched over the screen.
    void PlayOnScreen(const std::string& name) {
        PlayContainer(BuiltMovie(name), name + ".uix", kScreenWidth, kScreenHeight, kStageWidth, kStageHeight);
    }
};

class EverySampleMovie : public SampleUiTest, public ::testing::WithParamInterface<const char*> {};

// Drawn at one pixel per stage unit on a screen larger than the stage,
// nothing of the movie falls beyond the stage's right or bottom edge, and
// the movie's own frame is the stage.
TEST_P(EverySampleMovie, LiesWithinTheStage) {
    PlayContainer(BuiltMovie(GetParam()), std::string(GetParam()) + ".uix", kScreenWidth, kScreenHeight,
                  kScreenWidth, kScreenHeight);
    int32_t width = 0, height = 0;
    LumoGetMovieSize(&width, &height);
    EXPECT_EQ(width, kStageWidth);
    EXPECT_EQ(height, kStageHeight);
    const test::Image frame = Frame();
    ASSERT_EQ(frame.pixels.size(), size_t{kScreenWidth} * kScreenHeight);
    const Extent drawn = ExtentOf(frame, [](uint32_t p) { return p != kBackground; });
    EXPECT_LE(drawn.x1, uint32_t{kStageWidth});
    EXPECT_LE(drawn.y1, uint32_t{kStageHeight});
}

INSTANTIATE_TEST_SUITE_P(SampleUi, EverySampleMovie,
                         ::testing::Values("base", "start", "scoreseol", "inv_inventory", "pause", "score",
                                           "inventory", "invweapons", "invgadgets", "invitems", "mpstats", "mppause",
                                           "mpupgrade"));

class EveryPanelScreen : public SampleUiTest, public ::testing::WithParamInterface<const char*> {};

// The in-game screens lay a translucent panel over the level with a margin
// of 40 screen pixels on every side (the data's 32 x 37.33 stage units), so
// the level shows equally round it.
TEST_P(EveryPanelScreen, LeavesEqualMarginsRoundItsPanel) {
    PlayOnScreen(GetParam());
    const test::Image frame = Frame();
    ASSERT_EQ(frame.pixels.size(), size_t{kScreenWidth} * kScreenHeight);
    const Extent panel = ExtentOf(frame, [](uint32_t p) { return p != kBackground; });
    EXPECT_EQ(panel.x0, 40u);
    EXPECT_EQ(kScreenWidth - panel.x1, 40u);
    EXPECT_NEAR(panel.y0, 40, 1);
    EXPECT_NEAR(kScreenHeight - panel.y1, 40, 1);
}

INSTANTIATE_TEST_SUITE_P(SampleUi, EveryPanelScreen,
                         ::testing::Values("pause", "score", "inventory", "invweapons", "invgadgets", "invitems",
                                           "mpstats", "mppause", "mpupgrade"));

// The inventory's tabs load into its sprite "sub": a tab's panel then lies
// over the inventory's own, and nothing of it outside.
TEST_F(SampleUiTest, TheInventoryShowsItsTabWithinItsPanel) {
    PlayOnScreen("inventory");
    const test::Image alone = Frame();
    LoadInto(BuiltMovie("invweapons"), "invweapons.uix", "_level0.sub");
    LumoUpdate(33);  // attached in one tick, its first frame placed in the next
    const test::Image withTab = Frame();
    ASSERT_EQ(alone.pixels.size(), size_t{kScreenWidth} * kScreenHeight);
    ASSERT_EQ(withTab.pixels.size(), alone.pixels.size());
    int32_t inside = 0, outside = 0;
    for (uint32_t y = 0; y < alone.height; ++y)
        for (uint32_t x = 0; x < alone.width; ++x) {
            const size_t at = y * alone.width + x;
            if (withTab.pixels[at] == alone.pixels[at]) continue;
            (alone.pixels[at] != kBackground ? inside : outside) += 1;
        }
    EXPECT_GT(inside, 400 * 300);
    EXPECT_EQ(outside, 0);
}

// The front end's first menu: its highlight bar (on "Play") stands where
// the data puts the first entry and its logo above, both in the middle of
// the screen, and the logo's texture spans its rectangle edge to edge.
TEST_F(SampleUiTest, TheFrontEndsMenuStandsInTheMiddleOfTheScreen) {
    // A 64 x 32 "1_start" of four coloured quarters.
    constexpr int32_t kW = 64, kH = 32;
    constexpr uint32_t kQuarter[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};  // TL TR BL BR
    QvTexDictionary* dictionary = QvTexDictionaryCreate();
    QvRaster* logo = QvRasterCreate(kW, kH, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
    uint8_t* pixels = QvRasterLock(logo, 0, qvRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            std::memcpy(pixels + y * logo->stride + 4 * x, &kQuarter[(x < kW / 2 ? 0 : 1) + (y < kH / 2 ? 0 : 2)], 4);
    QvRasterUnlock(logo);
    QvTexture* texture = QvTextureCreate(logo);
    QvTextureSetName(texture, "1_start");
    QvTexDictionaryAddTexture(dictionary, texture);
    QvTexDictionarySetCurrent(dictionary);

    PlayOnScreen("start");
    const test::Image frame = Frame();
    ASSERT_EQ(frame.pixels.size(), size_t{kScreenWidth} * kScreenHeight);

    // The data: bar 200..440 x 180..220, logo 256..384 x 40..104 on screen.
    const Extent bar = ExtentOf(frame, [](uint32_t p) { return p == 0xFF4060A0u; });
    EXPECT_NEAR((bar.x0 + bar.x1) / 2.0, kScreenWidth / 2.0, 1.0);
    EXPECT_NEAR(bar.x1 - bar.x0, 240, 1);
    EXPECT_NEAR(bar.y0, 180, 1);
    EXPECT_NEAR(bar.y1, 220, 1);

    // Each quarter shows in its own quarter of the logo's rectangle (the
    // filter may blend a pixel where two meet).
    Extent q[4];
    for (int i = 0; i < 4; ++i) {
        q[i] = ExtentOf(frame, [&](uint32_t p) { return p == kQuarter[i]; });
        ASSERT_LT(q[i].x0, frame.width) << "quarter " << i << " does not show";
    }
    for (int left : {0, 2}) {
        EXPECT_NEAR(q[left].x0, 256, 1) << left;
        EXPECT_NEAR(q[left].x1, 320, 2) << left;
        EXPECT_NEAR(q[left + 1].x0, 320, 2) << left;
        EXPECT_NEAR(q[left + 1].x1, 384, 1) << left;
    }
    for (int top : {0, 1}) {
        EXPECT_NEAR(q[top].y0, 40, 1) << top;
        EXPECT_NEAR(q[top].y1, 72, 2) << top;
        EXPECT_NEAR(q[top + 2].y0, 72, 2) << top;
        EXPECT_NEAR(q[top + 2].y1, 104, 1) << top;
    }
}

}  // namespace
