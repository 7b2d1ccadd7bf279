#pragma once

// A ray between two points through the physics world: the kit's ray input
// with a filter word, or with a query filter record of its own (layers to
// hit, a material mask, entities to ignore) whose detailed word the ray
// carries. Sub-shapes of collections (terrain triangles, bound bones) are
// filtered too. The caller casts it with the world's CastRay, into an output
// (closest hit) or a collector (all hits).
//
// Also: the surface material of a storage-mesh terrain hit, and the debug
// drawing of a ray.
//
// Main thread only. A RayQuery with a query filter must stay where it was
// built while its word is in use, so it is neither copied nor moved; a word
// that outlives it names no record (the filter reports it and lets nothing
// through).

#include <cstdint>
#include <optional>

#include "physics/collisionfilter.h"
#include "platform/physics/kitquery.h"
#include "vandre/src/qvvector.h"

class ZuMaterial;

class RayQuery : public PhysicsKit::WorldRayCastInput {
public:
    RayQuery(const PhysicsKit::Vector4& from, const PhysicsKit::Vector4& to, uint32_t filterInfo);
    // The points' fourth components are 0.
    RayQuery(const QvV3d& from, const QvV3d& to, uint32_t filterInfo);
    // The ray's word is the detailed word of its own query filter (own word:
    // layer 0, material 31, no entity). The ignore array stays the caller's.
    RayQuery(const PhysicsKit::Vector4& from, const PhysicsKit::Vector4& to, uint32_t layerMask,
             uint32_t materialMask, const uint32_t* ignoreIds, uint32_t ignoreCount);
    RayQuery(const QvV3d& from, const QvV3d& to, uint32_t layerMask, uint32_t materialMask,
             const uint32_t* ignoreIds, uint32_t ignoreCount);
    RayQuery(const RayQuery&) = delete;
    RayQuery& operator=(const RayQuery&) = delete;

    // The ray's own query filter, or null for a ray built with a word.
    const CollisionQueryFilter* GetQueryFilter() const { return queryFilter ? &*queryFilter : nullptr; }

    // DrawRayDebug of this ray.
    void DrawDebug(const PhysicsKit::WorldRayCastOutput& output, float radius) const;

private:
    std::optional<CollisionQueryFilter> queryFilter;
};

// The material of triangle `shapeKey` when the shape is a bounding-volume
// tree over a storage mesh and the key is below its material count (the entry
// may be null); null otherwise.
const ZuMaterial* GetStorageMeshMaterial(const PhysicsKit::Shape* shape, PhysicsKit::ShapeKey shapeKey);
// The material of a ray hit; asserts "wrco.hasHit()" and gives null without one.
const ZuMaterial* GetRayHitMaterial(const PhysicsKit::WorldRayCastOutput& wrco);

// The ray from -> to in (0, 0, 128), yellow with a hit; with a hit, a red
// ellipsoid of the radius at the hit, the hit's filter word on the screen, the
// hit shape (or child) in its address colour and the bone and surface texts;
// last an ellipsoid of the radius at the start. Only while debug drawing is on.
void DrawRayDebug(const QvV3d& from, const QvV3d& to, const PhysicsKit::WorldRayCastOutput& output,
                  float radius);
