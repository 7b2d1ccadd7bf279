// Event-module banks as the library meets them: added in place from a
// 4-byte aligned copy of exactly the input's bytes, with a definition file
// publishing the interfaces the seeds bind; then instances of both published
// classes are created, steered and released while the programs run, and the
// bank is removed. Addition refuses every fault of the bytes and a running
// program skips a step it cannot use, so any stop of the library's fatal
// routine is a fault.
// Seeds: ModuleBankWriter banks (subscriptions, players over a patch bank,
// arithmetic, tables, envelopes, oscillators, controllers, setters).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "audio/snd/cmn/sndvelm.h"
#include "tests/fuzz/sndfuzz.h"
#include "tools/audiowriter/koridefwriter.h"

namespace {

// The registry's blocks, so that a fatal stop's strays can be given back.
class TrackingCore : public Zu::Allocator::ICoreAllocator {
public:
    void* Alloc(uint32_t size, const char* name, uint32_t flags, uint32_t, uint32_t) override {
        return Alloc(size, name, flags);
    }
    void* Alloc(uint32_t size, const char*, uint32_t) override {
        void* block = std::malloc(size == 0 ? 1 : size);
        live.insert(block);
        return block;
    }
    void Free(void* block, uint32_t) override {
        live.erase(block);
        std::free(block);
    }
    std::set<void*> live;
};

TrackingCore g_core;
std::vector<uint32_t> g_definition;
Kori::ClassHandle g_jetpack, g_flame;
Kori::GlobalVariableHandle g_speed;
Kori::FunctionHandle g_boom;

void Quiet(const char*) {}
void* KeepInPlace(void* file, uint32_t, uint32_t) { return file; }

// A fresh registry with the definition subscribed, the sound lock vectored to it.
void RestartRegistry() {
    if (Kori::System::IsInitialized()) {
        if (Kori::System::FindDefinition(g_definition.data()) != nullptr) Kori::System::Unsubscribe(g_definition.data());
        while (Kori::System::IsLocked()) Kori::System::Unlock();
        Kori::System::Shutdown();
        for (void* block : std::set<void*>(g_core.live)) g_core.Free(block, 0);
    }
    Kori::System::SetAbortHandler(Quiet);
    Kori::System::SetAllocator(&g_core);
    Kori::System::Init();
    const std::vector<uint8_t> file =
        test::KoriDefWriter().Function("Boom", 8).Class("Jetpack", 7).Class("Flame", 10).Global("Speed", 9, 5).Build();
    g_definition.assign(file.size() / 4 + 1, 0);
    std::memcpy(g_definition.data(), file.data(), file.size());
    if (Kori::System::Subscribe(g_definition.data(), file.size()) != 0) fuzz::Fail("the definition was refused");
    Kori::ClassHandle::Set(&g_jetpack, {"Jetpack", 0, 7});
    Kori::ClassHandle::Set(&g_flame, {"Flame", 0, 10});
    Kori::GlobalVariableHandle::Set(&g_speed, {"Speed", 0, 9});
    Kori::FunctionHandle::Set(&g_boom, {"Boom", 0, 8});
    Snd::System::VectorToKoriMutex();
}

void Update(int runs) {
    SNDSYS_entercritical();
    for (int i = 0; i < runs; ++i) SNDVELMI_update(0);
    SNDSYS_leavecritical();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    fuzz::SndStart(RestartRegistry);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint32_t> words(size / 4 + 1);
    std::memcpy(words.data(), data, size);
    Kori::Class* jetpack = nullptr;
    Kori::Class* flame = nullptr;
    try {
        const int32_t handle =
            SNDVELM_addmodulebank(words.data(), static_cast<uint32_t>(size), nullptr, 0, KeepInPlace);
        if (handle < 1) return 0;
        // As large as any record's count (a u8) can ask for.
        int32_t members[256] = {1, 1, 1, 1, 1, 1, 1, 1};
        Kori::Class::CreateInstance(&g_jetpack, members, &jetpack);
        Kori::Class::CreateInstance(&g_flame, members, &flame);
        Update(4);
        const uint32_t speed = 70;
        Kori::GlobalVariable::Set(&g_speed, &speed);
        Kori::Function::Call(&g_boom, members);
        members[0] = 0;
        if (jetpack != nullptr) Kori::Class::SetMemberData(jetpack, members);
        Update(4);
        if (jetpack != nullptr) Kori::Class::Release(jetpack);
        jetpack = nullptr;
        Update(2);
        if (flame != nullptr) Kori::Class::Release(flame);
        flame = nullptr;
        SNDVELM_removemodulebank(handle);
    } catch (const fuzz::SndStopped& stopped) {
        fuzz::Fail(stopped.text.c_str());
    }
    return 0;
}
