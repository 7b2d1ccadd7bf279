// Mesh-header extensions of ordinary and native owners, naming the
// materials of a three-entry list.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/world/qpmesh.h"

HALDEN_FUZZ_ENGINE_START(fuzz::RegisterWorld)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte holds the flags and the rest is the chunk, so a 10-byte input gives a 9-byte
    // mesh header. That length is passed as int32_t, hence the upper bound.
    if (size < 1 || size - 1 > INT32_MAX) return 0;
    const bool native = (data[0] & fuzz::meshInputNative) != 0;
    QvStream* stream = fuzz::OpenInput(data + 1, size - 1);
    if (stream == nullptr) return 0;
    if (QpMeshHeader* header = _qpMeshRead(stream, static_cast<int32_t>(size - 1), native,
                                           fuzz::WorldMaterials()))
        _qpMeshDestroy(header);
    QvStreamClose(stream, nullptr);
    // Runs whether or not a header was read, so each input starts without the previous one's
    // error.
    fuzz::ClearEngineError();
    return 0;
}
