// "LHS" resources through their handler: a load from a stream of the
// resource's size, the lookups a loaded resource answers, and its unload.
#include "common/allocator.h"
#include "locale/localemanager.h"
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/vandre/qvstreamfixture.h"

namespace {

LocaleManager* g_manager = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    static test::EngineStreamModules s_engine;
    if (!s_engine.Opened()) fuzz::Fail("the engine's streams did not open");
    // Built after s_engine, so at exit it is destroyed first, while the engine's streams are still
    // open.
    static LocaleManager s_manager(GetDefaultAllocator());
    g_manager = &s_manager;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    QvStream* stream = fuzz::OpenInput(data, size);
    if (stream == nullptr) return 0;
    uint32_t handlerData = 0;
    void* resource = g_manager->Load("fuzz.lhs", "LHS", "fuzz", stream, static_cast<uint32_t>(size),
                                      &handlerData);
    // Closed before the null check, so a refused resource does not leave its stream open.
    QvStreamClose(stream, nullptr);
    if (resource == nullptr) return 0;

    // The ids are fixed whatever the resource holds, so a short string table is also asked for ids
    // past its end.
    for (uint16_t id = 0; id < 8; ++id) g_manager->GetString(id);
    g_manager->GetStringFromEnglish("Start");
    g_manager->GetStringFromKey(0x1000);
    g_manager->SetLanguage(1);
    // String 0 is asked for again because the language has changed since the loop above.
    g_manager->GetString(0);
    g_manager->Unload("LHS", resource);
    return 0;
}
