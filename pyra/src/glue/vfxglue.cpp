// Glue of the library core: cameras, entities, matrices and the generator.
#include "pyra/src/glue/vfxglue.h"

#include <cmath>
#include <cstring>
#include <new>

#include "common/assert.h"
#include "framework/core/entity/entity.h"
#include "framework/core/memory/fastpool.h"
#include "pyra/src/vfxalloc.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"

namespace {

// Until VFXGlue_SeedRandom fills the table, VFXGlue_Random answers 0, because it only adds zero
// entries to one another.
struct GlueState {
    VFXCameraList cameras{};
    TOVU::QpDisplayList* currentDisplayList = nullptr;
    uint32_t randState = 1;
    uint32_t randTable[20] = {};
    int32_t randIndex = 20;
    float fovWindowX = 0.0f;
    float fov = 0.0f;
};

GlueState g_glue;

// Matrices hold one axis per row, with the position in row 3; the fourth column is 0 for axes and
// 1 for the position.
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

// A result of 0 or more means the sphere is at least partly in view.
int32_t VFXGlue_SphereInFrustum(QvCamera* camera, const vec4flt* centre, float radius) {
    const QvSphere sphere{{centre->x, centre->y, centre->z}, radius};
    switch (QvCameraFrustumTestSphere(camera, &sphere)) {
        case qvFRUSTUMINSIDE: return 1;
        case qvFRUSTUMBOUNDARY: return 0;
        default: return -1;
    }
}

float VFXGlue_GetViewWindowX(QvCamera* camera) { return QvCameraGetViewWindow(camera)->x; }

float VFXGlue_GetCosHalfFov(QvCamera* camera) {
    const float x = QvCameraGetViewWindow(camera)->x;
    // The view window's x is the tangent of half the angle, and cos = 1 / sqrt(1 + tan * tan)
    // avoids trigonometry: a window of 1 gives about 0.707, the cosine of 45 degrees.
    return 1.0f / std::sqrt(x * x + 1.0f);
}

void VFXGlue_GetCameraViewMatrix(QvCamera* camera, mat44flt* out) {
    mat44flt world;
    VFXGlue_GetCameraMatrix(camera, &world);
    mat44flt_Inverse(&world, out);
}

void VFXGlue_GetCameraPosition(QvCamera* camera, vec4flt* out) {
    mat44flt world;
    VFXGlue_GetCameraMatrix(camera, &world);
    *out = {{world.m[12], world.m[13], world.m[14]}, 1.0f};
}

void VFXGlue_GetProjectionMatrix(QvCamera* camera, mat44flt* out) {
    const QvV2d* window = QvCameraGetViewWindow(camera);
    const QvV2d* offset = QvCameraGetViewOffset(camera);
    const float wx = 1.0f / window->x, wy = 1.0f / window->y;
    const float n = QvCameraGetNearClipPlane(camera), f = QvCameraGetFarClipPlane(camera);
    const bool perspective = QvCameraGetProjection(camera) == qvPERSPECTIVE;
    // Written for row vectors, with w equal to z in perspective. Near 1 and far 101 give a = 1.01:
    // z = 1 maps to depth 0, and z = 101 to (102.01 - 1.01) / 101 = 1. The window sizes must not
    // be 0 and the clip planes must differ. The offset terms of the last two rows cancel at z = 1,
    // so the view offset shifts nothing at that distance.
    const float a = perspective ? f / (f - n) : 1.0f / (f - n);
    const float rows[16] = {
        -wx, 0.0f, 0.0f, 0.0f,
        0.0f, wy, 0.0f, 0.0f,
        -wx * offset->x, wy * offset->y, a, perspective ? 1.0f : 0.0f,
        wx * offset->x, -wy * offset->y, -a * n, perspective ? 0.0f : 1.0f,
    };
    std::memcpy(out->m, rows, sizeof rows);
}

struct VFXPool {
    FastPool pool;
    void* region;
};

VFXPool* VFXGlue_CreatePool(uint32_t count, uint32_t entrySize, uint32_t alignment) {
    // The size is computed in 64 bits so that a region too large for the 32-bit allocator argument
    // is refused rather than cut short.
    const uint64_t bytes = FastPool::GetRegionSize(entrySize, alignment, count);
    if (bytes == 0 || bytes > UINT32_MAX) return nullptr;
    void* region = VFXAlloc(static_cast<uint32_t>(bytes), alignment);
    if (region == nullptr) return nullptr;
    auto* pool = new (std::nothrow) VFXPool{};
    // The order of the tests matters: Create runs only on a pool that exists. Either failure gives
    // back both allocations, and deleting a null pool does nothing.
    if (pool == nullptr || pool->pool.Create(region, static_cast<uint32_t>(bytes), entrySize, alignment) == nullptr) {
        delete pool;
        VFXFree(region);
        return nullptr;
    }
    pool->region = region;
    return pool;
}

void VFXGlue_DestroyPool(VFXPool* pool) {
    ZU_ASSERT_MSG(pool, "pPool");
    if (pool == nullptr) return;
    // The pool works inside the region, so it is shut down before the region is freed; the record
    // holding both goes last.
    pool->pool.Destroy();
    VFXFree(pool->region);
    delete pool;
}

// Asks for the free count first, so an exhausted pool answers null without Allocate being called.
void* VFXGlue_PoolAlloc(VFXPool* pool) { return pool->pool.GetNumFree() != 0 ? pool->pool.Allocate() : nullptr; }

void VFXGlue_PoolFree(VFXPool* pool, void* block) { pool->pool.Free(block); }

uint32_t VFXGlue_PoolNumFree(VFXPool* pool) { return pool->pool.GetNumFree(); }

float VFXGlue_GetNearClip(QvCamera* camera) { return QvCameraGetNearClipPlane(camera); }

float VFXGlue_GetFieldOfView(QvCamera* camera) {
    ZU_ASSERT(QvCameraGetProjection(camera) == qvPERSPECTIVE);
    // Asked once per effect and camera each frame, of a window that rarely
    // changes: keep the last answer.
    const float x = QvCameraGetViewWindow(camera)->x;
    // The initial zeros are already a valid pair, as 2 * atan(0) is 0, so no separate first-use
    // flag is needed. A window of 1 gives about 1.571 radians. There is one cached entry, so
    // cameras with different windows replace each other's answer.
    if (x != g_glue.fovWindowX) {
        g_glue.fovWindowX = x;
        g_glue.fov = 2.0f * std::atan(x);
    }
    return g_glue.fov;
}

void VFXGlue_GetCameraMatrix(QvCamera* camera, mat44flt* out) {
    QvFrame* frame = QvCameraGetFrame(camera);
    // A camera without a frame counts as standing at the origin, unrotated; the view matrix and
    // position functions inherit this through their call here.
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
    // The rows are written in place through the pointers the accessors return, and the fourth
    // column is dropped. QvMatrixUpdate comes last so that it sees all four new vectors.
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
    // The accessors take a non-const matrix, but the conversion only reads through them.
    VFXGlue_MatrixToMat44(out, const_cast<QvMatrix*>(matrix));
}

uint32_t VFXGlue_Rand31() {
    // Computes 16807 * s modulo 2^31 - 1 without 64-bit arithmetic. The product is formed in two
    // halves, and the bits from 2^31 upwards are added back at the bottom, since 2^31 leaves
    // remainder 1. Adding 0x80000001 with wraparound subtracts the modulus. State 1 gives 16807,
    // then 282475249; state 0 stays 0.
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
    // Starting at 20 makes the next VFXGlue_Random use entry 19, so the same seed replays the same
    // sequence.
    g_glue.randIndex = 20;
    for (uint32_t& entry : g_glue.randTable) entry = VFXGlue_Rand31();
}

uint32_t VFXGlue_Random() {
    // The index runs down from 19 to 0 and wraps, and each step adds the entry three places ahead
    // in the ring: the first call after seeding adds entry 2 to entry 19, the next entry 1 to
    // entry 18. Overflow of the unsigned sum is part of the generator, so results cover 32 bits,
    // not 31.
    int32_t i = g_glue.randIndex - 1;
    if (i < 0) i = 19;
    int32_t j = i + 3;
    if (j > 19) j -= 20;
    g_glue.randIndex = i;
    g_glue.randTable[i] += g_glue.randTable[j];
    return g_glue.randTable[i];
}
