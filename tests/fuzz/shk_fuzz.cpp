// Vibration profiles from outside: the input is loaded as an "SHK" resource,
// played on a client through a few ticks of game time and unloaded again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/toolkits/time/gametime.h"
#include "modules/controllervibration/shockmanager.h"
#include "modules/controllervibration/shockprofilemanager.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/streammodules.h"
#include "vandre/src/qvstream.h"

namespace {
Zu::Allocator::DefaultIAllocator g_allocator;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    // If the stream modules do not open, neither manager is made here, and the null check on the
    // singletons turns inputs away.
    if (fuzz::OpenStreamModules()) {
        new ShockManager(&g_allocator);
        new ShockProfileManager(&g_allocator);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ShockManager* shock = ShockManager::GetSingletonPtr();
    ShockProfileManager* handler = ShockProfileManager::GetSingletonPtr();
    if (shock == nullptr || handler == nullptr || size > 0xFFFFFFFFu) return 0;
    // A mutable copy of exactly the input's length, which has to outlive the stream opened over
    // it.
    std::vector<uint8_t> bytes(data, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return 0;
    uint32_t handlerData = 0;
    void* object = handler->Load("fuzz.shk", "SHK", "", stream, static_cast<uint32_t>(size), &handlerData);
    // Closed before the result is checked, so a refused profile does not leave its stream open.
    QvStreamClose(stream, nullptr);
    if (object == nullptr) return 0;
    const auto* profile = static_cast<const ShockResource*>(object);
    // The previous input may have left the clock at 63000, so it goes back to 0 before anything is
    // played.
    g_gameTime.gameMs = 0;
    if (profile->GetNameHash() != 0) {
        shock->PlayProfile(1, profile->GetNameHash());
        // The second request comes with no update in between, so it meets the state the first one
        // left.
        shock->PlayProfile(1, profile->GetNameHash());
    }
    // Ten updates, at 0, 7000 and so on up to 63000 ms.
    for (uint32_t ms = 0; ms < 70000; ms += 7000) {
        g_gameTime.gameMs = ms;
        shock->Update();
    }
    // Unloading comes before StopAll, so it meets whatever still plays; `profile` must not be used
    // after it.
    handler->Unload("SHK", object);
    shock->StopAll();
    return 0;
}
