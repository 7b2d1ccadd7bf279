// The UI layer's table of loaded containers and the player's movie requests.

#include "lumo_layer/animationmanager.h"

#include <cstring>

#include "common/assert.h"
#include "lumo/lumocontainers.h"
#include "lumo/lumoplayer.h"
#include "lumo_layer/lumoauxcallbacks.h"

namespace Lumo {

namespace {

void FreeConstantTable(void*) {}
void MovieLoaded(const char*, const char*) {}

}  // namespace

AnimationManager::AnimationManager() {
    for (int32_t i = 0; i < NUM_ENTRIES; ++i) m_Entries[i].m_Index = i;
    gLumoFuncs.pfnLoadAnimation = LoadAnimation;
    gLumoFuncs.pfnFreeAnimation = FreeAnimation;
    gLumoFuncs.pfnFreeConstantTable = FreeConstantTable;
    gLumoFuncs.pfnMovieLoaded = MovieLoaded;
}

AnimationInfo* AnimationManager::ReserveEntry() {
    for (AnimationInfo& entry : m_Entries) {
        if (entry.GetState() != AnimationInfo::FREE) continue;
        entry.SetState(AnimationInfo::RESERVED);
        return &entry;
    }
    return nullptr;
}

AnimationInfo* AnimationManager::FindLoaded(const char* name) {
    if (name == nullptr) return nullptr;
    for (AnimationInfo& entry : m_Entries)
        if (entry.GetState() == AnimationInfo::LOADED && !entry.m_UnloadPending && strcmp(entry.m_Name, name) == 0)
            return &entry;
    return nullptr;
}

void AnimationManager::FreeEntry(AnimationInfo* pEntry) {
    pEntry->ReleaseUnits();
    LumoAuxMemory* memory = LumoAuxMemory::GetInstance();
    if (pEntry->m_pContainerData != nullptr && memory != nullptr && memory->GetAllocator() != nullptr)
        memory->GetAllocator()->Free(pEntry->m_pContainerData, 0);
    pEntry->m_pContainerData = nullptr;
    pEntry->m_Name[0] = '\0';
    pEntry->m_RefCount = 0;
    pEntry->m_UnloadPending = false;
    pEntry->SetState(AnimationInfo::FREE);
}

void AnimationManager::UnloadEntry(AnimationInfo* pEntry) {
    ZU_CHECK(EntryOfHandle(reinterpret_cast<uintptr_t>(pEntry)) != nullptr, );
    if (pEntry->m_RefCount > 0) {
        pEntry->m_UnloadPending = true;
        return;
    }
    FreeEntry(pEntry);
}

AnimationInfo* AnimationManager::EntryOfHandle(uintptr_t handle) {
    for (AnimationInfo& entry : m_Entries)
        if (reinterpret_cast<uintptr_t>(&entry) == handle) return &entry;
    return nullptr;
}

void AnimationManager::LoadAnimation(const char* name, LumoFilePtr file) {
    AnimationManager* manager = GetSingletonPtr();
    AnimationInfo* entry = manager != nullptr ? manager->FindLoaded(name) : nullptr;
    ZU_ASSERT_MSG(entry != nullptr, "Expected an animation to already be loaded that has not yet been loaded.");
    if (entry == nullptr) return;  // the file reference goes with the argument
    entry->AddRef();
    LumoFileDataReady(file, entry->m_pMovieImage, entry->m_MovieImageSize, entry->m_pConstantFile,
                      entry->m_ConstantFileSize, reinterpret_cast<uintptr_t>(entry));
}

void AnimationManager::FreeAnimation(uintptr_t handle) {
    if (handle == 0) return;
    AnimationManager* manager = GetSingletonPtr();
    AnimationInfo* entry = manager != nullptr ? manager->EntryOfHandle(handle) : nullptr;
    ZU_CHECK(entry != nullptr, );
    ZU_CHECK(entry->m_RefCount > 0, );
    if (entry->Release() > 0) return;
    if (entry->m_UnloadPending) {
        manager->FreeEntry(entry);
        return;
    }
    entry->SetState(AnimationInfo::LOADED);
}

}  // namespace Lumo
