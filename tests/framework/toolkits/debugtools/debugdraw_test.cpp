#include "framework/toolkits/debugtools/debugdraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/core/streamhandler/streamhandler.h"
#include "framework/toolkits/debugtools/debugtools.h"

namespace {

class DebugDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSystemFlag(0, 1);
        DebugDrawResetQueues();
        DebugScreenClear();
    }
    void TearDown() override {
        for (uint32_t flag = 0; flag < 8; ++flag) SetSystemFlag(flag, 0);
        DebugDrawResetQueues();
        DebugScreenClear();
    }
    const DebugDrawQueues& q = DebugDrawGetQueues();
    const QvV3d a{1, 2, 3}, b{4, 5, 6}, c{7, 8, 9};
};

// Each queue keeps exactly its capacity for the frame and drops the rest
// silently; flag 0 off accepts nothing; the reset empties all four.
TEST_F(DebugDrawTest, QueuesHoldTheirCapacityAndFollowFlag0) {
    struct Case {
        const char* name;
        void (*queue)(const QvV3d&);
        uint32_t DebugDrawQueues::*count;
        uint32_t capacity;
    };
    const Case cases[] = {
        {"lines", [](const QvV3d& p) { DebugDrawLine(&p, &p, 1, 2, 3); }, &DebugDrawQueues::numLines, MAX_DEBUG_LINES},
        {"triangles", [](const QvV3d& p) { DebugDrawTriangle(&p, &p, &p, 1, 2, 3); }, &DebugDrawQueues::numTriangles,
         MAX_DEBUG_TRIANGLES},
        {"ellipsoids", [](const QvV3d& p) { DebugDrawEllipsoid(&p, &p, 1, 2, 3); }, &DebugDrawQueues::numEllipsoids,
         MAX_DEBUG_ELLIPSOIDS},
        {"labels", [](const QvV3d& p) { DebugDrawText3D(&p, "x"); }, &DebugDrawQueues::numTexts3D, MAX_DEBUG_TEXTS_3D},
    };
    for (const Case& k : cases) {
        SetSystemFlag(0, 0);
        k.queue(a);
        EXPECT_EQ(q.*k.count, 0u) << k.name;
        SetSystemFlag(0, 1);
        for (uint32_t i = 0; i < k.capacity + 1; ++i) k.queue(a);
        EXPECT_EQ(q.*k.count, k.capacity) << k.name;
        DebugDrawResetQueues();
        EXPECT_EQ(q.*k.count, 0u) << k.name;
    }
    DebugDrawLine(&a, &b, 10, 20, 30);
    EXPECT_FLOAT_EQ(q.lines[0].end.z, 6.0f);
    EXPECT_EQ(q.lines[0].blue, 30);
}

TEST_F(DebugDrawTest, LabelsUpTo511CharactersAreKeptLiterally) {
    DebugDrawText3D(&a, std::string(511, 'a').c_str());
    DebugDrawText3D(&a, std::string(512, 'b').c_str());
    DebugDrawText3D(&a, "100% %s");
    ASSERT_EQ(q.numTexts3D, 2u);
    EXPECT_EQ(std::string(q.texts3D[0].text), std::string(511, 'a'));
    EXPECT_STREQ(q.texts3D[1].text, "100% %s");
}

// The arrow: two head triangles with their tip at the end and base at nine
// tenths, then the shaft; a full triangle queue keeps the shaft, a full
// line queue drops everything.
TEST_F(DebugDrawTest, ArrowQueuesHeadThenShaft) {
    const QvV3d from{0, 0, 0}, to{0, 0, 10};
    DebugDrawArrow(&from, &to, 1, 2, 3);
    ASSERT_EQ(q.numTriangles, 2u);
    ASSERT_EQ(q.numLines, 1u);
    for (uint32_t t = 0; t < 2; ++t) {
        EXPECT_FLOAT_EQ(q.triangles[t].corners[1].z, 10.0f);
        EXPECT_FLOAT_EQ(q.triangles[t].corners[0].z, 9.0f);
        EXPECT_FLOAT_EQ(q.triangles[t].corners[2].z, 9.0f);
    }
    // Direction z, reference z: the first head is degenerate (d x Z = 0).
    EXPECT_FLOAT_EQ(q.triangles[0].corners[0].x, 0.0f);
    EXPECT_FLOAT_EQ(q.lines[0].end.z, 10.0f);

    // From a point to itself: two degenerate triangles and a zero line.
    DebugDrawResetQueues();
    DebugDrawArrow(&a, &a, 1, 2, 3);
    EXPECT_EQ(q.numTriangles, 2u);
    EXPECT_EQ(q.numLines, 1u);
    EXPECT_FLOAT_EQ(q.triangles[1].corners[0].y, 2.0f);

    DebugDrawResetQueues();
    for (uint32_t i = 0; i < MAX_DEBUG_TRIANGLES; ++i) DebugDrawTriangle(&a, &b, &c, 0, 0, 0);
    DebugDrawArrow(&from, &to, 1, 2, 3);
    EXPECT_EQ(q.numLines, 1u);
    for (uint32_t i = 1; i < MAX_DEBUG_LINES; ++i) DebugDrawLine(&a, &b, 0, 0, 0);
    DebugDrawResetQueues();
    for (uint32_t i = 0; i < MAX_DEBUG_LINES; ++i) DebugDrawLine(&a, &b, 0, 0, 0);
    DebugDrawArrow(&from, &to, 1, 2, 3);
    EXPECT_EQ(q.numTriangles, 0u);
}

// The unit shapes become their segment counts of lines through the matrix.
TEST_F(DebugDrawTest, ShapesQueueTheirSegmentsThroughTheMatrix) {
    QvMatrix m{};
    m.right = {2, 0, 0};
    m.up = {0, 2, 0};
    m.at = {0, 0, 2};
    m.pos = {10, 0, 0};
    struct Case {
        void (*draw)(const QvMatrix*, uint8_t, uint8_t, uint8_t);
        uint32_t segments;
    } const cases[] = {{DebugDrawSphere, 156}, {DebugDrawOrientedBox, 12}, {DebugDrawCylinder, 176}};
    for (const Case& k : cases) {
        DebugDrawResetQueues();
        k.draw(&m, 9, 8, 7);
        ASSERT_EQ(q.numLines, k.segments);
        for (uint32_t i = 0; i < q.numLines; ++i)
            for (const QvV3d& p : {q.lines[i].start, q.lines[i].end}) {
                const float r = std::sqrt((p.x - 10) * (p.x - 10) + p.y * p.y + p.z * p.z);
                EXPECT_LE(r, std::sqrt(3.0f) + 1e-4f);  // inside the scaled unit cube
            }
    }
    // The box: the top face's first edge, at y = +0.5 scaled by 2.
    EXPECT_EQ(q.numLines, 176u);
    DebugDrawResetQueues();
    DebugDrawOrientedBox(&m, 1, 1, 1);
    EXPECT_FLOAT_EQ(q.lines[0].start.y, 1.0f);
    EXPECT_FLOAT_EQ(q.lines[4].start.y, -1.0f);
    EXPECT_FLOAT_EQ(q.lines[8].start.y, 1.0f);
    EXPECT_FLOAT_EQ(q.lines[8].end.y, -1.0f);
    // A sphere of radius 1 (scale 2): every point on it.
    DebugDrawResetQueues();
    DebugDrawSphere(&m, 1, 1, 1);
    for (uint32_t i = 0; i < q.numLines; ++i) {
        const QvV3d& p = q.lines[i].start;
        EXPECT_NEAR(std::sqrt((p.x - 10) * (p.x - 10) + p.y * p.y + p.z * p.z), 1.0f, 1e-5f);
    }
    // The axes are three real arrows: 6 head triangles and 3 shafts.
    DebugDrawResetQueues();
    DebugDrawMatrixAxes(&m, 5.0f);
    EXPECT_EQ(q.numTriangles, 6u);
    ASSERT_EQ(q.numLines, 3u);
    EXPECT_FLOAT_EQ(q.lines[0].end.z, 5.0f);  // at first, blue
    EXPECT_EQ(q.lines[0].blue, 255);
    EXPECT_FLOAT_EQ(q.lines[1].end.x, 15.0f);  // then right, red
}

// Screen text: flag 2 gates DebugScreenPrintf, not DebugStatsPrintf; a
// piece that would bring the text to 2048 bytes is dropped whole and later
// shorter ones are still taken.
TEST_F(DebugDrawTest, ScreenTextGatesAndDropsWholePieces) {
    DebugScreenPrintf("off");
    DebugStatsPrintf("stats ");
    SetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT, 1);
    DebugScreenPrintf("%d%%", 5);
    EXPECT_STREQ(DebugScreenGetText(), "stats 5%");
    const std::string rest(DEBUG_SCREEN_TEXT_SIZE - 1 - 8, 'x');
    DebugScreenPrintf("%s!", rest.c_str());  // would reach 2048
    EXPECT_EQ(std::string(DebugScreenGetText()).size(), 8u);
    DebugScreenPrintf("%s", rest.c_str());  // reaches 2047
    EXPECT_EQ(std::string(DebugScreenGetText()).size(), DEBUG_SCREEN_TEXT_SIZE - 1);
    DebugScreenClear();
    DebugStatsPrintf("a");
    EXPECT_STREQ(DebugScreenGetText(), "a");
}

// The dumps: render states through the screen text with On and Off, and a
// matrix as four rows.
TEST_F(DebugDrawTest, MatrixDumpWritesFourRows) {
    SetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT, 1);
    QvMatrix m{};
    m.right = {1, 0, 0};
    m.pos = {1.5f, 2, 3};
    DebugPrintMatrix(&m);
    EXPECT_STREQ(DebugScreenGetText(),
                 "1.000000 0.000000 0.000000\n0.000000 0.000000 0.000000\n0.000000 0.000000 0.000000\n"
                 "1.500000 2.000000 3.000000\n\n");
}

}  // namespace
