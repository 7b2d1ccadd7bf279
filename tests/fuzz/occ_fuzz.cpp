// Occluder tables from outside: the input is loaded as an "OCC" resource,
// its occluders are walked and looked up and frusta are built from them for
// a view from the origin, then the table is unloaded.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/modules/occlusion/occludermgr.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/streammodules.h"
#include "vandre/src/qvstream.h"

namespace {

Zu::Allocator::DefaultIAllocator g_allocator;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    if (fuzz::OpenStreamModules()) new OccluderMgr(&g_allocator);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OccluderMgr* manager = OccluderMgr::GetSingletonPtr();
    if (manager == nullptr || size > 0xFFFFFFFFu) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return 0;
    uint32_t handlerData = 0;
    void* table = manager->Load("fuzz", "OCC", "", stream, static_cast<uint32_t>(size), &handlerData);
    QvStreamClose(stream, nullptr);
    if (table == nullptr) return 0;
    for (const Occluder* p = manager->GetFirstOccluder(); p != nullptr; p = manager->GetNextOccluder()) (void)p;
    const Guid32 guid(1);
    manager->FindOccluder(&guid);
    OccluderView view{};
    view.at = Vec4(0.0f, 0.0f, 1.0f, 0.0f);
    for (vec4flt& p : view.frustumPlanes) p = Vec4(1.0f, 0.0f, 0.0f, 1e9f);
    uint32_t count = 0;
    manager->BuildFrusta(&count, view, nullptr, 0);
    manager->Unload("OCC", table);
    return 0;
}
