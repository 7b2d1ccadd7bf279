/*
 * Runs the 2D draw calls against an open device whose four 2D function pointers are swapped for
 * local functions that log their arguments and return a scripted answer. The fixture installs
 * those functions before a test and puts the whole saved device back afterwards. Each fixture test
 * then compares the log in drawCalls with what was passed in, and the assertion texts gathered by
 * the debug handler with the checks that should have failed. The last test uses no fixture: it
 * brings up the engine on a recording device and follows one strip through to the driver.
 */
#include "vandre/src/qvim2d.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/gfx/recordingdevice.h"
#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvmathfixture.h"
#include "vandre/src/qvengine.h"

namespace {

// A device whose 2D functions note each call (which function, and its
// arguments) and give a scripted answer.
struct DrawCall {
    char kind;  // 'l'ine, 't'riangle, 'p'rimitive, 'i'ndexed
    int32_t primType;
    QvIm2DVertex* vertices;
    int32_t numVertices;
    int32_t verts[3];
    const uint16_t* indices;
    int32_t numIndices;
};
std::vector<DrawCall> drawCalls;
// Returned by the four functions below, so a test can tell the device's own answer from one made
// by the argument checks.
bool drawAnswer = true;

bool Line(QvIm2DVertex* vertices, int32_t numVertices, int32_t vert1, int32_t vert2) {
    // Slots that a call has no argument for hold -1, which cannot be mistaken for a vertex number
    // passed in by a valid draw.
    drawCalls.push_back({'l', 0, vertices, numVertices, {vert1, vert2, -1}, nullptr, 0});
    return drawAnswer;
}
bool Triangle(QvIm2DVertex* vertices, int32_t numVertices, int32_t vert1, int32_t vert2,
              int32_t vert3) {
    drawCalls.push_back({'t', 0, vertices, numVertices, {vert1, vert2, vert3}, nullptr, 0});
    return drawAnswer;
}
bool Primitive(int32_t primType, QvIm2DVertex* vertices, int32_t numVertices) {
    drawCalls.push_back({'p', primType, vertices, numVertices, {-1, -1, -1}, nullptr, 0});
    return drawAnswer;
}
bool Indexed(int32_t primType, QvIm2DVertex* vertices, int32_t numVertices,
             const uint16_t* indices, int32_t numIndices) {
    drawCalls.push_back(
        {'i', primType, vertices, numVertices, {-1, -1, -1}, indices, numIndices});
    return drawAnswer;
}

class QvIm2DTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The copy is taken before the pointers are replaced; taken later, it would hold the local
        // functions and TearDown would restore those.
        saved = QVSRCGLOBAL(dOpenDevice);
        QvDevice& device = QVSRCGLOBAL(dOpenDevice);
        device.fpIm2DRenderLine = Line;
        device.fpIm2DRenderTriangle = Triangle;
        device.fpIm2DRenderPrimitive = Primitive;
        device.fpIm2DRenderIndexedPrimitive = Indexed;
        // The log and the answer are globals that outlive a fixture, so a previous test's calls
        // and a false answer must be reset here.
        drawCalls.clear();
        drawAnswer = true;
    }
    // Restoring the whole struct also undoes changes made inside a test, such as the indexed
    // pointer that one of them sets to null.
    void TearDown() override { QVSRCGLOBAL(dOpenDevice) = saved; }

    std::vector<std::string> Asserts() const {
        return test::AssertConditions(debug.TextsOf(qvDEBUGASSERT));
    }

    test::RecordingEngineDebugHandler debug;
    QvDevice saved;
    // The contents stay zero because the local functions record only the address and the count and
    // do not read a vertex.
    QvIm2DVertex vertices[4] = {};
};

TEST_F(QvIm2DTest, GoodDrawsReachTheDeviceWithTheirArguments) {
    // Two triangles over four vertices; the highest index, 3, is the last one that a count of 4
    // allows.
    const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    EXPECT_TRUE(QvIm2DRenderLine(vertices, 4, 0, 3));
    EXPECT_TRUE(QvIm2DRenderTriangle(vertices, 4, 3, 1, 2));
    EXPECT_TRUE(QvIm2DRenderPrimitive(qvPRIMTYPETRISTRIP, vertices, 4));
    // The arguments of the next call are valid, so its false result can only be the device's
    // answer handed back. The fourth entry in drawCalls confirms that the device was reached.
    drawAnswer = false;
    EXPECT_FALSE(QvIm2DRenderIndexedPrimitive(qvPRIMTYPETRILIST, vertices, 4, indices, 6));

    // A fatal check, because the lines below index the log up to entry 3.
    ASSERT_EQ(drawCalls.size(), 4u);
    EXPECT_EQ(drawCalls[0].kind, 'l');
    EXPECT_EQ(drawCalls[0].vertices, vertices);
    EXPECT_EQ(drawCalls[0].numVertices, 4);
    EXPECT_EQ(drawCalls[0].verts[0], 0);
    EXPECT_EQ(drawCalls[0].verts[1], 3);
    EXPECT_EQ(drawCalls[1].kind, 't');
    EXPECT_EQ(drawCalls[1].verts[0], 3);
    EXPECT_EQ(drawCalls[1].verts[2], 2);
    EXPECT_EQ(drawCalls[2].kind, 'p');
    EXPECT_EQ(drawCalls[2].primType, qvPRIMTYPETRISTRIP);
    EXPECT_EQ(drawCalls[3].kind, 'i');
    EXPECT_EQ(drawCalls[3].primType, qvPRIMTYPETRILIST);
    EXPECT_EQ(drawCalls[3].indices, indices);
    EXPECT_EQ(drawCalls[3].numIndices, 6);
    EXPECT_TRUE(Asserts().empty());
}

// Arguments that would send the device outside the vertices are reported and
// answered false before the device is called.
TEST_F(QvIm2DTest, LineAndTriangleCheckTheirVertices) {
    // For a line the third entry of verts is ignored. The texts in asserts are listed in the order
    // in which the checks report.
    struct Case {
        const char* name;
        bool triangle;
        bool withVertices;
        int32_t numVertices;
        int32_t verts[3];
        std::vector<std::string> asserts;
    };
    // The checks do not stop at the first failure. With a count of 0 and vertices 0 and 0, the
    // count is reported and then both upper bounds, as 0 < 0 is false, while the lower bounds
    // hold. With null vertices and a count of 4, numbers 0 and 1 are in range, so only the pointer
    // is reported.
    const Case cases[] = {
        {"no vertices", false, false, 4, {0, 1, 0}, {"vertices"}},
        {"none counted", false, true, 0, {0, 0, 0},
         {"numVertices > 0", "vert1 < numVertices", "vert2 < numVertices"}},
        {"vert2 past the end", false, true, 4, {0, 4, 0}, {"vert2 < numVertices"}},
        {"negative vert1", false, true, 4, {-1, 2, 0}, {"0 <= vert1"}},
        {"vert3 past the end", true, true, 4, {0, 1, 7}, {"vert3 < numVertices"}},
        {"negative vert3", true, true, 4, {0, 1, -2}, {"0 <= vert3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reports pile up in the handler, so without this a case would also see the texts of the
        // cases before it.
        debug.reports.clear();
        QvIm2DVertex* given = c.withVertices ? vertices : nullptr;
        const bool drawn =
            c.triangle
                ? QvIm2DRenderTriangle(given, c.numVertices, c.verts[0], c.verts[1], c.verts[2])
                : QvIm2DRenderLine(given, c.numVertices, c.verts[0], c.verts[1]);
        EXPECT_FALSE(drawn);
        // The texts are compared only where checks are reported; the false answer and the
        // untouched device are required either way.
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(Asserts(), c.asserts);
        }
    }
    EXPECT_TRUE(drawCalls.empty());
}

TEST_F(QvIm2DTest, PrimitiveChecksItsVertices) {
    // No vertices counted is reported but reaches the device, which draws nothing.
    EXPECT_TRUE(QvIm2DRenderPrimitive(qvPRIMTYPELINELIST, vertices, 0));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(Asserts(), (std::vector<std::string>{"numVertices"}));
    }
    ASSERT_EQ(drawCalls.size(), 1u);

    debug.reports.clear();
    EXPECT_FALSE(QvIm2DRenderPrimitive(qvPRIMTYPELINELIST, nullptr, 2));
    EXPECT_FALSE(QvIm2DRenderPrimitive(qvPRIMTYPELINELIST, vertices, -3));
    if constexpr (test::kReportsChecks) {
        // Each call adds one text. A count of -3 is not zero, so it fails the sign check alone and
        // not the "numVertices" check seen above.
        EXPECT_EQ(Asserts(), (std::vector<std::string>{"vertices", "0 <= numVertices"}));
    }
    // Still the single call from the zero count, so neither refused draw reached the device.
    EXPECT_EQ(drawCalls.size(), 1u);
}

TEST_F(QvIm2DTest, EmptyIndexedPrimitiveReachesTheDeviceWithoutReports) {
    // Null pointers are accepted as long as their counts are 0. Unlike the unindexed draw, a zero
    // vertex count is not reported here.
    EXPECT_TRUE(QvIm2DRenderIndexedPrimitive(qvPRIMTYPETRILIST, nullptr, 0, nullptr, 0));
    ASSERT_EQ(drawCalls.size(), 1u);
    EXPECT_EQ(drawCalls[0].vertices, nullptr);
    EXPECT_EQ(drawCalls[0].indices, nullptr);
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(QvIm2DTest, IndexedPrimitiveReportsEveryBadIndexAndIsNotDrawn) {
    // 4 and 9 lie past the four vertices; 3 is the last good one.
    const uint16_t indices[] = {0, 4, 3, 9, 4};
    EXPECT_FALSE(QvIm2DRenderIndexedPrimitive(qvPRIMTYPETRILIST, vertices, 4, indices, 5));
    if constexpr (test::kReportsChecks) {
        // One report per bad position, not per distinct value: positions 1, 3 and 4 fail, and the
        // repeated 4 counts twice.
        EXPECT_EQ(Asserts(), std::vector<std::string>(3, "validIndex"));
    }
    // The count is read as the 16-bit value the indices are: 65537 vertices
    // allow only index 0.
    debug.reports.clear();
    const uint16_t low[] = {0, 1};
    // 65537 is 0x10001, whose low 16 bits are 1. Index 0 passes as 0 < 1 and index 1 fails, giving
    // exactly one report.
    EXPECT_FALSE(QvIm2DRenderIndexedPrimitive(qvPRIMTYPELINELIST, vertices, 65537, low, 2));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(Asserts(), (std::vector<std::string>{"validIndex"}));
    }
    EXPECT_TRUE(drawCalls.empty());
}

TEST_F(QvIm2DTest, IndexedPrimitiveChecksItsArguments) {
    const uint16_t indices[] = {0, 1, 2};
    struct Case {
        const char* name;
        bool withVertices;
        int32_t numVertices;
        bool withIndices;
        int32_t numIndices;
        std::vector<std::string> asserts;
    };
    // Each row breaks one rule. The negative vertex count goes with no indices, so no index check
    // adds a text. In the last row a vertex count of 0 passes the pointer check, but then no index
    // can be below it and each of the three is reported.
    const Case cases[] = {
        {"negative vertex count", true, -1, true, 0, {"0 <= numVertices"}},
        {"vertices missing", false, 3, true, 3, {"(0 == numVertices) || (NULL != vertices)"}},
        {"negative index count", true, 3, true, -2, {"0 <= numIndices"}},
        {"indices missing", true, 3, false, 3, {"(0 == numIndices) || (NULL != indices)"}},
        {"indices without vertices", true, 0, true, 3, {"validIndex", "validIndex", "validIndex"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        debug.reports.clear();
        EXPECT_FALSE(QvIm2DRenderIndexedPrimitive(qvPRIMTYPETRILIST,
                                                  c.withVertices ? vertices : nullptr,
                                                  c.numVertices,
                                                  c.withIndices ? indices : nullptr,
                                                  c.numIndices));
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(Asserts(), c.asserts);
        }
    }
    EXPECT_TRUE(drawCalls.empty());

    // A device without the indexed function is reported, and not called.
    debug.reports.clear();
    QVSRCGLOBAL(dOpenDevice).fpIm2DRenderIndexedPrimitive = nullptr;
    // The arguments are valid, so the missing function is the only reason for the refusal.
    EXPECT_FALSE(QvIm2DRenderIndexedPrimitive(qvPRIMTYPETRILIST, vertices, 3, indices, 3));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(Asserts(), (std::vector<std::string>{
                                 "NULL != QVSRCGLOBAL(dOpenDevice).fpIm2DRenderIndexedPrimitive"}));
    }
}

// Through a started engine, a draw reaches the driver's 2D renderer.
TEST(QvIm2DEngine, DrawsReachTheDriver) {
    test::RecordingEngineDebugHandler debug;
    test::RecordingMemoryTable memory;
    test::RecordingDevice device;
    const QvEngineOpenArgs args = {0};
    // The order is init, open, start, and the end of the test undoes it in reverse. The handler,
    // memory table and device are declared first so that they outlive the engine.
    ASSERT_TRUE(QvEngineInit(&memory.table, 0, 4096));
    ASSERT_TRUE(QvEngineOpen(&args));
    ASSERT_TRUE(QvEngineStart());

    const float z = QvIm2DGetNearScreenZ();
    // Four corners of a 10 by 10 square in strip order: the first two share the left edge, the
    // last two the right edge.
    QvIm2DVertex strip[4] = {{0, 0, z, 1, 0xFFFFFFFFu, 0, 0},
                             {0, 10, z, 1, 0xFFFFFFFFu, 0, 1},
                             {10, 0, z, 1, 0xFFFFFFFFu, 1, 0},
                             {10, 10, z, 1, 0xFFFFFFFFu, 1, 1}};
    EXPECT_TRUE(QvIm2DRenderPrimitive(qvPRIMTYPETRISTRIP, strip, 4));
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].primitive, platform::gfx::D3DPT_TRIANGLESTRIP);
    // Vertex 3 is the corner at (10, 10), so its first register starts with x = 10.
    EXPECT_EQ(device.draws[0].vertices[3].reg[0][0], 10.0f);

    ASSERT_TRUE(QvEngineStop());
    ASSERT_TRUE(QvEngineClose());
    ASSERT_TRUE(QvEngineTerm());
    EXPECT_TRUE(debug.TextsOf(qvDEBUGASSERT).empty());
}

}  // namespace
