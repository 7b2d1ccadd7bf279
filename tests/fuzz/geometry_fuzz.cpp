// GEOMETRY chunks: the record, the arrays, morph targets, materials and the
// plug-ins' data.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/world/qpgeometry.h"

namespace {

void Read(QvStream* stream, uint32_t) {
    if (QpGeometry* geometry = QpGeometryStreamRead(stream)) QpGeometryDestroy(geometry);
}

}  // namespace

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qvID_GEOMETRY, Read, fuzz::RegisterWorld)
