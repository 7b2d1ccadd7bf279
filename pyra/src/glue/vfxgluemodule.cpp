// The graphics module's side of the glue until the console back end and the
// display lists take it over: nothing to set up, and render elements are
// dropped. Weak, so a program that supplies its own glue (the library's
// tests record it) keeps that one.
#include "pyra/src/glue/vfxglue.h"

__attribute__((weak)) void Glue_InitModule() {}

__attribute__((weak)) void Glue_ShutdownModule() {}

__attribute__((weak)) void VFXGlue_AddRenderElement(VFXRenderCallback /*callback*/, void* /*data*/, int32_t /*layer*/,
                                                    float /*sortKey*/) {}
