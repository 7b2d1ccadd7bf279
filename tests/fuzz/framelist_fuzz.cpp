// FRAMELIST chunks: a frame hierarchy, each frame's matrix and parent, and
// each frame's plug-in data.
#include <vector>

#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvframelist.h"

namespace {

void Read(QvStream* stream, uint32_t) {
    QvFrameList list = {nullptr, 0};
    if (_qvFrameListStreamRead(stream, &list) == nullptr) return;
    // Find every root before any hierarchy goes.
    std::vector<QvFrame*> roots;
    for (int32_t i = 0; i < list.numFrames; ++i) {
        if (QvFrameGetParent(list.frameArray[i]) == nullptr) roots.push_back(list.frameArray[i]);
    }
    for (QvFrame* root : roots) QvFrameDestroyHierarchy(root);
    _qvFrameListDeinitialize(&list);
}

}  // namespace

HALDEN_FUZZ_CHUNK_READER(qvID_FRAMELIST, Read)
