// MATERIAL chunks: the colour and surface record, the texture reference and
// the plug-ins' data with the right-to-render extension.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/world/qpmaterial.h"

namespace {

void Read(QvStream* stream, uint32_t) {
    if (QpMaterial* material = QpMaterialStreamRead(stream)) QpMaterialDestroy(material);
}

}  // namespace

HALDEN_FUZZ_ENGINE_START(fuzz::RegisterWorld)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size <= UINT32_MAX) fuzz::ReadChunk(data, size, qvID_MATERIAL, Read);
    return 0;
}
