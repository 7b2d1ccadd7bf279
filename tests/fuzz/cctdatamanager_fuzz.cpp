// Character definitions and motion banks from outside, through the data
// manager: the input is loaded as a character and unloaded, then as a bank
// of a fixed character that has one listed instance, and unloaded again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/toolkits/animation/cctdatamanager.h"
#include "rt_cct/highlevel/cctimage.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/streammodules.h"
#include "tools/cctgen/cctimagebuilder.h"
#include "vandre/src/qvstream.h"

namespace {

Zu::Allocator::DefaultIAllocator g_allocator;

void* LoadAs(CCTDataManager& manager, std::vector<uint8_t>& bytes, const char* type) {
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return nullptr;
    uint32_t handlerData = 0;
    void* object = manager.Load("fuzz", type, "", stream, static_cast<uint32_t>(bytes.size()), &handlerData);
    QvStreamClose(stream, nullptr);
    return object;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    if (!fuzz::OpenStreamModules()) return 0;
    ChrCntl_SetAllocator(&g_allocator);
    new CCTDataManager(&g_allocator, 64);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CCTDataManager* manager = CCTDataManager::GetSingletonPtr();
    if (manager == nullptr || size > 0xFFFFFFFFu) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    if (void* character = LoadAs(*manager, bytes, "RCB")) manager->Unload("RCB", character);

    // The fixed character has id 0, as the writer leaves it.
    std::vector<uint8_t> fixed = test::BuildCctCharacter(test::CctAnimatedCharacter(4));
    auto* character = static_cast<ChrCntl_Character*>(LoadAs(*manager, fixed, "RCB"));
    if (character == nullptr) fuzz::Fail("the fixed character was refused");
    AnimViewInfo view{};
    const bool live = ChrCntl_InitAnimViewInfo(&view, nullptr, character, false);
    if (live) manager->AddInstance(&view);
    if (void* bank = LoadAs(*manager, bytes, "BNK")) manager->Unload("BNK", bank);
    manager->Unload("RCB", character);
    manager->RemoveInstance(&view);
    ChrCntl_DestroyAnimViewInfo(&view);
    return 0;
}
