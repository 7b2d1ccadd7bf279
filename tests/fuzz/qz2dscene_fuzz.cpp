// 2D scene chunks: the object bases, the resource pool of shape
// representations with their path and brush chunks, and children of every
// kind (shapes by pool index, object strings, pick regions, nested scenes).
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dscene.h"

namespace {

void Read(QvStream* stream, uint32_t) {
    static const bool opened = (Qz2dOpen(nullptr), true);
    (void)opened;
    if (Qz2dObject* scene = Qz2dSceneStreamRead(stream)) Qz2dSceneDestroy(scene);
}

}  // namespace

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qz2dSCENECHUNK, Read, fuzz::RegisterWorld)
