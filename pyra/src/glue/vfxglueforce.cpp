// Glue of the force-wave effects: the entities in a sphere of the physics
// world, the players among them, and impulses on dynamic objects.
#include "framework/core/entity/entity.h"
#include "framework/toolkits/world/helpers/dynamicobject.h"
#include "physics/spherequery.h"
#include "pyra/src/glue/vfxglue.h"

namespace {

// The class id text of players: asking by text keeps the library free of the
// player module.
constexpr const char* kPlayerClassId = "BasePlayer";

}  // namespace

void VFXGlue_ForEntitiesInSphere(const vec4flt* centre, float radius, VFXEntityCallback callback, void* data) {
    if (centre == nullptr) return;
    PhysicsSphereQuery(QvV3d{centre->x, centre->y, centre->z}, radius, callback, data);
}

bool VFXGlue_IsPlayer(Entity* entity) {
    return entity != nullptr && Base::QueryInterface(entity, kPlayerClassId) != nullptr;
}

bool VFXGlue_PushEntity(Entity* entity, const vec4flt* linear, const vec4flt* angular) {
    if (entity == nullptr || !IsDynamicObject(entity)) return false;
    return ApplyDynamicObjectImpulses(entity, QvV3d{linear->x, linear->y, linear->z},
                                      QvV3d{angular->x, angular->y, angular->z}) != nullptr;
}
