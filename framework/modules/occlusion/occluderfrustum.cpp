// Occlusion frusta of box and oriented-box occluders, the plane memory, and
// the view-culling, containment and occlusion tests of boxes and spheres.
#include "framework/modules/occlusion/occluderfrustum.h"

#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "common/report.h"
#include "framework/modules/occlusion/occludermath.h"
#include "framework/toolkits/debugtools/timingsystem.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"

// The name pointer is kept as it is and used again at scope end, so the string must outlive the
// scope; the callers in these builders and tests pass literals.
OcclusionTimingScope::OcclusionTimingScope(const char* parent, const char* name) : m_name(name) {
    if (TimingSystem* pTiming = TimingSystem::GetSingletonPtr()) pTiming->BeginTiming(parent, name);
}

// The singleton is looked up again here, so a timing system that has gone away since the
// constructor ran is skipped instead of being called through an old pointer.
OcclusionTimingScope::~OcclusionTimingScope() {
    if (TimingSystem* pTiming = TimingSystem::GetSingletonPtr()) pTiming->EndTiming(m_name);
}

// Each bit picks one component independently: index 5 (binary 101) takes maximum x, minimum y,
// maximum z. The w of 0 matters because PlaneDistance adds p.w * plane.w to the sum, which would
// count the plane's offset again.
vec4flt AABoxCorner(const vec4flt box[2], int index) {
    return Vec4((index & 1) ? box[1].x : box[0].x, (index & 2) ? box[1].y : box[0].y,
                (index & 4) ? box[1].z : box[0].z, 0.0f);
}

vec4flt OOBoxCorner(const OOBox& b, int index) {
    vec4flt c = b.centre;
    // The centre's own w is dropped first, and the sum's w is cleared again at the end because the
    // scaled axes may add to it; PlaneDistance needs points with w 0.
    c.w = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float s = (index >> k) & 1 ? b.halfExtents[k] : -b.halfExtents[k];
        c = Add(c, Scale(b.axis[k], s));
    }
    c.w = 0.0f;
    return c;
}

// A negative component makes the larger coordinate give the smaller product. Normal (1, -2, 0)
// gives index 2: minimum x, maximum y, minimum z. The w is not read, so a whole plane can be
// passed.
int NearCornerIndex(const vec4flt& normal) {
    return (std::signbit(normal.x) ? 1 : 0) | (std::signbit(normal.y) ? 2 : 0) | (std::signbit(normal.z) ? 4 : 0);
}

void ReportFrustumCapacity(const char* text) {
#if !defined(HALDEN_FINAL)
    ReportWarning("%s", text);
#else
    (void)text;
#endif
}

// The values are copied, so a view describes the camera as it stood at this call and must be made
// again after the camera moves.
OccluderView OccluderViewFromCamera(QvCamera* pCamera) {
    OccluderView view{};
    const QvMatrix* m = QvFrameGetMatrix(QvCameraGetFrame(pCamera));
    view.eye = Vec4(m->pos.x, m->pos.y, m->pos.z, 0.0f);
    view.at = Vec4(m->at.x, m->at.y, m->at.z, 0.0f);
    for (int i = 0; i < 6; ++i) {
        const QvFrustumPlane& p = pCamera->frustumPlanes[i];
        view.frustumPlanes[i] = Vec4(p.normal.x, p.normal.y, p.normal.z, p.distance);
    }
    return view;
}

void OccluderFrustumBuffer::Begin(uint32_t numCandidates) {
    // Record units are set aside before the planes start: 10 candidates put the first plane at
    // unit 10 and leave 390 units. With 400 or more candidates no plane unit is left, and the
    // builders' Fits tests then fail.
    m_recordUnits = numCandidates < NUM_UNITS ? numCandidates : NUM_UNITS;
    m_currFrustum = 0;
    m_currPlanes = m_recordUnits;
    m_numFrusta = 0;
}

// The position does not move here. A builder that fails needs no undo: the next call clears and
// hands out the same record again, at the same plane position.
OccluderFrustum* OccluderFrustumBuffer::BeginFrustum() {
    ZU_CHECK_MSG(m_currFrustum < m_recordUnits, nullptr,
                 "pCurrFrustum < spMemoryBuffer + qwordOffsetToPlaneMem*sizeof(vec4flt)");
    // The record starts with no planes, which CommitFrustum refuses. When the plane memory is full
    // the plane pointer falls back to unit 0 just to stay inside the array; a successful builder
    // overwrites it.
    OccluderFrustum* pFrustum = &m_records[m_currFrustum];
    *pFrustum = OccluderFrustum{0, 0, nullptr, nullptr, &m_units[m_currPlanes < NUM_UNITS ? m_currPlanes : 0]};
    return pFrustum;
}

void OccluderFrustumBuffer::CommitFrustum() {
    const OccluderFrustum& f = m_records[m_currFrustum];
    // This must stay ahead of the counters, so that a record without planes is not counted and its
    // slot can be used again.
    ZU_CHECK_MSG(f.m_numPlanes > 0, , "frustumList[i].m_numPlanes > 0");
    ++m_numFrusta;
    // Each silhouette plane also owns one point, hence the second term. With 2 front and 6
    // silhouette planes the position moves by 8 + 6 = 14 units, exactly past the last point.
    m_currPlanes += f.m_numPlanes + (f.m_numPlanes - f.m_numFrontPlanes);
    ++m_currFrustum;
}

// Silhouette corners of a box as seen from each eye region (cx + 3cy + 9cz);
// -1 ends a shorter row, whose last byte repeats its last corner.
static const int8_t siSilhouetteIndices[27][6] = {
    {1, 5, 4, 6, 2, 3},     {5, 4, 0, 2, 3, 1},     {5, 4, 0, 2, 3, 7},  {3, 1, 0, 4, 6, 2},
    {3, 1, 0, 2, -1, 2},    {7, 5, 1, 0, 2, 3},     {3, 1, 0, 4, 6, 7},  {1, 0, 2, 6, 7, 3},
    {7, 5, 1, 0, 2, 6},     {1, 5, 4, 6, 2, 0},     {0, 1, 5, 4, -1, 4}, {4, 0, 1, 3, 7, 5},
    {2, 0, 4, 6, -1, 6},    {-1, -1, -1, -1, -1, -1}, {7, 5, 1, 3, -1, 3}, {0, 4, 6, 7, 3, 2},
    {3, 2, 6, 7, -1, 7},    {5, 1, 3, 2, 6, 7},     {0, 1, 5, 7, 6, 2},  {0, 1, 5, 7, 6, 4},
    {4, 0, 1, 3, 7, 6},     {2, 0, 4, 5, 7, 6},     {6, 4, 5, 7, -1, 7}, {6, 4, 5, 1, 3, 7},
    {2, 0, 4, 5, 7, 3},     {4, 5, 7, 3, 2, 6},     {6, 4, 5, 1, 3, 2},
};

namespace {

// An eye within this distance outside a face counts as level with the box on that axis, so the
// face is not taken as a front face while the eye is almost in its plane.
constexpr float kRegionMargin = 0.001f;
// Region 1 on all three axes: 1 + 3 + 9 = 13. That table row holds no corners, so the builders
// leave before using it.
constexpr int kInside = 13;

int AxisRegion(float p, float lo, float hi) {
    if (p <= lo - kRegionMargin) return 0;
    if (p > hi + kRegionMargin) return 2;
    return 1;
}

// Eye regions on x, y and z against the box from lo to hi.
void Regions(const float p[3], const float lo[3], const float hi[3], int region[3]) {
    for (int k = 0; k < 3; ++k) region[k] = AxisRegion(p[k], lo[k], hi[k]);
}

// Gives the row of siSilhouetteIndices, 0 to 26. An eye beyond maximum x, level in y and below
// minimum z is (2, 1, 0), row 5.
int RegionCode(const int region[3]) { return region[0] + 3 * region[1] + 9 * region[2]; }




// Expects the distances of the nearest and farthest corner along the plane's normal. A shape that
// just touches the plane from behind, with farthest 0, is still hidden.
int Classify(float nearest, float farthest) {
    if (nearest > 0.0f) return CLASSIFY_OUTSIDE;
    if (farthest <= 0.0f) return CLASSIFY_HIDDEN;
    return CLASSIFY_STRADDLING;
}

// The world vector in box coordinates.
vec4flt ToBox(const vec4flt worldToBox[3], const vec4flt& v) {
    // This rotates without moving, so it suits normals as they are, while for points the caller
    // must subtract the box centre first.
    vec4flt out = Add(Add(Scale(worldToBox[0], v.x), Scale(worldToBox[1], v.y)), Scale(worldToBox[2], v.z));
    out.w = 0.0f;
    return out;
}

// Where the silhouette points of a frustum with n front planes start,
// counted from its first plane: after the room for every plane it can have.
uint32_t SilhouettePointsAt(uint32_t numFront) { return numFront == 1 ? numFront + 4 : numFront + 6; }

// The face planes of the front faces. Each face's axis is the one bit on
// which three consecutive corners of the silhouette row agree.
template <typename FrontPlane>
bool FrontPlanes(const int8_t* row, uint32_t n, vec4flt* planes, FrontPlane makePlane) {
    // Row 0 is {1, 5, 4, 6, 2, 3} with three front faces. Corners 1, 5, 4 agree on bit 1 (y),
    // corners 4, 6, 2 on bit 0 (x), and corners 2, 3, 1 on bit 2 (z). The last triple wraps to the
    // row's start, which is why i3 is taken modulo 6.
    int i1 = 0, i2 = 1, i3 = 2;
    for (uint32_t p = 0; p < n; ++p) {
        ZU_CHECK_MSG(row[i1] >= 0 && row[i2] >= 0 && row[i3] >= 0, false,
                     "siSilhouetteIndices[silhouetteInd][si2] >= 0");
        // XOR marks the bits in which two corners differ, so the inverted pair keeps the bits
        // shared by all three. For 1, 5, 4 the XORs are 4 and 5, which leaves 2: the y axis.
        const int agree = ~(row[i1] ^ row[i2]) & ~(row[i1] ^ row[i3]) & 7;
        ZU_CHECK_MSG(agree != 0 && (agree & -agree) == agree, false, "(planeAxis & (-planeAxis)) == planeAxis");
        const int axis = agree == 1 ? 0 : agree == 2 ? 1 : 2;
        // The middle corner lies on the face, as do the other two, so it fixes the plane's offset.
        planes[p] = makePlane(axis, row[i2]);
        if (p + 1 < n) {
            i1 += 2;
            i2 += 2;
            i3 = (i3 + 2) % 6;
        }
    }
    return true;
}

// One plane through the eye and each outline edge; answers their count.
template <typename Corner>
uint32_t SilhouettePlanes(const int8_t* row, const vec4flt& eye, vec4flt* planes, vec4flt* points, Corner corner) {
    // Starting from the last corner closes the outline. In a four-corner row entry 4 is -1 and
    // stops the loop, so entry 5 has to repeat the last corner: {3, 1, 0, 2, -1, 2} gives edges
    // 2-3, 3-1, 1-0 and 0-2.
    vec4flt prev = corner(row[5]);
    uint32_t count = 0;
    for (int i = 0; i < 6 && row[i] >= 0; ++i) {
        const vec4flt cur = corner(row[i]);
        // The direction of the normal comes from the order of the corners in the row, which puts
        // the occluder on the non-positive side. Reversing a row would turn its planes inside out.
        planes[count] = PlaneThrough(Normalise(Cross(Sub(prev, eye), Sub(cur, eye))), cur);
        // The stored point is the start of the edge, while the plane is anchored at its end; both
        // lie in the plane.
        points[count] = prev;
        prev = cur;
        ++count;
    }
    return count;
}

// Seen from level with the box in y, the outline runs the other way round
// its second edge: swap that plane with the one opposite.
void ReorderSilhouettePlanes(int cy, uint32_t numSilhouette, vec4flt* silhouettePlanes) {
    if (cy != 1) return;
    // Four-edge outlines seen from level in y are built as maximum y, side, minimum y, side; the
    // swap puts both y edges first. A frustum test needs every plane, so the order changes how
    // soon it can stop, not its answer. The points are not swapped and keep the build order.
    const uint32_t other = numSilhouette == 4 ? 2 : 3;
    if (numSilhouette <= other) return;
    const vec4flt t = silhouettePlanes[1];
    silhouettePlanes[1] = silhouettePlanes[other];
    silhouettePlanes[other] = t;
}

// The box builders' common tail: front planes, silhouette planes with their
// points, the reordering, the record.
template <typename FrontPlane, typename Corner>
bool BoxFrustum(OccluderFrustumBuffer& buffer, OccluderFrustum* pFrustum, const Occluder& occluder,
                const vec4flt& eye, const int region[3], const char* frontWarning, const char* silhouetteWarning,
                const char* parentTiming, const char* frontTiming, const char* silhouetteTiming, FrontPlane makePlane, Corner corner) {
    const int8_t* row = siSilhouetteIndices[RegionCode(region)];
    // One front face for each axis on which the eye is not level with the box: 1 to 3 here, since
    // the callers have already left for an eye inside.
    const uint32_t n = (region[0] != 1) + (region[1] != 1) + (region[2] != 1);
    const uint32_t start = buffer.GetPlanePosition();
    {
        OcclusionTimingScope timing(parentTiming, frontTiming);
        if (!buffer.Fits(start, n)) {
            ReportFrustumCapacity(frontWarning);
            return false;
        }
        if (!FrontPlanes(row, n, buffer.Unit(start), makePlane)) return false;
    }
    // From start, n = 1 uses unit 0 for the front plane, 1 to 4 for the silhouette and 5 to 8 for
    // the points; n = 3 uses 0 to 2, 3 to 8 and 9 to 14. This leaves no gap, so the sum in
    // CommitFrustum matches the layout.
    const uint32_t pointsAt = start + SilhouettePointsAt(n);
    uint32_t numSilhouette;
    {
        OcclusionTimingScope timing(parentTiming, silhouetteTiming);
        // The silhouette planes lie directly before the points, so this one test covers both. Six
        // units are asked for even when an outline has four edges.
        if (!buffer.Fits(pointsAt, 6)) {
            ReportFrustumCapacity(silhouetteWarning);
            return false;
        }
        numSilhouette = SilhouettePlanes(row, eye, buffer.Unit(start + n), buffer.Unit(pointsAt), corner);
    }
    ReorderSilhouettePlanes(region[1], numSilhouette, buffer.Unit(start + n));
    // The record is filled in after both capacity tests, so a failed build leaves it with 0
    // planes. It keeps the address of the occluder, which must stay valid while the frustum is in
    // use.
    pFrustum->m_numFrontPlanes = static_cast<uint16_t>(n);
    pFrustum->m_numPlanes = static_cast<uint16_t>(n + numSilhouette);
    pFrustum->m_pPlanes = buffer.Unit(start);
    pFrustum->m_pSilhouettePoints = buffer.Unit(pointsAt);
    pFrustum->m_pOccluder = &occluder;
    return numSilhouette > 0;
}

bool AABoxInAABox(const vec4flt box[2], const vec4flt occ[2]) {
    return box[0].x > occ[0].x && box[1].x < occ[1].x && box[0].z > occ[0].z && box[1].z < occ[1].z &&
           box[0].y > occ[0].y && box[1].y < occ[1].y;
}

// Both face planes of each axis, in the order X, Z, Y, must have the whole
// box on their positive (inner) side.
bool AABoxInOOBox(const vec4flt box[2], const vec4flt axis[3], const vec4flt& centre, const float h[3]) {
    static const int kOrder[3] = {0, 2, 1};
    for (int k : kOrder) {
        const vec4flt& a = axis[k];
        // Both normals point inwards, so CLASSIFY_OUTSIDE, the positive side, is the answer wanted
        // here. For centre 0 and extent 2 on x, a box from -1 to 1 has a least distance of 1 from
        // either plane and passes; one that reaches 2 touches the plane and fails.
        const vec4flt lowPlane = PlaneThrough(a, Sub(centre, Scale(a, h[k])));
        if (ClassifyAABoxPlane(lowPlane, box[0], box[1]) != CLASSIFY_OUTSIDE) return false;
        const vec4flt highPlane = PlaneThrough(Negate(a), Add(centre, Scale(a, h[k])));
        if (ClassifyAABoxPlane(highPlane, box[0], box[1]) != CLASSIFY_OUTSIDE) return false;
    }
    return true;
}

bool OOBoxInOOBox(const OOBox& box, const OOBox& occ) {
    vec4flt axes[3];
    // The occluder is moved into the tested box's own space, where that box is axis-aligned around
    // the origin, so the simpler test above can do the work.
    for (int k = 0; k < 3; ++k) axes[k] = ToBox(box.worldToBox, occ.axis[k]);
    const vec4flt centre = ToBox(box.worldToBox, Sub(occ.centre, box.centre));
    const vec4flt own[2] = {Vec4(-box.halfExtents[0], -box.halfExtents[1], -box.halfExtents[2], 0.0f),
                            Vec4(box.halfExtents[0], box.halfExtents[1], box.halfExtents[2], 0.0f)};
    return AABoxInOOBox(own, axes, centre, occ.halfExtents);
}

// The frustum loop shared by the three shapes: own occluder skipped, an
// occluder that contains the shape skipped when it asks for that, the first
// plane the shape is not wholly behind ends a frustum.
template <typename Contain, typename Hidden>
bool Occlude(const OccluderFrustum* frusta, uint32_t count, const Occluder* pSkip, Contain contains,
             Hidden behind) {
    // One frustum must hide the whole shape alone; a shape covered jointly by two occluders is
    // reported as visible. With no frusta the answer is false.
    for (uint32_t i = 0; i < count; ++i) {
        const OccluderFrustum& f = frusta[i];
        if (f.m_pOccluder == pSkip) continue;
        ZU_ASSERT_MSG(f.m_numPlanes > 0, "frustumList[i].m_numPlanes > 0");
        if (f.m_numPlanes == 0) continue;
        // A shape inside the occluder's volume is also behind all its front and silhouette planes,
        // so without this step it would be reported as hidden by the occluder that surrounds it.
        if (f.m_pOccluder->testContainment != 0 && contains(*f.m_pOccluder)) continue;
        uint32_t j = 0;
        while (j < f.m_numPlanes && behind(f.m_pPlanes[j])) ++j;
        if (j == f.m_numPlanes) return true;
    }
    return false;
}

}  // namespace

int ClassifyAABoxPlane(const vec4flt& plane, const vec4flt& boxMin, const vec4flt& boxMax) {
    const vec4flt box[2] = {boxMin, boxMax};
    // The two corners at the ends of the normal decide for all eight. For the plane y = 2, (0, 1,
    // 0, -2), and a box from y 0 to 1, the distances are -2 and -1: hidden. A positive near
    // distance settles the case without the second corner.
    const int near = NearCornerIndex(plane);
    const float d1 = PlaneDistance(AABoxCorner(box, near), plane);
    if (d1 > 0.0f) return CLASSIFY_OUTSIDE;
    return Classify(d1, PlaneDistance(AABoxCorner(box, near ^ 7), plane));
}

int ClassifyOOBoxPlane(const vec4flt& plane, const OOBox& box) {
    // The normal is turned into box space just to choose the corners. The distances are then
    // measured in world space, against the plane as given.
    const vec4flt n = ToBox(box.worldToBox, plane);
    const int near = NearCornerIndex(n);
    const float d1 = PlaneDistance(OOBoxCorner(box, near), plane);
    if (d1 > 0.0f) return CLASSIFY_OUTSIDE;
    return Classify(d1, PlaneDistance(OOBoxCorner(box, near ^ 7), plane));
}

namespace {

// Camera plane i as a plane whose positive side is the view volume's.
vec4flt InwardPlane(const OccluderView& view, int i) {
    const vec4flt& p = view.frustumPlanes[i];
    // The camera's planes have a point outside when normal·p > distance, so flipping the normal
    // and keeping the distance gives distance - normal·p. With normal (1, 0, 0) and distance 5, a
    // point at x = 7 gets -2 and lies on the hidden side.
    return Vec4(-p.x, -p.y, -p.z, p.w);
}

}  // namespace

bool ViewCullAABBox(const vec4flt& boxMin, const vec4flt& boxMax, const OccluderView& view) {
    OcclusionTimingScope timing("CreateFrusta", "ViewCullAABBox");
    // Plane 0 is left out, so a box wholly beyond that plane alone is kept. A box is culled when a
    // single plane has all of it outside; one that is outside the view but straddles the planes
    // near a corner is also kept.
    for (int i = 1; i <= 5; ++i)
        if (ClassifyAABoxPlane(InwardPlane(view, i), boxMin, boxMax) == CLASSIFY_HIDDEN) return true;
    return false;
}

bool ViewCullOOBox(const OOBox& box, const OccluderView& view) {
    OcclusionTimingScope timing("CreateFrusta", "ViewCullOOBox");
    for (int i = 1; i <= 5; ++i)
        if (ClassifyOOBoxPlane(InwardPlane(view, i), box) == CLASSIFY_HIDDEN) return true;
    return false;
}

bool ContainAABox(const vec4flt box[2], const Occluder& occluder) {
    OcclusionTimingScope timing("OccludeAABox", "ContainAABox");
    if (occluder.type == OCCLUDER_AABB) return AABoxInAABox(box, occluder.bbox);
    // Other types, such as meshes, have no box volume to test and must not reach the oobb fields
    // below.
    ZU_CHECK_MSG(occluder.type <= OCCLUDER_OOBB, false, "pOccluder->type <= OCCLUDER_OOBB");
    return AABoxInOOBox(box, occluder.oobb.axis, occluder.oobb.centre, occluder.oobb.halfExtents);
}

bool ContainOOBox(const OOBox& box, const vec4flt bbox[2], const Occluder& occluder) {
    OcclusionTimingScope timing("OccludeOOBox", "ContainOOBox");
    // Against an axis-aligned occluder the shape's world bounds are compared instead of its eight
    // corners, so bbox must enclose the oriented box.
    if (occluder.type == OCCLUDER_AABB) return AABoxInAABox(bbox, occluder.bbox);
    ZU_CHECK_MSG(occluder.type <= OCCLUDER_OOBB, false, "pOccluder->type <= OCCLUDER_OOBB");
    return OOBoxInOOBox(box, occluder.oobb);
}

bool ContainSphere(const vec4flt& sphere, const Occluder& occluder) {
    // The occluder is shrunk by the radius and the centre tested against what remains. For a side
    // from 0 to 10 and radius 2 the centre must lie between 2 and 8; with radius 6 the limits
    // cross, at 6 and 4, and no centre passes.
    const float r = sphere.w;
    if (occluder.type == OCCLUDER_AABB) {
        const vec4flt* b = occluder.bbox;
        return sphere.x > b[0].x + r && sphere.x < b[1].x - r && sphere.z > b[0].z + r && sphere.z < b[1].z - r &&
               sphere.y > b[0].y + r && sphere.y < b[1].y - r;
    }
    ZU_CHECK_MSG(occluder.type <= OCCLUDER_OOBB, false, "pOccluder->type <= OCCLUDER_OOBB");
    const OOBox& o = occluder.oobb;
    const vec4flt local = ToBox(o.worldToBox, Sub(Vec4(sphere.x, sphere.y, sphere.z, 0.0f), o.centre));
    return std::fabs(local.x) < o.halfExtents[0] - r && std::fabs(local.z) < o.halfExtents[2] - r &&
           std::fabs(local.y) < o.halfExtents[1] - r;
}

bool OccludeAABox(const OccluderFrustum* frusta, uint32_t count, const vec4flt box[2], const Occluder* pSkip) {
    OcclusionTimingScope timing("CreateFrusta", "OccludeAABox");
    return Occlude(
        frusta, count, pSkip, [&](const Occluder& o) { return ContainAABox(box, o); },
        [&](const vec4flt& plane) { return ClassifyAABoxPlane(plane, box[0], box[1]) == CLASSIFY_HIDDEN; });
}

bool OccludeOOBox(const OccluderFrustum* frusta, uint32_t count, const OOBox& box, const vec4flt bbox[2],
                  const Occluder* pSkip) {
    OcclusionTimingScope timing("CreateFrusta", "OccludeOOBox");
    return Occlude(
        frusta, count, pSkip, [&](const Occluder& o) { return ContainOOBox(box, bbox, o); },
        [&](const vec4flt& plane) { return ClassifyOOBoxPlane(plane, box) == CLASSIFY_HIDDEN; });
}

bool OccludeSphere(const OccluderFrustum* frusta, uint32_t count, const vec4flt& sphere, const Occluder* pSkip) {
    const vec4flt centre = Vec4(sphere.x, sphere.y, sphere.z, 0.0f);
    return Occlude(
        frusta, count, pSkip, [&](const Occluder& o) { return ContainSphere(sphere, o); },
        [&](const vec4flt& plane) { return !(PlaneDistance(centre, plane) > -sphere.w); });
}

bool AABoxFrustum(OccluderFrustumBuffer& buffer, OccluderFrustum* pFrustum, const Occluder& occluder,
                  const OccluderView& view) {
    OcclusionTimingScope timing("CreateFrusta", "AABoxFrustum");
    const vec4flt* box = occluder.bbox;
    int region[3];
    {
        OcclusionTimingScope classify("AABoxFrustum", "ClassifyAABox");
        const float eye[3] = {view.eye.x, view.eye.y, view.eye.z};
        const float lo[3] = {box[0].x, box[0].y, box[0].z};
        const float hi[3] = {box[1].x, box[1].y, box[1].z};
        Regions(eye, lo, hi, region);
    }
    // An eye inside the box, or within the margin of it, has no outline to build from, so the
    // occluder gives no frustum for this view.
    if (RegionCode(region) == kInside) return false;
    // Region 0 gives -1 and region 2 gives +1, so the normal points out of the face towards the
    // eye and the box lies on the non-positive side. FrontPlanes asks for axes with a front face,
    // where the region is not 1 and the normal is not zero.
    auto makePlane = [&](int axis, int corner) {
        vec4flt normal = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        (&normal.x)[axis] = static_cast<float>(region[axis] - 1);
        return PlaneThrough(normal, AABoxCorner(box, corner));
    };
    auto corner = [&](int index) { return AABoxCorner(box, index); };
    return BoxFrustum(buffer, pFrustum, occluder, view.eye, region,
                      "[OccluderMgr::GetAABBoxPlanes] Exceeded frustum buffer capacity in current view\n",
                      "[OccluderMgr::GetAABBoxSilhouttePlanes] Exceeded frustum buffer capacity in current view\n",
                      "AABoxFrustum", "AABoxFront", "AABoxSilhouette", makePlane, corner);
}

bool OOBoxFrustum(OccluderFrustumBuffer& buffer, OccluderFrustum* pFrustum, const Occluder& occluder,
                  const OccluderView& view) {
    OcclusionTimingScope timing("CreateFrusta", "OOBoxFrustum");
    const OOBox& b = occluder.oobb;
    vec4flt local;
    {
        OcclusionTimingScope transform("OOBoxFrustum", "TransformOOBox");
        // In box space the oriented box becomes an axis-aligned one around the origin, so the same
        // regions and silhouette table serve both builders. The local eye is used for the region
        // alone; the planes are built in world space from view.eye.
        local = ToBox(b.worldToBox, Sub(view.eye, b.centre));
    }
    int region[3];
    {
        OcclusionTimingScope classify("OOBoxFrustum", "ClassifyOOBox");
        const float eye[3] = {local.x, local.y, local.z};
        const float hi[3] = {b.halfExtents[0], b.halfExtents[1], b.halfExtents[2]};
        const float lo[3] = {-hi[0], -hi[1], -hi[2]};
        Regions(eye, lo, hi, region);
    }
    if (RegionCode(region) == kInside) return false;
    auto makePlane = [&](int axis, int corner) {
        // The box axis already points to the maximum side and is negated for an eye on the minimum
        // side, which keeps the normal facing the eye.
        const vec4flt normal = region[axis] == 2 ? b.axis[axis] : Negate(b.axis[axis]);
        return PlaneThrough(normal, OOBoxCorner(b, corner));
    };
    auto corner = [&](int index) { return OOBoxCorner(b, index); };
    return BoxFrustum(buffer, pFrustum, occluder, view.eye, region,
                      "[OccluderMgr::GetOOBBoxPlanes] Exceeded frustum buffer capacity in current view\n",
                      "[OccluderMgr::GetOOBBoxSilhouttePlanes] Exceeded frustum buffer capacity in current view\n",
                      "OOBoxFrustum", "OOBoxFront", "OOBoxSilhouette", makePlane, corner);
}
