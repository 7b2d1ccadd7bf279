// FRAMELIST chunks whose frames carry hierarchy sub-chunks: node ids,
// hierarchies and their node tables; every hierarchy read is attached and
// updated.
#include <vector>

#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/hanim/stdkey.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvframelist.h"
#include "vandre/tool/anim/qzanim.h"

namespace {

void RegisterHAnim() {
    QzAnimInitialize();
    QpHAnimPluginAttach();
}

void Read(QvStream* stream, uint32_t) {
    QvFrameList list = {nullptr, 0};
    if (_qvFrameListStreamRead(stream, &list) == nullptr) return;
    std::vector<QvFrame*> roots;
    for (int32_t i = 0; i < list.numFrames; ++i) {
        QvFrame* frame = list.frameArray[i];
        if (QvFrameGetParent(frame) == nullptr) roots.push_back(frame);
        if (QpHAnimHierarchy* hierarchy = QpHAnimFrameGetHierarchy(frame)) {
            QpHAnimHierarchyAttach(hierarchy);
            if (QpHAnimHierarchySetKeyFrameCallBacks(hierarchy, qpHANIMSTDKEYFRAMETYPEID) &&
                (hierarchy->flags & qpHANIMHIERARCHYFRAMESONLY) == 0)
                QpHAnimHierarchyUpdateMatrices(hierarchy);
        }
    }
    for (QvFrame* root : roots) QvFrameDestroyHierarchy(root);
    _qvFrameListDeinitialize(&list);
}

}  // namespace

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qvID_FRAMELIST, Read, RegisterHAnim)
