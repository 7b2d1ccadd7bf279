// WORLD chunks: the header record, the material list, the sector tree with
// its arrays, and the plug-ins' data of the world and its sectors.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/world/qpbinworld.h"

namespace {

void Read(QvStream* stream, uint32_t) {
    if (QpWorld* world = QpWorldStreamRead(stream)) QpWorldDestroy(world);
}

}  // namespace

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qvID_WORLD, Read, fuzz::RegisterWorld)
