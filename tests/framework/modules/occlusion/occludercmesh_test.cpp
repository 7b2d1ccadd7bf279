/*
 * Checks how convex mesh occluders become frusta and how such meshes are themselves hidden by
 * frusta built earlier. From an eye point, FindCMeshSilhouette sorts out front faces, outline
 * edges and edges shared by two front faces, and CMeshFrustum turns them into planes. In the other
 * direction, OccludeCMeshBox compares a mesh's bounding box with existing frusta and records the
 * planes it straddles, and OccludeCMeshExact settles those with the mesh's vertices. CMeshFrustum
 * takes the recorded tests as well, and gives no frustum for a mesh they show to be hidden.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "common/report.h"
#include "framework/modules/occlusion/occluderfrustum.h"
#include "tests/framework/modules/occlusion/occlusionfixture.h"
#include "tests/support/recording.h"

namespace {

using test::OccTableWriter;

constexpr float kEps = 1e-4f;

vec4flt V(float x, float y, float z) { return {x, y, z, 0.0f}; }

// A cone-like pyramid over a 70-gon: seen from above its apex, all 70 sides
// face the eye.
OccTableWriter::Record Fan(uint32_t sides) {
    std::vector<OccTableWriter::Vec3> verts;
    std::vector<std::vector<uint16_t>> faces;
    std::vector<uint16_t> base;
    for (uint32_t i = 0; i < sides; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(sides);
        verts.push_back({4 * std::cos(a), 0, 4 * std::sin(a)});
        base.push_back(static_cast<uint16_t>(i));
    }
    verts.push_back({0, 2, 0});
    for (uint32_t i = 0; i < sides; ++i)
        faces.push_back({static_cast<uint16_t>(i), static_cast<uint16_t>(sides), static_cast<uint16_t>((i + 1) % sides)});
    faces.push_back(base);
    return OccTableWriter::ConvexMesh(verts, faces);
}

class MeshFrusta : public ::testing::Test {
protected:
    void SetUp() override {
        ReportAddTarget(0, &reports);
        buffer = std::make_unique<OccluderFrustumBuffer>();
        // Begin runs once per test, so the frusta that Build commits accumulate in the buffer.
        buffer->Begin(4);
    }
    // The target is a member of the fixture and dies with it, so it must be removed first.
    void TearDown() override { ReportRemoveTarget(0); }

    // Returns null when the mesh gives no frustum. In that case nothing is committed, so the
    // buffer's count stays as it was. Frusta committed earlier are passed along, but they can hide
    // the mesh only through the tests argument: with no tests the exact stage never hides
    // anything.
    const OccluderFrustum* Build(const Occluder& mesh, const OccluderView& view, const OccluderPlaneTest* tests = nullptr,
                                 uint32_t numTests = 0) {
        OccluderFrustum* f = buffer->BeginFrustum();
        if (!CMeshFrustum(*buffer, f, mesh, buffer->GetFrusta(), buffer->GetNumFrusta(), tests, numTests, view))
            return nullptr;
        buffer->CommitFrustum();
        return f;
    }

    test::RecordingReportTarget reports;
    std::unique_ptr<OccluderFrustumBuffer> buffer;
};

// A plane's distance is positive outside the frustum, so a mesh inside its own frustum has no
// vertex above zero, apart from rounding.
void ExpectMeshBehindEveryPlane(const OccluderFrustum& f, const Occluder& mesh) {
    for (uint32_t v = 0; v < mesh.numVerts; ++v)
        for (uint32_t p = 0; p < f.m_numPlanes; ++p) EXPECT_LE(test::Distance(mesh.aVerts[v], f.m_pPlanes[p]), kEps);
}

TEST_F(MeshFrusta, FrontFacesGiveTheirOwnPlanesUpToFour) {
    const test::OneOccluder cube(test::CubeMesh(-1, 1));
    const Occluder& mesh = cube.Get();
    struct Case {
        vec4flt eye;
        uint32_t front, silhouette, shared;
    };
    // Each cube face has four edges, and an edge between two front faces is shared instead of
    // being outline. With three front faces that is 3 * 4 = 12 edge uses, less 2 * 3 for the
    // shared ones, which leaves 6 outline edges. The frustum then has 3 + 6 = 9 planes.
    const Case cases[] = {{V(0, 0, -10), 1, 4, 0}, {V(-10, 0, -10), 2, 6, 1}, {V(-10, -10, -10), 3, 6, 3}};
    for (const Case& c : cases) {
        CMeshSilhouette s;
        FindCMeshSilhouette(mesh, c.eye, &s);
        EXPECT_EQ(s.numFrontFaces, c.front);
        EXPECT_EQ(s.numSilhouetteEdges, c.silhouette);
        EXPECT_EQ(s.numSharedEdges, c.shared);
        const OccluderFrustum* f = Build(mesh, test::ViewFrom(c.eye, V(0, 0, 1)));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->m_numFrontPlanes, c.front);
        EXPECT_EQ(f->m_numPlanes, c.front + c.silhouette);
        EXPECT_EQ(f->m_pOccluder, &mesh);
        ExpectMeshBehindEveryPlane(*f, mesh);
        // The eye mirrored through the cube's centre lies straight behind the cube. The second
        // point is moved far to the side and towards the eye, out of the hidden volume.
        EXPECT_TRUE(test::Hidden(*f, V(-c.eye.x, -c.eye.y, -c.eye.z)));
        EXPECT_FALSE(test::Hidden(*f, V(-c.eye.x + 40, -c.eye.y, -c.eye.z - 40)));
    }
    // One front face: its own plane, facing the eye.
    const OccluderFrustum* f = Build(mesh, test::ViewFrom(V(0, 0, -10), V(0, 0, 1)));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_pPlanes[0].z, -1.0f);
}

TEST_F(MeshFrusta, FiveOrMoreFrontFacesGiveOnePlaneAcrossTheView) {
    const test::OneOccluder prism(OccTableWriter::Prism({0, 0, 20}, 3, 0, 4, 18));  // 20 faces
    const Occluder& mesh = prism.Get();
    // Unit length, as 0.36 + 0.64 = 1, so the front plane's normal can be compared with its exact
    // negative.
    const vec4flt at = V(0, -0.6f, 0.8f);
    const OccluderView view = test::ViewFrom(V(0, 16, 0), at);
    CMeshSilhouette s;
    FindCMeshSilhouette(mesh, view.eye, &s);
    ASSERT_GE(s.numFrontFaces, 5u);
    const OccluderFrustum* f = Build(mesh, view);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_numFrontPlanes, 1u);
    EXPECT_EQ(f->m_pPlanes[0].x, -at.x);
    EXPECT_EQ(f->m_pPlanes[0].y, -at.y);
    EXPECT_EQ(f->m_pPlanes[0].z, -at.z);
    // The mesh lies behind its silhouette planes; the front plane only hides
    // what lies beyond its farthest outline vertex.
    for (uint32_t v = 0; v < mesh.numVerts; ++v)
        for (uint32_t p = 1; p < f->m_numPlanes; ++p) EXPECT_LE(test::Distance(mesh.aVerts[v], f->m_pPlanes[p]), kEps);
    // The line from the eye to this point passes through (0, 4, 20), a third of the way along, so
    // the prism stands in between.
    EXPECT_TRUE(test::Hidden(*f, V(0, -20, 60)));

    // Looking away, no silhouette vertex lies beyond the search floor: no frustum.
    EXPECT_EQ(Build(mesh, test::ViewFrom(V(0, 16, 0), V(0, 0, -1))), nullptr);
}

TEST_F(MeshFrusta, TooManyFrontFacesOrAnOpenOutlineGiveNoFrustum) {
    const test::OneOccluder fan(Fan(70));
    CMeshSilhouette s;
    FindCMeshSilhouette(fan.Get(), V(0, 20, 0), &s);
    // Past the limit the silhouette comes back empty instead of cut short. The sum is 0 only if
    // all three counts are.
    EXPECT_EQ(s.numFrontFaces + s.numSilhouetteEdges + s.numSharedEdges, 0u);
    EXPECT_EQ(Build(fan.Get(), test::ViewFrom(V(0, 20, 0), V(0, -1, 0))), nullptr);

    // One face whose boundary does not close.
    OccTableWriter::Record open;
    open.type = OCCLUDER_CMESH;
    open.verts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // The edge from 2 to 3 is left out, so the outline runs 3, 0, 1, 2 and stops. The face's plane
    // still looks towards the eye at z = -5, so it counts as a front face.
    open.edges = {{{0, 1}}, {{1, 2}}, {{3, 0}}};
    open.faceEdges = {{0, 1, 2}};
    open.facePlanes = {{0, 0, -1, 0}};
    open.bbMax = {1, 1, 0};
    const test::OneOccluder broken(open);
    EXPECT_EQ(Build(broken.Get(), test::ViewFrom(V(0.5f, 0.5f, -5), V(0, 0, 1))), nullptr);
    // Neither refusal writes a report.
    EXPECT_EQ(reports.Text(), "");
}

// A hand-made frustum: the half space x <= limit, as a silhouette or a front plane.
OccluderFrustum HalfSpace(const vec4flt* plane, uint16_t numFront) {
    return OccluderFrustum{1, numFront, nullptr, nullptr, plane};
}

TEST_F(MeshFrusta, TheBoxStageRecordsOnlyThePlanesTheBoxStraddles) {
    const test::OneOccluder cube(test::CubeMesh(-1, 1));
    // The cube spans -1 to 1, so its distances to these planes are -6 to -4, -1 to 1, 4 to 6 and,
    // along y, -6 to -4. Only the second range crosses zero.
    const vec4flt planes[] = {{1, 0, 0, -5}, {1, 0, 0, 0}, {1, 0, 0, 5}, {0, 1, 0, -5}};
    struct Case {
        std::vector<int> frusta;
        bool hidden;
        uint32_t tests;
    };
    const Case cases[] = {
        {{0}, true, 0},        // wholly behind x <= 5
        {{2}, false, 0},       // wholly outside x <= -5: nothing to test
        {{1}, false, 1},       // straddles x <= 0
        {{1, 3, 2}, true, 1},  // y <= 5 hides it after one test was recorded
    };
    for (const Case& c : cases) {
        std::vector<OccluderFrustum> frusta;
        for (int i : c.frusta) frusta.push_back(HalfSpace(&planes[i], 0));
        OccluderPlaneTest tests[48];
        // Goes in as the room in the array and comes back as the number of recorded tests, so it
        // has to be set again for each call.
        uint32_t numTests = 48;
        EXPECT_EQ(OccludeCMeshBox(tests, &numTests, frusta.data(), static_cast<uint32_t>(frusta.size()), cube.Get()),
                  c.hidden);
        EXPECT_EQ(numTests, c.tests);
    }
}

TEST_F(MeshFrusta, TheExactStageDecidesOnTheFirstFrustumWhosePlanesItTests) {
    const test::OneOccluder cube(test::CubeMesh(-1, 1));
    const Occluder& mesh = cube.Get();
    CMeshSilhouette one;  // from the front: one face, its four edges, nothing shared
    FindCMeshSilhouette(mesh, V(0, 0, -10), &one);
    ASSERT_EQ(one.numSharedEdges, 0u);
    // The cube's largest x is 1. That gives distance 0 to the first plane, which passes, 0.5 to
    // the second, which fails, and -2 to the third.
    const vec4flt passes = {1, 0, 0, -1}, fails = {1, 0, 0, -0.5f}, wide = {1, 0, 0, -3};
    const OccluderFrustum frusta[] = {HalfSpace(&passes, 0), HalfSpace(&fails, 0), HalfSpace(&wide, 0),
                                      HalfSpace(&fails, 1)};
    // The first number of a test is the frustum's index and the second the plane within it. Tests
    // of one frustum stand together, and the first group decides: frustum 0 passing hides the mesh
    // whatever frustum 1 would say, and frustum 1 failing shows it although x <= 3 would hold it.
    const OccluderPlaneTest firstPasses[] = {{0, 0}, {1, 0}};
    const OccluderPlaneTest firstFails[] = {{1, 0}, {2, 0}};
    const OccluderPlaneTest frontOnly[] = {{3, 0}};
    EXPECT_FALSE(OccludeCMeshExact(frusta, 4, nullptr, 0, one, mesh));
    EXPECT_TRUE(OccludeCMeshExact(frusta, 4, firstPasses, 2, one, mesh));
    EXPECT_FALSE(OccludeCMeshExact(frusta, 4, firstFails, 2, one, mesh));
    // No shared front edges: a straddled front plane tests no vertex.
    EXPECT_TRUE(OccludeCMeshExact(frusta, 4, frontOnly, 1, one, mesh));
    // Seen from a corner the shared edges' vertices meet the front plane.
    CMeshSilhouette three;
    FindCMeshSilhouette(mesh, V(-10, -10, -10), &three);
    // One shared edge runs from (-1, -1, -1) to (1, -1, -1). Its end at x = 1 lies 0.5 outside x
    // <= 0.5, so the mesh is not hidden.
    EXPECT_FALSE(OccludeCMeshExact(frusta, 4, frontOnly, 1, three, mesh));
}

TEST_F(MeshFrusta, AMeshTheExactStageHidesGetsNoFrustum) {
    const test::OneOccluder wall(OccTableWriter::AABox({-10, -10, 0}, {10, 10, 1}));
    const test::OneOccluder cube(test::CubeMesh(-1, 1));
    const OccluderView view = test::ViewFrom(V(0, 0, -10), V(0, 0, 1));
    OccluderFrustum* f = buffer->BeginFrustum();
    ASSERT_TRUE(AABoxFrustum(*buffer, f, wall.Get(), view));
    // Committed as frustum 0 of the buffer, the index that the tests recorded below refer to when
    // Build passes them on.
    buffer->CommitFrustum();
    // The cube (z -1..1) straddles the wall's front plane z = 0 only.
    OccluderPlaneTest tests[48];
    uint32_t numTests = 48;
    EXPECT_FALSE(OccludeCMeshBox(tests, &numTests, buffer->GetFrusta(), 1, cube.Get()));
    ASSERT_EQ(numTests, 1u);
    EXPECT_EQ(tests[0].plane, 0);
    // Its one front face (z = -1) shares no edge, so nothing tests it: hidden.
    EXPECT_EQ(Build(cube.Get(), view, tests, numTests), nullptr);
    EXPECT_EQ(buffer->GetNumFrusta(), 1u);
}

}  // namespace
