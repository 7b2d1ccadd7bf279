// 2D path chunks: the nested chain of sub-paths and their nodes.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dpath.h"

namespace {

void Read(QvStream* stream, uint32_t) {
    // The toolkit stays open for the process; no camera is needed to read.
    static const bool opened = (Qz2dOpen(nullptr), true);
    (void)opened;
    if (Qz2dPath* path = Qz2dPathStreamRead(stream)) {
        Qz2dPathLock(path);
        Qz2dPathDestroy(path);
    }
}

}  // namespace

HALDEN_FUZZ_CHUNK_READER(qz2dPATHCHUNK, Read)
