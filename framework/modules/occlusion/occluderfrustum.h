#pragma once

// Occlusion frusta: for one view, the planes whose common non-positive side
// is what one occluder hides from the eye, their plane memory, the builders
// for box, oriented-box and convex-mesh occluders and the tests that say
// whether a shape lies wholly inside a frustum, outside the camera's view or
// inside an occluder's own volume. Main thread only; nothing here allocates.
//
// Planes are (a, b, c, d): a point p is at distance a·p.x + b·p.y + c·p.z + d
// and hidden at distance 0 or less. Points carry w 0.

#include <cstdint>

#include "framework/modules/occlusion/occluder.h"

struct QvCamera;

struct OccluderFrustum {
    uint16_t m_numPlanes;       // front planes, then silhouette planes
    uint16_t m_numFrontPlanes;
    const vec4flt* m_pSilhouettePoints;  // one per silhouette plane, in build order
    const Occluder* m_pOccluder;
    const vec4flt* m_pPlanes;
};

// What the builders and tests read of the camera: the eye and look vector
// (rows of the camera frame's own matrix) and its six frustum planes, each
// (normal, distance) with a point p outside when normal·p > distance.
struct OccluderView {
    vec4flt eye;
    vec4flt at;
    vec4flt frustumPlanes[6];
};

OccluderView OccluderViewFromCamera(QvCamera* pCamera);

// The plane memory of one view: 400 units of 16 bytes. The first units,
// one per candidate occluder, stand for the frustum records (kept in the
// parallel record array); planes and silhouette points fill the rest.
class OccluderFrustumBuffer {
public:
    static constexpr uint32_t NUM_UNITS = 16 * (2 * 12 + 1);

    // Starts a view with `numCandidates` record units (at most NUM_UNITS).
    void Begin(uint32_t numCandidates);
    // The next record, pointed at the current plane position; null when the
    // records are used up.
    OccluderFrustum* BeginFrustum();
    // Keeps the frustum the last BeginFrustum gave: its planes and points
    // stay, the positions move past them.
    void CommitFrustum();

    uint32_t GetNumFrusta() const { return m_numFrusta; }
    const OccluderFrustum* GetFrusta() const { return m_numFrusta > 0 ? m_records : nullptr; }
    uint32_t GetPlanePosition() const { return m_currPlanes; }
    // Room for `count` units from `at` on before the end of the buffer.
    bool Fits(uint32_t at, uint32_t count) const { return at <= NUM_UNITS && count <= NUM_UNITS - at; }
    vec4flt* Unit(uint32_t at) { return &m_units[at]; }

private:
    vec4flt m_units[NUM_UNITS];
    OccluderFrustum m_records[NUM_UNITS];
    uint32_t m_recordUnits = 0;
    uint32_t m_currFrustum = 0;
    uint32_t m_currPlanes = 0;
    uint32_t m_numFrusta = 0;
};

// Corner `index` of a box (minimum, maximum): bit 0 maximum x, bit 1
// maximum y, bit 2 maximum z.
vec4flt AABoxCorner(const vec4flt box[2], int index);
// The same for an oriented box: centre + sum of +-h along each axis.
vec4flt OOBoxCorner(const OOBox& box, int index);
// The corner of the smallest distance along the normal: bit k set when
// component k is negative by its sign bit (so -0 counts); XOR 7 gives the
// largest.
int NearCornerIndex(const vec4flt& normal);

inline float PlaneDistance(const vec4flt& p, const vec4flt& plane) {
    return (p.x * plane.x + p.y * plane.y + p.z * plane.z + p.w * plane.w) + plane.w;
}

enum : int { CLASSIFY_HIDDEN = 0, CLASSIFY_OUTSIDE = 1, CLASSIFY_STRADDLING = 2 };

int ClassifyAABoxPlane(const vec4flt& plane, const vec4flt& boxMin, const vec4flt& boxMax);
int ClassifyOOBoxPlane(const vec4flt& plane, const OOBox& box);

bool ViewCullAABBox(const vec4flt& boxMin, const vec4flt& boxMax, const OccluderView& view);
bool ViewCullOOBox(const OOBox& box, const OccluderView& view);

// Strict containment in the occluder's own volume; a mesh contains nothing.
bool ContainAABox(const vec4flt box[2], const Occluder& occluder);
bool ContainOOBox(const OOBox& box, const vec4flt bbox[2], const Occluder& occluder);
bool ContainSphere(const vec4flt& sphere, const Occluder& occluder);

// Whether one frustum (other than those of `pSkip`) hides the whole shape.
bool OccludeAABox(const OccluderFrustum* frusta, uint32_t count, const vec4flt box[2], const Occluder* pSkip);
bool OccludeOOBox(const OccluderFrustum* frusta, uint32_t count, const OOBox& box, const vec4flt bbox[2],
                  const Occluder* pSkip);
// sphere: centre x, y, z and radius in w.
bool OccludeSphere(const OccluderFrustum* frusta, uint32_t count, const vec4flt& sphere, const Occluder* pSkip);

// Build the occluder's frustum into `pFrustum` and the buffer's plane
// memory; true when it has at least one silhouette plane. Capacity
// shortfalls are reported as warnings and build nothing.
bool AABoxFrustum(OccluderFrustumBuffer& buffer, OccluderFrustum* pFrustum, const Occluder& occluder,
                  const OccluderView& view);
bool OOBoxFrustum(OccluderFrustumBuffer& buffer, OccluderFrustum* pFrustum, const Occluder& occluder,
                  const OccluderView& view);

// Mesh occluders.
struct OccluderPlaneTest {
    int16_t frustum;
    int16_t plane;
};

enum : uint32_t {
    CMESH_MAX_FRONT_FACES = 64,
    CMESH_MAX_SILHOUETTE_EDGES = 32,
    CMESH_MAX_SHARED_EDGES = 96,
    CMESH_MAX_PLANE_TESTS = 48,
};

struct CMeshSilhouette {
    uint16_t frontFaces[CMESH_MAX_FRONT_FACES];
    uint16_t silhouetteEdges[CMESH_MAX_SILHOUETTE_EDGES];  // edge index, direction in bit 15
    uint16_t sharedEdges[CMESH_MAX_SHARED_EDGES];
    uint32_t numFrontFaces;
    uint32_t numSilhouetteEdges;
    uint32_t numSharedEdges;
};

// *pNumTests: in the capacity of `tests`, out the tests recorded (planes of
// earlier frusta the mesh's box straddles, whole frusta only).
bool OccludeCMeshBox(OccluderPlaneTest* tests, uint32_t* pNumTests, const OccluderFrustum* frusta, uint32_t count,
                     const Occluder& mesh);
// All counts 0 when the mesh has more front faces, silhouette or shared
// edges than the sets hold.
void FindCMeshSilhouette(const Occluder& mesh, const vec4flt& eye, CMeshSilhouette* pOut);
bool OccludeCMeshExact(const OccluderFrustum* frusta, uint32_t count, const OccluderPlaneTest* tests,
                       uint32_t numTests, const CMeshSilhouette& silhouette, const Occluder& mesh);
bool CMeshFrustum(OccluderFrustumBuffer& buffer, OccluderFrustum* pFrustum, const Occluder& mesh,
                  const OccluderFrustum* frusta, uint32_t count, const OccluderPlaneTest* tests, uint32_t numTests,
                  const OccluderView& view);

// The warning of a builder whose planes do not fit the buffer; development
// builds only.
void ReportFrustumCapacity(const char* text);

// Opens a timing element for its scope when the timing system runs.
class OcclusionTimingScope {
public:
    OcclusionTimingScope(const char* parent, const char* name);
    ~OcclusionTimingScope();
    OcclusionTimingScope(const OcclusionTimingScope&) = delete;
    OcclusionTimingScope& operator=(const OcclusionTimingScope&) = delete;

private:
    const char* m_name;
};
