#pragma once

// Frame helpers of the renderer: detaching a child frame where it stands in
// the world, and destroying a frame. Main thread only.

#include <cstdint>

struct QvFrame;

namespace QVS {
namespace FrameHelper {
// Detaches the frame from its parent keeping its world placement; answers
// the frame (for frame iteration).
QvFrame* DetachChildCallBack(QvFrame* frame, void* data = nullptr);
// Before a framed object's frame goes: every child is detached keeping its
// world placement and the frame leaves its parent.
void DetachFromHierarchy(QvFrame* frame);
// Destroys the frame: 1, or 0 (the frame stays) while an object still hangs
// in it or for null.
int32_t Destroy(QvFrame* frame);
}  // namespace FrameHelper
}  // namespace QVS
