// Ray queries, the surface lookup of terrain hits and the ray's debug drawing.

#include "physics/rayquery.h"

#include <cstdio>

#include "framework/core/streamhandler/streamhandler.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "physics/physicsassert.h"
#include "physics/physicsbinding.h"
#include "physics/physicsconversions.h"
#include "physics/physicsdebugdisplay.h"
#include "physics/physicsproperty.h"
#include "physics/terrainlistener.h"
#include "physics/zumaterial.h"
#include "physics/zustoragemeshshape.h"
#include "platform/physics/kitworld.h"

namespace {

// Serves for the end points as well as directions; the fourth component is 0 in both cases.
PhysicsKit::Vector4 Direction(const QvV3d& v) { return PhysicsKit::Vector4{v.x, v.y, v.z, 0.0f}; }

}  // namespace

// The other constructors all end up here, so the collection filter is switched on for every ray,
// whichever way it was built.
RayQuery::RayQuery(const PhysicsKit::Vector4& from_, const PhysicsKit::Vector4& to_, uint32_t filterInfo_) {
    from = from_;
    to = to_;
    enableShapeCollectionFilter = true;
    filterInfo = filterInfo_;
}

RayQuery::RayQuery(const QvV3d& from_, const QvV3d& to_, uint32_t filterInfo_)
    : RayQuery(Direction(from_), Direction(to_), filterInfo_) {}

// Starts with a word of 0 as a placeholder, which the body replaces once the filter record exists.
RayQuery::RayQuery(const PhysicsKit::Vector4& from_, const PhysicsKit::Vector4& to_, uint32_t layerMask,
                   uint32_t materialMask, const uint32_t* ignoreIds, uint32_t ignoreCount)
    : RayQuery(from_, to_, 0u) {
    queryFilter.emplace(layerMask, materialMask, ignoreIds, ignoreCount);
    // The record has to be in place first, since the word is made from the object inside this ray
    // and refers to it there.
    filterInfo = CollisionFilter::MakeDetailedFilterInfo(*queryFilter);
}

RayQuery::RayQuery(const QvV3d& from_, const QvV3d& to_, uint32_t layerMask, uint32_t materialMask,
                   const uint32_t* ignoreIds, uint32_t ignoreCount)
    : RayQuery(Direction(from_), Direction(to_), layerMask, materialMask, ignoreIds, ignoreCount) {}

// Uses the ray's stored end points, so it shows the ray as it was cast if they haven't been
// changed since.
void RayQuery::DrawDebug(const PhysicsKit::WorldRayCastOutput& output, float radius) const {
    QvV3d a{}, b{};
    HkVector4ToQvV3d(from, a);
    HkVector4ToQvV3d(to, b);
    DrawRayDebug(a, b, output, radius);
}

// The shape key is used directly as an index: with 3 materials, key 2 gives the third and key 3
// gives null. The invalid key is rejected before the lookup.
const ZuMaterial* GetStorageMeshMaterial(const PhysicsKit::Shape* shape, PhysicsKit::ShapeKey shapeKey) {
    const ZuStorageMeshShape* mesh = GetStorageMesh(shape);
    if (mesh == nullptr || shapeKey == PhysicsKit::kInvalidShapeKey) return nullptr;
    const std::vector<ZuMaterial*>& materials = mesh->GetMaterials();
    return shapeKey < materials.size() ? materials[shapeKey] : nullptr;
}

// The test is repeated after the assertion because a ray without a hit has no collidable to read
// the shape from.
const ZuMaterial* GetRayHitMaterial(const PhysicsKit::WorldRayCastOutput& wrco) {
    PHYSICS_ASSERT(wrco.HasHit(), "wrco.hasHit()");
    if (!wrco.HasHit()) return nullptr;
    return GetStorageMeshMaterial(wrco.rootCollidable->GetShape(), wrco.shapeKey);
}

void DrawRayDebug(const QvV3d& from, const QvV3d& to, const PhysicsKit::WorldRayCastOutput& output, float radius) {
    if (GetSystemFlag(0) == 0) return;
    const bool hit = output.HasHit();
    const uint8_t r = hit ? 255 : 0, g = hit ? 255 : 0, b = hit ? 0 : 128;
    DebugDrawLine(&from, &to, r, g, b);
    const QvV3d radii{radius, radius, radius};
    if (hit) {
        // The fraction runs along the ray from its start: from x = 10 to x = 30 with fraction 0.25
        // the point is at x = 15.
        const float f = output.hitFraction;
        const QvV3d point{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f, from.z + (to.z - from.z) * f};
        DebugDrawEllipsoid(&point, &radii, 255, 0, 0);

        const PhysicsKit::Collidable* collidable = output.rootCollidable;
        char info[256];
        CollisionFilter::FormatFilterInfo(info, sizeof(info), collidable->GetCollisionFilterInfo());
        DebugScreenPrintf("%s", info);

        const PhysicsKit::Shape* shape = collidable->GetShape();
        // Working space handed to GetChildShape. It is declared outside the branch so that it
        // still exists when the child is drawn further down.
        PhysicsKit::ShapeBuffer buffer;
        const PhysicsKit::Shape* drawn = shape;
        // A shape that is no collection, or a hit without a key, is drawn whole; otherwise only
        // the child that was hit is drawn.
        const PhysicsKit::ShapeCollection* collection = shape != nullptr ? shape->GetCollection() : nullptr;
        if (collection != nullptr && output.shapeKey != PhysicsKit::kInvalidShapeKey)
            drawn = collection->GetChildShape(output.shapeKey, buffer);
        if (drawn != nullptr) {
            // The address tells shapes apart on screen.
            const uintptr_t address = reinterpret_cast<uintptr_t>(drawn);
            const PhysicsKit::Transform transform = collidable->GetTransform();
            // Red is fixed at 255, green comes from the lowest hex digit of the address and blue
            // from the next. An address ending in A4 gives green 4 * 16 = 64 and blue 10 * 16 =
            // 160; the largest value is 240, so a byte holds it.
            DebugDrawShape(drawn, 255, uint8_t((address & 0xF) * 16), uint8_t(((address >> 4) & 0xF) * 16),
                           &transform);
        }

        // Only a collidable that belongs to a binding gets the bone text, and only if the key
        // leads to a bound shape.
        const PhysicsBinding* binding = PhysicsProperty::GetBindingFromCollidable(collidable);
        const PhysicsKit::Shape* bound =
            binding != nullptr ? PhysicsBinding::GetBoundShape(collidable, output.shapeKey) : nullptr;
        if (bound != nullptr) {
            uint32_t boneInfo = 0;
            binding->GetBoneInfoForObject(boneInfo, bound);
            char text[20];
            // The bone number lies above the two lowest bits: a value of 22 prints as 5. The
            // shifted value has at most 10 digits, so label, number and terminator need 19 of the
            // 20 bytes.
            snprintf(text, sizeof(text), "BoneId: %d", int(boneInfo >> 2));
            DebugDrawText3D(&point, text);
        }
        // Takes the collidable's whole shape and not the drawn child, because the lookup needs the
        // mesh that the key indexes.
        const ZuMaterial* material = GetStorageMeshMaterial(shape, output.shapeKey);
        if (material != nullptr) {
            char text[40];
            snprintf(text, sizeof(text), "Flags:0x%x Type:%d", unsigned(material->materialFlags),
                     int(material->materialType));
            DebugDrawText3D(&point, text);
        }
    }
    // Drawn for hits and misses alike, in the colour of the line.
    DebugDrawEllipsoid(&from, &radii, r, g, b);
}
