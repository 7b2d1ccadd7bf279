// The level's worlds, the geometry world hint and the world forwarders.
#include "framework/toolkits/world/level.h"

#include <cstring>

#include "common/assert.h"
#include "common/report.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"

// Decides which engine world an atomic, clump or light joins. A geometry's extension stores the
// address of one of two file-level world pointers, not a world, so replacing the level world
// redirects every geometry with hint 0 at once. Queries read that address and follow it; AddAtomic
// and AddClump fall back to the active world when the result is null. PluginAttach must succeed
// before hints can be read or written, and atomics that share a geometry share its hint.
QpWorld* CLevel::sm_pActiveWorld = nullptr;
int32_t CLevel::iCLevelGeometryPlugin_Offset = 0;

namespace {

// The pointers hints 0 and 1 point at; their addresses are the hint values.
QpWorld* s_pLevelWorld = nullptr;
QpWorld* s_pAlternativeWorld = nullptr;

bool Attached() {
    ZU_ASSERT_MSG(CLevel::iCLevelGeometryPlugin_Offset > 0, "iCLevelGeometryPlugin_Offset");
    return CLevel::iCLevelGeometryPlugin_Offset > 0;
}

// Does no checking: the caller must have a geometry and a registered extension, which
// HintedGeometry establishes. The bytes are copied because the slot is only known as an offset
// into the geometry's memory.
QpWorld** ReadHint(const QpGeometry* pGeometry) {
    QpWorld** slot;
    std::memcpy(&slot, reinterpret_cast<const char*>(pGeometry) + CLevel::iCLevelGeometryPlugin_Offset, sizeof slot);
    return slot;
}

void WriteHint(QpGeometry* pGeometry, QpWorld** slot) {
    std::memcpy(reinterpret_cast<char*>(pGeometry) + CLevel::iCLevelGeometryPlugin_Offset, &slot, sizeof slot);
}

// The engine's callbacks write at the offset it gives them: the recorded one
// is 0 after a refused re-attach, while the first registration still stands.
void* HintConstructor(void* pObject, int32_t offset, int32_t /*size*/) {
    // Null is how HINT_NONE is stored, so a new geometry reads back as hint 2 and its atomics go
    // to the active world.
    QpWorld** none = nullptr;
    if (pObject != nullptr) std::memcpy(static_cast<char*>(pObject) + offset, &none, sizeof none);
    return pObject;
}

void* HintCopy(void* pDst, const void* pSrc, int32_t offset, int32_t /*size*/) {
    // The copy points at the same world pointer as its source, so both follow later changes of
    // level world together.
    if (pDst != nullptr && pSrc != nullptr)
        std::memcpy(static_cast<char*>(pDst) + offset, static_cast<const char*>(pSrc) + offset, sizeof(QpWorld**));
    return pDst;
}

// The geometry's hint slot, or null when there is no geometry or extension.
QpGeometry* HintedGeometry(const QpAtomic* pAtomic) {
    if (pAtomic == nullptr || !Attached()) return nullptr;
    return QpAtomicGetGeometry(pAtomic);
}

QpAtomic* TakeFirst(QpAtomic* pAtomic, void* pData) {
    *static_cast<QpAtomic**>(pData) = pAtomic;
    // Null stops the engine's walk, which leaves the first atomic in pData; returning the atomic
    // would let later ones overwrite it.
    return nullptr;
}

QpAtomic* FirstAtomic(QpClump* pClump) {
    QpAtomic* pFirst = nullptr;
    if (pClump != nullptr) QpClumpForAllAtomics(pClump, TakeFirst, &pFirst);
    return pFirst;
}

QpAtomic* SetHintCB(QpAtomic* pAtomic, void* pData) {
    CLevel::SetAtomicHint(pAtomic, *static_cast<const uint32_t*>(pData));
    return pAtomic;
}

}  // namespace

bool CLevel::PluginAttach() {
    // No destructor is registered: the slot points at static storage and owns nothing.
    const int32_t offset = QpGeometryRegisterPlugin(static_cast<int32_t>(sizeof(QpWorld**)), LEVEL_GEOMETRY_PLUGIN_ID,
                                                    HintConstructor, nullptr, HintCopy);
    // A failed registration answers a negative offset: only one above 0 is a place to write.
    iCLevelGeometryPlugin_Offset = offset > 0 ? offset : 0;
    ZU_ASSERT_MSG(iCLevelGeometryPlugin_Offset, "iCLevelGeometryPlugin_Offset");
    return iCLevelGeometryPlugin_Offset > 0;
}

void CLevel::SetActiveWorld(QpWorld* pWorld) {
    sm_pActiveWorld = pWorld;
    // Only later lookups see the change. Objects already added are not moved to the new world
    // here.
    s_pLevelWorld = pWorld;
}

QpWorld* CLevel::GetLevelWorld() { return s_pLevelWorld; }

void CLevel::SetAtomicHint(QpAtomic* pAtomic, uint32_t hint) {
    QpWorld** slot = nullptr;
    switch (hint) {
        case HINT_LEVEL_WORLD: slot = &s_pLevelWorld; break;
        case HINT_ALTERNATIVE_WORLD: slot = &s_pAlternativeWorld; break;
        // The slot stays null and is still written below, which clears an earlier hint.
        case HINT_NONE: break;
        default: ReportError("Unknown HINT type.\n"); return;
    }
    if (QpGeometry* pGeometry = HintedGeometry(pAtomic)) WriteHint(pGeometry, slot);
}

void CLevel::SetClumpHint(QpClump* pClump, uint32_t hint) {
    // Tested before the walk so that a bad hint is reported once, not once per atomic by
    // SetAtomicHint.
    if (hint > HINT_NONE) {
        ReportError("Unknown HINT type.\n");
        return;
    }
    if (pClump != nullptr) QpClumpForAllAtomics(pClump, SetHintCB, &hint);
}

uint32_t CLevel::GetAtomicHint(const QpAtomic* pAtomic) {
    const QpGeometry* pGeometry = HintedGeometry(pAtomic);
    QpWorld** slot = pGeometry != nullptr ? ReadHint(pGeometry) : nullptr;
    // Compares addresses, not worlds: the hint stays readable even when both pointers hold the
    // same world or null.
    if (slot == &s_pLevelWorld) return HINT_LEVEL_WORLD;
    if (slot == &s_pAlternativeWorld) return HINT_ALTERNATIVE_WORLD;
    return HINT_NONE;
}

uint32_t CLevel::GetClumpHint(QpClump* pClump) {
    // The first atomic speaks for the clump. SetClumpHint gives all atomics the same hint, but a
    // later SetAtomicHint on another one goes unnoticed here. An empty or null clump answers
    // HINT_NONE.
    const QpAtomic* pFirst = FirstAtomic(pClump);
    return pFirst != nullptr ? GetAtomicHint(pFirst) : uint32_t{HINT_NONE};
}

QpWorld* CLevel::GetAtomicWorld(const QpAtomic* pAtomic) {
    const QpGeometry* pGeometry = HintedGeometry(pAtomic);
    QpWorld** slot = pGeometry != nullptr ? ReadHint(pGeometry) : nullptr;
    // Null has two causes that callers can't tell apart: no hint, or a hint whose world pointer is
    // null at present.
    return slot != nullptr ? *slot : nullptr;
}

QpWorld* CLevel::GetClumpWorld(QpClump* pClump) {
    const QpAtomic* pFirst = FirstAtomic(pClump);
    return pFirst != nullptr ? GetAtomicWorld(pFirst) : nullptr;
}

void CLevel::AddAtomic(QpAtomic* pAtomic, uint8_t /*unused*/) {
    if (pAtomic == nullptr) return;
    QpWorld* pWorld = GetAtomicWorld(pAtomic);
    // With hint 2 the lookup gives null and the active world is used; with hint 0 the level world
    // is used if one is set.
    if (pWorld == nullptr) pWorld = sm_pActiveWorld;
    ZU_ASSERT_MSG(pWorld, "pWorld");
    if (pWorld != nullptr) QpWorldAddAtomic(pWorld, pAtomic);
}

void CLevel::AddClump(QpClump* pClump) {
    if (pClump == nullptr) return;
    QpWorld* pWorld = GetClumpWorld(pClump);
    if (pWorld == nullptr) pWorld = sm_pActiveWorld;
    if (pWorld == nullptr) {
        ReportError("Cannot add a clump as there is no world. Ensure the object is being added after the first world "
                    "object and not before it.\n");
        return;
    }
    // The whole clump goes into this one world, even when its other atomics carry different hints.
    QpWorldAddClump(pWorld, pClump);
}

void CLevel::AddLight(QpLight* pLight) {
    // A light has no geometry to carry a hint, so the active world is its only destination.
    ZU_ASSERT_MSG(sm_pActiveWorld, "sm_pActiveWorld");
    if (sm_pActiveWorld != nullptr && pLight != nullptr) QpWorldAddLight(sm_pActiveWorld, pLight);
}

// From here on the caller names the world: the forwarders consult no hint, fall back to no active
// world and test no argument for null.
QpWorld* CLevel::WorldAddAtomic(QpWorld* world, QpAtomic* atomic) { return QpWorldAddAtomic(world, atomic); }
QpWorld* CLevel::WorldRemoveAtomic(QpWorld* world, QpAtomic* atomic) { return QpWorldRemoveAtomic(world, atomic); }
QpWorld* CLevel::WorldAddClump(QpWorld* world, QpClump* clump) { return QpWorldAddClump(world, clump); }
QpWorld* CLevel::WorldRemoveClump(QpWorld* world, QpClump* clump) { return QpWorldRemoveClump(world, clump); }
QpWorld* CLevel::WorldAddLight(QpWorld* world, QpLight* light) { return QpWorldAddLight(world, light); }
QpWorld* CLevel::WorldRemoveLight(QpWorld* world, QpLight* light) { return QpWorldRemoveLight(world, light); }
QpWorld* CLevel::WorldAddCamera(QpWorld* world, QvCamera* camera) { return QpWorldAddCamera(world, camera); }
QpWorld* CLevel::WorldRemoveCamera(QpWorld* world, QvCamera* camera) { return QpWorldRemoveCamera(world, camera); }
QpWorld* CLevel::WorldRender(QpWorld* world) { return QpWorldRender(world); }
