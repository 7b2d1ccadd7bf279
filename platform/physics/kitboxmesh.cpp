// Contacts between a box and the triangles of a mesh, as a whole face patch.
//
// Bullet's convex-against-triangle path finds one point a step by GJK: a box
// landing flat is caught on one off-centre point, which turns it, and at
// frames of 30 ms or more the next points come deep and on other corners, so
// the box rocks, tips and sinks through the floor. Here the axis of least
// overlap between the box and the triangle (grown by its radius towards the
// box) is found by separating axes, and the triangle is clipped against the
// box's face on that axis, so the box gets every corner of its patch in the
// step it touches and a flat box meets a flat floor flat. Where the patch
// runs over a flat inner edge of the mesh, the points on that edge are left
// out, so the manifold's four points stay the box's corners.

#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletCollision/NarrowPhaseCollision/btPolyhedralContactClipping.h>

#include <new>

#include "platform/physics/kitinternal.h"

namespace PhysicsKit {

namespace {

// An axis shorter than this (edges nearly parallel) separates nothing.
constexpr btScalar kMinAxisLength2 = btScalar(1e-6);
// A clipped point this near a triangle edge lies on it; one this near a
// line of a box face's side lies on that side.
constexpr btScalar kOnEdge = btScalar(1e-3);
// An edge whose neighbour's face turns by less than this is flat.
constexpr btScalar kFlatEdge = btScalar(1e-3);

// An edge axis is taken over a face axis only when it separates by this much
// more, so a box lying on a face keeps the face's normal.
constexpr btScalar kFacePreference = btScalar(1e-3);

struct Axis {
    btVector3 direction;  // from the triangle towards the box
    btScalar separation;  // below 0: overlap
};

// The gap between the box and the triangle along `axis`, with the direction
// turned so that the box lies on its far side.
Axis Separation(const btVector3& axis, const btTransform& box, const btVector3& half, const btVector3 triangle[3]) {
    const btMatrix3x3& basis = box.getBasis();
    const btScalar reach = half.x() * btFabs(basis.getColumn(0).dot(axis)) +
                           half.y() * btFabs(basis.getColumn(1).dot(axis)) +
                           half.z() * btFabs(basis.getColumn(2).dot(axis));
    const btScalar centre = box.getOrigin().dot(axis);
    btScalar low = triangle[0].dot(axis), high = low;
    for (int i = 1; i < 3; ++i) {
        const btScalar d = triangle[i].dot(axis);
        low = btMin(low, d);
        high = btMax(high, d);
    }
    const btScalar above = (centre - reach) - high;
    const btScalar below = low - (centre + reach);
    return above >= below ? Axis{axis, above} : Axis{-axis, below};
}

// The triangle's edges that continue flat into a neighbour (false for all
// when the mesh has no edge record).
void FlatEdges(const btCollisionObjectWrapper* triangle, bool flat[3]) {
    flat[0] = flat[1] = flat[2] = false;
    const btCollisionObjectWrapper* mesh = triangle->m_parent;
    if (mesh == nullptr || mesh->getCollisionShape()->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE) return;
    const btTriangleInfoMap* edges =
        static_cast<const btBvhTriangleMeshShape*>(mesh->getCollisionShape())->getTriangleInfoMap();
    // A mesh of one part keys its triangles by their index alone.
    const btTriangleInfo* info = edges != nullptr && triangle->m_partId == 0 ? edges->find(triangle->m_index) : nullptr;
    if (info == nullptr) return;
    flat[0] = btFabs(info->m_edgeV0V1Angle) < kFlatEdge;
    flat[1] = btFabs(info->m_edgeV1V2Angle) < kFlatEdge;
    flat[2] = btFabs(info->m_edgeV2V0Angle) < kFlatEdge;
}

// Passes the clipped patch on without its points where the box's side
// crosses a flat inner edge: the neighbour across the edge gives the box's
// corners beyond it, and four slots filled with such points instead of
// corners leave a box on a seam rocking from one half to the other.
class PatchFilter : public btDiscreteCollisionDetectorInterface::Result {
public:
    PatchFilter(btManifoldResult& out, const btTransform& box, const btVector3& half, const btVector3& normal,
                const btVector3 corners[3], const bool flat[3])
        : m_out(out), m_box(box), m_half(half), m_faceAxis(box.getBasis().transpose() * normal), m_corners(corners),
          m_flat(flat) {}
    void setShapeIdentifiersA(int partId, int index) override { m_out.setShapeIdentifiersA(partId, index); }
    void setShapeIdentifiersB(int partId, int index) override { m_out.setShapeIdentifiersB(partId, index); }
    void addContactPoint(const btVector3& normal, const btVector3& point, btScalar depth) override {
        if (OnFlatEdge(point) && !AtBoxCorner(point)) return;
        m_out.addContactPoint(normal, point, depth);
    }

private:
    bool OnFlatEdge(const btVector3& point) const {
        for (int e = 0; e < 3; ++e) {
            if (!m_flat[e]) continue;
            const btVector3& a = m_corners[e];
            const btVector3 edge = m_corners[(e + 1) % 3] - a;
            const btScalar t = btClamped((point - a).dot(edge) / edge.length2(), btScalar(0), btScalar(1));
            if ((a + edge * t - point).length2() < kOnEdge * kOnEdge) return true;
        }
        return false;
    }
    // A corner of the box's face on the triangle stands on both of the
    // face's sides (the two box axes across the contact normal).
    bool AtBoxCorner(const btVector3& point) const {
        const btVector3 local = m_box.invXform(point);
        const int across = m_faceAxis.absolute().maxAxis();
        int sides = 0;
        for (int i = 0; i < 3; ++i) sides += i != across && btFabs(btFabs(local[i]) - m_half[i]) < kOnEdge;
        return sides == 2;
    }

    btManifoldResult& m_out;
    const btTransform& m_box;
    const btVector3& m_half;
    const btVector3 m_faceAxis;  // the contact normal in the box's frame
    const btVector3* m_corners;
    const bool* m_flat;
};

// The clip's arrays keep their room from pair to pair: a box resting on a
// mesh meets its triangles every step. A triangle clipped by the four sides
// of a box's face keeps at most seven corners; the room for them is made as
// a world registers the pair, and goes with the world, whose thread steps
// every pair of it.
struct ClipArrays {
    ClipArrays() {
        constexpr int kClipCorners = 16;
        polygon.reserve(kClipCorners);
        clipped.reserve(kClipCorners);
    }
    btVertexArray polygon, clipped;
};

class BoxTriangleAlgorithm : public btActivatingCollisionAlgorithm {
public:
    BoxTriangleAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* box,
                         const btCollisionObjectWrapper* triangle, ClipArrays* clip)
        : btActivatingCollisionAlgorithm(ci, box, triangle), m_manifold(ci.m_manifold), m_clip(clip) {
        if (m_manifold == nullptr) {
            m_manifold = m_dispatcher->getNewManifold(box->getCollisionObject(), triangle->getCollisionObject());
            m_ownManifold = true;
        }
    }
    ~BoxTriangleAlgorithm() override {
        if (m_ownManifold) m_dispatcher->releaseManifold(m_manifold);
    }

    void processCollision(const btCollisionObjectWrapper* boxWrap, const btCollisionObjectWrapper* triangleWrap,
                          const btDispatcherInfo&, btManifoldResult* result) override {
        result->setPersistentManifold(m_manifold);
        Collide(boxWrap, triangleWrap, result);
        if (m_ownManifold) result->refreshContactPoints();
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override {
        return 1;
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override {
        if (m_ownManifold) manifolds.push_back(m_manifold);
    }

private:
    void Collide(const btCollisionObjectWrapper* boxWrap, const btCollisionObjectWrapper* triangleWrap,
                 btManifoldResult* result) {
        const auto* box = static_cast<const btBoxShape*>(boxWrap->getCollisionShape());
        const auto* face = static_cast<const btTriangleShape*>(triangleWrap->getCollisionShape());
        const btConvexPolyhedron* faces = box->getConvexPolyhedron();
        const btTransform& boxToWorld = boxWrap->getWorldTransform();
        const btTransform& triangleToWorld = triangleWrap->getWorldTransform();
        btVector3 corners[3];
        for (int i = 0; i < 3; ++i) corners[i] = triangleToWorld * face->m_vertices1[i];
        const btVector3 edges[3] = {corners[1] - corners[0], corners[2] - corners[1], corners[0] - corners[2]};
        btVector3 normal = edges[0].cross(edges[1]);
        if (faces == nullptr || !(normal.length2() > kMinAxisLength2)) return;  // a sliver has no face to meet
        normal.normalize();
        // The triangle's radius is a shell round it; on the box's side that
        // is the face moved out by the radius.
        if (normal.dot(boxToWorld.getOrigin() - corners[0]) < 0) normal = -normal;
        for (btVector3& c : corners) c += normal * face->getMargin();

        const btVector3 half = box->getHalfExtentsWithMargin();
        const btScalar threshold = m_manifold->getContactBreakingThreshold() + result->m_closestPointDistanceThreshold;
        Axis best = Separation(normal, boxToWorld, half, corners);
        for (int i = 0; i < 3 && best.separation <= threshold; ++i) {
            const Axis side = Separation(boxToWorld.getBasis().getColumn(i), boxToWorld, half, corners);
            if (side.separation > best.separation) best = side;
        }
        for (int i = 0; i < 3 && best.separation <= threshold; ++i) {
            for (int j = 0; j < 3 && best.separation <= threshold; ++j) {
                btVector3 axis = boxToWorld.getBasis().getColumn(i).cross(edges[j]);
                if (!(axis.length2() > kMinAxisLength2)) continue;
                const Axis cross = Separation(axis.normalized(), boxToWorld, half, corners);
                if (cross.separation > best.separation + kFacePreference) best = cross;
            }
        }
        if (best.separation > threshold) return;
        btVertexArray& polygon = m_clip->polygon;
        btVertexArray& clipped = m_clip->clipped;
        polygon.resize(0);
        clipped.resize(0);
        for (const btVector3& c : corners) polygon.push_back(c);
        bool flat[3];
        FlatEdges(triangleWrap, flat);
        PatchFilter patch(*result, boxToWorld, half, best.direction, corners, flat);
        btPolyhedralContactClipping::clipFaceAgainstHull(best.direction, *faces, boxToWorld, polygon, clipped,
                                                         -BT_LARGE_FLOAT, threshold, patch);
    }

    btPersistentManifold* m_manifold;
    ClipArrays* m_clip;
    bool m_ownManifold = false;
};

// Makes the clipped pair for a box that carries its faces; any other box
// keeps the function Bullet would have used.
struct BoxTriangleCreate : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* box,
                                                   const btCollisionObjectWrapper* triangle) override {
        if (static_cast<const btBoxShape*>(box->getCollisionShape())->getConvexPolyhedron() == nullptr) {
            return convex->CreateCollisionAlgorithm(ci, box, triangle);
        }
        void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BoxTriangleAlgorithm));
        return new (memory) BoxTriangleAlgorithm(ci, box, triangle, &clip);
    }
    btCollisionAlgorithmCreateFunc* convex = nullptr;
    ClipArrays clip;
};

}  // namespace

void RegisterBoxTriangleContacts(btCollisionDispatcher& dispatcher, btCollisionConfiguration& configuration,
                                 ContactCreates* owned) {
    // A mesh offers each triangle near a convex body box first; a single
    // triangle body paired the other way keeps Bullet's convex pair.
    auto create = std::make_unique<BoxTriangleCreate>();
    create->convex = configuration.getCollisionAlgorithmCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE);
    dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE, create.get());
    owned->push_back(std::move(create));
}

}  // namespace PhysicsKit
