/*
 * Draws debug boxes, matrix axes, lines, an arrow and screen text, then reads back the records,
 * queue counts and text those calls leave behind. That storage outlives a single call, so the
 * fixture clears it and switches drawing and text on before each test, and undoes both afterwards.
 * Where the development tools are absent the same calls have to leave nothing, so the record count
 * is asserted before any record is indexed.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "framework/core/streamhandler/streamhandler.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "modules/camera/cameradebug.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

// TearDown writes 0 to both flags instead of putting earlier values back, so whatever runs after
// these tests starts with debug drawing and debug text switched off.
class CameraDebugShapes : public testing::Test {
protected:
    void SetUp() override {
        ClearDebugDraw();
        SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);
        SetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT, 1);
    }
    void TearDown() override {
        ClearDebugDraw();
        SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 0);
        SetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT, 0);
    }
};

// Exact comparison is enough here because the inputs are small whole numbers and halves, which
// floats hold without rounding.
bool Same(const QvV3d& a, const QvV3d& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

TEST_F(CameraDebugShapes, AxisAlignedBoxDrawsTwelveDistinctEdgesInOrder) {
    const QvV3d a{1, 2, 3}, b{-1, -2, -3};
    DebugDrawAxisAlignedBox(&a, &b, 10, 20, 30);
    const auto& records = GetDebugDrawRecords();
    ASSERT_EQ(records.size(), test::kDevelopmentTools ? 12u : 0u) << "Final draws nothing";
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    // Edge 0-1: corner 0 is all B, corner 1 takes x from A.
    EXPECT_TRUE(Same(records[0].from, b));
    EXPECT_TRUE(Same(records[0].to, QvV3d{1, -2, -3}));
    // Edge 3-7 is last: corner 7 is all A.
    EXPECT_TRUE(Same(records[11].to, a));
    // A set drops repeats, so 12 entries from 12 records prove that no edge was drawn twice in the
    // same direction.
    std::set<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>> edges;
    for (const DebugDrawRecord& r : records) {
        EXPECT_EQ(r.shape, DebugDrawKind::Line);
        EXPECT_EQ(r.red, 10);
        EXPECT_EQ(r.green, 20);
        EXPECT_EQ(r.blue, 30);
        // Every edge of a box differs from its other corner in exactly one axis.
        EXPECT_EQ((r.from.x != r.to.x) + (r.from.y != r.to.y) + (r.from.z != r.to.z), 1);
        edges.insert({{r.from.x, r.from.y, r.from.z}, {r.to.x, r.to.y, r.to.z}});
    }
    EXPECT_EQ(edges.size(), 12u);
}

TEST_F(CameraDebugShapes, MatrixAxesAreAtRightUpArrowsOfTheGivenLength) {
    QvMatrix m{};
    m.right = {0, 0, -2};  // unnormalised axes are normalised
    m.up = {0, 3, 0};
    m.at = {0.5f, 0, 0};
    m.pos = {1, 1, 1};
    DebugDrawMatrixAxes(&m, 2.0f);
    const auto& r = GetDebugDrawRecords();
    ASSERT_EQ(r.size(), test::kDevelopmentTools ? 3u : 0u) << "Final draws nothing";
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    // Each end is the position plus the unit axis times 2, in the order at, right, up. For at,
    // {0.5, 0, 0} becomes {1, 0, 0}, and {1, 1, 1} + {2, 0, 0} gives {3, 1, 1}.
    const QvV3d ends[] = {{3, 1, 1}, {1, 1, -1}, {1, 3, 1}};
    const uint8_t colours[3][3] = {{0, 0, 255}, {255, 0, 0}, {0, 255, 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].shape, DebugDrawKind::Arrow);
        EXPECT_TRUE(Same(r[i].from, m.pos));
        EXPECT_TRUE(Same(r[i].to, ends[i]));
        EXPECT_EQ(r[i].red, colours[i][0]);
        EXPECT_EQ(r[i].green, colours[i][1]);
        EXPECT_EQ(r[i].blue, colours[i][2]);
    }
}

TEST_F(CameraDebugShapes, BoxIsAWireSphereScaledByItsDiameter) {
    const QvV3d centre{4, 5, 6};
    DebugDrawBox(&centre, 1.5f, 1, 2, 3);
    const auto& r = GetDebugDrawRecords();
    ASSERT_EQ(r.size(), test::kDevelopmentTools ? 1u : 0u) << "Final draws nothing";
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    EXPECT_EQ(r[0].shape, DebugDrawKind::Sphere);
    // The size argument counts from the centre outwards: 1.5 gives matrix rows of length 3, twice
    // the value passed.
    EXPECT_TRUE(Same(r[0].matrix.right, QvV3d{3, 0, 0}));
    EXPECT_TRUE(Same(r[0].matrix.up, QvV3d{0, 3, 0}));
    EXPECT_TRUE(Same(r[0].matrix.at, QvV3d{0, 0, 3}));
    EXPECT_TRUE(Same(r[0].matrix.pos, centre));
    EXPECT_EQ(r[0].blue, 3);
}

TEST_F(CameraDebugShapes, LinesAndTextStopAtTheFrameLimits) {
    const QvV3d a{0, 0, 0}, b{1, 0, 0};
    for (uint32_t i = 0; i < MAX_DEBUG_LINES + 5; ++i) DebugDrawLine(&a, &b, 1, 1, 1);
    // The line queue is already full here, so the arrow can add no line, and it must not leave its
    // triangles behind either.
    DebugDrawArrow(&a, &b, 1, 1, 1);
    EXPECT_EQ(DebugDrawGetQueues().numLines, test::kDevelopmentTools ? uint32_t{MAX_DEBUG_LINES} : 0u);
    EXPECT_EQ(DebugDrawGetQueues().numTriangles, 0u) << "the arrow is dropped whole";

    const std::string kShown = test::kDevelopmentTools ? "cam 1 ok" : "";  // Final has no debug text
    DebugScreenPrintf("cam %d", 1);
    DebugScreenPrintf("%s", std::string(DEBUG_SCREEN_TEXT_SIZE, 'x').c_str());  // too long: dropped
    // The oversized text before this must not block later calls: "cam 1" and " ok" join up as if
    // it had never been printed.
    DebugScreenPrintf(" %s", "ok");
    EXPECT_EQ(GetDebugScreenText(), kShown);
    SetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT, 0);  // the debug text display off: nothing added
    DebugScreenPrintf("hidden");
    EXPECT_EQ(GetDebugScreenText(), kShown);
    SetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT, 1);

    ClearDebugDraw();
    EXPECT_TRUE(GetDebugDrawRecords().empty());
    EXPECT_TRUE(GetDebugScreenText().empty());
}

}  // namespace
