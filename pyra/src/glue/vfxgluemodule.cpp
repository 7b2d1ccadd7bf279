// The glue entries a program may supply its own of. Weak, so a program that
// brings its own keeps that one.
#include "pyra/src/glue/vfxglue.h"

__attribute__((weak)) void VFXDebug_FlushText() {}

// Entities come from the FX objects of the framework's effect module above
// the library (pyra_glue_spawn); without it no entity is made.
__attribute__((weak)) Entity* VFXGlue_SpawnEntity(FXObjectHandle* /*fxObject*/, const mat44flt* /*matrix*/) {
    return nullptr;
}
