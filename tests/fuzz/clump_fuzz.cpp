// CLUMP chunks: frames, the geometry list, atomics, lights, cameras and the
// plug-ins' data.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/world/qpclump.h"

namespace {

void Read(QvStream* stream, uint32_t) {
    if (QpClump* clump = QpClumpStreamRead(stream)) QpClumpDestroy(clump);
}

}  // namespace

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qvID_CLUMP, Read, fuzz::RegisterWorld)
