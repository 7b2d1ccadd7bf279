#include "framework/mainloop/warningbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/debug/asserthandler.h"
#include "tests/support/frameworkfixture.h"
#include "tests/support/recording.h"
#include "vandre/src/qvrenderstate.h"

namespace {

class WarningBoxTest : public test::FrameworkTest {
protected:
    void SetUp() override {
        test::FrameworkTest::SetUp();
        Qz2dClearFills();
        QzCharsetClearPrints();
    }
    static std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (uint32_t i = 0; i < QzCharsetGetPrintCount(); ++i) lines.push_back(QzCharsetGetPrint(i)->text);
        return lines;
    }
};

TEST_F(WarningBoxTest, ShowsForSixSecondsFadingOverTheLastTwo) {
    AdvanceMs(1000);
    ShowWarningBox(nullptr, "", "careful");
    struct Case {
        uint32_t at;  // ms after the warning
        int32_t boxAlpha;
        int32_t textAlpha;
    };
    const Case cases[] = {{0, 192, 255}, {4000, 192, 255}, {5000, 96, 128}, {5999, 1, 1}, {6000, -1, -1}};
    uint32_t now = 0;
    for (const Case& c : cases) {
        AdvanceMs(c.at - now);
        now = c.at;
        Qz2dClearFills();
        QzCharsetClearPrints();
        DrawWarningBox(screenCamera);
        if (c.boxAlpha < 0) {
            EXPECT_EQ(Qz2dGetFillCount(), 0u) << c.at;
            continue;
        }
        ASSERT_EQ(Qz2dGetFillCount(), 1u) << c.at;
        EXPECT_EQ(Qz2dGetFill(0)->colours[0].alpha, c.boxAlpha) << c.at;
        ASSERT_EQ(QzCharsetGetPrintCount(), 1u);
        EXPECT_EQ(QzCharsetGetPrint(0)->foreground.alpha, c.textAlpha) << c.at;
    }
}

TEST_F(WarningBoxTest, LaterWarningRestartsAtFullAlpha) {
    ShowWarningBox(nullptr, "", "first");
    AdvanceMs(5000);
    ShowWarningBox(nullptr, "", "second");
    AdvanceMs(3000);
    DrawWarningBox(screenCamera);
    ASSERT_EQ(Qz2dGetFillCount(), 1u);
    EXPECT_EQ(Qz2dGetFill(0)->colours[3].alpha, 192);
    EXPECT_EQ(Lines(), std::vector<std::string>{"second"});
}

TEST_F(WarningBoxTest, TextIsCutAndNeverFormatted) {
    ShowWarningBox(nullptr, "", std::string(600, 'x').c_str());
    EXPECT_EQ(std::string(GetWarningBoxText()), std::string(511, 'x'));
    ShowWarningBox(nullptr, "", "100%s done %d");
    DrawWarningBox(screenCamera);
    EXPECT_EQ(Lines(), std::vector<std::string>{"100%s done %d"});
}

TEST_F(WarningBoxTest, WrapsAtTheLastSpaceOrCutsLongWords) {
    struct Case {
        const char* text;
        uint32_t width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"aaaaa bbbb cccc dddd eeee ffff", 20, {"aaaaa bbbb cccc", "dddd eeee ffff"}},
        {"abcdefghijklmnopqrstuvwxyz", 10, {"abcdefghi", "jklmnopqr", "stuvwxyz"}},
        {"one\ntwo   three", 20, {"one", "two   three"}},
        // A line of spaces alone comes out empty.
        {"ab    cd", 5, {"ab", "", "cd"}},
    };
    for (const Case& c : cases) {
        QzCharsetClearPrints();
        const uint32_t length = static_cast<uint32_t>(std::strlen(c.text));
        EXPECT_EQ(PrintWrappedText(4, 3, c.text, length, c.width, false), c.lines.size()) << c.text;
        EXPECT_EQ(QzCharsetGetPrintCount(), 0u);
        EXPECT_EQ(PrintWrappedText(4, 3, c.text, length, c.width, true), c.lines.size());
        EXPECT_EQ(Lines(), c.lines) << c.text;
        for (uint32_t i = 0; i < QzCharsetGetPrintCount(); ++i) {
            EXPECT_EQ(QzCharsetGetPrint(i)->column, 4);
            EXPECT_EQ(QzCharsetGetPrint(i)->row, static_cast<int32_t>(3 + i));
        }
    }
}

TEST_F(WarningBoxTest, BoxGeometryAndRenderStates) {
    const std::string text(100, 'w');  // 71 per line on a 640-wide raster: two lines
    ShowWarningBox(nullptr, "", text.c_str());
    // Settings other than the box's own, which it must put back.
    const QvRenderState states[5] = {qvRENDERSTATEVERTEXALPHAENABLE, qvRENDERSTATEFOGENABLE,
                                     qvRENDERSTATESRCBLEND, qvRENDERSTATEDESTBLEND,
                                     qvRENDERSTATEZTESTENABLE};
    const int32_t before[5] = {1, 1, 2, 1, 1};
    ASSERT_NE(QvCameraBeginUpdate(screenCamera), nullptr);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(QvRenderStateSet(states[i], reinterpret_cast<void*>(static_cast<intptr_t>(before[i]))));
    QvCameraEndUpdate(screenCamera);
    DrawWarningBox(screenCamera);
    for (int i = 0; i < 5; ++i) {
        int32_t after = -1;
        QvRenderStateGet(states[i], &after);
        EXPECT_EQ(after, before[i]) << "state " << states[i];
    }
    ASSERT_EQ(Qz2dGetFillCount(), 1u);
    const Qz2dFillRecord& box = *Qz2dGetFill(0);
    const float w = 72.0f;  // 640 / 8 - 8
    EXPECT_FLOAT_EQ(box.x, 16.0f / 640.0f);
    EXPECT_FLOAT_EQ(box.width, (w + 2) * 8.0f / 640.0f);
    EXPECT_FLOAT_EQ(box.height, (2 * 14.0f + 2 * 14.0f) / 480.0f);
    EXPECT_FLOAT_EQ(box.y, 1.0f - (4 * 14.0f + 2 * 14.0f) / 480.0f);
    EXPECT_FLOAT_EQ(box.radius, 0.05f);
    EXPECT_TRUE(box.identityCTM);
    EXPECT_EQ(box.zTest, 0);
    EXPECT_EQ(box.vertexAlpha, 1);
    EXPECT_EQ(box.srcBlend, 5);
    EXPECT_EQ(box.destBlend, 6);
    EXPECT_EQ(Lines(), (std::vector<std::string>{std::string(71, 'w'), std::string(29, 'w')}));
}

TEST_F(WarningBoxTest, NothingWithoutTheCharacterSetOrBeforeAWarning) {
    DrawWarningBox(screenCamera);
    EXPECT_EQ(Qz2dGetFillCount(), 0u);
    ShowWarningBox(nullptr, "", "hidden");
    QzCharsetClose();
    DrawWarningBox(screenCamera);
    EXPECT_EQ(Qz2dGetFillCount(), 0u);
    QzCharsetOpen();
}

TEST_F(WarningBoxTest, RenderPollDrawsItUnderFlag17AndAssertWarningsFeedIt) {
    test::RecordingDebugMonitor monitor;
    AssertHandler handler;
    IAssertHandler* previous = SetAssertHandler(&handler);
    ZU_WARNING(false, "seen %s", "on screen 100%");
    DisableWarningDisplay();
    ZU_WARNING(false, "%s", "kept off the screen");
    EnableWarningDisplay();
    SetAssertHandler(previous);
    EXPECT_NE(std::string(GetWarningBoxText()).find("seen on screen 100%"), std::string::npos);
    QVS::Render::Poll();
    EXPECT_EQ(Qz2dGetFillCount(), 0u) << "flag 17 is off";
    SetSystemFlag(SYSTEM_FLAG_WARNING_BOX, 1);
    QVS::Render::Poll();
    EXPECT_EQ(Qz2dGetFillCount(), 1u);
}

}  // namespace
