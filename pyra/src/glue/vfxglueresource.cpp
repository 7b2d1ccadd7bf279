// Glue of the effect names: loaded resources by identifier.
#include "framework/core/resourcemanager/resourcemanager.h"
#include "pyra/src/glue/vfxglue.h"

const void* VFXGlue_FindResource(const Guid& guid, const char** type) {
    return CResourceManager::Find(&guid, type, nullptr, nullptr);
}
