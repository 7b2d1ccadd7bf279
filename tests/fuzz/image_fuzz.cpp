// IMAGE chunks: the image's size, depth, pixels and palette.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/src/qvimage.h"

namespace {

void Read(QvStream* stream, uint32_t) {
    if (QvImage* image = QvImageStreamRead(stream)) QvImageDestroy(image);
}

}  // namespace

HALDEN_FUZZ_CHUNK_READER(qvID_IMAGE, Read)
