// Asset chunks from outside (stream-file sections, host-link packets): loads
// from a file under a temporary data root, embedded assets read by a handler
// straight from the chunk stream, duplicates and removals. Every record is
// removed after each input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/core/resourcemanager/assetchunks.h"
#include "framework/core/resourcemanager/resourcehandler.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "tests/fuzz/dispatchfuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/kernelfixture.h"
#include "vandre/tool/fsyst/qzfsmgr.h"
#include "vandre/tool/fsyst/xbox/qzfsxxbx.h"

namespace {

// Reads what it is given, up to a cap, and keeps it.
class BytesHandler : public CResourceHandler {
public:
    BytesHandler() { Register("TST"); }
    void* Load(const char*, const char*, const char*, QvStream* stream, uint32_t size, uint32_t*) override {
        auto* bytes = new std::vector<uint8_t>(size < 4096 ? size : 4096);
        if (!bytes->empty()) QvStreamRead(stream, bytes->data(), static_cast<uint32_t>(bytes->size()));
        return bytes;
    }
    bool Unload(const char*, void* object) override {
        delete static_cast<std::vector<uint8_t>*>(object);
        return true;
    }
};

bool Setup() {
    if (!fuzz::OpenDispatchModules()) return false;
    static test::TempDrives* drives = new test::TempDrives;
    drives->Write('D', "assets/x.bin", "file bytes");
    QzFSManagerOpen(-1);
    QzFileSystem* fs = QzXboxFSystemInit(20, "d:", "xbox");
    if (fs == nullptr || !QzFSManagerRegister(fs)) return false;
    QzFSManagerSetDefaultFileSystem(fs);
    static BytesHandler* handler = new BytesHandler;
    (void)handler;
    RegisterAssetChunkHandlers();
    return true;
}

}  // namespace

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    if (!ready || size > 0xFFFFFFFFu) return 0;
    fuzz::DispatchInput(data, size);
    CResourceManager::RemoveAll();
    return 0;
}
