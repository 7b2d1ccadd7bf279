// Effect data from outside: the input is dispatched as a chunk stream to the
// effect data manager (the editor's packets and the preparation chunk), and
// loaded whole as a "VFX" resource, which is then unloaded. Replaced
// definitions are released after each input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/allocator.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/toolkits/vfx/vfxdatamanager.h"
#include "platform/gfx/softdevice.h"
#include "pyra/src/vfxmanager.h"
#include "tests/fuzz/dispatchfuzz.h"
#include "tests/fuzz/fuzzsupport.h"

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool opened = fuzz::OpenDispatchModules();
    // The effects back end sets itself up on the device; a small arena keeps
    // that one block under the fuzzer's allocation cap. Set before any call
    // makes the default device (which Install would make to hand it back).
    static platform::gfx::SoftDevice device(16u << 20);
    if (platform::gfx::detail::g_current == nullptr) platform::gfx::detail::g_current = &device;
    if (!opened || size > 0xFFFFFFFFu) return 0;
    // The game's allocator: its blocks keep the alignment the inits need.
    VFXManager::Startup(GetGlobalAllocator());
    fuzz::DispatchInput(data, size);
    std::vector<uint8_t> bytes(data, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    if (QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block)) {
        if (void* pData = VFXDataManager::GetSingleton().Load("fuzz", "VFX", "", stream,
                                                              static_cast<uint32_t>(size), nullptr))
            VFXDataManager::GetSingleton().Unload("VFX", pData);
        QvStreamClose(stream, nullptr);
    }
    VFXManager::Shutdown();
    return 0;
}
