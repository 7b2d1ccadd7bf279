// TEXTURE chunks: a texture named by reference, then loaded by its name.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/src/qvtexstream.h"
#include "vandre/src/qvtexture.h"

namespace {

void Read(QvStream* stream, uint32_t) {
    if (QvTexture* texture = QvTextureStreamRead(stream)) QvTextureDestroy(texture);
}

}  // namespace

HALDEN_FUZZ_CHUNK_READER(qvID_TEXTURE, Read)
