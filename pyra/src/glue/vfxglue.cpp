// Glue of the library core: cameras, entities, matrices and the generator.
#include "pyra/src/glue/vfxglue.h"

#include <cmath>

#include "common/assert.h"
#include "framework/core/entity/entity.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"

namespace {

struct GlueState {
    VFXCameraList cameras{};
    TOVU::QpDisplayList* currentDisplayList = nullptr;
    uint32_t randState = 1;
    uint32_t randTable[20] = {};
    int32_t randIndex = 20;
};

GlueState g_glue;

void SetRow(mat44flt* out, int row, const QvV3d* v, float w) {
    out->m[row * 4 + 0] = v->x;
    out->m[row * 4 + 1] = v->y;
    out->m[row * 4 + 2] = v->z;
    out->m[row * 4 + 3] = w;
}

void GetRow(const mat44flt* in, int row, QvV3d* v) {
    v->x = in->m[row * 4 + 0];
    v->y = in->m[row * 4 + 1];
    v->z = in->m[row * 4 + 2];
}

}  // namespace

VFXCameraList& VFXGlue_GetCameraList() { return g_glue.cameras; }

TOVU::QpDisplayList* VFXGlue_GetCurrentDisplayList() { return g_glue.currentDisplayList; }

void VFXGlue_SetCurrentDisplayList(TOVU::QpDisplayList* list) { g_glue.currentDisplayList = list; }

int32_t VFXGlue_SphereInFrustum(QvCamera* camera, const vec4flt* centre, float radius) {
    const QvSphere sphere{{centre->x, centre->y, centre->z}, radius};
    switch (QvCameraFrustumTestSphere(camera, &sphere)) {
        case qvFRUSTUMINSIDE: return 1;
        case qvFRUSTUMBOUNDARY: return 0;
        default: return -1;
    }
}

float VFXGlue_GetViewWindowX(QvCamera* camera) { return QvCameraGetViewWindow(camera)->x; }

float VFXGlue_GetNearClip(QvCamera* camera) { return QvCameraGetNearClipPlane(camera); }

float VFXGlue_GetFieldOfView(QvCamera* camera) {
    ZU_ASSERT(QvCameraGetProjection(camera) == qvPERSPECTIVE);
    return 2.0f * std::atan(QvCameraGetViewWindow(camera)->x);
}

void VFXGlue_GetCameraMatrix(QvCamera* camera, mat44flt* out) {
    QvFrame* frame = QvCameraGetFrame(camera);
    if (frame == nullptr) {
        mat44flt_Identity(out);
        return;
    }
    VFXGlue_MatrixToMat44(out, QvFrameGetLTM(frame));
}

void VFXGlue_MatrixToMat44(mat44flt* out, QvMatrix* matrix) {
    SetRow(out, 0, QvMatrixGetRight(matrix), 0.0f);
    SetRow(out, 1, QvMatrixGetUp(matrix), 0.0f);
    SetRow(out, 2, QvMatrixGetAt(matrix), 0.0f);
    SetRow(out, 3, QvMatrixGetPos(matrix), 1.0f);
}

void VFXGlue_Mat44ToMatrix(QvMatrix* out, const mat44flt* matrix) {
    GetRow(matrix, 0, QvMatrixGetRight(out));
    GetRow(matrix, 1, QvMatrixGetUp(out));
    GetRow(matrix, 2, QvMatrixGetAt(out));
    GetRow(matrix, 3, QvMatrixGetPos(out));
    QvMatrixUpdate(out);
}

void VFXGlue_GetEntityMatrix(Entity* entity, mat44flt* out) {
    const QvMatrix* matrix = entity != nullptr ? entity->GetMatrix() : nullptr;
    if (matrix == nullptr) {
        mat44flt_Identity(out);
        return;
    }
    VFXGlue_MatrixToMat44(out, const_cast<QvMatrix*>(matrix));
}

// No entity answers the animation interface yet, so none has bones to follow.
AnimViewInfo* VFXGlue_GetAnimViewInfo(Entity*) { return nullptr; }

uint32_t VFXGlue_Rand31() {
    const uint32_t s = g_glue.randState;
    uint32_t lo = 16807u * (s & 0xFFFFu);
    const uint32_t hi = 16807u * (s >> 16);
    lo = lo + ((hi & 0x7FFFu) << 16) + (hi >> 15);
    if (lo & 0x80000000u) lo += 0x80000001u;
    g_glue.randState = lo;
    return lo;
}

void VFXGlue_SeedRandom(uint32_t seed) {
    g_glue.randState = seed;
    g_glue.randIndex = 20;
    for (uint32_t& entry : g_glue.randTable) entry = VFXGlue_Rand31();
}

uint32_t VFXGlue_Random() {
    int32_t i = g_glue.randIndex - 1;
    if (i < 0) i = 19;
    int32_t j = i + 3;
    if (j > 19) j -= 20;
    g_glue.randIndex = i;
    g_glue.randTable[i] += g_glue.randTable[j];
    return g_glue.randTable[i];
}
