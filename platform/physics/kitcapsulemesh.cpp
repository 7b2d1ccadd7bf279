// Contacts between a capsule (Bullet's capsule, or the two-sphere hull that
// stands for any other) and the triangles of a mesh, found exactly.
//
// Bullet's convex-against-mesh path offers a capsule no triangle while the
// capsule is inside the triangles' radius: no fresh contact comes until the
// capsule reaches the bare face, so it sinks, is kicked out and never comes
// to rest. Here the capsule's segment is measured against each triangle near
// it, radius included, and each end of the segment gives its own contact, so
// a lying capsule is held at both ends.

#include <BulletCollision/BroadphaseCollision/btDispatcher.h>
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>
#include <BulletCollision/CollisionShapes/btMultiSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include <algorithm>
#include <new>

#include "platform/physics/kitinternal.h"

namespace PhysicsKit {

namespace {

constexpr btScalar kTiny = btScalar(1e-12);

// The point of triangle (a, b, c) closest to p, by the triangle's regions.
btVector3 ClosestOnTriangle(const btVector3& p, const btVector3& a, const btVector3& b, const btVector3& c) {
    const btVector3 ab = b - a, ac = c - a, ap = p - a;
    const btScalar d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const btVector3 bp = p - b;
    const btScalar d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const btScalar vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const btVector3 cp = p - c;
    const btScalar d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const btScalar vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const btScalar va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const btScalar sum = va + vb + vc;
    if (sum <= kTiny) return a;  // a degenerate triangle: any corner will do
    const btScalar v = vb / sum, w = vc / sum;
    return a + ab * v + ac * w;
}

// The closest points of segments p0-p1 and q0-q1.
void ClosestOnSegments(const btVector3& p0, const btVector3& p1, const btVector3& q0, const btVector3& q1,
                       btVector3& onP, btVector3& onQ) {
    const btVector3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
    const btScalar a = d1.dot(d1), e = d2.dot(d2), f = d2.dot(r);
    btScalar s = 0, t = 0;
    if (a <= kTiny && e <= kTiny) {
        s = t = 0;
    } else if (a <= kTiny) {
        t = btClamped(f / e, btScalar(0), btScalar(1));
    } else {
        const btScalar c = d1.dot(r);
        if (e <= kTiny) {
            s = btClamped(-c / a, btScalar(0), btScalar(1));
        } else {
            const btScalar b = d1.dot(d2), denom = a * e - b * b;
            s = denom > kTiny ? btClamped((b * f - c * e) / denom, btScalar(0), btScalar(1)) : 0;
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = btClamped(-c / a, btScalar(0), btScalar(1));
            } else if (t > 1) {
                t = 1;
                s = btClamped((b - c) / a, btScalar(0), btScalar(1));
            }
        }
    }
    onP = p0 + d1 * s;
    onQ = q0 + d2 * t;
}

// Where segment p0-p1 passes through the triangle, if it does.
bool SegmentThroughTriangle(const btVector3& p0, const btVector3& p1, const btVector3& a, const btVector3& b,
                            const btVector3& c, btVector3& at) {
    const btVector3 normal = (b - a).cross(c - a);
    const btScalar s0 = normal.dot(p0 - a), s1 = normal.dot(p1 - a);
    if ((s0 > 0 && s1 > 0) || (s0 < 0 && s1 < 0) || s0 == s1) return false;
    at = p0 + (p1 - p0) * (s0 / (s0 - s1));
    return ClosestOnTriangle(at, a, b, c).distance2(at) <= btScalar(1e-10);
}

// Finds the contacts of one capsule segment, in the mesh's own space, with
// each triangle the mesh offers, and hands them to the pair's result in
// world space under the triangle's key.
class CapsuleContacts : public btTriangleCallback {
public:
    CapsuleContacts(const btVector3& p0, const btVector3& p1, btScalar capsuleRadius, btScalar triangleRadius,
                    btScalar threshold, const btTransform& meshToWorld, bool capsuleFirst, btManifoldResult* result)
        : m_p0(p0), m_p1(p1), m_capsuleRadius(capsuleRadius), m_triangleRadius(triangleRadius),
          m_threshold(threshold), m_meshToWorld(meshToWorld), m_capsuleFirst(capsuleFirst), m_result(result) {}

    void processTriangle(btVector3* triangle, int partId, int triangleIndex) override {
        if (m_capsuleFirst) m_result->setShapeIdentifiersB(partId, triangleIndex);
        else m_result->setShapeIdentifiersA(partId, triangleIndex);
        const btVector3& a = triangle[0];
        const btVector3& b = triangle[1];
        const btVector3& c = triangle[2];
        btVector3 face = (b - a).cross(c - a);
        if (face.length2() <= kTiny) return;  // no face to stand on
        face.normalize();
        // The face normal turned towards the capsule's middle.
        const btVector3 outward = face.dot((m_p0 + m_p1) * btScalar(0.5) - a) >= 0 ? face : -face;
        btVector3 through;
        if (SegmentThroughTriangle(m_p0, m_p1, a, b, c, through)) {
            // The core passes through the face: the deeper end goes back out
            // along the face.
            const btScalar d0 = outward.dot(m_p0 - a), d1 = outward.dot(m_p1 - a);
            const btVector3& deeper = d0 < d1 ? m_p0 : m_p1;
            Add(deeper, deeper - outward * std::min(d0, d1), outward);
            return;
        }
        // Each end above the face's inside holds along the face normal. An
        // end beside the face would hold along a slanting normal and push
        // sideways at the seams between triangles, so ends give way there
        // to the closest pair of segment and edge, taken only when no end is
        // above the face or it comes closer than they do.
        btScalar nearestEnd = BT_LARGE_FLOAT;
        for (const btVector3* end : {&m_p0, &m_p1}) {
            const btVector3 onFace = ClosestOnTriangle(*end, a, b, c);
            const btVector3 offset = *end - onFace;
            if (offset.cross(face).length2() > btScalar(1e-8) * std::max(offset.length2(), kTiny)) continue;
            nearestEnd = std::min(nearestEnd, offset.length2());
            Add(*end, onFace, outward);
        }
        const btVector3 corners[3] = {a, b, c};
        btScalar best = BT_LARGE_FLOAT;
        btVector3 bestSegment(0, 0, 0), bestTriangle(0, 0, 0);
        for (int i = 0; i < 3; ++i) {
            btVector3 onSegment, onEdge;
            ClosestOnSegments(m_p0, m_p1, corners[i], corners[(i + 1) % 3], onSegment, onEdge);
            const btScalar d = onSegment.distance2(onEdge);
            if (d < best) best = d, bestSegment = onSegment, bestTriangle = onEdge;
        }
        if (best < nearestEnd - btScalar(1e-8)) Add(bestSegment, bestTriangle, outward);
    }

private:
    // A contact between a point of the segment and a point of the triangle,
    // both in mesh space; `fallback` is the normal when they coincide.
    void Add(const btVector3& onSegment, const btVector3& onTriangle, const btVector3& fallback) {
        btVector3 normal = onSegment - onTriangle;
        btScalar length = normal.length();
        if (length > btScalar(1e-6) && normal.dot(fallback) >= 0) {
            normal /= length;
        } else {
            // On or through the face: measured along the face normal.
            length = -fallback.dot(onTriangle - onSegment);
            normal = fallback;
        }
        const btScalar depth = length - m_capsuleRadius - m_triangleRadius;
        if (depth > m_threshold) return;
        const btVector3 worldNormal = m_meshToWorld.getBasis() * normal;
        // The normal points from the second body of the pair to the first,
        // and the point lies on the second body's surface.
        if (m_capsuleFirst) {
            m_result->addContactPoint(worldNormal, m_meshToWorld * (onTriangle + normal * m_triangleRadius), depth);
        } else {
            m_result->addContactPoint(-worldNormal, m_meshToWorld * (onSegment - normal * m_capsuleRadius), depth);
        }
    }

    btVector3 m_p0, m_p1;
    btScalar m_capsuleRadius, m_triangleRadius, m_threshold;
    btTransform m_meshToWorld;
    bool m_capsuleFirst;
    btManifoldResult* m_result;
};

// A capsule's segment and radius in its own space: Bullet's capsule along an
// axis, or the hull of two equal spheres that stands for any other capsule.
void Segment(const btCollisionShape* shape, btVector3& p0, btVector3& p1, btScalar& radius) {
    if (shape->getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
        const auto* capsule = static_cast<const btCapsuleShape*>(shape);
        btVector3 axis(0, 0, 0);
        axis[capsule->getUpAxis()] = capsule->getHalfHeight();
        p0 = -axis;
        p1 = axis;
        radius = capsule->getRadius();
        return;
    }
    const auto* spheres = static_cast<const btMultiSphereShape*>(shape);
    p0 = spheres->getSpherePosition(0);
    p1 = spheres->getSpherePosition(1);
    radius = spheres->getSphereRadius(0);
}

// Whether Bullet's shape is a capsule this pair can measure.
bool IsCapsule(const btCollisionShape* shape) {
    if (shape->getShapeType() == CAPSULE_SHAPE_PROXYTYPE) return true;
    if (shape->getShapeType() != MULTI_SPHERE_SHAPE_PROXYTYPE) return false;
    const auto* spheres = static_cast<const btMultiSphereShape*>(shape);
    return spheres->getSphereCount() == 2 && spheres->getSphereRadius(0) == spheres->getSphereRadius(1);
}

class CapsuleMeshAlgorithm : public btActivatingCollisionAlgorithm {
public:
    CapsuleMeshAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0,
                         const btCollisionObjectWrapper* body1)
        : btActivatingCollisionAlgorithm(ci, body0, body1),
          m_manifold(m_dispatcher->getNewManifold(body0->getCollisionObject(), body1->getCollisionObject())) {}
    ~CapsuleMeshAlgorithm() override { m_dispatcher->releaseManifold(m_manifold); }

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo&, btManifoldResult* result) override {
        // The mesh may stand on either side of the pair.
        const bool capsuleFirst = !body0->getCollisionShape()->isConcave();
        const btCollisionObjectWrapper* capsuleWrap = capsuleFirst ? body0 : body1;
        const btCollisionObjectWrapper* meshWrap = capsuleFirst ? body1 : body0;
        const auto* mesh = static_cast<const btConcaveShape*>(meshWrap->getCollisionShape());
        result->setPersistentManifold(m_manifold);

        const btTransform& meshToWorld = meshWrap->getWorldTransform();
        const btTransform capsuleInMesh = meshToWorld.inverseTimes(capsuleWrap->getWorldTransform());
        btVector3 p0, p1;
        btScalar radius;
        Segment(capsuleWrap->getCollisionShape(), p0, p1, radius);
        p0 = capsuleInMesh * p0;
        p1 = capsuleInMesh * p1;
        const btScalar threshold = m_manifold->getContactBreakingThreshold();
        const btScalar reach = radius + mesh->getMargin() + threshold;
        btVector3 low = p0, high = p0;
        low.setMin(p1);
        high.setMax(p1);
        const btVector3 extra(reach, reach, reach);
        CapsuleContacts contacts(p0, p1, radius, mesh->getMargin(), threshold, meshToWorld,
                                 capsuleFirst, result);
        mesh->processAllTriangles(&contacts, low - extra, high + extra);
        result->refreshContactPoints();
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override {
        return 1;
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override { manifolds.push_back(m_manifold); }

private:
    btPersistentManifold* m_manifold;
};

// Makes the pair for capsules; other shapes of the same Bullet type (hulls
// of other sphere sets) keep the function Bullet would have used.
struct CapsuleMeshCreate : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* body0,
                                                   const btCollisionObjectWrapper* body1) override {
        const bool capsuleFirst = !body0->getCollisionShape()->isConcave();
        if (!IsCapsule((capsuleFirst ? body0 : body1)->getCollisionShape())) {
            return (capsuleFirst ? convexFirst : meshFirst)->CreateCollisionAlgorithm(ci, body0, body1);
        }
        void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(CapsuleMeshAlgorithm));
        return new (memory) CapsuleMeshAlgorithm(ci, body0, body1);
    }
    btCollisionAlgorithmCreateFunc* convexFirst = nullptr;
    btCollisionAlgorithmCreateFunc* meshFirst = nullptr;
};

}  // namespace

void RegisterCapsuleMeshContacts(btCollisionDispatcher& dispatcher, btCollisionConfiguration& configuration,
                                 ContactCreates* owned) {
    // The tree of a mesh, and a collection of triangles without one; one
    // function for each capsule type and mesh type, so each keeps the right
    // fallback.
    const int capsules[2] = {CAPSULE_SHAPE_PROXYTYPE, MULTI_SPHERE_SHAPE_PROXYTYPE};
    const int meshes[2] = {TRIANGLE_MESH_SHAPE_PROXYTYPE, FAST_CONCAVE_MESH_PROXYTYPE};
    for (int c = 0; c < 2; ++c) {
        for (int m = 0; m < 2; ++m) {
            auto create = std::make_unique<CapsuleMeshCreate>();
            create->convexFirst = configuration.getCollisionAlgorithmCreateFunc(capsules[c], meshes[m]);
            create->meshFirst = configuration.getCollisionAlgorithmCreateFunc(meshes[m], capsules[c]);
            dispatcher.registerCollisionCreateFunc(capsules[c], meshes[m], create.get());
            dispatcher.registerCollisionCreateFunc(meshes[m], capsules[c], create.get());
            owned->push_back(std::move(create));
        }
    }
}

}  // namespace PhysicsKit
