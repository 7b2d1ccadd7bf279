// The effect manager's start-up: the manager and its message links, then the
// effect data manager.
#include <new>

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "framework/toolkits/vfx/vfxdatamanager.h"
#include "pyra/src/vfxmanager.h"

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

}  // namespace

void VFXManager::Startup(Zu::Allocator::IAllocator* pAllocator) {
    if (IsStarted()) return;
    Pyra::StartVFXManagerState();
    g_pHandler = new (std::nothrow) VFXManagerHandler();
    g_pDataManager = new (std::nothrow) VFXDataManager(pAllocator);
}

void VFXManager::Shutdown() {
    if (!IsStarted()) return;
    delete g_pDataManager;
    g_pDataManager = nullptr;
    delete g_pHandler;
    g_pHandler = nullptr;
    Pyra::StopVFXManagerState();
}
