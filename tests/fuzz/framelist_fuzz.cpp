// FRAMELIST chunks: a frame hierarchy, each frame's matrix and parent, and
// each frame's plug-in data.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvframelist.h"

namespace {

void Read(QvStream* stream, uint32_t) {
    QvFrameList list = {nullptr, 0};
    if (_qvFrameListStreamRead(stream, &list) == nullptr) return;
    for (int32_t i = 0; i < list.numFrames; ++i) {
        if (QvFrameGetParent(list.frameArray[i]) == nullptr) QvFrameDestroyHierarchy(list.frameArray[i]);
    }
    _qvFrameListDeinitialize(&list);
}

}  // namespace

HALDEN_FUZZ_CHUNK_READER(qvID_FRAMELIST, Read)
