// LIGHT chunks: the light record and the plug-ins' data.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/world/qplight.h"

namespace {

void Read(QvStream* stream, uint32_t) {
    if (QpLight* light = QpLightStreamRead(stream)) QpLightDestroy(light);
}

}  // namespace

HALDEN_FUZZ_ENGINE_START(fuzz::RegisterWorld)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size <= UINT32_MAX) fuzz::ReadChunk(data, size, qvID_LIGHT, Read);
    return 0;
}
