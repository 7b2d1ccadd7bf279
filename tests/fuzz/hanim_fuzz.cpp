// FRAMELIST chunks whose frames carry hierarchy sub-chunks (node ids,
// hierarchies and their node tables), followed by an animation chunk of the
// standard keyframes. Every hierarchy read is attached, given the animation
// when it fits, advanced and updated.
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

void Play(QpHAnimHierarchy* hierarchy, QzAnimAnimation* animation) {
    QpHAnimHierarchyAttach(hierarchy);
    if (!QpHAnimHierarchySetKeyFrameCallBacks(hierarchy, qpHANIMSTDKEYFRAMETYPEID)) return;
    if (animation != nullptr && QpHAnimHierarchySetCurrentAnim(hierarchy, animation))
        QpHAnimHierarchyAddAnimTime(hierarchy, 0.37f);
    QpHAnimHierarchyUpdateMatrices(hierarchy);
}

void Read(QvStream* stream, uint32_t) {
    QvFrameList list = {nullptr, 0};
    if (_qvFrameListStreamRead(stream, &list) == nullptr) return;
    QzAnimAnimation* animation = QvStreamFindChunk(stream, qzID_ANIMANIMATION, nullptr, nullptr)
                                     ? QzAnimAnimationStreamRead(stream)
                                     : nullptr;
    std::vector<QvFrame*> roots;
    for (int32_t i = 0; i < list.numFrames; ++i) {
        QvFrame* frame = list.frameArray[i];
        if (QvFrameGetParent(frame) == nullptr) roots.push_back(frame);
        if (QpHAnimHierarchy* hierarchy = QpHAnimFrameGetHierarchy(frame)) Play(hierarchy, animation);
    }
    for (QvFrame* root : roots) QvFrameDestroyHierarchy(root);
    _qvFrameListDeinitialize(&list);
    if (animation != nullptr) QzAnimAnimationDestroy(animation);
}

}  // namespace

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qvID_FRAMELIST, Read, RegisterHAnim)
