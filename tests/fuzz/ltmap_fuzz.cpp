// ATOMIC chunks whose extension, and whose geometry's materials, carry
// lightmap data: names, sizes and inner chunk headers.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/plugin/ltmap/qpltmap.h"
#include "vandre/world/qpclump.h"

namespace {

void RegisterLtMap() {
    fuzz::RegisterWorld();
    QpLtMapPluginAttach();
}

void Read(QvStream* stream, uint32_t) {
    QpAtomic* atomic = QpAtomicStreamRead(stream);
    if (atomic == nullptr) return;
    // A clone shares the lightmap the read found or made.
    if (QpAtomic* copy = QpAtomicClone(atomic)) QpAtomicDestroy(copy);
    QpAtomicDestroy(atomic);
}

}  // namespace

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qvID_ATOMIC, Read, RegisterLtMap)
