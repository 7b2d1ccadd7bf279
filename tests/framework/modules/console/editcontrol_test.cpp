// The edit control over its line and log: what a key answers, a line run by
// the script, and the drawing through a recording font manager.
#include "framework/modules/console/editcontrol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/toolkits/time/gametime.h"
#include "tests/support/consoleoutput.h"
#include "tests/support/recording.h"
#include "tests/support/recordingfontmanager.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"

namespace {

// Keeps the lines it is given.
class KeepScript final : public ConsoleScript {
public:
    bool Run(ConsoleOutput& out, const char* text, uint32_t length) override {
        lines.emplace_back(text, length);
        ConsolePrint(out, "ran\n", 12);
        return true;
    }
    std::vector<std::string> lines;
};

class EditControlTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        fonts = std::make_unique<test::RecordingFontManager>(&fontHeap);
        fonts->fontHeight = 0.1f;
        fonts->charWidth = 0.01f;
    }
    void TearDown() override {
        fonts.reset();
        test::Toolkit2dTest::TearDown();
        EXPECT_TRUE(heap.live.empty());
    }
    test::RecordingAllocator heap;
    test::RecordingAllocator fontHeap;
    std::unique_ptr<test::RecordingFontManager> fonts;
};

TEST_F(EditControlTest, AnyKeyCountsWhileTheLineHoldsTextAndEnterRunsIt) {
    KeepScript script;
    test::ColouredOutput out;
    EditControl edit(&heap, &script, &out.out, 64, 4, 256, 16, 7);
    bool close = false;
    EXPECT_FALSE(edit.HandleKey(KeyBinding(0, 0, 0), &close));
    EXPECT_TRUE(edit.HandleKey(KeyBinding('a', 0, 0), &close));  // the line holds text after it
    EXPECT_TRUE(edit.HandleKey(KeyBinding(0, 0, 0), &close));
    EXPECT_TRUE(edit.HandleKey(KeyBinding(KEY_ENTER, 0, 0), &close));
    EXPECT_EQ(script.lines, std::vector<std::string>{"a"});
    EXPECT_EQ(out.text, "{12}ran\n");
    EXPECT_EQ(edit.GetInput().GetLength(), 1);
    EXPECT_TRUE(edit.HandleKey(KeyBinding(KEY_ENTER, 0, 0), &close));  // an empty line runs too
    EXPECT_EQ(script.lines.size(), 2u);
    EXPECT_FALSE(edit.HandleKey(KeyBinding(KEY_ESCAPE, 0, 0), &close));
    EXPECT_TRUE(close);
}

TEST_F(EditControlTest, DrawsTheLineBelowTheLogNewestRowFirst) {
    EditControl edit(&heap, nullptr, nullptr, 64, 4, 256, 16, 7);
    edit.SetScale(0.5f);
    edit.Print("one\n", 12);
    edit.Print("two", 1);
    for (char c : std::string("ab")) edit.HandleKey(KeyBinding(static_cast<uint8_t>(c), 0, 0), nullptr);
    edit.Draw(camera);
    EXPECT_TRUE(fonts->lines.empty());  // hidden
    edit.Show();
    g_gameTime.gameMs = 1000;  // the cursor's shown half
    edit.Draw(camera);
    EXPECT_EQ(fonts->font, 7u);
    // Line height 0.05: the input line at 0.15, the log from 0.25 up.
    const std::vector<std::string> expected = {"0.050,0.150 0.5 12 ab", "0.060,0.150 0.5 12 _",
                                               "0.050,0.250 0.5 1 two", "0.050,0.300 0.5 12 one\n"};
    EXPECT_EQ(fonts->lines, expected);

    // Without a font height nothing is placed.
    fonts->lines.clear();
    fonts->fontHeight = 0.0f;
    fonts.reset();
    edit.Draw(camera);
}

TEST_F(EditControlTest, TheScrollBarStaysOnScreen) {
    struct Case {
        int32_t rows, scroll;
        float y;
    };
    // Rows from 0.25 with line height 0.05: 15 fit.
    const Case cases[] = {{30, 15, 0.9f}, {30, 1, 0.3f}, {10, 3, 0.9f}};
    for (const Case& c : cases) {
        float y = 0.0f, h = 0.0f;
        EditControl::ScrollBar(c.rows, c.scroll, 0.25f, 0.05f, &y, &h);
        EXPECT_NEAR(y, c.y, 1e-5) << c.rows << " " << c.scroll;
        EXPECT_FLOAT_EQ(h, 0.1f);
    }
}

}  // namespace
