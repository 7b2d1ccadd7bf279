// Glue of the spawner effects: entities made from the FX objects of the
// framework's effect module. It reads that module's FX objects, so it is
// built above the module, apart from the rest of the glue.
#include "framework/core/entity/entity.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/modules/vfx/vfxbehaviours.h"
#include "pyra/src/glue/vfxglue.h"

Entity* VFXGlue_SpawnEntity(FXObjectHandle* fxObject, const mat44flt* matrix) {
    if (fxObject == nullptr) return nullptr;
    SimManager* sim = SimManager::GetSingletonPtr();
    if (sim == nullptr) return nullptr;
    CAttributeHandler* made = sim->SpawnEntity(fxObject->GetObjectId(), 0);
    void* entity = nullptr;
    if (made == nullptr || !Base::SafeQueryInterface(made, Entity::s_classId, &entity) || entity == nullptr)
        return nullptr;
    VFXGlue_SetEntityMatrix(static_cast<Entity*>(entity), matrix);
    return static_cast<Entity*>(entity);
}
