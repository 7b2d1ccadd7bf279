// Metamodel blocks from outside: the input is loaded through the manager as
// a "MetaModel" resource; a block that loads is dumped (every record and
// value read) and unloaded.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/modules/metamodel/metamodelmgr.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/streammodules.h"
#include "vandre/src/qvstream.h"

namespace {

MetaModelMgr* Setup() {
    if (!fuzz::OpenStreamModules()) return nullptr;
    static Zu::Allocator::DefaultIAllocator allocator;
    return new MetaModelMgr(&allocator);
}

}  // namespace

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MetaModelMgr* manager = Setup();
    if (manager == nullptr || size > 0xFFFFFFFFu) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return 0;
    uint32_t handlerData = 0;
    void* model = manager->Load("fuzz", "MetaModel", "", stream, static_cast<uint32_t>(size), &handlerData);
    QvStreamClose(stream, nullptr);
    if (model != nullptr) {
        static_cast<MetaModel*>(model)->Dump();
        manager->Unload("MetaModel", model);
    }
    return 0;
}
