// Occlusion frusta of convex-mesh occluders: front faces and outline from
// the eye, the two-stage test whether nearer frusta already hide the mesh,
// and its front and silhouette planes.
#include <cstring>

#include "common/assert.h"
#include "common/report.h"
#include "framework/modules/occlusion/occluderfrustum.h"
#include "framework/modules/occlusion/occludermath.h"

namespace {

// Bit sets over edges (256) and vertices (128).
template <uint32_t Bits>
struct BitSet {
    // One bit per index, 32 to a word: index 70 lands in word 2, bit 6. No method checks its
    // index, so callers must keep it below Bits. Every word starts at zero, which makes a new set
    // empty.
    uint32_t words[Bits / 32] = {};
    bool Test(uint32_t i) const { return (words[i >> 5] >> (i & 31)) & 1u; }
    void Set(uint32_t i) { words[i >> 5] |= 1u << (i & 31); }
    void Toggle(uint32_t i) { words[i >> 5] ^= 1u << (i & 31); }
    void Clear(uint32_t i) { words[i >> 5] &= ~(1u << (i & 31)); }
    bool Any() const {
        for (uint32_t w : words)
            if (w != 0) return true;
        return false;
    }
};

// A face walks an edge forwards or backwards, and bit 15 of the reference says which. Reference
// 0x8005 means edge 5 taken backwards, so it starts at v[1] and ends at v[0]; plain 5 starts at
// v[0]. EndVertex mirrors this choice, and the two must stay opposite for the outline to chain.
uint16_t StartVertex(const Occluder& mesh, uint16_t ref) {
    const OccluderEdge& e = mesh.aEdges[ref & OCCLUDER_EDGE_INDEX_MASK];
    return e.v[(ref & OCCLUDER_EDGE_REVERSED) ? 1 : 0];
}

uint16_t EndVertex(const Occluder& mesh, uint16_t ref) {
    const OccluderEdge& e = mesh.aEdges[ref & OCCLUDER_EDGE_INDEX_MASK];
    return e.v[(ref & OCCLUDER_EDGE_REVERSED) ? 0 : 1];
}

// Only the counts are reset; the arrays keep old entries that must not be read. A search that
// overflows ends in this state too, so CMeshFrustum sees zero front faces and builds no frustum.
void ClearSilhouette(CMeshSilhouette* pOut) {
    pOut->numFrontFaces = 0;
    pOut->numSilhouetteEdges = 0;
    pOut->numSharedEdges = 0;
}

}  // namespace

// First stage, on the bounding box alone. True means that one frustum has the box behind all its
// planes. Otherwise the planes that cut the box are handed on in tests, grouped by frustum, for
// OccludeCMeshExact to decide with the mesh's own vertices.
bool OccludeCMeshBox(OccluderPlaneTest* tests, uint32_t* pNumTests, const OccluderFrustum* frusta, uint32_t count,
                     const Occluder& mesh) {
    OcclusionTimingScope timing("CreateFrusta", "OccludeCMeshBox");
    // The count is both input and output: on entry it holds the capacity of tests, on return the
    // number written. The capacity has to be saved before the count is zeroed.
    const uint32_t maxTests = *pNumTests;
    uint32_t t = 0;
    *pNumTests = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const OccluderFrustum& f = frusta[i];
        ZU_ASSERT_MSG(f.m_numPlanes > 0, "frustumList[i].m_numPlanes > 0");
        if (f.m_numPlanes == 0) continue;
        // Tests are written past t but count only once t is moved up at the end of the pass. With
        // t at 6, a frustum that adds two tests and then proves to be outside leaves t at 6, and
        // the next frustum overwrites them.
        uint32_t provisional = t;
        bool outside = false;
        // A frustum whose straddled planes do not all fit is left out whole:
        // judging the mesh by part of a frustum's planes could hide it wrongly.
        bool full = false;
        for (uint32_t j = 0; j < f.m_numPlanes && !outside; ++j) {
            switch (ClassifyAABoxPlane(f.m_pPlanes[j], mesh.bbox[0], mesh.bbox[1])) {
                case CLASSIFY_OUTSIDE: outside = true; break;
                case CLASSIFY_STRADDLING:
                    if (provisional >= maxTests) {
                        full = true;
                    } else {
                        tests[provisional++] = {static_cast<int16_t>(i), static_cast<int16_t>(j)};
                    }
                    break;
                default: break;
            }
        }
        if (outside) continue;
        // When t already equals the capacity, a straddled plane stores nothing and provisional
        // stays equal to t. Without the check of full, such a frustum would look as if no plane
        // cut the box, and the mesh would be dropped as hidden.
        if (provisional == t && !full) return true;  // wholly behind every plane
        if (full) {
            ZU_ASSERT_MSG(false, "t < maxTests");
            break;
        }
        t = provisional;
        *pNumTests = t;
    }
    return false;
}

void FindCMeshSilhouette(const Occluder& mesh, const vec4flt& eye, CMeshSilhouette* pOut) {
    OcclusionTimingScope timing("CMeshFrustum", "ClassifyCMesh");
    ClearSilhouette(pOut);
    // Parity holds the edges met an odd number of times among the front faces. An edge between two
    // front faces toggles twice and drops out, while one between a front and a back face toggles
    // once and stays as outline.
    BitSet<Occluder::MAX_MESH_EDGES> parity, direction;
    for (uint32_t f = 0; f < mesh.numFaces; ++f) {
        // Written as a negated comparison so that an eye lying exactly in the face's plane, or a
        // distance that is not a number, counts as facing away.
        if (!(PlaneDistance(eye, mesh.aFacePlanes[f]) > 0.0f)) continue;
        if (pOut->numFrontFaces >= CMESH_MAX_FRONT_FACES) {
            ZU_ASSERT_MSG(false, "numFrontalFaces < 64");
            ClearSilhouette(pOut);
            return;
        }
        pOut->frontFaces[pOut->numFrontFaces++] = static_cast<uint16_t>(f);
        const OccluderFace& face = mesh.aFaces[f];
        for (uint32_t k = 0; k < face.numEdgeRefs; ++k) {
            const uint16_t ref = face.pEdgeRefs[k];
            const uint32_t edge = ref & OCCLUDER_EDGE_INDEX_MASK;
            // The bit is already set when a second front face brings the same edge, so the edge is
            // recorded as shared before the toggle removes it from the outline.
            if (parity.Test(edge)) {
                if (pOut->numSharedEdges >= CMESH_MAX_SHARED_EDGES) {
                    ClearSilhouette(pOut);
                    return;
                }
                pOut->sharedEdges[pOut->numSharedEdges++] = static_cast<uint16_t>(edge);
            }
            parity.Toggle(edge);
            // An outline edge belongs to one front face, so this bit keeps that face's walking
            // direction. The loop ordering and the outward side of the silhouette planes both
            // depend on it.
            if (ref & OCCLUDER_EDGE_REVERSED) direction.Set(edge);
        }
    }
    for (uint32_t k = 0; k < mesh.numEdges && parity.Any(); ++k) {
        if (!parity.Test(k)) continue;
        if (pOut->numSilhouetteEdges >= CMESH_MAX_SILHOUETTE_EDGES) {
            ZU_ASSERT_MSG(false, "numSilhouetteEdges < (64/2)");
            ClearSilhouette(pOut);
            return;
        }
        pOut->silhouetteEdges[pOut->numSilhouetteEdges++] =
            static_cast<uint16_t>(k | (direction.Test(k) ? OCCLUDER_EDGE_REVERSED : 0));
        // Clearing each edge as it is taken lets the Any test in the loop condition stop the scan
        // as soon as the last outline edge has been found.
        parity.Clear(k);
    }
}

bool OccludeCMeshExact(const OccluderFrustum* frusta, uint32_t count, const OccluderPlaneTest* tests,
                       uint32_t numTests, const CMeshSilhouette& silhouette, const Occluder& mesh) {
    OcclusionTimingScope timing("CMeshFrustum", "OccludeCMeshExact");
    if (numTests == 0) return false;
    BitSet<128> silhouetteVerts, frontVerts;
    // Start vertices are enough, because in a closed outline the end of each edge is the start of
    // another.
    for (uint32_t k = 0; k < silhouette.numSilhouetteEdges; ++k)
        silhouetteVerts.Set(StartVertex(mesh, silhouette.silhouetteEdges[k]));
    for (uint32_t k = 0; k < silhouette.numSharedEdges; ++k) {
        const OccluderEdge& e = mesh.aEdges[silhouette.sharedEdges[k]];
        frontVerts.Set(e.v[0]);
        frontVerts.Set(e.v[1]);
    }
    int32_t previous = -1;
    for (uint32_t t = 0; t < numTests; ++t) {
        const int32_t fi = tests[t].frustum;
        const int32_t pi = tests[t].plane;
        // This relies on the tests of one frustum lying next to each other, the order in which
        // OccludeCMeshBox writes them.
        if (previous >= 0 && previous != fi) return true;  // every test of that frustum passed
        previous = fi;
        ZU_CHECK_MSG(fi >= 0 && static_cast<uint32_t>(fi) < count, false, "fi < numFrusta");
        const OccluderFrustum& f = frusta[fi];
        ZU_CHECK_MSG(pi >= 0 && pi < f.m_numPlanes, false, "pi < frustumList[fi].m_numPlanes");
        const vec4flt& plane = f.m_pPlanes[pi];
        const BitSet<128>& set = pi < f.m_numFrontPlanes ? frontVerts : silhouetteVerts;
        for (uint32_t v = 0; v < mesh.numVerts; ++v)
            if (set.Test(v) && PlaneDistance(mesh.aVerts[v], plane) > 0.0f) return false;
    }
    return true;
}

namespace {

// The front planes: the faces' own with up to four front faces, else one
// plane across the view through the farthest silhouette start vertex.
// Answers false when no vertex lies beyond the search floor.
bool CMeshFrontPlanes(vec4flt* planes, uint32_t n, const CMeshSilhouette& s, const Occluder& mesh,
                      const OccluderView& view) {
    if (s.numFrontFaces <= 4) {
        for (uint32_t k = 0; k < n; ++k) planes[k] = mesh.aFacePlanes[s.frontFaces[k]];
        return true;
    }
    const vec4flt viewPlane = PlaneThrough(view.at, view.eye);
    // Depth is measured along the view direction from the eye, so vertices less than 10 units
    // behind the eye can still be chosen.
    float best = -10.0f;
    int32_t bestVertex = -1;
    for (uint32_t k = 0; k < s.numSilhouetteEdges; ++k) {
        const uint16_t v = StartVertex(mesh, s.silhouetteEdges[k]);
        const float d = PlaneDistance(mesh.aVerts[v], viewPlane);
        if (d > best) {
            best = d;
            bestVertex = v;
        }
    }
    if (bestVertex < 0) return false;
    const vec4flt& v = mesh.aVerts[bestVertex];
    // The normal points back towards the eye and the plane passes through the chosen vertex, so
    // anything deeper has a negative distance. With that vertex at depth 7, a point at depth 9
    // gives -2 and counts as behind.
    planes[0] = Vec4(-view.at.x, -view.at.y, -view.at.z, Dot3(view.at, v));
    return true;
}

// The silhouette edges as one loop, each starting where the previous ends;
// false when the outline does not close. The walk takes at most one pass
// over the edges per step.
bool OrderSilhouetteLoop(const CMeshSilhouette& s, const Occluder& mesh, uint16_t* loop) {
    const uint32_t n = s.numSilhouetteEdges;
    if (n == 0) return false;
    loop[0] = s.silhouetteEdges[0];
    uint32_t previous = 0;
    for (uint32_t step = 1; step <= n; ++step) {
        const uint16_t end = EndVertex(mesh, s.silhouetteEdges[previous]);
        uint32_t next = n;
        for (uint32_t k = 0; k < n; ++k) {
            if (k != previous && StartVertex(mesh, s.silhouetteEdges[k]) == end) {
                next = k;
                break;
            }
        }
        if (next == n) return false;
        // The last step stores nothing and only checks the way back to the first edge. With four
        // edges, steps 1 to 3 fill loop[1] to loop[3] and step 4 does the check, so loop needs no
        // more than n entries.
        if (step == n) return next == 0;
        loop[step] = s.silhouetteEdges[next];
        previous = next;
    }
    return false;
}

}  // namespace

bool CMeshFrustum(OccluderFrustumBuffer& buffer, OccluderFrustum* pFrustum, const Occluder& mesh,
                  const OccluderFrustum* frusta, uint32_t count, const OccluderPlaneTest* tests, uint32_t numTests,
                  const OccluderView& view) {
    OcclusionTimingScope timing("CreateFrusta", "CMeshFrustum");
    ZU_CHECK_MSG(mesh.type == OCCLUDER_CMESH, false, "pMesh->type == OCCLUDER_CMESH");
    const vec4flt eye = Vec4(view.eye.x, view.eye.y, view.eye.z, 0.0f);
    CMeshSilhouette s;
    FindCMeshSilhouette(mesh, eye, &s);
    if (s.numFrontFaces == 0) return false;
    // The exact test takes its vertices from the silhouette, so it can run only after the search.
    // A mesh already hidden gets no frustum of its own.
    if (OccludeCMeshExact(frusta, count, tests, numTests, s, mesh)) return false;

    const uint32_t start = buffer.GetPlanePosition();
    const uint32_t n = s.numFrontFaces <= 4 ? s.numFrontFaces : 1;
    {
        OcclusionTimingScope front("CMeshFrustum", "CMeshFront");
        if (!buffer.Fits(start, n)) {
            ReportFrustumCapacity("[OccluderMgr::GetCMeshPlanes] Exceeded frustum buffer capacity in current view\n");
            return false;
        }
        if (!CMeshFrontPlanes(buffer.Unit(start), n, s, mesh, view)) return false;
    }
    const uint32_t numSilhouette = s.numSilhouetteEdges;
    // The units lie in three runs: front planes, silhouette planes, then one outline point per
    // silhouette plane. With start at 100, two front planes and six edges, they begin at 100, 102
    // and 108, and the last point is 113.
    const uint32_t pointsAt = start + n + numSilhouette;
    {
        OcclusionTimingScope silhouette("CMeshFrustum", "CMeshSilhouette");
        // The points are the last run, so room for them implies room for the planes in front of
        // them.
        if (!buffer.Fits(pointsAt, numSilhouette)) {
            ReportFrustumCapacity("[OccluderMgr::GetCMeshSilhouttePlanes] Exceeded frustum buffer capacity in current view\n");
            return false;
        }
        uint16_t loop[CMESH_MAX_SILHOUETTE_EDGES];
        if (!OrderSilhouetteLoop(s, mesh, loop)) return false;
        vec4flt* planes = buffer.Unit(start + n);
        vec4flt* points = buffer.Unit(pointsAt);
        for (uint32_t k = 0; k < numSilhouette; ++k) {
            const vec4flt& a = mesh.aVerts[StartVertex(mesh, loop[k])];
            const vec4flt& b = mesh.aVerts[EndVertex(mesh, loop[k])];
            // Both edge ends are taken relative to the eye, so the plane contains the eye and the
            // edge. With the edges counter-clockwise as seen from the eye, the normal points out
            // of the shadow volume, and a point inside it has a negative distance, as the plane
            // tests expect.
            planes[k] = PlaneThrough(Normalise(Cross(Sub(a, eye), Sub(b, eye))), b);
            points[k] = a;
        }
    }
    // The frustum is filled in only after every check has passed, so an early false leaves
    // *pFrustum untouched. It points into the buffer and at the mesh without copying either, so
    // both must outlive it.
    pFrustum->m_numFrontPlanes = static_cast<uint16_t>(n);
    pFrustum->m_numPlanes = static_cast<uint16_t>(n + numSilhouette);
    pFrustum->m_pPlanes = buffer.Unit(start);
    pFrustum->m_pSilhouettePoints = buffer.Unit(pointsAt);
    pFrustum->m_pOccluder = &mesh;
    return numSilhouette > 0;
}
