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

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qvID_MATERIAL, Read, fuzz::RegisterWorld)
