// Releasing what a loaded UI container's entry holds.

#include "lumo_layer/animationinfo.h"

#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/uixloaderunits.h"

namespace Lumo {

void FreeRenderUnits(RenderUnit* pUnits, int32_t count, int32_t* pIdTable, int32_t idTableSize) {
    for (int32_t i = 0; pUnits != nullptr && i < count; ++i) delete[] pUnits[i].m_pTextures;
    delete[] pUnits;
    if (pIdTable == nullptr) return;
    LumoAuxMemory* memory = LumoAuxMemory::GetInstance();
    // The table came from the UI allocator, which outlives every entry.
    if (memory != nullptr && memory->GetAllocator() != nullptr)
        memory->GetAllocator()->Free(pIdTable, static_cast<uint32_t>(idTableSize) * sizeof(int32_t));
}

void AnimationInfo::ReleaseUnits() {
    FreeRenderUnits(m_pRenderUnits, m_RenderUnitCount, m_pIdTable, m_IdTableSize);
    m_pRenderUnits = nullptr;
    m_RenderUnitCount = 0;
    m_pIdTable = nullptr;
    m_IdTableSize = 0;
    m_pMovieImage = nullptr;
    m_MovieImageSize = 0;
    m_pConstantFile = nullptr;
    m_ConstantFileSize = 0;
}

}  // namespace Lumo
