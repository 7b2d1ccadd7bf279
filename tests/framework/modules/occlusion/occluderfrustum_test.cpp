/*
 * Builds occlusion frusta from box occluders for chosen eye points and checks the planes against
 * points, boxes and spheres whose visibility is known by geometry. The fixture's Build drives the
 * buffer in a fixed order: Begin, BeginFrustum, one of the two box builders, then CommitFrustum if
 * the builder succeeded. The resulting frustum points back at its occluder, which the occlusion
 * tests need for skipping a shape's own occluder. Culling, classification and containment are
 * called directly with hand-made planes and bounds. The last fixture runs on a started engine,
 * because it reads a view from a real camera and frame.
 */
#include "framework/modules/occlusion/occluderfrustum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "common/report.h"
#include "tests/framework/modules/occlusion/occlusionfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvcamera.h"

namespace {

using test::OccTableWriter;

// Absolute tolerance for plane distances. Front and silhouette planes pass through the box's own
// corners, so the exact distance there is 0 and float rounding may leave it slightly positive.
constexpr float kEps = 1e-4f;

vec4flt V(float x, float y, float z) { return {x, y, z, 0.0f}; }

class BoxFrusta : public ::testing::Test {
protected:
    // The report target is registered before the buffer exists, so the warnings of a failed build
    // end up in reports.
    void SetUp() override {
        ReportAddTarget(0, &reports);
        buffer = std::make_unique<OccluderFrustumBuffer>();
    }
    // The target is a member of the fixture, so it has to be unregistered before the fixture is
    // destroyed.
    void TearDown() override { ReportRemoveTarget(0); }

    // Builds the frustum of `o` seen from `eye` as the only candidate.
    const OccluderFrustum* Build(const Occluder& o, const vec4flt& eye, uint32_t candidates = 1) {
        // A higher candidate count leaves less room for planes and points. The memory test uses
        // this to force a failure with a single box.
        buffer->Begin(candidates);
        OccluderFrustum* f = buffer->BeginFrustum();
        // The look vector stays +z wherever the eye is, so the planes expected by the region test
        // depend on the eye position and not on the viewing direction.
        const OccluderView view = test::ViewFrom(eye, V(0, 0, 1));
        const bool built = o.type == OCCLUDER_AABB ? AABoxFrustum(*buffer, f, o, view) : OOBoxFrustum(*buffer, f, o, view);
        // A failed build returns before CommitFrustum, so the half-built frustum is never
        // committed and callers see nullptr.
        if (!built) return nullptr;
        buffer->CommitFrustum();
        return f;
    }

    test::RecordingReportTarget reports;
    std::unique_ptr<OccluderFrustumBuffer> buffer;
};

// A box rotated 30 degrees about y, half extents 1, 2, 3.
OccTableWriter::Record TurnedBox() {
    // 0.5236 is about pi / 6, so c is about 0.866 and s about 0.5.
    const float c = std::cos(0.5236f), s = std::sin(0.5236f);
    // Centre and half extents are both (1, 2, 3), so along y, which the turn leaves alone, the box
    // runs from 0 to 4.
    return OccTableWriter::OOBox({1, 2, 3}, {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}}, {1, 2, 3});
}

// Bit k of i picks the far or near side along axis k: i = 5 is binary 101, hence maximum x,
// minimum y, maximum z. The silhouette test relies on this numbering.
vec4flt BoxCorner(const Occluder& o, int i) {
    if (o.type == OCCLUDER_AABB)
        return V((i & 1) ? o.bbox[1].x : o.bbox[0].x, (i & 2) ? o.bbox[1].y : o.bbox[0].y,
                 (i & 4) ? o.bbox[1].z : o.bbox[0].z);
    vec4flt p = o.oobb.centre;
    for (int k = 0; k < 3; ++k) {
        // For an oriented box the corner is reached from the centre by going plus or minus one
        // half extent along each box axis in turn.
        const float h = (i >> k) & 1 ? o.oobb.halfExtents[k] : -o.oobb.halfExtents[k];
        p.x += o.oobb.axis[k].x * h;
        p.y += o.oobb.axis[k].y * h;
        p.z += o.oobb.axis[k].z * h;
    }
    // The centre was copied with its w, which is cleared so that both branches return a point in
    // the form V gives.
    p.w = 0.0f;
    return p;
}

// The midpoint of the bounds for an axis-aligned box. The stored centre of an oriented box is
// rebuilt through V so that its w is 0.
vec4flt Centre(const Occluder& o) {
    return o.type == OCCLUDER_AABB ? V((o.bbox[0].x + o.bbox[1].x) / 2, (o.bbox[0].y + o.bbox[1].y) / 2,
                                       (o.bbox[0].z + o.bbox[1].z) / 2)
                                   : V(o.oobb.centre.x, o.oobb.centre.y, o.oobb.centre.z);
}

// From every one of the 26 regions around a box, axis-aligned and turned:
// the plane counts match the region, the box itself lies on the hidden side
// of every plane, a point straight behind it is hidden, and points beside
// it, or between the eye and the box, are not.
TEST_F(BoxFrusta, EveryEyeRegionGivesAFrustumThatHidesExactlyWhatIsBehindTheBox) {
    const test::OneOccluder boxes[] = {test::OneOccluder(OccTableWriter::AABox({-1, -2, -3}, {1, 2, 3})),
                                       test::OneOccluder(TurnedBox())};
    for (const test::OneOccluder& box : boxes) {
        const Occluder& o = box.Get();
        const vec4flt centre = Centre(o);
        for (int code = 0; code < 27; ++code) {
            // 13 = 1 + 3 + 9 decodes to (0, 0, 0), which would put the eye at the centre of the
            // box, where no frustum can be built.
            if (code == 13) continue;
            // The three base-3 digits of code, shifted to -1..1, give the side of the box along
            // each axis. Code 5 becomes (1, 0, -1): beyond +x, level in y, beyond -z.
            const int c[3] = {code % 3 - 1, code / 3 % 3 - 1, code / 9 - 1};
            SCOPED_TRACE("type " + std::to_string(o.type) + " region " + std::to_string(code));
            // The eye along the region's direction in the box's own frame.
            vec4flt eye = centre;
            for (int k = 0; k < 3; ++k) {
                // For the axis-aligned box the comparisons turn into 0 or 1 and give the unit
                // vector of axis k.
                const vec4flt axis = o.type == OCCLUDER_AABB ? V(k == 0, k == 1, k == 2) : o.oobb.axis[k];
                eye.x += axis.x * 10.0f * c[k];
                eye.y += axis.y * 10.0f * c[k];
                eye.z += axis.z * 10.0f * c[k];
            }
            const OccluderFrustum* f = Build(o, eye);
            ASSERT_NE(f, nullptr);
            // The eye sees one face for each axis along which it is outside the box: 1, 2 or 3
            // faces.
            const uint32_t front = (c[0] != 0) + (c[1] != 0) + (c[2] != 0);
            EXPECT_EQ(f->m_numFrontPlanes, front);
            // One visible face has an outline of 4 edges. Two faces share one edge, 8 - 2 = 6, and
            // three share three, 12 - 6 = 6.
            EXPECT_EQ(f->m_numPlanes - f->m_numFrontPlanes, front == 1 ? 4 : 6);
            EXPECT_EQ(f->m_pOccluder, &o);
            for (int i = 0; i < 8; ++i)
                for (uint32_t p = 0; p < f->m_numPlanes; ++p) EXPECT_LE(test::Distance(BoxCorner(o, i), f->m_pPlanes[p]), kEps);
            const vec4flt away = V(centre.x - eye.x, centre.y - eye.y, centre.z - eye.z);
            // The point is as far behind the centre as the eye is in front of it. For code 4 on
            // the first box, the eye is at (0, 0, -10) and the point at (0, 0, 10).
            EXPECT_TRUE(test::Hidden(*f, V(centre.x + away.x, centre.y + away.y, centre.z + away.z)));
            // Halfway from the centre to the eye, so 5 or more units out and in front of the box,
            // whose largest half extent is 3.
            EXPECT_FALSE(test::Hidden(*f, V(centre.x - away.x / 2, centre.y - away.y / 2, centre.z - away.z / 2)));
            // Sideways, across the line of sight.
            for (const vec4flt& axis : {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)}) {
                // The cross product of the line of sight and a world axis is perpendicular to
                // both, so adding it moves the point purely sideways.
                const vec4flt side = V(away.y * axis.z - away.z * axis.y, away.z * axis.x - away.x * axis.z,
                                       away.x * axis.y - away.y * axis.x);
                const float length = std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z);
                // A line of sight parallel to the axis gives a zero vector, which can't be scaled
                // to a length.
                if (length == 0.0f) continue;
                // 30 units is far outside the shadow. The corners lie about 3.74 from the centre,
                // so at this depth the shadow reaches no more than about 8 units from the line of
                // sight.
                const float k = 30.0f / length;
                EXPECT_FALSE(test::Hidden(*f, V(centre.x + away.x + k * side.x, centre.y + away.y + k * side.y,
                                                centre.z + away.z + k * side.z)));
            }
        }
    }
}

TEST_F(BoxFrusta, AnEyeInsideTheBoxOrWithinItsMarginGetsNoFrustum) {
    const test::OneOccluder box(OccTableWriter::AABox({-1, -1, -1}, {1, 1, 1}));
    EXPECT_EQ(Build(box.Get(), V(0, 0, 0)), nullptr);
    EXPECT_EQ(Build(box.Get(), V(1.0005f, 0, 0)), nullptr);
    EXPECT_EQ(Build(box.Get(), V(-1.0005f, 0, 0)), nullptr);  // at or below minimum - 0.001 is outside
    EXPECT_NE(Build(box.Get(), V(1.002f, 0, 0)), nullptr);
}

// Level with the box in y, the second silhouette plane is the one through
// the outline's third edge.
TEST_F(BoxFrusta, SilhouettePlanesAreReorderedWhenTheEyeIsLevelInY) {
    const test::OneOccluder box(OccTableWriter::AABox({-1, -1, -1}, {1, 1, 1}));
    const Occluder& o = box.Get();
    const OccluderFrustum* f = Build(o, V(0, 0, -10));  // region 4: corners 3, 1, 0, 2
    ASSERT_NE(f, nullptr);
    // Silhouette planes are stored straight after the front planes in the same array.
    const vec4flt* silhouette = f->m_pPlanes + f->m_numFrontPlanes;
    // Corners 1 and 0 are (1, -1, -1) and (-1, -1, -1), so this plane goes through the bottom edge
    // of the near face.
    EXPECT_NEAR(test::Distance(BoxCorner(o, 1), silhouette[1]), 0.0f, kEps);
    EXPECT_NEAR(test::Distance(BoxCorner(o, 0), silhouette[1]), 0.0f, kEps);
    // Corner 3, (1, 1, -1), isn't on the bottom plane. Finding it here shows that the plane
    // through edge 3 -> 1 moved back one place.
    EXPECT_NEAR(test::Distance(BoxCorner(o, 3), silhouette[2]), 0.0f, kEps);
    // The silhouette points keep the build order: edge 2 -> 3 first.
    EXPECT_EQ(f->m_pSilhouettePoints[0].x, -1.0f);
    // (-1, 1) is corner 2, the start of edge 2 -> 3, so the points don't follow the reordering of
    // the planes.
    EXPECT_EQ(f->m_pSilhouettePoints[0].y, 1.0f);
}

TEST_F(BoxFrusta, PlaneMemoryThatRunsOutWarnsAndBuildsNothing) {
    const test::OneOccluder box(OccTableWriter::AABox({-1, -1, -1}, {1, 1, 1}));
    const test::OneOccluder turned(TurnedBox());
    // An empty warning means that the build is expected to succeed. The occluder is held by
    // reference, so box and turned must outlive the array.
    struct Case {
        const Occluder& o;
        vec4flt eye;
        uint32_t candidates;
        const char* warning;
    };
    // With 400 candidates not even the front plane fits. 399 leaves one unit, which the front
    // plane takes before the silhouette fails. 389 leaves 11 units, enough for 1 + 4 planes and 6
    // points, but not for the 3 + 6 planes and 6 points of a corner view. The turned box's eye
    // lies 20 units out along its own -z axis, so it sees one face too.
    const Case cases[] = {
        {box.Get(), V(0, 0, -10), 400, "[OccluderMgr::GetAABBoxPlanes] Exceeded frustum buffer capacity in current view\n"},
        {box.Get(), V(0, 0, -10), 399,
         "[OccluderMgr::GetAABBoxSilhouttePlanes] Exceeded frustum buffer capacity in current view\n"},
        {box.Get(), V(0, 0, -10), 389, ""},  // 1 + 4 planes, then room for 6 points: just fits
        {box.Get(), V(-10, -10, -10), 389,
         "[OccluderMgr::GetAABBoxSilhouttePlanes] Exceeded frustum buffer capacity in current view\n"},
        {turned.Get(), V(-9, 2, -14.32f), 400, "[OccluderMgr::GetOOBBoxPlanes] Exceeded frustum buffer capacity in current view\n"},
        {turned.Get(), V(-9, 2, -14.32f), 399,
         "[OccluderMgr::GetOOBBoxSilhouttePlanes] Exceeded frustum buffer capacity in current view\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.candidates);
        // Cleared for each case, so the comparison below sees the warnings of one build.
        reports.writes.clear();
        const OccluderFrustum* f = Build(c.o, c.eye, c.candidates);
        EXPECT_EQ(reports.Text(), test::ReportedText(c.warning));
        EXPECT_EQ(f == nullptr, c.warning[0] != '\0');
    }
}

// The camera planes here measure n * p - w, with the positive side outside. A box is culled when
// its nearest corner along the normal is at distance 0 or more.
TEST_F(BoxFrusta, OnlyCameraPlanesOneToFiveCull) {
    OccluderView view = test::ViewFrom(V(0, 0, 0), V(0, 0, 1));
    const vec4flt lo = V(-1, -1, 5), hi = V(1, 1, 6);
    view.frustumPlanes[0] = {0, 0, 1, 0};  // everything beyond z = 0 is outside plane 0
    EXPECT_FALSE(ViewCullAABBox(lo, hi, view));
    view.frustumPlanes[5] = {0, 0, 1, 5};  // touching counts as outside
    EXPECT_TRUE(ViewCullAABBox(lo, hi, view));
    // The box spans z = 5 to 6, so its distances run from -0.5 to 0.5.
    view.frustumPlanes[5] = {0, 0, 1, 5.5f};  // straddling
    EXPECT_FALSE(ViewCullAABBox(lo, hi, view));
    const test::OneOccluder turned(TurnedBox());
    // Plane 5 still holds z - 5.5, but the turned box straddles that as well, with z from about
    // -0.1 to 6.1. The outcome therefore hangs on plane 3.
    view.frustumPlanes[3] = {0, 1, 0, 2};  // the box reaches y = 0..4
    EXPECT_FALSE(ViewCullOOBox(turned.Get().oobb, view));
    // The lowest point, y = 0, is now 0.1 beyond the plane, so the whole box is outside.
    view.frustumPlanes[3] = {0, 1, 0, -0.1f};
    EXPECT_TRUE(ViewCullOOBox(turned.Get().oobb, view));
}

// Unlike the camera planes above, these planes measure n * p + w. Hidden means that the largest
// distance is at most 0, outside that the smallest is above 0.
TEST_F(BoxFrusta, ClassificationCountsATouchingBoxAsHidden) {
    const vec4flt lo = V(0, 0, 0), hi = V(1, 1, 1);
    EXPECT_EQ(ClassifyAABoxPlane({1, 0, 0, -1}, lo, hi), CLASSIFY_HIDDEN);  // max x on the plane
    EXPECT_EQ(ClassifyAABoxPlane({1, 0, 0, 0.5f}, lo, hi), CLASSIFY_OUTSIDE);
    // A negative zero in the normal must not matter: x adds 0 whichever corner is picked, and y -
    // 0.5 runs from -0.5 to 0.5.
    EXPECT_EQ(ClassifyAABoxPlane({-0.0f, 1, 0, -0.5f}, lo, hi), CLASSIFY_STRADDLING);
    EXPECT_EQ(ClassifyAABoxPlane({1, 0, 0, 0}, lo, hi), CLASSIFY_STRADDLING);  // min x on the plane, rest outside
}

TEST_F(BoxFrusta, ContainmentIsStrict) {
    const test::OneOccluder box(OccTableWriter::AABox({0, 0, 0}, {4, 4, 4}));
    const test::OneOccluder turned(TurnedBox());
    const vec4flt inside[2] = {V(1, 1, 1), V(2, 2, 2)};
    // The minimum x equals the box's own face at 0, which is enough to fail a strict comparison.
    const vec4flt touching[2] = {V(0, 1, 1), V(2, 2, 2)};
    EXPECT_TRUE(ContainAABox(inside, box.Get()));
    EXPECT_FALSE(ContainAABox(touching, box.Get()));
    const vec4flt nearCentre[2] = {V(0.8f, 1.8f, 2.8f), V(1.2f, 2.2f, 3.2f)};
    // y = 4.5 is past the turned box's top at 4, while the other bounds match the pair that fits.
    const vec4flt sticking[2] = {V(0.8f, 1.8f, 2.8f), V(1.2f, 4.5f, 3.2f)};
    EXPECT_TRUE(ContainAABox(nearCentre, turned.Get()));
    EXPECT_FALSE(ContainAABox(sticking, turned.Get()));
    // An oriented occludee: a smaller copy of the turned box inside it, and
    // one that reaches past its end along z.
    test::OneOccluder small(OccTableWriter::OOBox({1, 2, 3}, {{{0.866f, 0, -0.5f}, {0, 1, 0}, {0.5f, 0, 0.866f}}},
                                                  {0.5f, 1, 2.5f}));
    // Half extent 3.5 along the shared z axis exceeds the turned box's 3. The smaller copy has
    // 2.5.
    test::OneOccluder longer(OccTableWriter::OOBox({1, 2, 3}, {{{0.866f, 0, -0.5f}, {0, 1, 0}, {0.5f, 0, 0.866f}}},
                                                   {0.5f, 1, 3.5f}));
    EXPECT_TRUE(ContainOOBox(small.Get().oobb, small.Get().bbox, turned.Get()));
    EXPECT_FALSE(ContainOOBox(longer.Get().oobb, longer.Get().bbox, turned.Get()));
    // The oriented shape itself reaches z of about 5.4 and sticks out of the box, so the result
    // must come from the bounds passed as the second argument.
    EXPECT_TRUE(ContainOOBox(small.Get().oobb, inside, box.Get()));  // a box occluder uses the bounding box
    EXPECT_TRUE(ContainSphere({2, 2, 2, 1.9f}, box.Get()));
    // 2 + 2 = 4 touches the faces, while radius 1.9 above stops at 3.9.
    EXPECT_FALSE(ContainSphere({2, 2, 2, 2.0f}, box.Get()));
    EXPECT_TRUE(ContainSphere({1, 2, 3, 0.9f}, turned.Get()));
    // The smallest half extent is 1, so a sphere of radius 1 touches the two x faces.
    EXPECT_FALSE(ContainSphere({1, 2, 3, 1.0f}, turned.Get()));
}

TEST_F(BoxFrusta, TestsSkipTheOwnOccluderAndOccludersThatContainTheShape) {
    // The last argument sets the containment flag, which makes the tests skip this wall for shapes
    // inside it.
    const test::OneOccluder wall(OccTableWriter::AABox({-5, -5, 0}, {5, 5, 1}, true));
    const OccluderFrustum* f = Build(wall.Get(), V(0, 0, -10));
    ASSERT_NE(f, nullptr);
    const vec4flt behind[2] = {V(-1, -1, 5), V(1, 1, 6)};
    // Seen from z = -10, the wall's shadow reaches x = 7.5 at z = 5 and 8 at z = 6, so a box
    // starting at x = 20 is clear of it.
    const vec4flt beside[2] = {V(20, -1, 5), V(21, 1, 6)};
    const vec4flt within[2] = {V(-1, -1, 0.25f), V(1, 1, 0.75f)};  // inside the wall: not hidden by it
    EXPECT_TRUE(OccludeAABox(f, 1, behind, nullptr));
    EXPECT_FALSE(OccludeAABox(f, 1, behind, &wall.Get()));
    EXPECT_FALSE(OccludeAABox(f, 1, beside, nullptr));
    EXPECT_FALSE(OccludeAABox(f, 1, within, nullptr));
    EXPECT_TRUE(OccludeSphere(f, 1, {0, 0, 5, 1}, nullptr));
    // Radius 6 around z = 5 reaches z = -1, in front of the wall's face at z = 0.
    EXPECT_FALSE(OccludeSphere(f, 1, {0, 0, 5, 6}, nullptr));
    EXPECT_FALSE(OccludeSphere(f, 1, {0, 0, 0.5f, 0.2f}, nullptr));  // contained
    const test::OneOccluder far(OccTableWriter::OOBox({0, 0, 8}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {1, 1, 1}));
    EXPECT_TRUE(OccludeOOBox(f, 1, far.Get().oobb, far.Get().bbox, nullptr));
    // Without the containment flag the wall hides what it contains once it
    // lies behind the front face.
    test::OneOccluder plain(OccTableWriter::AABox({-5, -5, 0}, {5, 5, 1}));
    // Build calls Begin again on the same buffer, so f is not used from here on.
    const OccluderFrustum* g = Build(plain.Get(), V(0, 0, -10));
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(OccludeAABox(g, 1, within, nullptr));
}

}  // namespace

namespace {

class CameraView : public test::StartedEngineTest {};

// The eye and look vector are the camera frame's own position and at rows;
// the planes are the camera's six frustum planes.
TEST_F(CameraView, TheViewIsReadFromTheCameraAndItsFrame) {
    QvCamera* camera = QvCameraCreate();
    QvFrame* frame = QvFrameCreate();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(frame, nullptr);
    QvCameraSetFrame(camera, frame);
    const QvV3d position = {1, 2, 3};
    QvFrameTranslate(frame, &position, qvCOMBINE_REPLACE);
    // The index serves as the plane distance, so a mix-up in the plane order would show in the w
    // values.
    for (int i = 0; i < 6; ++i) camera->frustumPlanes[i] = {{0, 0, 1}, static_cast<float>(i), 1, 1, 1};
    const OccluderView view = OccluderViewFromCamera(camera);
    EXPECT_EQ(view.eye.x, 1.0f);
    EXPECT_EQ(view.eye.z, 3.0f);
    EXPECT_EQ(view.eye.w, 0.0f);
    // The frame was translated but never rotated, so its at row is still +z.
    EXPECT_EQ(view.at.z, 1.0f);
    EXPECT_EQ(view.frustumPlanes[4].z, 1.0f);
    EXPECT_EQ(view.frustumPlanes[4].w, 4.0f);
    // The camera lets go of the frame before the frame is destroyed.
    QvCameraSetFrame(camera, nullptr);
    QvFrameDestroy(frame);
    QvCameraDestroy(camera);
}

}  // namespace
