// ATOMIC chunks stored alone: the record, the inline geometry and the
// right-to-render data.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/world/qpclump.h"

namespace {

void Read(QvStream* stream, uint32_t) {
    if (QpAtomic* atomic = QpAtomicStreamRead(stream)) QpAtomicDestroy(atomic);
}

}  // namespace

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qvID_ATOMIC, Read, fuzz::RegisterWorld)
