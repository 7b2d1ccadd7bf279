// The controller events editor's screen: when it links itself to the render
// message, what it writes where and in which colour (through a recording
// font manager) in each mode and on both help pages, the message line's
// count of drawn frames, and the darkened picture on the software device.
#include "framework/modules/controllermanager/controllereditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/hash.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "tests/support/frameworkfixture.h"
#include "tests/support/gfx/golden.h"
#include "tests/support/gfx/recordingdevice.h"
#include "tests/support/recording.h"
#include "tests/support/recordingfontmanager.h"
#include "vandre/src/renderstatescope.h"
#include "vandre/tool/2d/qz2d.h"
#include "tools/streamwriter/controllerconfigwriter.h"

namespace {

using E = ControllerEditor;

ControllerEventStep Step(uint8_t left, int16_t maxTime, uint16_t required, uint16_t ignored) {
    return ControllerEventStep{left, DirIgnored, DirIgnored, DirIgnored, 0, maxTime, required, ignored};
}

class ControllerEditorScreenTest : public test::FrameworkTest {
protected:
    void SetUp() override {
        test::FrameworkTest::SetUp();
        if (HasFatalFailure()) return;
        controllers = std::make_unique<ControllerManager>(&heap);
        editor = std::make_unique<ControllerEditor>();
        ControllerEventDesc descs[2] = {};
        descs[0].m_Length = 7;
        std::strcpy(descs[0].m_Name, "combo");
        std::strcpy(descs[0].m_Category, "Fight");
        for (int s = 0; s < 7; ++s) descs[0].m_Sequence[s] = Step(uint8_t(s * 5), int16_t(s == 0 ? -1 : 100 * s), 0x0020, 0);
        // A button in both words reads "ign".
        descs[0].m_Sequence[1].m_ButtonsIgnored = 0x0020;
        descs[1].m_Length = 1;
        std::strcpy(descs[1].m_Name, "pause");
        std::strcpy(descs[1].m_Category, "Menu");
        config.SetEventDescriptions(2, descs);
        config.SetName("onfoot");
        editor->SetConfig(&config);
    }
    void TearDown() override {
        editor.reset();
        controllers.reset();
        test::FrameworkTest::TearDown();
    }
    void Tick() { CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), editor.get()); }
    // The lines one drawn frame writes.
    std::vector<std::string> Frame(test::RecordingFontManager& fonts) {
        fonts.lines.clear();
        editor->Draw(screenCamera);
        return fonts.lines;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    void Key(uint16_t key, uint8_t modifiers = 0) { editor->HandleKey(KeyBinding(key, 0, modifiers)); }

    test::RecordingDevice device{32u << 20};
    test::RecordingAllocator heap;
    std::unique_ptr<ControllerManager> controllers;
    std::unique_ptr<ControllerEditor> editor;
    ControllerEventConfig config;
};

TEST_F(ControllerEditorScreenTest, TheRenderLinkFollowsActiveConfigurationAndMenu) {
    Tick();
    EXPECT_FALSE(editor->IsRenderLinked());
    editor->SetActive(true);
    Tick();
    EXPECT_TRUE(editor->IsRenderLinked());
    {
        DebugMenuManager menu(&heap);
        menu.SetTopMenu(new DebugMenu("Main"));  // the manager owns it
        menu.Open();
        Tick();
        EXPECT_FALSE(editor->IsRenderLinked()) << "the open menu hides it";
        menu.Close();
        Tick();
        EXPECT_TRUE(editor->IsRenderLinked());
    }
    editor->SetConfig(nullptr);
    Tick();
    EXPECT_FALSE(editor->IsRenderLinked());
}

TEST_F(ControllerEditorScreenTest, TheGridModesAndHelpPagesAreLaidOutInTheirColours) {
    test::RecordingFontManager fonts(&heap);
    fonts.fontHeight = 0.02f;
    fonts.charWidth = 0.01f;
    std::vector<std::string> lines = Frame(fonts);
    EXPECT_EQ(fonts.font, CommonHash("debug"));
    // The recorder prints sizes to one place: 0.55 and 0.65 as 0.6, 0.75 as
    // 0.8, 0.85 as 0.9.
    for (const char* line : {
             "0.050,0.920 1.1 4 Controller Events Editor",
             "0.810,0.920 0.6 15 CEN",  // port 0's left stick, at rest
             "0.904,0.920 0.6 15 CEN",  // the right one, right-aligned
             "0.050,0.870 0.9 17 Fight",
             "0.878,0.820 0.7 10 onfoot",
             "0.752,0.870 0.7 14 NAVIGATE/QUICK EDIT MODE",
             "0.050,0.820 0.8 12 Event 1/2: combo",
             "0.050,0.780 0.6 12 Min",  // row 0 at the top
             "0.200,0.780 0.8 14 0",    // the cursor's cell
             "0.200,0.750 0.6 12 inf",  // "Max" without a limit
             "0.300,0.750 0.6 12 100",
             "0.300,0.720 0.6 12 S",    // "LMin/Def", code 5
             "0.800,0.720 0.6 12 SW|SW*",  // the seventh column, code 30
             "0.200,0.450 0.6 12 Yes",  // "Cross"
             "0.300,0.450 0.6 12 ign",  // in both words
             "0.050,0.150 0.6 12 R3",   // row 21 at the bottom
             "0.826,0.050 0.6 7 F12: Display Help",
         })
        EXPECT_TRUE(Has(lines, line)) << line;

    // Value input: its colour, the line and the red cursor cell.
    Key('4');
    lines = Frame(fonts);
    EXPECT_TRUE(Has(lines, "0.050,0.050 0.9 1 > 4")) << lines.size();
    EXPECT_TRUE(Has(lines, "0.200,0.780 0.8 1 0"));
    EXPECT_TRUE(Has(lines, "0.843,0.870 0.7 1 VALUE INPUT"));
    Key(KEY_ESCAPE);
    Key(':');
    lines = Frame(fonts);
    EXPECT_TRUE(Has(lines, "0.050,0.050 0.8 4 > "));
    EXPECT_TRUE(Has(lines, "0.200,0.780 0.6 12 0")) << "command input highlights no cell";
    Key(KEY_ESCAPE);

    // The message line: n frames are seen on n - 1 drawn frames, and the
    // count rests while the help is up.
    editor->SetDisplayMessage("hello", true, 3);
    EXPECT_TRUE(Has(Frame(fonts), "0.050,0.100 0.8 14 hello"));
    Key(KEY_F12);
    lines = Frame(fonts);
    EXPECT_TRUE(Has(lines, "0.050,0.920 1.1 14 Controller Events Editor Help"));
    EXPECT_TRUE(Has(lines, "0.050,0.870 0.9 17 NAVIGATE/QUICK EDIT MODE"));
    EXPECT_TRUE(Has(lines, "0.050,0.840 0.6 12 Esc"));
    EXPECT_TRUE(Has(lines, "0.350,0.270 0.6 12 Enter Command Input mode."));
    EXPECT_TRUE(Has(lines, "0.878,0.050 0.7 7 Page 1"));
    EXPECT_TRUE(Has(lines, "0.085,0.050 0.7 7 : Cycle Help Menus"));
    Key(KEY_ENTER);
    lines = Frame(fonts);
    EXPECT_TRUE(Has(lines, "0.050,0.870 0.9 17 VALUE INPUT"));
    EXPECT_TRUE(Has(lines, "0.050,0.760 0.9 17 COMMAND INPUT"));
    EXPECT_TRUE(Has(lines, "0.350,0.310 0.6 12  for this to work."));
    EXPECT_EQ(editor->GetDisplayMessageFrames(), 2);
    Key(KEY_ESCAPE);
    EXPECT_TRUE(Has(Frame(fonts), "0.050,0.100 0.8 14 hello"));
    EXPECT_FALSE(Has(Frame(fonts), "0.050,0.100 0.8 14 hello"));
    EXPECT_STREQ(editor->GetDisplayMessage(), "");

    // Deleting the last step leaves the cursor past the event's steps,
    // where it highlights nothing.
    Key(KEY_LEFT);
    Key(KEY_DELETE, KEYMOD_CTRL);
    EXPECT_EQ(editor->GetCurrentColumn(), 6);
    lines = Frame(fonts);
    for (const std::string& line : lines) EXPECT_EQ(line.find(" 0.8 14 "), std::string::npos) << line;
}

// On the software device, with the game's culling on, the screen under the
// editor is darkened to half (black at alpha 128); the blend states and
// the cull mode are put back.
TEST_F(ControllerEditorScreenTest, TheScreenIsDarkenedOnTheSoftwareDevice) {
    device.SetBackEnd(nullptr);
    ASSERT_TRUE(Qz2dDeviceSetCamera(screenCamera));
    Qz2dDeviceSetMetric(0.0f, 0.0f, 1.0f, 1.0f);
    QvRGBA background{0x40, 0x80, 0xC0, 0xFF};
    QvCameraClear(screenCamera, &background, qvCAMERACLEARIMAGE);
    const uintptr_t source = GetRenderStateValue(qvRENDERSTATESRCBLEND);
    const uintptr_t destination = GetRenderStateValue(qvRENDERSTATEDESTBLEND);
    const uintptr_t cull = GetRenderStateValue(qvRENDERSTATECULLMODE);
    ASSERT_NE(cull, 1u) << "the game's culling is on";
    editor->Draw(screenCamera);
    EXPECT_EQ(GetRenderStateValue(qvRENDERSTATESRCBLEND), source);
    EXPECT_EQ(GetRenderStateValue(qvRENDERSTATEDESTBLEND), destination);
    EXPECT_EQ(GetRenderStateValue(qvRENDERSTATECULLMODE), cull);
    const test::Image picture = test::CaptureRenderTarget();
    ASSERT_EQ(picture.width, 640u);
    for (const uint32_t at : {0u, 320u + 240u * 640u, 639u + 479u * 640u}) {
        const uint32_t p = picture.pixels[at];
        EXPECT_NEAR(int((p >> 16) & 0xFF), 0x20, 2) << at;
        EXPECT_NEAR(int((p >> 8) & 0xFF), 0x40, 2) << at;
        EXPECT_NEAR(int(p & 0xFF), 0x60, 2) << at;
    }
}

}  // namespace
