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

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qvID_LIGHT, Read, fuzz::RegisterWorld)
