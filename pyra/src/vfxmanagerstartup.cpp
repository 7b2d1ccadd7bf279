// The effect manager's start-up: the manager and its message links, then the
// effect data manager, then the decal manager; stopped in reverse.
#include <new>

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "framework/toolkits/vfx/vfxdatamanager.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/src/vfxmanager.h"
#include "pyra/xbox/decalmanager.h"

namespace {

// Both passes run after the game's own handlers of the same messages.
constexpr uint16_t kMessagePriority = 0x8000;

class VFXManagerHandler : public CEventHandler {
public:
    VFXManagerHandler() {
        LinkMsg(iMsgRunningPostTick, nullptr, kMessagePriority);
        LinkMsg(iMsgPreRender, nullptr, kMessagePriority);
    }
    ~VFXManagerHandler() override {
        UnLinkMsg(iMsgPreRender);
        UnLinkMsg(iMsgRunningPostTick);
    }
    void HandleEvents(const CMsg& msg) override {
        if (msg.GetMsgId() == GetMsgId(iMsgRunningPostTick))
            VFXManager::Update(GetGameDeltaSeconds());
        else if (msg.GetMsgId() == GetMsgId(iMsgPreRender))
            VFXManager::Render();
    }
};

VFXManagerHandler* g_pHandler = nullptr;
VFXDataManager* g_pDataManager = nullptr;
DecalManager* g_pDecals = nullptr;

}  // namespace

void VFXManager::Startup(Zu::Allocator::IAllocator* pAllocator) {
    if (IsStarted()) return;
    // The library allocates from the manager's allocator, referenced while it runs.
    VFXSetAllocator(pAllocator);
    Pyra::StartVFXManagerState();
    g_pHandler = new (std::nothrow) VFXManagerHandler();
    g_pDataManager = new (std::nothrow) VFXDataManager(pAllocator);
    g_pDecals = new (std::nothrow) DecalManager();
}

void VFXManager::Shutdown() {
    if (!IsStarted()) return;
    delete g_pDecals;
    g_pDecals = nullptr;
    delete g_pDataManager;
    g_pDataManager = nullptr;
    delete g_pHandler;
    g_pHandler = nullptr;
    Pyra::StopVFXManagerState();
    VFXSetAllocator(nullptr);
}
