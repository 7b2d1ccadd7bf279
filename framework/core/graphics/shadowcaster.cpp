// Marking shadow casters, collecting them into the display lists, handing
// them to the shadow-casting state, and the record pool's life.
#include "framework/core/graphics/shadowcaster.h"

#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/graphics/displaylist.h"
#include "framework/core/graphics/frameworkplugins.h"
#include "framework/core/graphics/shadowcastinginfo.h"
#include "framework/core/memory/fastpool.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpworld.h"

namespace {

// Size of the pool object rounded up to the record's alignment, so that the records placed behind
// it in the same block keep that alignment. With an alignment of 8, a 52-byte pool object would
// take (52 + 7) & ~7 = 56 bytes. The mask works because alignments are powers of two.
constexpr uint32_t kPoolHeader =
    (sizeof(FastPool) + alignof(ShadowCasterRecord) - 1) & ~uint32_t(alignof(ShadowCasterRecord) - 1);

// `pPool` is constructed at the start of `pPoolMemory`, so both hold the same address: the first
// is for using and destroying the pool object, the second for giving the bytes back. `pInfo` lies
// in a separate engine allocation. The view camera is merely referred to and is not freed here.
struct ShadowCastingModule {
    FastPool* pPool = nullptr;
    uint8_t* pPoolMemory = nullptr;
    ShadowCastingInfo* pInfo = nullptr;
    QvCamera* pViewCamera = nullptr;
};
ShadowCastingModule g_shadow;

// Material 0 of the atomic's geometry, or null with the report the caller names.
// The texts are only reported where assertions are compiled in.
QpMaterial* FirstMaterial(QpAtomic* pAtomic, [[maybe_unused]] const char* noGeometry,
                          [[maybe_unused]] const char* noMaterial) {
    QpGeometry* geom = pAtomic != nullptr ? QpAtomicGetGeometry(pAtomic) : nullptr;
    ZU_CHECK_MSG(geom, nullptr, "%s", noGeometry);
    // The count is tested first, so material 0 is not asked of a geometry that has none.
    QpMaterial* material = QpGeometryGetNumMaterials(geom) > 0 ? QpGeometryGetMaterial(geom, 0) : nullptr;
    ZU_ASSERT_MSG(material, "%s", noMaterial);
    return material;
}

// The callback stores the atomic and then answers null through the comma operator, which ends the
// walk at the first one. A null clump or one without atomics leaves the result null.
QpAtomic* FirstAtomic(QpClump* pClump) {
    QpAtomic* first = nullptr;
    if (pClump != nullptr)
        QpClumpForAllAtomics(
            pClump, [](QpAtomic* a, void* data) -> QpAtomic* { return *static_cast<QpAtomic**>(data) = a, nullptr; },
            &first);
    return first;
}

// Undoes whatever part of Open was reached. The pool's destructor has to run before its bytes are
// deleted, because the object lies inside them, and the info is destroyed by hand since it was
// placed in QvMalloc memory. The pointers end up null, so a second call does nothing; the view
// camera is carried over.
void FreeState() {
    if (g_shadow.pPool != nullptr) {
        g_shadow.pPool->~FastPool();
        delete[] g_shadow.pPoolMemory;
    }
    if (g_shadow.pInfo != nullptr) {
        g_shadow.pInfo->~ShadowCastingInfo();
        QvFree(g_shadow.pInfo);
    }
    g_shadow = ShadowCastingModule{nullptr, nullptr, nullptr, g_shadow.pViewCamera};
}

}  // namespace

// --- Marking -------------------------------------------------------------------

QpAtomic* MarkAtomicAsShadowCaster(QpAtomic* pAtomic, int32_t on) {
    QpMaterial* material = FirstMaterial(pAtomic, "Unable to get first atomic geometry when marking atomic as shadow caster",
                                         "Unable to get material when marking atomic as shadow caster");
    if (material == nullptr) return pAtomic;
    const uint16_t flags = GetMaterialShadowFlags(material);
    // Only the caster bit changes: flags 0x6 become 0x7 when marking, and 0x7 becomes 0x6 again
    // when clearing. The casts undo the widening to int.
    SetMaterialShadowFlags(material, on != 0 ? uint16_t(flags | SHADOW_CASTER_FLAG)
                                             : uint16_t(flags & ~uint16_t(SHADOW_CASTER_FLAG)));
    return pAtomic;
}

bool IsAtomicShadowCaster(QpAtomic* pAtomic) {
    QpMaterial* material = FirstMaterial(pAtomic, "Unable to get first atomic geometry when asking is aromic is shadow caster",
                                         "Unable to get material when asking is atomic is shadow caster");
    return material != nullptr && (GetMaterialShadowFlags(material) & SHADOW_CASTER_FLAG) != 0;
}

QpClump* MarkClumpAsShadowCaster(QpClump* pClump, int32_t on) {
    QpAtomic* firstAtomic = FirstAtomic(pClump);
    ZU_CHECK_MSG(firstAtomic, nullptr, "Unable to get first atomic when marking clump as shadow caster");
    return MarkAtomicAsShadowCaster(firstAtomic, on) != nullptr ? pClump : nullptr;
}

bool IsClumpShadowCaster(QpClump* pClump) {
    QpAtomic* firstAtomic = FirstAtomic(pClump);
    // The null test comes first so that a clump without atomics does not reach FirstMaterial and
    // its report; CollectShadowCasters asks this of the world's clumps on every collection.
    return firstAtomic != nullptr && IsAtomicShadowCaster(firstAtomic);
}

// --- Collection and execution ---------------------------------------------------

ShadowCasterRecord* ShadowCasterRecordAlloc() {
    // The pool has no failure handler: an empty one is reported here rather
    // than reaching its fatal exhaustion.
    if (g_shadow.pPool == nullptr || g_shadow.pPool->GetNumFree() == 0) {
        ReportWarning("Shadow casters: all %u caster records are in use; no more casters this frame\n",
                      unsigned(SHADOW_CASTER_POOL_ENTRIES));
        return nullptr;
    }
    auto* pRecord = static_cast<ShadowCasterRecord*>(g_shadow.pPool->Allocate());
    if (pRecord == nullptr) return nullptr;
    // The remaining fields are not set here, so a caller must fill them before the record is
    // executed. CollectShadowCasters overwrites the whole record.
    pRecord->reserved = 0;
    pRecord->clump = nullptr;
    return pRecord;
}

bool AddShadowCasterToDisplayList(QvCamera* pCamera, ShadowCasterRecord* pRecord, uint32_t priority) {
    TOVU::QpDisplayList* pList = QpDisplayListFromCamera(pCamera);
    if (pList == nullptr || pRecord == nullptr) return false;
    // The record goes in together with the function that draws it and the one that returns it to
    // the pool.
    return TOVU::QpDisplayListAddElement(pList, pRecord, ShadowCasterExecute, ShadowCasterRelease,
                                         SHADOW_CASTER_LAYER, priority);
}

uint32_t CollectShadowCasters(QpWorld* pWorld, QvCamera* pCamera) {
    // The lambda below captures nothing, as it must to convert to a plain callback pointer, so the
    // camera and the count travel through `data`.
    struct Pass {
        QvCamera* camera;
        uint32_t count;
    } pass{pCamera, 0};
    if (pWorld == nullptr) return 0;
    QpWorldForAllClumps(
        pWorld,
        [](QpClump* clump, void* data) -> QpClump* {
            auto* p = static_cast<Pass*>(data);
            if (!IsClumpShadowCaster(clump)) return clump;
            ShadowCasterRecord* record = ShadowCasterRecordAlloc();
            // Casters already added stay in the list and in the count: with 64 free records and 70
            // marked clumps, the 65th allocation fails and the answer is 64, if the list took them
            // all.
            if (record == nullptr) return nullptr;  // reported; the pass stops
            *record = ShadowCasterRecord{0, clump, SHADOW_CASTER_BLUR_PASSES, kShadowCasterIntensity, 0, 0, 0};
            if (!AddShadowCasterToDisplayList(p->camera, record, 0)) {
                // A refused record still belongs to this pass; unless it is released here, the
                // pool would be one record short from then on. The walk goes on with the next
                // clump.
                ShadowCasterRelease(record);
                return clump;
            }
            ++p->count;
            return clump;
        },
        &pass);
    return pass.count;
}

int32_t ShadowCasterExecute(void* pData) {
    auto* pRecord = static_cast<ShadowCasterRecord*>(pData);
    ShadowCastingInfo* pInfo = g_shadow.pInfo;
    // The answer is 1 whether or not anything was drawn.
    if (pRecord == nullptr || pRecord->clump == nullptr || pInfo == nullptr) return 1;
    // One shared state serves all records, so the settings must all be in place before Render,
    // which draws at once, before another record can overwrite them.
    pInfo->SetClump(pRecord->clump);
    pInfo->SetBlurPasses(pRecord->blurPasses);
    pInfo->SetIntensity(pRecord->intensity);
    pInfo->SetShowBoundingBox(pRecord->showBoundingBox);
    pInfo->SetShowBoundingSphere(pRecord->showBoundingSphere);
    pInfo->Render(g_shadow.pViewCamera);
    return 1;
}

void ShadowCasterRelease(void* pData) {
    auto* pRecord = static_cast<ShadowCasterRecord*>(pData);
    if (pRecord == nullptr) return;
    // The fields are cleared while the record is still ours; after Free the memory is the pool's.
    pRecord->reserved = 0;
    pRecord->clump = nullptr;
    if (g_shadow.pPool != nullptr) g_shadow.pPool->Free(pRecord);
}

// --- Open and close -------------------------------------------------------------

namespace ShadowCasting {

void SetViewCamera(QvCamera* pCamera) { g_shadow.pViewCamera = pCamera; }
QvCamera* GetViewCamera() { return g_shadow.pViewCamera; }
FastPool* GetRecordPool() { return g_shadow.pPool; }
ShadowCastingInfo* GetShadowCastingInfo() { return g_shadow.pInfo; }

void* Open(void* pInstance) {
    const uint64_t regionSize = FastPool::GetRegionSize(sizeof(ShadowCasterRecord), alignof(ShadowCasterRecord),
                                                        SHADOW_CASTER_POOL_ENTRIES);
    // One block holds both the pool object and its records. The non-throwing new gives null on
    // failure, which the check below turns into a failed open.
    uint8_t* pFastPoolMemory = new (std::nothrow) uint8_t[kPoolHeader + regionSize];
    ZU_CHECK_MSG(pFastPoolMemory != nullptr, nullptr, "pFastPoolMemory");
    auto* pPool = new (pFastPoolMemory) FastPool();
    // Stored before Create is tried, so that FreeState finds the pool and its memory if Create
    // fails.
    g_shadow.pPool = pPool;
    g_shadow.pPoolMemory = pFastPoolMemory;
    if (pPool->Create(pFastPoolMemory + kPoolHeader, uint32_t(regionSize), sizeof(ShadowCasterRecord),
                      alignof(ShadowCasterRecord)) == nullptr) {
        FreeState();
        return nullptr;
    }
    void* pBlock = QvMalloc(sizeof(ShadowCastingInfo), qvMEMHINTENGINE);
    if (pBlock == nullptr) {
        FreeState();
        return nullptr;
    }
    g_shadow.pInfo = new (pBlock) ShadowCastingInfo();
    // The order matters on failure: the pipeline is not attempted when Reset fails, so neither
    // failing path leaves a newly made pipeline behind for FreeState, which does not destroy one.
    if (!g_shadow.pInfo->Reset() || !CreateShadowCastingAtomicPipeline()) {
        FreeState();
        return nullptr;
    }
    return pInstance;
}

void* Close(void* pInstance) {
    // The info gives up its camera and rasters while it still exists; its memory goes last, in
    // FreeState. After a failed Open the pointers are null and these steps find nothing to do.
    if (g_shadow.pInfo != nullptr) g_shadow.pInfo->Release();
    DestroyShadowCastingAtomicPipeline();
    FreeState();
    return pInstance;
}

}  // namespace ShadowCasting
