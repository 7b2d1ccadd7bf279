#pragma once

// The renderer's shader set-up of framework atomics: each is drawn through
// the display-list routing. Main thread only.

struct QpAtomic;

namespace TOVU {
// Installs DisplayListAtomicRenderCallBack; answers the atomic, or null.
QpAtomic* QpShaderAtomicSetPipeline(QpAtomic* atomic);
}  // namespace TOVU
