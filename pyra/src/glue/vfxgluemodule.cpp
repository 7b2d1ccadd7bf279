// The console back end's side of the glue until the back end exists: nothing
// to set up, and no frame work around a camera's effect layers beyond
// emptying the distortion list. Weak, so a
// program that supplies its own glue (the library's tests record it) keeps
// that one.
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/types/teffectdistortion.h"

__attribute__((weak)) void Glue_InitModule() {}

__attribute__((weak)) void Glue_ShutdownModule() {}

// The least back end draws no distortions: it only empties their list.
__attribute__((weak)) void Glue_BeginCamera(QvCamera* /*camera*/) { TEffectDistortion::ClearRenderList(); }

__attribute__((weak)) void Glue_EndCamera(QvCamera* /*camera*/) {}

__attribute__((weak)) void VFXDebug_FlushText() {}

// Entities come from the FX objects of the framework's effect module above
// the library (pyra_glue_spawn); without it no entity is made.
__attribute__((weak)) Entity* VFXGlue_SpawnEntity(FXObjectHandle* /*fxObject*/, const mat44flt* /*matrix*/) {
    return nullptr;
}
