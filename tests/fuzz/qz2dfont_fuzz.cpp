// 2D font chunks: fields, code maps, bitmap glyph records and texture names,
// outline glyphs with their path chunks.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dfont.h"

namespace {

void Read(QvStream* stream, uint32_t) {
    static const bool opened = (Qz2dOpen(nullptr), true);
    (void)opened;
    if (Qz2dFont* font = Qz2dFontStreamRead(stream)) Qz2dFontDestroy(font);
}

}  // namespace

HALDEN_FUZZ_CHUNK_READER(qz2dFONTCHUNK, Read)
