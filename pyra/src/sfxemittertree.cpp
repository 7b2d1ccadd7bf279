// Emitter-tree entry points of the library core.
#include "pyra/src/sfxemittertree.h"

#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/vfxalloc.h"
#include "rt_math/umatflt.h"

EmitterTreeSettings* SFXHub_GetEmitterTreeSettings() { return nullptr; }

EmitterTree* SFXHub_CreateEmitterTreeFromSkeleton(AnimViewInfo*, int32_t, EmitterTreeSettings*) { return nullptr; }

void SFXHub_DestroyEmitterTree(EmitterTree* tree) { VFXFree(tree); }

void SFXHub_UpdateEmitterTree(EmitterTree*) {}

void SFXHub_GetRandomEmitterPoint(const EmitterTree* tree, vec4flt* out, int16_t limit) {
    vec4flt_Set(0.0f, 0.0f, 0.0f, 1.0f, out);
    if (tree == nullptr || tree->nodes == nullptr || tree->iNumNodes < 1) return;
    int32_t k = static_cast<int32_t>(VFXRand01() * static_cast<float>(limit)) + 1;
    if (k < 0) k = 0;
    if (k > tree->iNumNodes - 1) k = tree->iNumNodes - 1;
    const EmitterNode& n = tree->nodes[k];
    // A parent index outside the tree stays on the node itself.
    const EmitterNode& p = n.parent < tree->iNumNodes ? tree->nodes[n.parent] : n;
    const float r = VFXRand01();
    vec4flt_Set(n.x + (p.x - n.x) * r, n.y + (p.y - n.y) * r, n.z + (p.z - n.z) * r, 1.0f, out);
}
