// The effect manager's entries used by the framework.
#include "pyra/src/vfxmanager.h"

#include <algorithm>
#include <utility>

#include "pyra/src/vfxalloc.h"

namespace {

struct ManagerModule {
    bool started = false;
    bool prepared = false;
    bool refuseAlloc = false;
    std::vector<std::pair<VFXGuid, FXObjectHandle*>> fxObjects;
    // Blocks handed over by ReloadInit: the manager frees them at shutdown.
    std::vector<void*> reloaded;
    std::vector<Pyra::VFXManagerCall> calls;
};

ManagerModule g_manager;

void Record(const char* what, const void* block, const VFXGuid* name = nullptr, int32_t flag = 0) {
    Pyra::VFXManagerCall call{what, block, {}, flag};
    call.name.Clear();
    if (name != nullptr) call.name = *name;
    g_manager.calls.push_back(std::move(call));
}

}  // namespace

void VFXManager::LoadInit(void* block) { Record("LoadInit", block); }

void VFXManager::ReloadInit(void* block) {
    Record("ReloadInit", block);
    if (block != nullptr) g_manager.reloaded.push_back(block);
}

void VFXManager::UnloadInit(void* block) { Record("UnloadInit", block); }

void VFXManager::InitOnce() {
    Record("InitOnce", nullptr);
    g_manager.prepared = true;
}

void* VFXManager::AllocData(uint32_t size, uint32_t alignment) {
    if (g_manager.refuseAlloc) return nullptr;
    return VFXAlloc(size, alignment);
}

FXObjectHandle* VFXManager::FindFXObject(const VFXGuid& name) {
    for (const auto& entry : g_manager.fxObjects)
        if (entry.first == name) return entry.second;
    return nullptr;
}

void VFXManager::AddFXObject(const VFXGuid& name, FXObjectHandle* pHandle) {
    if (FindFXObject(name) == nullptr) g_manager.fxObjects.emplace_back(name, pHandle);
}

void VFXManager::RemoveFXObject(const VFXGuid& name) {
    auto& table = g_manager.fxObjects;
    table.erase(std::remove_if(table.begin(), table.end(), [&](const auto& entry) { return entry.first == name; }),
                table.end());
}

bool VFXManager::IsStarted() { return g_manager.started; }

void Test_Create_ByName(const VFXGuid& name, int32_t flag) { Record("Test_Create_ByName", nullptr, &name, flag); }

void StopTestEffects() { Record("StopTestEffects", nullptr); }

std::vector<Pyra::VFXManagerCall>& Pyra::GetVFXManagerCalls() { return g_manager.calls; }

void Pyra::SetVFXManagerAllocRefused(bool refused) { g_manager.refuseAlloc = refused; }

uint32_t Pyra::GetVFXManagerPreparations() { return g_manager.prepared ? 1u : 0u; }

void Pyra::StartVFXManagerState() { g_manager.started = true; }

void Pyra::StopVFXManagerState() {
    for (void* block : g_manager.reloaded) VFXFree(block);
    g_manager = ManagerModule{};
}
