/*
 * Runs the triangle strip methods over small triangle lists and checks that the mesh they produce
 * draws the same triangles. Strip() is the common path: it makes a build mesh, hands it to
 * QpBuildMeshGenerateTriStrip with the chosen callback, compares what the header draws, and
 * returns the indices so that a test can also look at their order or number. PathStrip is a
 * stripper written for the tests, and passes its cost back through recordedCost. The last test
 * goes through _qpMeshOptimise under a rising allocation limit.
 */
#include "vandre/world/qptristrip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vandre/world/qpbuildmeshfixture.h"

namespace {

using test::Triangle;

// Quick strips first, then tunnels over them.
QpTriStripMesh* QuickThenTunnel(QpTriStripMesh* mesh, void* data) {
    QpTriStripMeshQuick(mesh, nullptr);
    return QpTriStripMeshTunnel(mesh, data);
}

// Makes every shared side a strip edge (the fixture's shapes are simple
// paths) and records the default cost of the strip from its first end.
uint32_t recordedCost = 0;
QpTriStripMesh* PathStrip(QpTriStripMesh* mesh, void*) {
    // There are three edge slots for each polygon; one with a polygon on both sides is a shared
    // side, and the others are left alone.
    for (uint32_t e = 0; e < 3 * mesh->numPolygons; ++e)
        if (mesh->edges[e].poly1 != nullptr && mesh->edges[e].poly2 != nullptr)
            mesh->edges[e].strip = 1;
    for (uint32_t p = 0; p < mesh->numPolygons; ++p) {
        QpTriStripPolygon* polygon = mesh->polygons + p;
        // A path of three has strip edge counts 1, 2, 1, so only the middle polygon leaves the
        // list of ends. Its cleared link is also what the search below uses to pass it over.
        int stripEdges = 0;
        for (QpTriStripEdge* edge : polygon->edges) stripEdges += edge->strip != 0;
        if (stripEdges == 2) {  // no longer an end
            polygon->inEndLink.prev->next = polygon->inEndLink.next;
            polygon->inEndLink.next->prev = polygon->inEndLink.prev;
            polygon->inEndLink = {nullptr, nullptr};
        }
    }
    for (uint32_t p = 0; p < mesh->numPolygons; ++p)
        if (mesh->polygons[p].inEndLink.next != nullptr) {
            recordedCost = QpTriStripDefaultCost(mesh->polygons + p, 0x5151, nullptr);
            break;
        }
    return mesh;
}

class QpTriStripTest : public test::WorldEngineTest {
protected:
    void SetUp() override {
        test::WorldEngineTest::SetUp();
        material = QpMaterialCreate();
    }
    void TearDown() override {
        QpMaterialDestroy(material);
        test::WorldEngineTest::TearDown();
    }

    // The single mesh the method writes for the triangles, checked to draw
    // exactly the non-degenerate ones.
    std::vector<uint16_t> Strip(const std::vector<Triangle>& triangles, QpTriStripData data,
                                const std::string& what) {
        QpBuildMesh* buildMesh = test::BuildMeshOf(triangles, material);
        QpMeshHeader* header = QpBuildMeshGenerateTriStrip(buildMesh, &data);
        _qpBuildMeshDestroy(buildMesh);
        if (header == nullptr) {
            ADD_FAILURE() << what;
            return {};
        }
        EXPECT_EQ(header->serialNum, 0) << what;
        EXPECT_EQ(header->flags, qpMESHHEADERTRISTRIP) << what;
        EXPECT_EQ(header->numMeshes, 1) << what;
        // Triangles that repeat a vertex, such as {3, 3, 4}, cover nothing and are not expected in
        // the strip.
        std::vector<Triangle> drawable;
        for (const Triangle& t : triangles)
            if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2]) drawable.push_back(t);
        const QpMesh& mesh = _qpMeshHeaderMeshes(header)[0];
        const bool ignore = data.ignoreWinding != 0;
        EXPECT_EQ(test::Drawn(mesh, true, ignore), test::CanonicalAll(drawable, ignore)) << what;
        EXPECT_EQ(header->totalIndicesInMesh, mesh.numIndices);
        std::vector<uint16_t> indices(mesh.indices, mesh.indices + mesh.numIndices);
        _qpMeshDestroy(header);
        return indices;
    }

    QpMaterial* material = nullptr;
};

TEST_F(QpTriStripTest, EveryStripperDrawsExactlyItsTriangles) {
    QpTriStripTunnelData tunnel = {1.0f, 8, nullptr, nullptr};
    QpTriStripTunnelData noTunnels = {1.0f, 0, nullptr, nullptr};
    const struct {
        const char* name;
        QpTriStripMeshCallBack stripCB;
        void* data;
    } strippers[] = {
        {"quick", QpTriStripMeshQuick, nullptr},
        {"tunnel", QpTriStripMeshTunnel, &tunnel},
        {"quick then tunnel", QuickThenTunnel, &tunnel},
        {"no tunnels", QpTriStripMeshTunnel, &noTunnels},
    };
    // The second shape crosses side 1-2 in opposite directions, as consistent winding does, while
    // the third crosses it from 1 to 2 twice. The fan closes on vertex 1, and the last shape mixes
    // a degenerate and a lone triangle with a connected run.
    const std::vector<std::vector<Triangle>> shapes = {
        {{0, 1, 2}},
        {{0, 1, 2}, {2, 1, 3}},
        {{0, 1, 2}, {1, 2, 3}},  // neighbours whatever the winding
        {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 1}},
        test::Grid(5, 4),
        test::Patchwork(9, 7),
        {{0, 1, 2}, {3, 3, 4}, {5, 6, 7}, {2, 1, 8}, {8, 1, 9}, {9, 1, 10}},
    };
    for (const auto& stripper : strippers)
        for (uint32_t ignore : {0u, 1u})
            for (size_t s = 0; s < shapes.size(); ++s)
                Strip(shapes[s], {ignore, stripper.stripCB, stripper.data},
                      std::string(stripper.name) + (ignore ? " ignoring winding, shape " : ", shape ") +
                          std::to_string(s));
}

TEST_F(QpTriStripTest, LoneTrianglesAreWrittenInTheirOwnOrderAndJoined) {
    QpTriStripTunnelData noTunnels = {1.0f, 0, nullptr, nullptr};
    const QpTriStripData data = {0, QpTriStripMeshTunnel, &noTunnels};
    EXPECT_EQ(Strip({{7, 3, 5}}, data, "one"), (std::vector<uint16_t>{7, 3, 5}));
    // Without tunnels nothing is stripped: each triangle its own strip.
    const auto joined = Strip(test::Grid(2, 1), data, "grid");
    // Two cells make four triangles, and four separate strips need three indices each before joins
    // add more.
    EXPECT_GE(joined.size(), 4 * 3u);
}

TEST_F(QpTriStripTest, TunnelsJoinStripEnds) {
    QpTriStripTunnelData tunnel = {1.0f, 8, nullptr, nullptr};
    QpTriStripTunnelData noTunnels = {1.0f, 0, nullptr, nullptr};
    const auto grid = test::Grid(4, 1);
    const auto apart = Strip(grid, {1, QpTriStripMeshTunnel, &noTunnels}, "apart");
    const auto joined = Strip(grid, {1, QpTriStripMeshTunnel, &tunnel}, "joined");
    // The two runs differ only in the tunnel setting of 8 or 0. A single strip of n triangles
    // takes n + 2 indices, whereas separate ones take at least 3n.
    EXPECT_LT(joined.size(), apart.size());
    EXPECT_EQ(joined.size(), grid.size() + 2);  // one strip, no joins
}

TEST_F(QpTriStripTest, DefaultCostCountsSwapsAndTheShorterEndRun) {
    const struct {
        const char* name;
        std::vector<Triangle> path;
        uint32_t cost;
    } cases[] = {
        {"three of a fan", {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, 40000},
        {"a row without swaps", test::Grid(4, 1), 40000},
        // Six triangles round one vertex: every window of four shares it.
        {"a fan of six", {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 7}},
         40000 + 3 * 10000 + 1},
    };
    for (const auto& c : cases) {
        // Two cases expect the same 40000, so a cost left over from the case before could pass for
        // this one's.
        recordedCost = 0;
        Strip(c.path, {0, PathStrip, nullptr}, c.name);
        EXPECT_EQ(recordedCost, c.cost) << c.name;
    }
}

TEST_F(QpTriStripTest, DegenerateOnlyGivesTheEmptyHeaderAndFailuresGiveNull) {
    QpTriStripData data = {0, QpTriStripMeshQuick, nullptr};
    QpBuildMesh* degenerate = test::BuildMeshOf({{1, 1, 2}, {3, 4, 4}}, material);
    EXPECT_EQ(QpBuildMeshGenerateTriStrip(degenerate, &data), &qpMeshEmptyHeader);
    _qpBuildMeshDestroy(degenerate);

    QpTriStripTunnelData tunnel = {1.0f, 4, nullptr, nullptr};
    data = {0, QuickThenTunnel, &tunnel};
    QpMeshSetTriStripMethod(QpBuildMeshGenerateTriStrip, &data);
    bool succeeded = false;
    // Each pass lets one more allocation through, so the failure moves step by step along the
    // whole path until a pass succeeds.
    for (int32_t allowed = 0; !succeeded && allowed < 32; ++allowed) {
        QpBuildMesh* buildMesh = test::BuildMeshOf(test::Grid(3, 2), material);
        const size_t liveBefore = memory.live.size();
        memory.allowed = allowed;
        QpMeshHeader* header = _qpMeshOptimise(buildMesh, 1);
        memory.allowed = -1;
        if (header == nullptr) {
            EXPECT_EQ(memory.live.size(), liveBefore) << allowed;
            // A failed call leaves the build mesh with the caller, who must free it. On success it
            // is not touched again, as _qpMeshOptimise has taken it over.
            _qpBuildMeshDestroy(buildMesh);
        } else {
            succeeded = true;
            _qpMeshDestroy(header);
        }
    }
    EXPECT_TRUE(succeeded);
    // The method stays installed past this test and was given the address of a local, so it is
    // taken out before that local goes.
    QpMeshSetTriStripMethod(nullptr, nullptr);
    PendingError();
}

}  // namespace
