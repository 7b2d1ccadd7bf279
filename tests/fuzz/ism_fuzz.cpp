// Impact tables from outside: the input is loaded as an "ISM" resource,
// looked up with the keys it names and a few it does not, and unloaded.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/byteorder.h"
#include "framework/toolkits/impactsurface/impactsurfacematrix.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/streammodules.h"
#include "vandre/src/qvstream.h"

namespace {

Zu::Allocator::DefaultIAllocator g_allocator;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    if (fuzz::OpenStreamModules()) new ImpactSurfaceMatrix(&g_allocator);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImpactSurfaceMatrix* matrix = ImpactSurfaceMatrix::GetSingletonPtr();
    if (matrix == nullptr || size > 0xFFFFFFFFu) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return 0;
    uint32_t handlerData = 0;
    void* table = matrix->Load("fuzz", "ISM", "", stream, static_cast<uint32_t>(size), &handlerData);
    QvStreamClose(stream, nullptr);
    if (table == nullptr) return 0;
    // Every key word of the input is tried as an impact and a surface key.
    for (size_t at = 0; at + 4 <= size && at < 256; at += 4) {
        const uint32_t key = LoadLE32(data + at);
        matrix->GetVFX(key, LoadLE32(data + (at + 8) % (size - 3)), 0);
    }
    matrix->Unload("ISM", table);
    return 0;
}
