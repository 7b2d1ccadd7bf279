// HUD layouts from outside: the input is loaded as a "HUD" resource; a tree
// that loads is walked, its root looked up by name, and unloaded again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/allocator.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/mainloop/mainloop.h"
#include "modules/hud/display2dmanager.h"
#include "modules/hud/hudelement.h"
#include "modules/hud/hudresourcemanager.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/streammodules.h"
#include "vandre/src/qvstream.h"

namespace {

Zu::Allocator::DefaultIAllocator g_allocator;

bool Setup() {
    if (!fuzz::OpenStreamModules()) return false;
    CEventHandler::Open(0, 0);
    RegisterLogicMessages();
    RegisterRenderMessages();
    new Display2DManager();
    new HUDResourceManager(&g_allocator);
    // Runs before the framework's static ids go, so that they end unregistered.
    std::atexit([] {
        delete HUDResourceManager::GetSingletonPtr();
        delete Display2DManager::GetSingletonPtr();
        UnRegisterLogicMessages();
        UnRegisterRenderMessages();
        CEventHandler::Close();
    });
    return true;
}

}  // namespace

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    if (!ready || size > 0xFFFFFFFFu) return 0;
    HUDResourceManager& huds = *HUDResourceManager::GetSingletonPtr();
    Display2DManager& display = *Display2DManager::GetSingletonPtr();
    // A copy of exactly the input, so a read past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return 0;
    uint32_t handlerData = 0;
    void* layout = huds.Load("fuzz.hud", "HUD", "", stream, static_cast<uint32_t>(size), &handlerData);
    QvStreamClose(stream, nullptr);
    if (layout == nullptr) return 0;
    HudElement* root = huds.GetRoot(layout);
    display.UpdateElementTree(root);
    if (root->GetName() != nullptr) display.GetElement<HudMeterElement>(root->GetName());
    huds.Unload("HUD", layout);
    return 0;
}
