// Controller event configurations from outside: the input is loaded as a
// "CEC" resource, pushed on a port, matched against a few frames of pad
// history and unloaded again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/input/inputdevicemanager.h"
#include "framework/modules/controllermanager/controllerdatamanager.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/streammodules.h"
#include "vandre/src/qvstream.h"

namespace {

Zu::Allocator::DefaultIAllocator g_allocator;

// The new managers are not kept here; the target finds them through GetSingletonPtr. When the
// stream modules do not open, neither is created.
bool Setup() {
    if (!fuzz::OpenStreamModules()) return false;
    new ControllerManager(&g_allocator);
    new ControllerDataManager(&g_allocator);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    // The result can be ignored because each input checks both singletons for null.
    Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ControllerManager* manager = ControllerManager::GetSingletonPtr();
    ControllerDataManager* handler = ControllerDataManager::GetSingletonPtr();
    if (manager == nullptr || handler == nullptr || size > 0xFFFFFFFFu) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return 0;
    uint32_t handlerData = 0;
    void* object = handler->Load("fuzz.cec", "CEC", "", stream, static_cast<uint32_t>(size), &handlerData);
    // Closed before the object is used, so the configuration cannot depend on the stream after
    // loading.
    QvStreamClose(stream, nullptr);
    if (object == nullptr) return 0;
    auto* config = static_cast<ControllerEventConfig*>(object);
    // The configuration is pushed by its own name, not by pointer. A failed push skips the pop but
    // still reaches Unload.
    if (manager->PushEventConfig(0, config->GetName())) {
        JoypadRecord pad = {};
        pad.present = true;
        for (int frame = 0; frame < 20; ++frame) {
            // The product is cut to 16 bits, so the patterns vary: frame 14 gives 0xFED8, frame 15
            // wraps to 0x110C. The sticks step through -1 to 1 with periods of 3 and 5 frames.
            pad.buttons = static_cast<uint16_t>(frame * 0x1234);
            pad.leftX = (frame % 3) - 1.0f;
            pad.rightY = (frame % 5) * 0.5f - 1.0f;
            manager->RecordPadState(pad, 0);
            manager->EvaluateEvents(0);
        }
        // Popped before Unload, so that the port does not still hold the configuration when it
        // goes.
        manager->PopEventConfig(0, nullptr);
    }
    handler->Unload("CEC", object);
    return 0;
}
