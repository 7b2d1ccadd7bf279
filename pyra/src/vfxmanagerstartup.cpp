// The effect manager's start-up: its own state, then the effect data manager.
#include <new>

#include "framework/toolkits/vfx/vfxdatamanager.h"
#include "pyra/src/vfxmanager.h"

namespace {
VFXDataManager* g_pDataManager = nullptr;
}  // namespace

void VFXManager::Startup(Zu::Allocator::IAllocator* pAllocator) {
    if (IsStarted()) return;
    Pyra::StartVFXManagerState();
    g_pDataManager = new (std::nothrow) VFXDataManager(pAllocator);
}

void VFXManager::Shutdown() {
    if (!IsStarted()) return;
    delete g_pDataManager;
    g_pDataManager = nullptr;
    Pyra::StopVFXManagerState();
}
