#pragma once

// A perspective camera on its own frame at the origin, looking along +z,
// as the effect library's tests and benchmarks watch effects with.

#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"

namespace test {

struct EffectCamera {
    QvCamera* camera;
    QvFrame* frame;
};

inline EffectCamera MakeEffectCamera(float viewWindow, float farClip) {
    EffectCamera out{QvCameraCreate(), QvFrameCreate()};
    QvCameraSetFrame(out.camera, out.frame);
    QvCameraSetProjection(out.camera, qvPERSPECTIVE);
    const QvV2d window = {viewWindow, viewWindow};
    QvCameraSetViewWindow(out.camera, &window);
    QvCameraSetNearClipPlane(out.camera, 1.0f);
    QvCameraSetFarClipPlane(out.camera, farClip);
    _qvFrameSyncDirty();
    return out;
}

}  // namespace test
