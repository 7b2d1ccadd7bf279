// Emitter-tree entry points of the library core.
#include "pyra/src/sfxemittertree.h"

#include "pyra/src/vfxalloc.h"

EmitterTreeSettings* SFXHub_GetEmitterTreeSettings() { return nullptr; }

EmitterTree* SFXHub_CreateEmitterTreeFromSkeleton(AnimViewInfo*, int32_t, EmitterTreeSettings*) { return nullptr; }

void SFXHub_DestroyEmitterTree(EmitterTree* tree) { VFXFree(tree); }

void SFXHub_UpdateEmitterTree(EmitterTree*) {}
