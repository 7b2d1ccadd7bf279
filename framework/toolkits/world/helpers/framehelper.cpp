// Frame helpers: detach in place and destroy.
#include "framework/toolkits/world/helpers/framehelper.h"

#include <vector>

#include "common/assert.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"

QvFrame* QVS::FrameHelper::DetachChildCallBack(QvFrame* frame, void*) {
    if (frame == nullptr || QvFrameGetParent(frame) == nullptr) return frame;
    const QvMatrix world = *QvFrameGetLTM(frame);
    QvFrameRemoveChild(frame);
    *QvFrameGetMatrix(frame) = world;
    QvFrameUpdateObjects(frame);
    return frame;
}

void QVS::FrameHelper::DetachFromHierarchy(QvFrame* frame) {
    if (frame == nullptr) return;
    // Detaching changes the child list: collect the children first.
    std::vector<QvFrame*> children;
    for (QvFrame* child = frame->child; child != nullptr; child = child->next) children.push_back(child);
    for (QvFrame* child : children) DetachChildCallBack(child);
    if (QvFrameGetParent(frame) != nullptr) QvFrameRemoveChild(frame);
}

int32_t QVS::FrameHelper::Destroy(QvFrame* frame) {
    ZU_CHECK_MSG(frame != nullptr, 0, "pFrame");
    // A camera, light or atomic still placed by the frame would lose it.
    if (frame->objectList.next != &frame->objectList) return 0;
    return QvFrameDestroy(frame) ? 1 : 0;
}
