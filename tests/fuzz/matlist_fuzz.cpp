// MATLIST chunks: the entry count, back-references and the material chunks.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/world/qpmatlist.h"

namespace {

void Read(QvStream* stream, uint32_t) {
    QpMaterialList list;
    if (_qpMaterialListStreamRead(stream, &list) != nullptr) _qpMaterialListDeinitialize(&list);
}

}  // namespace

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qvID_MATLIST, Read, fuzz::RegisterWorld)
