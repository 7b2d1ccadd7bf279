// The brightness tuning screen: its menu entry toggles it, showing it turns
// the debug HUD and the HUD drawing off and hiding it back on, and the
// picture's rectangles and instruction lines.
#include "modules/hud/brightnesstuningscreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "modules/hud/debughud.h"
#include "tests/modules/hud/hudfixture.h"
#include "tests/support/configuration.h"

namespace {

class RecordingScreen : public BrightnessTuningScreen {
public:
    void DrawRect(float x0, float y0, float x1, float y1, uint32_t colour, QvTexture* pTexture, int32_t blend) override {
        char line[96];
        std::snprintf(line, sizeof line, "%g,%g-%g,%g %08x %s %d", x0, y0, x1, y1, colour,
                      pTexture != nullptr ? "tex" : "none", blend);
        rects.push_back(line);
    }
    std::vector<std::string> rects;
};

class BrightnessTest : public test::HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        if (HasFatalFailure()) return;
        menus = std::make_unique<DebugMenuManager>(&menuHeap);
        menus->SetTopMenu(new DebugMenu("Main"));
        hud = std::make_unique<DebugHUD>();
        screen = std::make_unique<RecordingScreen>();
    }
    void TearDown() override {
        screen.reset();
        hud.reset();
        menus.reset();
        HudTest::TearDown();
    }
    test::RecordingAllocator menuHeap;
    std::unique_ptr<DebugMenuManager> menus;
    std::unique_ptr<DebugHUD> hud;
    std::unique_ptr<RecordingScreen> screen;
};

TEST_F(BrightnessTest, TheEntryTogglesTheScreenAndTheOtherDisplays) {
    DebugMenuItem* pEntry = menus->GetTopMenu()->FindItem("tuning screen");
    EXPECT_EQ(pEntry == nullptr, !test::kDevelopmentTools) << "the entry is a development tool";
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    ASSERT_NE(pEntry, nullptr);
    ASSERT_TRUE(hud->IsShown());
    menus->Open();
    EXPECT_TRUE(pEntry->Select());
    EXPECT_TRUE(screen->IsShown());
    EXPECT_FALSE(hud->IsShown());
    EXPECT_FALSE(display->IsLinkedToMsg(iMsgDoRender));
    EXPECT_FALSE(menus->IsActive());
    EXPECT_TRUE(pEntry->Select());
    EXPECT_FALSE(screen->IsShown());
    EXPECT_TRUE(hud->IsShown());
    EXPECT_TRUE(display->IsLinkedToMsg(iMsgDoRender));
    // Shown when destroyed: the other displays come back.
    screen->Show();
    screen.reset();
    EXPECT_TRUE(hud->IsShown());
    EXPECT_EQ(menus->GetTopMenu()->FindItem("tuning screen"), nullptr);
}

// The page that holds the entry owns it: whether a replaced tree or a
// removal by name deletes it first, the screen's end deletes nothing twice,
// and an entry still on the page goes with the screen.
TEST_F(BrightnessTest, TheEntryIsDeletedOnceWhateverDeletesItFirst) {
    const struct {
        const char* what;
        void (*deleteFirst)(DebugMenuManager& menus);
    } cases[] = {
        {"the tree replaced", [](DebugMenuManager& menus) { menus.SetTopMenu(new DebugMenu("Other")); }},
        {"the entry removed",
         [](DebugMenuManager& menus) { menus.GetTopMenu()->RemoveItemByName("tuning screen", true); }},
        {"nothing", [](DebugMenuManager&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen.reset();
        menus->SetTopMenu(new DebugMenu("Main"));
        screen = std::make_unique<RecordingScreen>();
        c.deleteFirst(*menus);
        screen.reset();
        DebugMenu* pTop = menus->GetTopMenu();
        ASSERT_NE(pTop, nullptr);
        EXPECT_EQ(pTop->FindItem("tuning screen"), nullptr);
        // A screen made again over the tree adds its entry once more.
        screen = std::make_unique<RecordingScreen>();
        EXPECT_EQ(pTop->FindItem("tuning screen") != nullptr, test::kDevelopmentTools);
    }
}

TEST_F(BrightnessTest, PictureWithoutLogoOrDebugFont) {
    fonts->fontHeight = 0.05f;
    fonts->charWidth = 0.01f;
    screen->Draw(camera);
    const std::vector<std::string> rects = {
        "0,0-640,480 ff000000 none 3", "120,140-520,340 ff040404 none 3",
        "120,140-320,340 ff5a5a5a none 0", "320,140-520,340 ff0d0d0d none 0"};
    EXPECT_EQ(screen->rects, rects);
    // Square pixels: the box is 200 of 480 pixels high, and without the
    // "debug" font the lines are at scale 1.0 and palette colour 12.
    ASSERT_EQ(fonts->lines.size(), 5u);
    const float b = 0.5f * 200.0f / 480.0f;
    char expected[128];
    std::snprintf(expected, sizeof expected, "%.3f,%.3f 1.0 12 Adjust your brightness control", 0.5 - 30 * 0.01 * 0.5,
                  1.0 - (0.5 - b - 3 * 0.05));
    EXPECT_EQ(fonts->lines[0], expected);
    std::snprintf(expected, sizeof expected, "%.3f,%.3f 1.0 12 with no box around them", 0.5 - 23 * 0.01 * 0.5,
                  1.0 - (0.5 + b + 4 * 0.05));
    EXPECT_EQ(fonts->lines[4], expected);
}

// The picture on the software device over the whole 640 x 480 frame: the
// black field, the grey box and the logo twice, bright on the left and dark
// on the right, added onto the box.
TEST_F(BrightnessTest, ThePictureDrawsAsTheGoldenImage) {
    screen.reset();
    BrightnessTuningScreen drawn;
    ASSERT_NE(FontTexture(BrightnessTuningScreen::kLogoTexture, 32), nullptr);
    drawn.Show();
    device.SetBackEnd(nullptr);
    QvRGBA background = {0x10, 0x20, 0x40, 0xFF};
    QvCameraClear(camera, &background, qvCAMERACLEARIMAGE);
    CEventHandler::SendMsg(CMsg(iMsgDoRenderFullScreen, camera));
    QvCameraBeginUpdate(camera);
    const test::Image frame = test::CaptureRenderTarget();
    QvCameraEndUpdate(camera);
    ASSERT_EQ(frame.width, 640u);
    EXPECT_EQ(frame.pixels[10 * 640 + 10], 0xFF000000u);
    EXPECT_EQ(frame.pixels[145 * 640 + 125], 0xFF040404u);
    EXPECT_TRUE(test::MatchesGolden("brightness_tuning_picture", frame));
    EXPECT_EQ(fonts->lines.size(), 5u);
}

}  // namespace
