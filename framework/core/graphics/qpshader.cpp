// The shader set-up of framework atomics.
#include "framework/core/graphics/qpshader.h"

#include "framework/core/graphics/geometryrenderdata.h"
#include "vandre/world/qpclump.h"

QpAtomic* TOVU::QpShaderAtomicSetPipeline(QpAtomic* atomic) {
    if (atomic == nullptr) return nullptr;
    QpAtomicSetRenderCallBack(atomic, DisplayListAtomicRenderCallBack);
    return atomic;
}
