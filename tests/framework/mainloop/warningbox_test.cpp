/*
 * Checks the on-screen warning box from the raising of a warning to the draw calls it causes. A
 * test raises a warning, moves the time on, draws the box, then reads the recording device for the
 * filled shape and the debug cells for the text. Draws and cells pile up until cleared, so tests
 * clear them before a draw they want to count alone. Where the development tools are not built,
 * the same tests expect no fill and no text.
 */
#include "framework/mainloop/warningbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "framework/core/debug/asserthandler.h"
#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"
#include "tests/support/frameworkfixture.h"
#include "tests/support/gfx/recordingdevice.h"
#include "tests/support/recording.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvrenderstate.h"

namespace {

namespace gfx = platform::gfx;

// The box is filled by the 2D toolkit, whose strips reach the recording
// device through immediate-mode 3D. Its text goes to the debug tools' cells,
// which Final does not build: there the box draws nothing at all.
class WarningBoxTest : public test::FrameworkTest {
protected:
    void SetUp() override {
        test::FrameworkTest::SetUp();
        ClearFills();
        ClearDebugTexts();
    }
    void ClearFills() {
        device.draws.clear();
        device.log.clear();
    }
    // The box's draws: triangle strips (the text goes as triangle lists).
    std::vector<const gfx::DrawCall*> Fills() const {
        std::vector<const gfx::DrawCall*> fills;
        for (const gfx::DrawCall& draw : device.draws)
            if (draw.primitive == gfx::D3DPT_TRIANGLESTRIP) fills.push_back(&draw);
        return fills;
    }
    uint32_t FillCount() const { return static_cast<uint32_t>(Fills().size()); }
    // A device render state as it stood at the box's draw: the last value set
    // before it in the log, else the one before the warning box drew.
    uint32_t StateAtFill(uint32_t state) const {
        uint32_t value = before.count(state) ? before.at(state) : 0xFFFFFFFFu;
        // The closing comma and space belong to the prefix: without them a search for state 5
        // would also match a line that sets state 50.
        const std::string set = "D3DDevice_SetRenderState(" + std::to_string(state) + ", ";
        for (const std::string& line : device.log) {
            if (IsStripDraw(line)) return value;
            if (line.rfind(set, 0) == 0) value = static_cast<uint32_t>(std::stoul(line.substr(set.size())));
        }
        return 0xFFFFFFFFu;
    }
    static bool IsStripDraw(const std::string& line) {
        const std::string strip = "(" + std::to_string(gfx::D3DPT_TRIANGLESTRIP) + ", ";
        return (line.rfind("D3DDevice_DrawVertices", 0) == 0 ||
                line.rfind("D3DDevice_DrawIndexedVertices", 0) == 0) &&
               line.find(strip) != std::string::npos;
    }
    void SnapshotStates() {
        for (uint32_t state : {gfx::D3DRS_ZFUNC, gfx::D3DRS_ALPHABLENDENABLE, gfx::D3DRS_SRCBLEND,
                               gfx::D3DRS_DESTBLEND})
            before[state] = gfx::D3DDevice_GetRenderState(state);
    }
    std::map<uint32_t, uint32_t> before;
    test::RecordingDevice device{32u << 20};

    // The alpha of the last fill's colour, as the toolkit wrote its vertices.
    static int32_t FillAlpha() { return static_cast<int32_t>(qz2dToolkitState.vertexBuffer[0].color >> 24); }
    static std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (const DebugDrawnCell& cell : GetDebugDrawnCells()) lines.push_back(cell.text);
        return lines;
    }
};

TEST_F(WarningBoxTest, ShowsForSixSecondsFadingOverTheLastTwo) {
    // With the clock already at 1000 ms, an age counted from the clock's zero in place of the
    // warning would be a second off in every case.
    AdvanceMs(1000);
    ShowWarningBox(nullptr, "", "careful");
    struct Case {
        uint32_t at;  // ms after the warning
        int32_t boxAlpha;
        int32_t textAlpha;
    };
    // Alpha holds for 4000 ms, then falls in a line to nothing at 6000. At 5000 half is left: 192
    // gives 96, and 255 gives 127.5, which comes out as 128. At 5999 only 1/2000 is left, yet both
    // are still 1, so fractions go up. An alpha of -1 marks a time at which nothing is drawn.
    const Case cases[] = {{0, 192, 255}, {4000, 192, 255}, {5000, 96, 128}, {5999, 1, 1}, {6000, -1, -1}};
    uint32_t now = 0;
    for (const Case& c : cases) {
        // The case times count from the warning, while the clock moves by steps, so only the
        // difference from the previous case is added.
        AdvanceMs(c.at - now);
        now = c.at;
        ClearFills();
        ClearDebugTexts();
        DrawWarningBox(screenCamera);
        if (c.boxAlpha < 0 || !test::kDevelopmentTools) {
            EXPECT_EQ(FillCount(), 0u) << c.at;
            EXPECT_TRUE(GetDebugDrawnCells().empty()) << c.at;
            continue;
        }
        ASSERT_EQ(FillCount(), 1u) << c.at;
        EXPECT_EQ(FillAlpha(), c.boxAlpha) << c.at;
        ASSERT_EQ(GetDebugDrawnCells().size(), 1u);
        EXPECT_EQ(GetDebugDrawnCells()[0].foreground.alpha, c.textAlpha) << c.at;
    }
}

TEST_F(WarningBoxTest, LaterWarningRestartsAtFullAlpha) {
    ShowWarningBox(nullptr, "", "first");
    AdvanceMs(5000);
    ShowWarningBox(nullptr, "", "second");
    // The draw comes 8000 ms after the first warning, which would have ended, but 3000 ms after
    // the second, which is still short of the fade at 4000.
    AdvanceMs(3000);
    DrawWarningBox(screenCamera);
    ASSERT_EQ(FillCount(), test::kDevelopmentTools ? 1u : 0u);
    if constexpr (test::kDevelopmentTools) { EXPECT_EQ(FillAlpha(), 192); }
    EXPECT_EQ(Lines(), test::kDevelopmentTools ? std::vector<std::string>{"second"} : std::vector<std::string>{});
}

TEST_F(WarningBoxTest, TextIsCutAndNeverFormatted) {
    ShowWarningBox(nullptr, "", std::string(600, 'x').c_str());
    EXPECT_EQ(std::string(GetWarningBoxText()), std::string(511, 'x'));
    // Used as a format, this text would make %s and %d read arguments that nobody passed.
    ShowWarningBox(nullptr, "", "100%s done %d");
    DrawWarningBox(screenCamera);
    EXPECT_EQ(Lines(),
              test::kDevelopmentTools ? std::vector<std::string>{"100%s done %d"} : std::vector<std::string>{});
}

TEST_F(WarningBoxTest, WrapsAtTheLastSpaceOrCutsLongWords) {
    struct Case {
        const char* text;
        uint32_t width;
        std::vector<std::string> lines;
    };
    // A line holds at most width - 1 characters. "aaaaa bbbb cccc dddd" is exactly 20 long, so at
    // width 20 the fourth word moves down; at width 10 a long word is cut into pieces of 9. A
    // newline ends its line early, and spaces inside a line are kept.
    const Case cases[] = {
        {"aaaaa bbbb cccc dddd eeee ffff", 20, {"aaaaa bbbb cccc", "dddd eeee ffff"}},
        {"abcdefghijklmnopqrstuvwxyz", 10, {"abcdefghi", "jklmnopqr", "stuvwxyz"}},
        {"one\ntwo   three", 20, {"one", "two   three"}},
        // A line of spaces alone comes out empty.
        {"ab    cd", 5, {"ab", "", "cd"}},
    };
    for (const Case& c : cases) {
        ClearDebugTexts();
        const uint32_t length = static_cast<uint32_t>(std::strlen(c.text));
        // The last argument chooses between counting the lines and drawing them. Both passes must
        // give the same count, and the counting pass must leave no cells behind.
        EXPECT_EQ(PrintWrappedText(4, 3, c.text, length, c.width, false), c.lines.size()) << c.text;
        EXPECT_TRUE(GetDebugDrawnCells().empty());
        EXPECT_EQ(PrintWrappedText(4, 3, c.text, length, c.width, true), c.lines.size());
        EXPECT_EQ(Lines(), test::kDevelopmentTools ? c.lines : std::vector<std::string>{}) << c.text;
        // Each line takes the next row from 3 on at a fixed column. An empty line still gets a
        // cell, and so uses up a row.
        for (size_t i = 0; i < GetDebugDrawnCells().size(); ++i) {
            EXPECT_EQ(GetDebugDrawnCells()[i].column, 4);
            EXPECT_EQ(GetDebugDrawnCells()[i].row, static_cast<int32_t>(3 + i));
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
    ClearFills();
    // Taken after the foreign settings are in place and before the box draws, so that StateAtFill
    // can fall back on it.
    SnapshotStates();
    DrawWarningBox(screenCamera);
    for (int i = 0; i < 5; ++i) {
        int32_t after = -1;
        QvRenderStateGet(states[i], &after);
        EXPECT_EQ(after, before[i]) << "state " << states[i];
    }
    ASSERT_EQ(FillCount(), test::kDevelopmentTools ? 1u : 0u);
    if constexpr (!test::kDevelopmentTools) {
        EXPECT_TRUE(Lines().empty());
        return;
    }
    // The strip's 2D points span the box (the corners' curves reach its sides).
    float box[4] = {1e9f, 1e9f, -1e9f, -1e9f};
    for (const gfx::Vertex& v : Fills()[0]->vertices) {
        box[0] = std::min(box[0], v.reg[0][0]);
        box[1] = std::min(box[1], v.reg[0][1]);
        box[2] = std::max(box[2], v.reg[0][0]);
        box[3] = std::max(box[3], v.reg[0][1]);
    }
    const float w = 72.0f;  // 640 / 8 - 8
    // Coordinates are fractions of the raster. Across, the box starts at 16 pixels and is 74 * 8 =
    // 592 wide, so it ends at 608 of 640. In y it runs from 1 - 84/480 = 0.825 over 56/480 to
    // about 0.942.
    EXPECT_FLOAT_EQ(box[0], 16.0f / 640.0f);
    EXPECT_NEAR(box[2] - box[0], (w + 2) * 8.0f / 640.0f, 1e-6f);
    EXPECT_NEAR(box[3] - box[1], (2 * 14.0f + 2 * 14.0f) / 480.0f, 1e-6f);
    EXPECT_FLOAT_EQ(box[1], 1.0f - (4 * 14.0f + 2 * 14.0f) / 480.0f);
    // Drawn with the CTM at the identity: the strip carries the metric's matrix alone.
    EXPECT_EQ(qz2dToolkitState.ctmTop, 0);
    // The states at the draw: no z test, alpha blending with the source's alpha.
    EXPECT_EQ(StateAtFill(gfx::D3DRS_ZFUNC), static_cast<uint32_t>(gfx::D3DCMP_ALWAYS));
    EXPECT_EQ(StateAtFill(gfx::D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(StateAtFill(gfx::D3DRS_SRCBLEND), static_cast<uint32_t>(gfx::D3DBLEND_SRCALPHA));
    EXPECT_EQ(StateAtFill(gfx::D3DRS_DESTBLEND), static_cast<uint32_t>(gfx::D3DBLEND_INVSRCALPHA));
    // The wrapping width is 72, so a line takes 71 characters and the remaining 29 go to the
    // second.
    EXPECT_EQ(Lines(), (std::vector<std::string>{std::string(71, 'w'), std::string(29, 'w')}));
}

TEST_F(WarningBoxTest, NothingBeforeAWarningOrWithoutACamera) {
    DrawWarningBox(screenCamera);
    EXPECT_EQ(FillCount(), 0u);
    ShowWarningBox(nullptr, "", "hidden");
    DrawWarningBox(nullptr);
    EXPECT_EQ(FillCount(), 0u);
    EXPECT_TRUE(GetDebugDrawnCells().empty());
}

TEST_F(WarningBoxTest, RenderPollDrawsItUnderFlag17AndAssertWarningsFeedIt) {
    test::RecordingDebugMonitor monitor;
    AssertHandler handler;
    // The handler is a local object, so the previous one must be put back before the test ends.
    IAssertHandler* previous = SetAssertHandler(&handler);
    // The argument carries a percent sign of its own, which must reach the box unchanged.
    ZU_WARNING(false, "seen %s", "on screen 100%");
    DisableWarningDisplay();
    ZU_WARNING(false, "%s", "kept off the screen");
    EnableWarningDisplay();
    SetAssertHandler(previous);
    // Final compiles the warning sites out: nothing reaches the box.
    EXPECT_EQ(std::string(GetWarningBoxText()).find("seen on screen 100%") != std::string::npos,
              test::kReportsChecks);
    EXPECT_EQ(std::string(GetWarningBoxText()).find("kept off"), std::string::npos);
    // A warning may already be waiting here, so an empty result shows that the flag holds the box
    // back.
    QVS::Render::Poll();
    EXPECT_EQ(FillCount(), 0u) << "flag 17 is off";
    SetSystemFlag(SYSTEM_FLAG_WARNING_BOX, 1);
    QVS::Render::Poll();
    EXPECT_EQ(FillCount(), test::kReportsChecks && test::kDevelopmentTools ? 1u : 0u);
}

}  // namespace
