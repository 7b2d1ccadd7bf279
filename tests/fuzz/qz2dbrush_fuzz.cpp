// 2D brush chunks: the shade records and the texture that may follow.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dbrush.h"

namespace {

void Read(QvStream* stream, uint32_t) {
    static const bool opened = (Qz2dOpen(nullptr), true);
    (void)opened;
    if (Qz2dBrush* brush = Qz2dBrushStreamRead(stream)) Qz2dBrushDestroy(brush);
}

}  // namespace

HALDEN_FUZZ_CHUNK_READER(qz2dBRUSHCHUNK, Read)
