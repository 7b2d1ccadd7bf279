/*
 * Checks spline evaluation by value and debug drawing by the vertices it emits. Small hand-made
 * key and cubic tables go through the evaluation and time range calls, and the results are
 * compared with numbers that can be worked out on paper. The drawing tests hook an observer into
 * the VFX glue, which turns each strip drawn into a list of x values. Those lists collect in one
 * static vector, so it has to be emptied before a draw whose strips are counted.
 */
#include "pyra/shapes/splinepath.h"

#include <gtest/gtest.h>

#include <vector>

#include "pyra/shapes/shaperesource.h"
#include "pyra/src/glue/vfxglue.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/pipe/p2/qvim3d.h"

namespace {

// x: keys at 0, 1, 2 with values 0, 1, 4, two cubic segments; y: keys at 1
// and 3; z: one key.
struct Path {
    float xTimes[3] = {0, 1, 2}, xValues[3] = {0, 1, 4};
    // Four coefficients per segment, highest power first, applied to the time since the segment's
    // first key. Segment 1 is {0, 1, 2, 1}, so one unit in it reaches 1 + 2 + 1 = 4, the value of
    // the last key.
    float xCoefficients[8] = {0, 0, 1, 0, 0, 1, 2, 1};
    float yTimes[2] = {1, 3}, yValues[2] = {5, 7};
    // The local time is not scaled to the segment's length: t = 1.5 gives 0.5 + 5 = 5.5, where a
    // fraction of the two-unit span would give 5.25.
    float yCoefficients[4] = {0, 0, 1, 5};
    float zTimes[1] = {0.5f}, zValues[1] = {9};
    SplinePath path{};
    // The channels point into this object's own arrays, so a copied Path would still refer to the
    // arrays of its source. One key makes no segment, hence the null coefficients of z.
    Path() {
        path.channels[0] = {3, xCoefficients, xTimes, xValues};
        path.channels[1] = {2, yCoefficients, yTimes, yValues};
        path.channels[2] = {1, nullptr, zTimes, zValues};
    }
};

TEST(SplinePath, ChannelsEvaluateByKeysAndCubicsAndTheRangeSpansAllThree) {
    Path p;
    struct Case {
        float t, x, y, z;
    } cases[] = {
        {-1.0f, 0.0f, 5.0f, 9.0f},  // before every key: the first values
        {0.5f, 0.5f, 5.0f, 9.0f},   // inside segment 0: its cubic
        {1.0f, 1.0f, 5.0f, 9.0f},   // on an inner key: the next segment's d
        {1.5f, 2.25f, 5.5f, 9.0f},  // (0.5 + 2) x 0.5 + 1
        {5.0f, 4.0f, 7.0f, 9.0f},   // after every key: the last values
    };
    for (const Case& c : cases) {
        float out[3];
        SplinePath_EvaluateAtTime(&p.path, c.t, out);
        EXPECT_FLOAT_EQ(out[0], c.x) << c.t;
        EXPECT_FLOAT_EQ(out[1], c.y) << c.t;
        EXPECT_FLOAT_EQ(out[2], c.z) << c.t;
    }
    // The range runs from the earliest first key (0, 1, 0.5) to the latest last key (2, 3, 0.5),
    // so 0 to 3; the -1 seeds match neither.
    float start = -1, end = -1;
    SplinePath_GetTimeRange(&p.path, &start, &end);
    EXPECT_FLOAT_EQ(start, 0.0f);
    EXPECT_FLOAT_EQ(end, 3.0f);

    // end still holds 3 at this point, so a 0 in it shows that a path without keys has its range
    // written too.
    SplinePath empty{};
    SplinePath_GetTimeRange(&empty, &start, &end);
    EXPECT_FLOAT_EQ(start, 0.0f);
    EXPECT_FLOAT_EQ(end, 0.0f);
    // A channel without keys answers 0 rather than read before its values.
    EXPECT_EQ(SplineCam_EvaluateChannelAtTime(&empty.channels[0], 1.0f), 0.0f);
    SplinePath_AddRef(&p.path);
    EXPECT_EQ(p.path.refs, 1);
    // The path is part of a local and refs is read after the count returns to 0, so Release must
    // leave this memory alone.
    SplinePath_Release(&p.path);
    EXPECT_EQ(p.path.refs, 0);
}

// Records the x of every vertex of each strip drawn.
class DrawTest : public test::StartedEngineTest {
protected:
    void SetUp() override {
        test::StartedEngineTest::SetUp();
        if (HasFatalFailure()) return;
        strips.clear();
        // The lambda captures nothing and reaches strips because that member is static.
        previous = VFXGlue_SetDebugDrawObserver([](const QvIm3DVertex* v, int32_t n, int32_t) {
            std::vector<float> xs;
            for (int32_t i = 0; i < n; ++i) xs.push_back(v[i].objVertex.x);
            strips.push_back(xs);
        });
    }
    // Runs even if SetUp stopped early, in which case previous is still null. The observer is put
    // back before the engine goes down.
    void TearDown() override {
        VFXGlue_SetDebugDrawObserver(previous);
        test::StartedEngineTest::TearDown();
    }
    static std::vector<std::vector<float>> strips;
    VFXDebugDrawObserver previous = nullptr;
    const vec4flt white = {{1.0f, 1.0f, 1.0f}, 1.0f};
};

std::vector<std::vector<float>> DrawTest::strips;

TEST_F(DrawTest, PolylinesGoInStripsOfThirtyTwoSharingAPoint) {
    std::vector<vec4flt> points;
    for (int i = 0; i < 70; ++i) points.push_back({{static_cast<float>(i), 0.0f, 0.0f}, 1.0f});
    struct Case {
        int32_t count;
        std::vector<size_t> sizes;
        std::vector<float> firsts;
    } cases[] = {{1, {}, {}}, {2, {2}, {0}}, {32, {32}, {0}}, {40, {32, 9}, {0, 31}}, {70, {32, 32, 8}, {0, 31, 62}}};
    // Each further strip starts on the last point of the one before, so it advances 31 points: 70
    // points split into 0 to 31, 31 to 62 and 62 to 69, the last holding 8. A single point draws
    // nothing.
    for (const Case& c : cases) {
        strips.clear();
        VFXDrawPolyline(points.data(), c.count, &white, nullptr);
        ASSERT_EQ(strips.size(), c.sizes.size()) << c.count;
        for (size_t i = 0; i < strips.size(); ++i) {
            EXPECT_EQ(strips[i].size(), c.sizes[i]) << c.count;
            EXPECT_EQ(strips[i][0], c.firsts[i]) << c.count;
        }
        if (!strips.empty()) {
            EXPECT_EQ(strips.back().back(), static_cast<float>(c.count - 1)) << c.count;
        }
    }
}

TEST_F(DrawTest, ShapeStripsAreDrawnApartAndPathsAtThirtyTwoSamples) {
    // Two strips of two nodes, as a cross, drawn at scale 2.
    ShapeNode nodes[4] = {};
    const float xs[4] = {-0.5f, 0.5f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        nodes[i].position[0] = xs[i];
        nodes[i].kind = i % 2 == 0 ? ShapeNode::kStripStart : ShapeNode::kContinues;
    }
    ShapeNodes_Draw(nodes, 4, &white, nullptr, 2.0f);
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0], (std::vector<float>{-1.0f, 1.0f}));
    EXPECT_EQ(strips[1], (std::vector<float>{0.0f, 0.0f}));

    // One strip of 40 nodes: 32, then 9 starting at node 31.
    std::vector<ShapeNode> line(40);
    for (int i = 0; i < 40; ++i) {
        line[i].position[0] = static_cast<float>(i);
        line[i].kind = i == 0 ? ShapeNode::kStripStart : ShapeNode::kContinues;
    }
    strips.clear();
    ShapeNodes_Draw(line.data(), 40, &white, nullptr, 1.0f);
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[1].size(), 9u);
    EXPECT_EQ(strips[1][0], 31.0f);

    Path p;
    strips.clear();
    // The 32 samples exactly fill one strip, so no second one begins.
    SplinePath_Draw(&p.path, &white, nullptr, 1.0f);
    ASSERT_EQ(strips.size(), 1u);
    ASSERT_EQ(strips[0].size(), 32u);
    EXPECT_FLOAT_EQ(strips[0][0], 0.0f);
    EXPECT_FLOAT_EQ(strips[0][31], 4.0f);  // t = 3: after x's last key
}

}  // namespace
