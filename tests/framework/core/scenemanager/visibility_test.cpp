// The culling primitives and the visibility pass: frustum planes and their
// masks, occluder plane states, per-zone world-atomic bit vectors, dynamic
// atomics once per render frame, limbo last, and the camera's zone search.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/core/scenemanager/graphicsprims.h"
#include "tests/framework/core/scenemanager/scenefixture.h"
#include "tests/support/configuration.h"
#include "vandre/src/qvengine.h"

namespace {

using test::BspWriter;
using test::RenderedAtomics;

// Checks culling from the bottom up: first the plane, sphere, box and frustum tests on plain
// values, then whole passes over loaded zones, where the recorded order of atomic renders is the
// result. Planes face outwards, so a point is outside where normal · point + d is positive. The
// fixture's View sets the camera's planes and the matching `frustum` together; most tests draw
// through SceneManager::Render, while the occluder tests call the culling code directly with that
// frustum or with hand-made planes. The render tick must advance between passes that are meant to
// draw the same dynamic atomics again.
Plane P(float x, float y, float z, float d) {
    const float v[4] = {x, y, z, d};
    Plane p;
    p.SetFromVector(v);
    return p;
}

TEST(GraphicsPrims, BoxPlaneAndSphereTests) {
    const AABox box{{0, 0, 0}, {1, 1, 1}};
    const float tiny = 1e-7f;  // below the margin
    struct Case {
        const char* what;
        Plane plane;
        CullResult result;
    } cases[] = {
        {"wholly inside", P(1, 0, 0, -2), INSIDE},
        {"wholly outside", P(1, 0, 0, 0.5f), OUTSIDE},
        {"straddling", P(1, 0, 0, -0.5f), PARTIAL},
        {"touching: lo exactly 0", P(-1, 0, 0, 0), PARTIAL},
        {"just past within the margin", P(-1, 0, 0, tiny), PARTIAL},
        {"hi exactly 0", P(1, 0, 0, -1), PARTIAL},
        {"negative normal picks the minimum corner", P(-1, -1, 0, 1), PARTIAL},
        {"negative normal, wholly inside", P(-1, -1, 0, -0.5f), INSIDE},
    };
    // The result depends on the range of the plane value over the box. x - 0.5 runs from -0.5 to
    // 0.5 and is PARTIAL; x - 1 runs from -1 to 0 and is still PARTIAL, so a box that touches the
    // plane does not count as inside. With a negative normal the largest value sits at the minimum
    // corner: 1 - x - y is 1 there.
    for (const Case& c : cases) EXPECT_EQ(box.TestPlane(c.plane), c.result) << c.what;

    // Spheres treat contact differently from boxes: s, the plane value at the centre, gives
    // OUTSIDE at exactly r and INSIDE at exactly -r.
    const float centre[3] = {0, 0, 0};
    EXPECT_EQ(PlaneTestSphere(P(1, 0, 0, 1), centre, 1), OUTSIDE);  // s == r
    EXPECT_EQ(PlaneTestSphere(P(1, 0, 0, 0.5f), centre, 1), PARTIAL);
    EXPECT_EQ(PlaneTestSphere(P(1, 0, 0, -0.9f), centre, 1), PARTIAL);
    EXPECT_EQ(PlaneTestSphere(P(1, 0, 0, -1), centre, 1), INSIDE);  // s == -r
    EXPECT_EQ(PlaneTestSphere(P(1, 0, 0, -1.5f), centre, 1), INSIDE);

    // The nearest box point is (1, 1, 1), at a distance of about 1.732, so 1.7 falls short. The
    // small addition keeps the touching case clear of rounding.
    const float corner[3] = {2, 2, 2};
    EXPECT_EQ(box.TestSphere(corner, std::sqrt(3.0f) + 1e-6f), PARTIAL);
    EXPECT_EQ(box.TestSphere(corner, 1.7f), OUTSIDE);
    // Sharing a single corner is enough to count as touching.
    EXPECT_EQ(box.TestBox({{1, 1, 1}, {2, 2, 2}}), PARTIAL);
    EXPECT_EQ(box.TestBox({{1.01f, 0, 0}, {2, 2, 2}}), OUTSIDE);
    const float edge[3] = {1, 0, 0.5f}, past[3] = {1.0001f, 0, 0};
    EXPECT_TRUE(box.Contains(edge));
    EXPECT_FALSE(box.Contains(past));

    Frustum f;
    // All six planes start out with the box inside, then one at a time is changed; in the end a
    // single OUTSIDE plane outweighs the PARTIAL one.
    for (uint32_t i = 0; i < 6; ++i) f.SetPlane(i, P(1, 0, 0, -2));
    EXPECT_EQ(box.TestFrustum(f), INSIDE);
    f.SetPlane(3, P(1, 0, 0, -0.5f));
    EXPECT_EQ(box.TestFrustum(f), PARTIAL);
    f.SetPlane(5, P(1, 0, 0, 0.5f));
    EXPECT_EQ(box.TestFrustum(f), OUTSIDE);
    // 31 is the largest width allowed.
    EXPECT_EQ(MakeBitMask(31), 0x7FFFFFFFu);
}

TEST(GraphicsPrims, OutOfRangeIndicesAssertAndChangeNothing) {
    test::RecordingAssertHandler asserts;
    Frustum f;
    f.SetPlane(6, P(1, 0, 0, 1));
    EXPECT_EQ(MakeBitMask(32), 0u);
    // Reported gives the number to expect for this build. The texts are read only where checks are
    // reported, as the list could otherwise be too short to index.
    ASSERT_EQ(asserts.Expressions().size(), test::Reported(2));
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(asserts.Expressions()[0].find("planeID < NUM_PLANES"), std::string::npos);
        EXPECT_NE(asserts.Expressions()[1].find("nBits < 32"), std::string::npos);
    }
}

class VisibilityTest : public test::SceneTest {
protected:
    // The base comes first, because it starts the engine that the camera and its frame are created
    // in.
    void SetUp() override {
        SceneTest::SetUp();
        camera = QvCameraCreate();
        cameraFrame = QvFrameCreate();
        QvCameraSetFrame(camera, cameraFrame);
        View(-20, -20, -20, 20, 20, 20);
    }
    // The frame is detached before either object is destroyed, and both go before the base shuts
    // the engine down.
    void TearDown() override {
        QvCameraSetFrame(camera, nullptr);
        QvCameraDestroy(camera);
        QvFrameDestroy(cameraFrame);
        SceneTest::TearDown();
    }
    // A box-shaped view: the camera's planes (outward normals) and the
    // frustum the pass makes of them.
    void View(float x0, float y0, float z0, float x1, float y1, float z1) {
        // Each axis gets two neighbouring planes, the upper at an even index and the lower right
        // after it. For x from -20 to 20, plane 0 has the normal +x and the distance 20, plane 1
        // has -x and also 20.
        const float lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
        for (uint32_t axis = 0; axis < 3; ++axis) {
            QvFrustumPlane& up = camera->frustumPlanes[2 * axis];
            QvFrustumPlane& down = camera->frustumPlanes[2 * axis + 1];
            up = {};
            down = {};
            (&up.normal.x)[axis] = 1;
            up.distance = hi[axis];
            (&down.normal.x)[axis] = -1;
            down.distance = -lo[axis];
        }
        for (uint32_t i = 0; i < 6; ++i) {
            const QvFrustumPlane& p = camera->frustumPlanes[i];
            // The sign turns because the camera stores normal · p = distance, while Plane wants
            // normal · p + d = 0. An upper limit of x = 3 becomes x - 3.
            frustum.SetPlane(i, P(p.normal.x, p.normal.y, p.normal.z, -p.distance));
        }
    }
    // Moves just the camera's position. The planes set by View stay as they are, so the eye can
    // lie anywhere relative to the viewed box.
    void Eye(float x, float y, float z) {
        QvMatrix* m = QvFrameGetMatrix(cameraFrame);
        m->pos = {x, y, z};
    }
    // Dynamic atomics are drawn once per tick, so without this step a second pass would pass over
    // those already drawn.
    void NextFrame() { ++QVSRCGLOBAL(renderTick); }
    void Render() {
        NextFrame();
        RenderedAtomics().clear();
        scene->Render(camera);
    }
    // A zone over x 0..10 split at x = 5, with world atomics listed by leaf.
    ImportBSPData* TwoLeafZone(std::vector<std::vector<uint16_t>> lists, std::vector<BspWriter::Box> records,
                               uint32_t id = 1) {
        BspWriter w = Box(0, 0, 0, 10, 10, 10, id);
        w.records = records;
        w.lists = lists;
        w.Split(0, {0, 0, 0, 5, 10, 10}, {5, 0, 0, 10, 10, 10});
        // Either no lists at all or one per leaf: list 0 belongs to the leaf over x 0 to 5, list 1
        // to the one over 5 to 10.
        if (!lists.empty()) {
            w.nodes[1].worldAtomicList = 0;
            w.nodes[2].worldAtomicList = 1;
        }
        return LoadZone(w);
    }
    QvCamera* camera = nullptr;
    QvFrame* cameraFrame = nullptr;
    Frustum frustum;
};

TEST_F(VisibilityTest, DrawingOrderDeduplicationAndRecordsWithoutAtomics) {
    // Record 1 spans x 4 to 6 and is listed in both leaves, so it would be drawn twice if the pass
    // did not gather world atomics by index first.
    ImportBSPData* zone = TwoLeafZone({{0, 1, 3}, {1, 2}}, {{1, 1, 1, 2, 2, 2}, {4, 1, 1, 6, 2, 2}, {7, 1, 1, 8, 2, 2}, {1, 5, 1, 2, 6, 2}});
    ASSERT_NE(zone, nullptr);
    // These spheres do not describe the world atomics' places; visibility goes by the record
    // boxes. That shows in the narrow view below, where world[1] vanishes although its sphere is
    // at the origin.
    QpAtomic* world[3] = {Sphere(0, 0, 0, 1), Sphere(0, 0, 0, 1), Sphere(0, 0, 0, 1)};
    // Record 3 has no atomic (as from a mesh with too few): it is passed over.
    for (int i = 0; i < 3; ++i) zone->GetRecords()[i].atomic = world[i];
    // Spans x 4 to 6 and is therefore filed in both leaves; it must come out once, with the back
    // leaf.
    QpAtomic* both = Sphere(5, 2, 2, 1);
    QpAtomic* back = Sphere(2, 8, 2, 0.5f);
    QpAtomic* limbo = Sphere(50, 0, 0, 1);
    for (QpAtomic* a : {both, back, limbo}) ASSERT_TRUE(scene->AddAtomic(a, 0));
    for (QpAtomic* a : {both, back, limbo}) QpAtomicSetFlags(a, qpATOMICRENDER);
    View(-100, -100, -100, 100, 100, 100);
    Eye(2, 2, 2);
    Render();
    // Back leaf's dynamic atomics (newest first), the front leaf's (both
    // already drawn), the world atomics in index order, then limbo.
    EXPECT_EQ(RenderedAtomics(), (std::vector<QpAtomic*>{back, both, world[0], world[1], world[2], limbo}));
    // Within the same render frame nothing dynamic is drawn twice.
    RenderedAtomics().clear();
    // Called without NextFrame, so the tick is unchanged. World atomics are collected anew in each
    // pass and so appear again.
    scene->Render(camera);
    EXPECT_EQ(RenderedAtomics(), (std::vector<QpAtomic*>{world[0], world[1], world[2]}));

    // A narrower view: x below 3 drops the front leaf, and its atomics.
    View(-100, -100, -100, 3, 100, 100);
    Render();
    // `both` is still filed in the visible back leaf, but its own sphere begins at x = 4, beyond
    // the limit of 3, so it is dropped too. The limbo atomic at x = 50 is tested against the view
    // in the same way.
    EXPECT_EQ(RenderedAtomics(), (std::vector<QpAtomic*>{back, world[0]}));
    // An atomic without the render flag is not drawn.
    QpAtomicSetFlags(back, 0);
    Render();
    EXPECT_EQ(RenderedAtomics(), (std::vector<QpAtomic*>{world[0]}));
}

TEST_F(VisibilityTest, AnInactiveZoneDrawsNothingButStillAnswersSearches) {
    ImportBSPData* zone = TwoLeafZone({{0}, {}}, {{1, 1, 1, 2, 2, 2}});
    zone->GetRecords()[0].atomic = Sphere(0, 0, 0, 1);
    QpAtomic* dynamic = Sphere(7, 5, 5, 1);
    ASSERT_TRUE(scene->AddAtomic(dynamic, 0));
    QpAtomicSetFlags(dynamic, qpATOMICRENDER);
    // Switching the zone off affects drawing; the tree and its leaves stay in place for the camera
    // search below.
    scene->SetZoneActive(zone->GetGuid(), false);
    Eye(7, 5, 5);
    Render();
    EXPECT_TRUE(RenderedAtomics().empty());
    const float point[3] = {7, 5, 5};
    const OccluderListSet* set;
    int32_t index;
    const AABox* box;
    EXPECT_TRUE(scene->GetYggdrasil()->FindCameraLeaf(point, &set, &index, &box));
    EXPECT_EQ(box, &zone->GetNodes()[2].m_extents);
    // The search also stores the leaf it found in the zone, active or not, as the start for the
    // next search.
    EXPECT_EQ(zone->m_pCachedNode, &zone->GetNodes()[2]);
}

TEST_F(VisibilityTest, CameraSearchesClimbFromTheCachedLeaves) {
    // Two zones side by side give a kd-tree of two leaves.
    ImportBSPData* left = TwoLeafZone({}, {}, 1);
    BspWriter w = Box(20, 0, 0, 30, 10, 10, 2);
    w.Split(0, {20, 0, 0, 25, 10, 10}, {25, 0, 0, 30, 10, 10});
    ImportBSPData* right = LoadZone(w);
    // The zone centres are at x = 5 and 25, so the left zone is in the back child of the root and
    // the right one in the front child.
    Yggdrasil* tree = scene->GetYggdrasil();
    const OccluderListSet* set;
    int32_t index;
    const AABox* box;
    const float a[3] = {7, 5, 5}, b[3] = {22, 5, 5}, outside[3] = {15, 5, 5};
    ASSERT_TRUE(tree->FindCameraLeaf(a, &set, &index, &box));
    EXPECT_EQ(box, &left->GetNodes()[2].m_extents);
    EXPECT_EQ(tree->GetCachedOccluderListNode(), tree->GetRoot()->m_pBack);
    // The cached kd leaf is now the back one, which does not hold x = 22. The search has to climb
    // to the root and go down the other side, and then update both caches.
    ASSERT_TRUE(tree->FindCameraLeaf(b, &set, &index, &box));
    EXPECT_EQ(box, &right->GetNodes()[1].m_extents);
    EXPECT_EQ(tree->GetCachedOccluderListNode(), tree->GetRoot()->m_pFront);
    EXPECT_EQ(right->m_pCachedNode, &right->GetNodes()[1]);
    // Outside every zone: no list set and no box.
    EXPECT_FALSE(tree->FindCameraLeaf(outside, &set, &index, &box));
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(box, nullptr);
}

// One occluder whose hidden side is x >= 6 (a single plane -x + 6 <= 0).
TEST_F(VisibilityTest, OccludersHideNodesAndAtomicsAndKeepPlaneStates) {
    View(-100, -100, -100, 100, 100, 100);
    // Both records belong to the front leaf. The first lies at x 7 to 9, wholly past 6 and hidden;
    // the second ends at 5.5 and stays visible.
    ImportBSPData* zone = TwoLeafZone({{}, {0, 1}}, {{7, 1, 1, 9, 2, 2}, {5, 1, 1, 5.5f, 2, 2}});
    QpAtomic* hiddenWorld = Sphere(0, 0, 0, 1);
    QpAtomic* seenWorld = Sphere(0, 0, 0, 1);
    zone->GetRecords()[0].atomic = hiddenWorld;
    zone->GetRecords()[1].atomic = seenWorld;
    QpAtomic* hidden = Sphere(8, 5, 5, 1);
    // Spans 5.3 to 5.7, short of the plane, while `hidden` spans 7 to 9. Both are in the same
    // leaf, which straddles the plane, so they have to be tested one by one.
    QpAtomic* seen = Sphere(5.5f, 5, 5, 0.2f);
    for (QpAtomic* a : {hidden, seen}) {
        ASSERT_TRUE(scene->AddAtomic(a, 0));
        QpAtomicSetFlags(a, qpATOMICRENDER);
    }
    // A second zone wholly behind the occluder is dropped whole.
    BspWriter far = Box(20, 0, 0, 30, 10, 10, 2);
    ImportBSPData* behind = LoadZone(far);
    QpAtomic* inBehind = Sphere(25, 5, 5, 1);
    ASSERT_TRUE(scene->AddAtomic(inBehind, 0));
    ASSERT_EQ(NodesOf(inBehind), std::vector<BSPNode*>{behind->GetRoot()});
    QpAtomicSetFlags(inBehind, qpATOMICRENDER);

    vec4flt plane;
    plane.x = -1, plane.y = 0, plane.z = 0, plane.w = 6;
    OccluderFrustum occluder{1, 1, nullptr, nullptr, &plane};
    CullOccluders occluders;
    occluders.Set(&occluder, 1);
    NextFrame();
    RenderedAtomics().clear();
    // The context is made by hand and passed straight to Cull, so the occluder set here is the one
    // used and no limbo pass follows.
    const CullContext ctx{&frustum, &occluders, QVSRCGLOBAL(renderTick)};
    scene->GetYggdrasil()->Cull(ctx, Frustum::ALL_PLANES);
    EXPECT_EQ(RenderedAtomics(), (std::vector<QpAtomic*>{seen, seenWorld}));

    // Without occluders all are drawn.
    NextFrame();
    RenderedAtomics().clear();
    const CullContext open{&frustum, nullptr, QVSRCGLOBAL(renderTick)};
    scene->GetYggdrasil()->Cull(open, Frustum::ALL_PLANES);
    // Three dynamic and two world atomics, which shows that the occluder alone hid the missing
    // three before.
    EXPECT_EQ(RenderedAtomics().size(), 5u);
}

TEST_F(VisibilityTest, OccluderStatesNarrowPerNode) {
    // A node straddling plane 0 keeps the occluder with state 2 there; one
    // wholly on the far side of a plane drops the occluder from its mask.
    vec4flt planes[2];
    planes[0].x = -1, planes[0].y = 0, planes[0].z = 0, planes[0].w = 6;  // hidden: x >= 6
    planes[1].x = 0, planes[1].y = -1, planes[1].z = 0, planes[1].w = 0;  // hidden: y >= 0
    OccluderFrustum occluder{2, 2, nullptr, nullptr, planes};
    CullOccluders occluders;
    occluders.Set(&occluder, 1);
    // Starts as the entry of a root would: the one occluder is active and no plane state is known
    // yet.
    CullStackEntry entry{};
    entry.occluderMask = 1;
    EXPECT_FALSE(OccludeNode(occluders, entry, {{5, 1, 0}, {7, 2, 1}}));
    EXPECT_EQ(entry.occluderMask, 1u);
    // Two bits per plane, plane 0 lowest. Over this box 6 - x runs from 1 to -1, which is PARTIAL,
    // and -y from -1 to -2, which is INSIDE.
    EXPECT_EQ(entry.planeStates[0], uint64_t(PARTIAL) | uint64_t(INSIDE) << 2);
    CullStackEntry below = entry;
    // Works on a copy, as a child node would inherit it. From x = 6.5 on the box is behind plane 0
    // as well, so every plane has it inside and the node is hidden.
    EXPECT_TRUE(OccludeNode(occluders, below, {{6.5f, 1, 0}, {7, 2, 1}}));
    CullStackEntry away = entry;
    EXPECT_FALSE(OccludeNode(occluders, away, {{0, 1, 0}, {1, 2, 1}}));
    // For x from 0 to 1 the value 6 - x is at least 5, so nothing in this node can be hidden;
    // clearing the bit spares the nodes below the test.
    EXPECT_EQ(away.occluderMask, 0u);
}

TEST_F(VisibilityTest, ACameraOutsideEveryZoneDrawsOnlyLimbo) {
    TwoLeafZone({}, {});
    QpAtomic* inZone = Sphere(2, 2, 2, 1);
    QpAtomic* limbo = Sphere(-50, 0, 0, 1);
    for (QpAtomic* a : {inZone, limbo}) {
        ASSERT_TRUE(scene->AddAtomic(a, 0));
        QpAtomicSetFlags(a, qpATOMICRENDER);
    }
    // The view ends at x = -10 and the zone begins at 0, so the zone atomic is out of sight. The
    // eye is in no zone either, so the pass must reach limbo without a camera leaf.
    View(-100, -100, -100, -10, 100, 100);
    Eye(-50, 0, -20);
    Render();
    EXPECT_EQ(RenderedAtomics(), std::vector<QpAtomic*>{limbo});
}

}  // namespace
