// MATRIX chunks: a matrix read into a new one.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvmatrixstream.h"

namespace {

void Read(QvStream* stream, uint32_t) {
    if (QvMatrix* matrix = QvMatrixStreamRead(stream, nullptr)) QvMatrixDestroy(matrix);
}

}  // namespace

HALDEN_FUZZ_CHUNK_READER(qvID_MATRIX, Read)
