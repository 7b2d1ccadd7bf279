// Frame helpers: detach in place and destroy.
#include "framework/toolkits/world/helpers/framehelper.h"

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

void QVS::FrameHelper::Destroy(QvFrame* frame) {
    if (frame != nullptr) QvFrameDestroy(frame);
}
