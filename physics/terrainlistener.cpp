// The terrain bodies' contact listener.

#include "physics/terrainlistener.h"

#include <cmath>

#include "physics/physicsassert.h"
#include "physics/physicsmanager.h"
#include "physics/zumaterial.h"
#include "physics/zustoragemeshshape.h"

using PhysicsKit::kInvalidShapeKey;
using PhysicsKit::ShapeKey;

// Scales the friction and restitution of each new terrain contact by the material of the triangle
// that was touched. Attach hooks the listener to a body, after which ContactPointAdded finds the
// storage mesh through this lookup, picks the terrain's shape key, and uses it as an index into
// the mesh's materials. The collection's class is compared by address before the cast, so a tree
// over another kind of collection gives null.
const ZuStorageMeshShape* GetStorageMesh(const PhysicsKit::Shape* shape) {
    if (shape == nullptr || shape->GetType() != PhysicsKit::kShapeBvTreeMopp) return nullptr;
    const PhysicsKit::ShapeCollection* collection = shape->GetCollection();
    if (collection == nullptr || &collection->GetClass() != &ZuStorageMeshShape::s_class) return nullptr;
    return static_cast<const ZuStorageMeshShape*>(collection);
}

// The body itself may be null, but a body that is given must have a collidable, since that pointer
// is followed unchecked.
bool TerrainListener::IsStorageMeshTerrain(const PhysicsKit::RigidBody* entity) const {
    return entity != nullptr && GetStorageMesh(entity->GetCollidable()->GetShape()) != nullptr;
}

void TerrainListener::Attach(PhysicsKit::RigidBody* body) {
    if (body != nullptr) body->AddCollisionListener(this);
}

void TerrainListener::Detach(PhysicsKit::RigidBody* body) {
    if (body != nullptr) body->RemoveCollisionListener(this);
}

void TerrainListener::ContactPointAdded(PhysicsKit::ContactPointAddedEvent& event) {
    PhysicsKit::RigidBody* terrain = event.callbackFiredFrom;
    if (terrain == nullptr) return;
    const PhysicsKit::Collidable* collidable = terrain->GetCollidable();
    const PhysicsKit::Shape* shape = collidable->GetShape();
    const bool isTree = shape != nullptr && shape->GetType() == PhysicsKit::kShapeBvTreeMopp;
    PHYSICS_ASSERT(isTree, "event.m_callbackFiredFrom->getCollidable()->getShape()->getType() == HK_SHAPE_MOPP");
    if (!isTree) return;
    const ZuStorageMeshShape* mesh = GetStorageMesh(shape);
    PHYSICS_ASSERT(mesh != nullptr, "tSc->getClass() == &ZuStorageMeshShapeClass");
    if (mesh == nullptr) return;

    // The event does not say which side is the terrain. If only one side has a key, that side is
    // taken; if both have one, A is taken only when its root collidable is the terrain's,
    // otherwise B. The asserts below then check that the chosen side is the terrain.
    const bool aIsTerrain = event.bodyA.rootCollidable == collidable;
    const bool takeA = event.bodyA.shapeKey != kInvalidShapeKey &&
                       (event.bodyB.shapeKey == kInvalidShapeKey || aIsTerrain);
    if (takeA) {
        PHYSICS_ASSERT(aIsTerrain, "event.m_bodyA.getRootCollidable() == event.m_callbackFiredFrom->getCollidable()");
    } else {
        PHYSICS_ASSERT(event.bodyB.rootCollidable == collidable,
                       "event.m_bodyB.getRootCollidable() == event.m_callbackFiredFrom->getCollidable()");
    }
    const ShapeKey key = takeA ? event.bodyA.shapeKey : event.bodyB.shapeKey;
    PHYSICS_ASSERT(key != kInvalidShapeKey, "shapeKey != 0xffffffff");

    const std::vector<ZuMaterial*>& materials = mesh->GetMaterials();
    // The asserts do not stop execution, so this test is what keeps a bad key from reading past
    // the materials: with 3 materials, keys 0 to 2 pass.
    if (key == kInvalidShapeKey || key >= materials.size()) return;
    const ZuMaterial* material = materials[key];
    PHYSICS_ASSERT(material != nullptr, "material");

    // The surface constants do not read the material, so a null one still
    // gives the terrain's values.
    const uint32_t surface = material != nullptr ? uint32_t(material->materialType) : 0;
    PhysicsKit::ContactPointProperties& contact = event.properties;
    PHYSICS_ASSERT(terrain->GetFriction() > 0, "event.m_callbackFiredFrom->getMaterial().getFriction() > 0");
    // The contact's existing value is scaled, not replaced: a material friction of 0.25 and a
    // contact friction of 0.8 give 0.5 * 0.8 = 0.4.
    const float friction = std::sqrt(PhysicsManager::GetMaterialFriction(surface)) * contact.friction;
    PHYSICS_ASSERT(friction >= 0.0f && friction <= 1.0f, "(combinedFriction >= 0.0f) && (combinedFriction <= 1.0f)");
    contact.friction = friction;
    PHYSICS_ASSERT(terrain->GetRestitution() > 0,
                   "event.m_callbackFiredFrom->getMaterial().getRestitution() > 0");
    const float restitution = std::sqrt(PhysicsManager::GetMaterialRestitution(surface)) * contact.restitution;
    // The range is only asserted; the value is stored without clamping.
    PHYSICS_ASSERT(restitution >= 0.0f && restitution <= 1.0f,
                   "(combinedRestitution >= 0.0f) && (combinedRestitution <= 1.0f)");
    contact.restitution = restitution;
}
