#pragma once

// Frame helpers of the renderer: detaching a child frame where it stands in
// the world, and destroying a frame. Main thread only.

struct QvFrame;

namespace QVS {
namespace FrameHelper {
// Detaches the frame from its parent keeping its world placement; answers
// the frame (for frame iteration).
QvFrame* DetachChildCallBack(QvFrame* frame, void* data = nullptr);
// Destroys the frame (null is allowed).
void Destroy(QvFrame* frame);
}  // namespace FrameHelper
}  // namespace QVS
