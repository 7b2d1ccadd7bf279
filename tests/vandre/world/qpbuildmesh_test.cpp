/*
 * Feeds triangle tables to the list and strip generators and checks the meshes that come out by
 * the triangles they draw, since the index order differs between methods. The generators leave the
 * build mesh to the caller, whereas _qpMeshOptimise uses it up when it succeeds and leaves it
 * alone when it fails. That ownership rule decides which tests destroy a build mesh. The fixture
 * supplies two opaque materials and a blended one, and puts the strip method registry back after
 * each test.
 */
#include "vandre/world/qpbuildmesh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vandre/world/qpbuildmeshfixture.h"

namespace {

using test::Triangle;

// Pairs a generator with the way its output has to be compared: with ignoreWinding a triangle may
// come out turned over and still count as drawn.
struct Method {
    const char* name;
    QpMeshTriStripMethod method;
    bool ignoreWinding;
};

// The default method must stay first, because StripsOfOneOrTwoTriangles takes binMethods[0] for
// its exact index order.
const Method binMethods[] = {
    {"default", QpBuildMeshGenerateDefaultTriStrip, false},
    {"default ignoring winding", QpBuildMeshGenerateDefaultIgnoreWindingTriStrip, true},
    {"preprocess", QpBuildMeshGeneratePreprocessTriStrip, false},
    {"preprocess ignoring winding", QpBuildMeshGeneratePreprocessIgnoreWindingTriStrip, true},
    {"exhaustive", QpBuildMeshGenerateExhaustiveTriStrip, false},
    {"exhaustive ignoring winding", QpBuildMeshGenerateExhaustiveIgnoreWindingTriStrip, true},
};

// Stands for a method that fails. The data pointer must be the int registered with it, which
// counts the calls.
QpMeshHeader* CountingMethod(QpBuildMesh*, void* data) {
    ++*static_cast<int*>(data);
    return nullptr;
}

class QpBuildMeshTest : public test::WorldEngineTest {
protected:
    void SetUp() override {
        test::WorldEngineTest::SetUp();
        opaque = QpMaterialCreate();
        other = QpMaterialCreate();
        translucent = QpMaterialCreate();
        // An alpha one below 255 is enough for the material to be grouped with the blended ones.
        const QvRGBA almost = {255, 255, 255, 254};
        QpMaterialSetColor(translucent, &almost);
    }
    void TearDown() override {
        for (QpMaterial* m : {opaque, other, translucent}) QpMaterialDestroy(m);
        // The registry outlives a test, and MethodRegistryRestoresTheDefaultForNull registers a
        // pointer to one of its locals, so it is reset here.
        QpMeshSetTriStripMethod(nullptr, nullptr);
        test::WorldEngineTest::TearDown();
    }

    // Runs the method, checks that every mesh draws exactly its triangles,
    // and returns the header's meshes as index lists.
    std::vector<std::vector<uint16_t>> Strip(const Method& method,
                                             const std::vector<Triangle>& triangles) {
        // All triangles get one material, which is why a mesh can be compared with the whole input
        // further down.
        QpBuildMesh* buildMesh = test::BuildMeshOf(triangles, opaque);
        QpMeshHeader* header = method.method(buildMesh, nullptr);
        // The build mesh goes before the header is looked at, so the header must not depend on it.
        _qpBuildMeshDestroy(buildMesh);
        std::vector<std::vector<uint16_t>> meshes;
        if (header == nullptr) return meshes;
        EXPECT_EQ(header->flags, qpMESHHEADERTRISTRIP) << method.name;
        uint32_t total = 0;
        for (uint32_t m = 0; m < header->numMeshes; ++m) {
            const QpMesh& mesh = _qpMeshHeaderMeshes(header)[m];
            EXPECT_EQ(test::Drawn(mesh, true, method.ignoreWinding),
                      test::CanonicalAll(triangles, method.ignoreWinding))
                << method.name;
            // Copies the indices, as they go away with the header below.
            meshes.emplace_back(mesh.indices, mesh.indices + mesh.numIndices);
            total += mesh.numIndices;
        }
        EXPECT_EQ(header->totalIndicesInMesh, total);
        // The sum over the meshes has been checked against the header by now; the header is the
        // caller's to destroy.
        _qpMeshDestroy(header);
        return meshes;
    }

    QpMaterial* opaque = nullptr;
    QpMaterial* other = nullptr;
    QpMaterial* translucent = nullptr;
};

TEST_F(QpBuildMeshTest, NoTrianglesGiveTheSharedEmptyHeader) {
    // Flag 0 asks for a triangle list, flag 1 for strips; both give the same shared header, which
    // must not be destroyed.
    for (uint32_t flags : {0u, 1u}) {
        QpBuildMesh* buildMesh = _qpBuildMeshCreate(0);
        EXPECT_EQ(_qpMeshOptimise(buildMesh, flags), &qpMeshEmptyHeader);  // and it is gone
    }
    // Has room for four triangles but holds none: being empty depends on the count, not on the
    // space.
    QpBuildMesh* buildMesh = _qpBuildMeshCreate(4);
    for (const Method& method : binMethods)
        EXPECT_EQ(method.method(buildMesh, nullptr), &qpMeshEmptyHeader) << method.name;
    EXPECT_EQ(QpBuildMeshGenerateTrivialTriStrip(buildMesh, nullptr), &qpMeshEmptyHeader);
    _qpBuildMeshDestroy(buildMesh);
}

TEST_F(QpBuildMeshTest, AddTriangleGrowsTheArrayByOneWithTheResizeHint) {
    QpBuildMesh* buildMesh = _qpBuildMeshCreate(1);
    // The fixture adds to the given build mesh without making room first. With space for one, the
    // second and third triangles each force a resize, ending at a space of exactly 3.
    test::BuildMeshOf({{0, 1, 2}, {2, 1, 3}, {3, 4, 5}}, opaque, 0, buildMesh);
    EXPECT_EQ(buildMesh->numTriangles, 3u);
    EXPECT_EQ(buildMesh->triangleSpace, 3u);
    EXPECT_EQ(buildMesh->triangles[2].vertIndex[2], 5);
    EXPECT_TRUE(Allocated(0x1030502));
    // Zero lets no further allocation succeed, and -1 lifts the limit again. The failed add must
    // leave the count at 3.
    memory.allowed = 0;
    EXPECT_EQ(_qpBuildMeshAddTriangle(buildMesh, opaque, 6, 7, 8, 0, 0, 0, 0), nullptr);
    memory.allowed = -1;
    EXPECT_EQ(buildMesh->numTriangles, 3u);
    EXPECT_EQ(PendingError().errorCode, E_QV_NOMEM);
    _qpBuildMeshDestroy(buildMesh);
}

TEST_F(QpBuildMeshTest, EveryBinMethodDrawsExactlyItsTriangles) {
    const std::vector<std::vector<Triangle>> shapes = {
        {{0, 1, 2}},
        {{0, 1, 2}, {2, 1, 3}},
        {{0, 1, 2}, {1, 2, 3}},  // the second one turned over: no neighbours
        {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 1}},  // a fan
        test::Grid(4, 3),
        test::Patchwork(9, 7),
        {{0, 1, 2}, {5, 6, 7}, {9, 8, 7}, {2, 1, 3}, {3, 1, 4}},
    };
    // The input is one material throughout, so separate strips have to be joined into a single
    // mesh, even for shapes whose parts do not touch.
    for (const Method& method : binMethods)
        for (const auto& shape : shapes) {
            const auto meshes = Strip(method, shape);
            EXPECT_EQ(meshes.size(), 1u) << method.name;
        }
}

TEST_F(QpBuildMeshTest, StripsOfOneOrTwoTriangles) {
    for (const Method& method : binMethods) {
        EXPECT_EQ(Strip(method, {{4, 5, 6}}), (std::vector<std::vector<uint16_t>>{{4, 5, 6}}))
            << method.name;
        // a-b-c with c-b-d share b-c the opposite way round: one strip of four.
        EXPECT_EQ(Strip(method, {{0, 1, 2}, {2, 1, 3}})[0].size(), 4u) << method.name;
        // Wound alike they are no neighbours: two strips with joining indices.
        EXPECT_GT(Strip(method, {{0, 1, 2}, {1, 2, 3}})[0].size(), 6u) << method.name;
    }
    // Read as a strip, 3 2 1 0 draws (3, 2, 1), which is the second input triangle rotated. Then
    // comes (2, 1, 0) with its first two swapped for the odd position, giving (1, 2, 0), the first
    // input triangle rotated.
    EXPECT_EQ(Strip(binMethods[0], {{0, 1, 2}, {2, 1, 3}}),
              (std::vector<std::vector<uint16_t>>{{3, 2, 1, 0}}));
}

TEST_F(QpBuildMeshTest, MaterialsAreGroupedUnblendedFirst) {
    QpBuildMesh* buildMesh = _qpBuildMeshCreate(0);
    // The translucent material has the lower index but is blended.
    test::BuildMeshOf({{0, 1, 2}}, translucent, 0, buildMesh);
    // Material indices are 0 for translucent, 1 for opaque and 2 for other. Unblended ones come
    // first and then go by index, so the order is 1, 2, 0. The two translucent triangles merge,
    // giving three meshes from four triangles.
    test::BuildMeshOf({{3, 4, 5}}, other, 2, buildMesh);
    test::BuildMeshOf({{6, 7, 8}}, opaque, 1, buildMesh);
    test::BuildMeshOf({{9, 10, 11}}, translucent, 0, buildMesh);
    // The trivial method runs last and still sees the input order, so the two generators before it
    // must not reorder the build mesh.
    for (const char* kind : {"list", "strip", "trivial"}) {
        QpMeshHeader* header = kind[0] == 'l'   ? _qpTriListMeshGenerate(buildMesh, nullptr)
                               : kind[0] == 's' ? QpBuildMeshGenerateDefaultTriStrip(buildMesh, nullptr)
                                                : QpBuildMeshGenerateTrivialTriStrip(buildMesh, nullptr);
        ASSERT_NE(header, nullptr);
        std::vector<QpMaterial*> order;
        for (uint32_t m = 0; m < header->numMeshes; ++m)
            order.push_back(_qpMeshHeaderMeshes(header)[m].material);
        if (kind[0] == 't')  // no sort: one mesh per triangle in input order
            EXPECT_EQ(order, (std::vector<QpMaterial*>{translucent, other, opaque, translucent}));
        else
            EXPECT_EQ(order, (std::vector<QpMaterial*>{opaque, other, translucent})) << kind;
        _qpMeshDestroy(header);
    }
    _qpBuildMeshDestroy(buildMesh);
}

TEST_F(QpBuildMeshTest, SerialNumbersComeFromTheModuleExceptForTheTrivialMethod) {
    QpBuildMesh* buildMesh = test::BuildMeshOf({{0, 1, 2}, {2, 1, 3}}, opaque);
    // Asking for a number uses it up, so the list made next gets the one after it and the strip
    // the one after that. The generators must run in this order.
    const uint16_t next = _qpMeshGetNextSerialNumber() + 1;
    QpMeshHeader* list = _qpTriListMeshGenerate(buildMesh, nullptr);
    QpMeshHeader* strip = QpBuildMeshGenerateDefaultTriStrip(buildMesh, nullptr);
    QpMeshHeader* trivial = QpBuildMeshGenerateTrivialTriStrip(buildMesh, nullptr);
    EXPECT_EQ(list->serialNum, next);
    EXPECT_EQ(strip->serialNum, next + 1);
    EXPECT_EQ(trivial->serialNum, 0);
    // One mesh per triangle even though both have the same material; the second starts with index
    // 2, the first of its own triangle.
    EXPECT_EQ(trivial->numMeshes, 2);
    EXPECT_EQ(_qpMeshHeaderMeshes(trivial)[1].indices[0], 2);
    for (QpMeshHeader* h : {list, strip, trivial}) _qpMeshDestroy(h);
    _qpBuildMeshDestroy(buildMesh);
}

TEST_F(QpBuildMeshTest, ListReorderSpreadsVerticesPassByPass) {
    // A pass takes a triangle if none of its vertices has been used in that pass. In the second
    // case {2, 3, 4} waits because vertex 2 is taken, {5, 6, 7} goes ahead, and the next pass
    // picks up the one left. When all share vertex 0, a pass yields one triangle and the order
    // stays.
    const struct {
        const char* name;
        std::vector<Triangle> in;
        std::vector<uint16_t> out;
    } cases[] = {
        {"all share one vertex", {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}},
         {0, 1, 2, 0, 2, 3, 0, 3, 4}},
        {"a later triangle moves up", {{0, 1, 2}, {2, 3, 4}, {5, 6, 7}},
         {0, 1, 2, 5, 6, 7, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        QpBuildMesh* buildMesh = test::BuildMeshOf(c.in, opaque);
        QpMeshHeader* header = _qpMeshOptimise(buildMesh, 0);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->flags, qpMESHHEADERTRILIST);
        const QpMesh& mesh = _qpMeshHeaderMeshes(header)[0];
        EXPECT_EQ(std::vector<uint16_t>(mesh.indices, mesh.indices + mesh.numIndices), c.out)
            << c.name;
        // Optimising succeeded and used up the build mesh, so the header is all that is left to
        // destroy.
        _qpMeshDestroy(header);
    }
}

TEST_F(QpBuildMeshTest, MethodRegistryRestoresTheDefaultForNull) {
    int calls = 0;
    EXPECT_TRUE(QpMeshSetTriStripMethod(CountingMethod, &calls));
    QpMeshTriStripMethod method = nullptr;
    void* data = nullptr;
    QpMeshGetTriStripMethod(&method, &data);
    EXPECT_EQ(method, CountingMethod);
    EXPECT_EQ(data, &calls);

    // A failing method: null, and the build mesh stays the caller's.
    QpBuildMesh* buildMesh = test::BuildMeshOf({{0, 1, 2}}, opaque);
    EXPECT_EQ(_qpMeshOptimise(buildMesh, 1), nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(buildMesh->numTriangles, 1u);

    // Null for the method drops the data as well: &calls is passed but must not be stored.
    EXPECT_TRUE(QpMeshSetTriStripMethod(nullptr, &calls));
    QpMeshGetTriStripMethod(&method, &data);
    EXPECT_EQ(method, QpBuildMeshGenerateDefaultTriStrip);
    EXPECT_EQ(data, nullptr);
    // Works on the same build mesh that the failed call above left intact, and uses it up this
    // time.
    QpMeshHeader* header = _qpMeshOptimise(buildMesh, 1);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->flags, qpMESHHEADERTRISTRIP);
    _qpMeshDestroy(header);
}

TEST_F(QpBuildMeshTest, AllocationFailuresReturnNullAndLeakNothing) {
    const std::vector<Triangle> grid = test::Grid(3, 2);
    for (uint32_t flags : {0u, 1u}) {
        bool succeeded = false;
        // Allows one more allocation per round, so the failure moves through the allocations in
        // turn until a round succeeds. The bound of 64 ends the loop if none does.
        for (int32_t allowed = 0; !succeeded && allowed < 64; ++allowed) {
            QpBuildMesh* buildMesh = test::BuildMeshOf(grid, opaque);
            // Counted after the build mesh exists, so a failed call must bring the number of live
            // blocks back to exactly this.
            const size_t liveBefore = memory.live.size();
            memory.allowed = allowed;
            QpMeshHeader* header = _qpMeshOptimise(buildMesh, flags);
            // The limit is lifted at once, so that the checks and clean-up below can allocate.
            memory.allowed = -1;
            if (header == nullptr) {
                EXPECT_EQ(memory.live.size(), liveBefore) << flags << " " << allowed;
                _qpBuildMeshDestroy(buildMesh);
            } else {
                succeeded = true;
                EXPECT_TRUE(Allocated(0x30502));
                EXPECT_TRUE(Allocated(0x10502));
                _qpMeshDestroy(header);
            }
        }
        EXPECT_TRUE(succeeded) << flags;
    }
    // Clears the error left by the failed rounds.
    PendingError();
}

}  // namespace
