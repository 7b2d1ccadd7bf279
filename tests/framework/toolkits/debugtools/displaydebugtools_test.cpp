#include "framework/toolkits/debugtools/displaydebugtools.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "platform/gfx/d3dtypes.h"
#include "tests/support/frameworkfixture.h"
#include "tests/support/gfx/golden.h"
#include "tests/support/gfx/recordingdevice.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvrenderstate.h"

namespace {

using platform::gfx::D3DPT_LINELIST;
using platform::gfx::D3DPT_TRIANGLELIST;

// The display over the framework's screen camera (640 x 480, at the origin
// looking along +z, view window 1, clip planes 1 and 100), its draws
// recorded.
class DisplayDebugToolsTest : public test::FrameworkTest {
protected:
    void SetUp() override {
        test::FrameworkTest::SetUp();
        if (HasFatalFailure()) return;
        const QvV2d window{1.0f, 1.0f};
        QvCameraSetViewWindow(screenCamera, &window);
        QvCameraSetNearClipPlane(screenCamera, 1.0f);
        QvCameraSetFarClipPlane(screenCamera, 100.0f);
        tools = new DisplayDebugTools;
        SetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT, 0);
        device.draws.clear();
    }
    void TearDown() override {
        delete tools;
        test::FrameworkTest::TearDown();
    }

    // One render poll; the draws of it.
    std::vector<platform::gfx::DrawCall> Pass() {
        device.draws.clear();
        QVS::Render::Poll();
        return device.draws;
    }

    test::RecordingDevice device{32u << 20};
    DisplayDebugTools* tools = nullptr;
    const QvV3d a{0, 0, 10}, b{1, 1, 10}, c{0, 1, 10};
};

// All lines go in one line-list batch; each ellipsoid is a 1536-vertex
// triangle list and each triangle its own; the queues are drawn again by
// every pass until the running pre-tick empties them.
TEST_F(DisplayDebugToolsTest, PassDrawsEveryQueueInItsBatches) {
    for (int i = 0; i < 5; ++i) DebugDrawLine(&a, &b, 255, 0, 0);
    DebugDrawEllipsoid(&a, &b, 0, 255, 0);
    DebugDrawTriangle(&a, &b, &c, 0, 0, 255);
    DebugDrawTriangle(&a, &c, &b, 0, 0, 255);
    for (int frame = 0; frame < 2; ++frame) {
        const auto draws = Pass();
        ASSERT_EQ(draws.size(), 4u) << frame;
        EXPECT_EQ(draws[0].primitive, static_cast<uint32_t>(D3DPT_LINELIST));
        EXPECT_EQ(draws[0].vertices.size(), 10u);
        EXPECT_EQ(draws[1].primitive, static_cast<uint32_t>(D3DPT_TRIANGLELIST));
        EXPECT_EQ(draws[1].vertices.size(), 1536u);
        EXPECT_EQ(draws[2].vertices.size(), 3u);
        EXPECT_EQ(draws[3].vertices.size(), 3u);
    }
    CEventHandler::SendMsgIfLinked(CMsg(iMsgRunningPreTick, uintptr_t{0}));
    EXPECT_TRUE(Pass().empty());
}

// The pass sets its own states and puts back the eight it changed.
TEST_F(DisplayDebugToolsTest, RenderStatesAreRestoredAfterThePass) {
    QvRenderStateSet(qvRENDERSTATEZWRITEENABLE, reinterpret_cast<void*>(uintptr_t{1}));
    QvRenderStateSet(qvRENDERSTATESRCBLEND, reinterpret_cast<void*>(uintptr_t{2}));
    DebugDrawLine(&a, &b, 1, 2, 3);
    ASSERT_EQ(Pass().size(), 1u);
    void* value = nullptr;
    QvRenderStateGet(qvRENDERSTATEZWRITEENABLE, &value);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(value), 1u);
    QvRenderStateGet(qvRENDERSTATESRCBLEND, &value);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(value), 2u);
}

// Frozen: the last picture stays and nothing new is taken after the next
// pass; running again takes entries after the pass that follows.
TEST_F(DisplayDebugToolsTest, FrozenModeKeepsTheLastPicture) {
    DebugDrawLine(&a, &b, 1, 2, 3);
    CEventHandler::SendMsgIfLinked(CMsg(iMsgSetFrozenMode, uintptr_t{0}));
    Pass();
    DebugDrawLine(&a, &b, 1, 2, 3);
    EXPECT_EQ(DebugDrawGetQueues().numLines, 1u);
    EXPECT_EQ(Pass().at(0).vertices.size(), 2u);
    CEventHandler::SendMsgIfLinked(CMsg(iMsgSetRunningMode, uintptr_t{0}));
    DebugDrawLine(&a, &b, 1, 2, 3);
    EXPECT_EQ(DebugDrawGetQueues().numLines, 1u);
    Pass();
    DebugDrawLine(&a, &b, 1, 2, 3);
    EXPECT_EQ(DebugDrawGetQueues().numLines, 2u);
}

// Labels are drawn strictly inside the clip planes and the raster: on the
// near or far plane, or at sx = 0, nothing is queued.
TEST_F(DisplayDebugToolsTest, LabelsNeedStrictBounds) {
    struct Case {
        QvV3d at;
        bool drawn;
    } const cases[] = {
        {{0, 0, 50}, true},  {{0, 0, 1}, false},    {{0, 0, 100}, false},
        {{50, 0, 50}, false}, {{49, 0, 50}, true},
    };
    for (const Case& k : cases) {
        CEventHandler::SendMsgIfLinked(CMsg(iMsgRunningPreTick, uintptr_t{0}));
        DebugDrawText3D(&k.at, "%s");
        EXPECT_EQ(!Pass().empty(), k.drawn) << k.at.x << " " << k.at.z;
    }
}

// Text blocks: rows of 71 characters 14 pixels apart; a line of 71 ends with
// an empty row.
TEST_F(DisplayDebugToolsTest, TextBlocksCutRowsOf71) {
    struct Case {
        size_t length;
        int32_t rows;
        int32_t buffered;
    } const cases[] = {{0, 0, 0}, {70, 1, 70}, {71, 2, 71}, {72, 2, 72}, {142, 3, 142}};
    ASSERT_NE(QvCameraBeginUpdate(screenCamera), nullptr);
    for (const Case& k : cases) {
        int32_t y = 100;
        const int32_t before = QzCharsetBufferedCount();
        DebugPrintTextBlock(std::string(k.length, 'a').c_str(), 5, &y);
        EXPECT_EQ(y, 100 + 14 * k.rows) << k.length;
        EXPECT_EQ(QzCharsetBufferedCount() - before, k.buffered) << k.length;
        QzCharsetBufferFlush();
    }
    int32_t y = 0;
    DebugPrintTextBlock("a\nb\n", 0, &y);
    EXPECT_EQ(y, 28) << "a trailing line feed opens no row";
    QzCharsetBufferFlush();
    QvCameraEndUpdate(screenCamera);
}

// While the debug menu covers the screen the screen text gives way: from
// the frame the menu says so to the one after, the block is emptied without
// a glyph queued; two frames after the menu's last it shows again.
TEST_F(DisplayDebugToolsTest, TheScreenTextGivesWayWhileTheMenuCoversTheScreen) {
    SetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT, 1);
    const auto flushed = [&] {
        DebugScreenPrintf("abc");
        EXPECT_NE(QvCameraBeginUpdate(screenCamera), nullptr);
        const int32_t before = QzCharsetBufferedCount();
        DebugScreenFlush();
        const int32_t queued = QzCharsetBufferedCount() - before;
        QzCharsetBufferFlush();
        QvCameraEndUpdate(screenCamera);
        EXPECT_STREQ(DebugScreenGetText(), "");
        return queued;
    };
    EXPECT_EQ(flushed(), 3);
    EXPECT_FALSE(DebugScreenIsCovered());
    DebugScreenSetCovered();
    EXPECT_EQ(flushed(), 0);
    MainLoop::Render::CountFrame();
    EXPECT_TRUE(DebugScreenIsCovered());
    EXPECT_EQ(flushed(), 0);
    MainLoop::Render::CountFrame();
    EXPECT_FALSE(DebugScreenIsCovered());
    EXPECT_EQ(flushed(), 3);
}

// The statistics under flag 3: no triangles drawn gives the ratio 0, the
// products do not overflow, and the frames per second read 0 in the first
// second, then 10 frames over 1001 ms.
TEST_F(DisplayDebugToolsTest, StatisticsGuardTheRatioAndProducts) {
    SetSystemFlag(SYSTEM_FLAG_DEBUG_STATISTICS, 1);
    QvMetrics metrics{0, 4000000000u, 0, 0, 0, 0};
    DebugScreenClear();
    DebugPrintStatistics(&metrics, 10, 25);
    const std::string text = DebugScreenGetText();
    EXPECT_NE(text.find("Frames Per Second 0\n"), std::string::npos);
    EXPECT_NE(text.find("numTriangles:numProcTriangles 1:0.000000\n"), std::string::npos);
    EXPECT_NE(text.find("CPU Time PreTick 10 PostTick 25 -> 15 ms\n"), std::string::npos);
    for (int i = 0; i < 5; ++i) QVS::Render::Poll();
    AdvanceMs(1001);
    for (int i = 0; i < 5; ++i) QVS::Render::Poll();
    metrics.numTriangles = 2;
    DebugScreenClear();
    DebugPrintStatistics(&metrics, 0, 0);
    const std::string later = DebugScreenGetText();
    EXPECT_NE(later.find("Frames Per Second 9\n"), std::string::npos) << later;
    EXPECT_NE(later.find("Triangles per second 36000000000\n"), std::string::npos) << later;
    EXPECT_NE(later.find("1:2000000000.000000"), std::string::npos);
}

// On the rasterising device: the lines, a triangle, an ellipsoid, the
// three arrows of an axis frame, a box, a label and the screen text over a
// dark picture, half transparent as the queues are, and a line of cells.
TEST_F(DisplayDebugToolsTest, TheQueuesLookRightOnTheSoftwareDevice) {
    device.SetBackEnd(nullptr);
    SetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT, 1);
    for (int i = 0; i < 8; ++i) {
        const float x = -4.0f + static_cast<float>(i);
        const QvV3d from{x, -3.0f, 10.0f}, to{x + 0.5f, -1.0f, 10.0f};
        DebugDrawLine(&from, &to, static_cast<uint8_t>(32 * i), 255, 0);
    }
    const QvV3d t1{1, 1, 10}, t2{3, 1, 10}, t3{2, 3, 10};
    DebugDrawTriangle(&t1, &t2, &t3, 0, 0, 255);
    const QvV3d centre{-2.5f, 2.0f, 10.0f}, radii{1.0f, 0.6f, 0.8f};
    DebugDrawEllipsoid(&centre, &radii, 255, 255, 0);
    QvMatrix frame{};
    frame.right = {1, 0, 0};
    frame.up = {0, 1, 0};
    frame.at = {0, 0, 1};
    frame.pos = {2.0f, -2.0f, 10.0f};
    DebugDrawMatrixAxes(&frame, 1.0f);
    QvMatrix box = frame;
    box.pos = {0.0f, 0.5f, 10.0f};
    DebugDrawOrientedBox(&box, 255, 0, 255);
    const QvV3d labelAt{-1.0f, -1.0f, 10.0f};
    DebugDrawText3D(&labelAt, "label %d");
    DebugScreenPrintf("Screen text\nline two");

    QvRGBA background{0x10, 0x20, 0x40, 0xFF};
    QvCameraClear(screenCamera, &background, qvCAMERACLEARIMAGE);
    CEventHandler::SendMsgIfLinked(CMsg(iMsgDoRender, screenCamera));
    // A direct-print cell line prints at once, white on dark blue, a cell
    // being 8 x 14 pixels.
    int32_t width = 0, height = 0;
    ASSERT_TRUE(DebugCellGetSize(&width, &height));
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 14);
    ASSERT_NE(QvCameraBeginUpdate(screenCamera), nullptr);
    EXPECT_TRUE(DebugCellPrintf(4, 30, "cell %d", 7));
    QvCameraEndUpdate(screenCamera);
    EXPECT_TRUE(test::MatchesGolden("debugdraw_queues_and_text", test::CaptureRenderTarget()));
}

// A second display asserts and takes over; deleting it leaves no instance.
TEST_F(DisplayDebugToolsTest, SecondInstanceAsserts) {
    test::RecordingAssertHandler asserts;
    auto* second = new DisplayDebugTools;
    ASSERT_EQ(asserts.reports.size(), 1u);
    EXPECT_EQ(asserts.reports[0].expression, "pDisplayDebugToolsInstance == 0");
    EXPECT_EQ(DisplayDebugTools::GetInstance(), second);
    delete second;
    EXPECT_EQ(DisplayDebugTools::GetInstance(), nullptr);
}

}  // namespace
