#pragma once

// Shadow casters: clumps marked through a flag on material 0 of their first
// atomic's geometry (so every atomic sharing that geometry and material is
// marked together). Each frame the zone renderer collects the marked clumps
// of its world into the shadow layer of the camera's display list; when the
// layer executes, each record hands its clump and settings to the shared
// shadow-casting state, which renders the shadow. Records come from a fixed
// pool of 64 made at engine open: a frame that needs more is reported and
// collects no more. Main thread only (render phase).

#include <cstdint>

struct QpAtomic;
struct QpClump;
struct QpWorld;
struct QvCamera;
class FastPool;
class ShadowCastingInfo;

struct ShadowCasterRecord {
    uint32_t reserved;
    QpClump* clump;
    uint32_t blurPasses;  // handed to the shadow-casting state
    float intensity;
    uint32_t unused;
    uint32_t showBoundingBox;     // handed to the shadow-casting state
    uint32_t showBoundingSphere;  // handed to the shadow-casting state
};

enum : uint32_t {
    SHADOW_CASTER_FLAG = 0x1,
    SHADOW_CASTER_POOL_ENTRIES = 64,
    SHADOW_CASTER_LAYER = 4,
    SHADOW_CASTER_BLUR_PASSES = 4,
};
constexpr float kShadowCasterIntensity = 0.65f;

// Sets (on != 0) or clears the flag; answers the atomic.
QpAtomic* MarkAtomicAsShadowCaster(QpAtomic* pAtomic, int32_t on);
bool IsAtomicShadowCaster(QpAtomic* pAtomic);
// Marks the first atomic; null when the clump has none or marking failed.
QpClump* MarkClumpAsShadowCaster(QpClump* pClump, int32_t on);
// False for a clump without atomics, silently.
bool IsClumpShadowCaster(QpClump* pClump);

// Adds one record per marked clump, in the world's clump order, to the shadow
// layer of the camera's list; answers how many were added.
uint32_t CollectShadowCasters(QpWorld* pWorld, QvCamera* pCamera);
// A record with words 0 and 1 cleared; null (reported) when the pool is
// missing or every record is in use.
ShadowCasterRecord* ShadowCasterRecordAlloc();
// False when the camera has no list or the list refuses the record, which
// then stays the caller's.
bool AddShadowCasterToDisplayList(QvCamera* pCamera, ShadowCasterRecord* pRecord, uint32_t priority);
int32_t ShadowCasterExecute(void* pRecord);
void ShadowCasterRelease(void* pRecord);

namespace ShadowCasting {
void SetViewCamera(QvCamera* pCamera);
QvCamera* GetViewCamera();
// The pool and the shared state, from engine open to close; a failing open
// frees what it made and answers null.
void* Open(void* pInstance);
void* Close(void* pInstance);
FastPool* GetRecordPool();
ShadowCastingInfo* GetShadowCastingInfo();
}  // namespace ShadowCasting
