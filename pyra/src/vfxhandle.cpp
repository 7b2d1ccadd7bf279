// Operations of the game's effect handle and the spawning entry point.
#include "pyra/src/vfxhandle.h"

#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/vfxrcbase.h"
#include "vandre/src/qvmatrix.h"

// An empty handle is valid to call: this and the other operations test p first and do nothing
// without a sequencer.
void VFXHandle::Stop() {
    if (p != nullptr) p->Stop();
}

void VFXHandle::Release() {
    if (p != nullptr) p->Release();
}

void VFXHandle::SetTransform(QvMatrix* matrix) {
    if (p != nullptr) VFXGlue_MatrixToMat44(&p->matrix, matrix);
}

// An empty handle gives the identity, so the caller's matrix is written in either case.
void VFXHandle::GetTransform(QvMatrix* matrix) const {
    mat44flt m;
    if (p != nullptr)
        m = p->matrix;
    else
        mat44flt_Identity(&m);
    VFXGlue_Mat44ToMatrix(matrix, &m);
}

void VFXHandle::SetUserObject(VFXRCBase* object) {
    if (p != nullptr) p->pcontext = object;
}

void VFXHandle::SetIntensity(float intensity) {
    if (p != nullptr) p->SetIntensity(intensity);
}

// A null init gives an empty handle, which Create_ByName relies on. A null matrix means identity,
// and a null offset the origin.
VFXHandle VFXSpawn(VFXInit* init, QvMatrix* matrix, uint32_t spawnFlags, Entity* owner, int32_t bone,
                   const float* offset) {
    VFXHandle handle;
    if (init == nullptr) return handle;
    mat44flt m;
    if (matrix != nullptr)
        VFXGlue_MatrixToMat44(&m, matrix);
    else
        mat44flt_Identity(&m);
    vec4flt at;
    vec4flt_Set(0.0f, 0.0f, 0.0f, 1.0f, &at);
    if (offset != nullptr) vec4flt_Set(offset[0], offset[1], offset[2], 1.0f, &at);
    // Without an owner the bone means nothing, so it is replaced by -1 whatever the caller passed.
    const VFXAttachKey key = owner != nullptr ? VFXAttachKey{owner, bone} : VFXAttachKey{nullptr, -1};
    handle.Bind(TFXSequencer::Spawn(init, &m, spawnFlags, key, &at));
    return handle;
}

// Builds the key from owner and bone exactly as given; the switch to bone -1 for a null owner is
// made in VFXSpawn, not here.
void VFXStopByAttachment(VFXInit* init, Entity* owner, int32_t bone) {
    TFXSequencer::StopByAttachment(init, VFXAttachKey{owner, bone});
}
