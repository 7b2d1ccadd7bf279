/*
 * Reads four render states, sets the ones a ribbon needs, and writes the old values back in the
 * destructor. kStates fixes which slot of m_saved belongs to which state, so the constructor's
 * list and the restoring loop must both keep its order.
 */
#include "pyra/src/types/vfxribbonstates.h"

#include "vandre/src/qvrenderstate.h"
#include "vandre/src/qvtexture.h"

namespace {

constexpr uintptr_t kCullModeNone = 1;
constexpr QvRenderState kStates[4] = {qvRENDERSTATETEXTURERASTER, qvRENDERSTATECULLMODE,
                                      qvRENDERSTATEALPHATESTREFERENCE, qvRENDERSTATEZWRITEENABLE};

void* Saved(QvRenderState state) {
    void* value = nullptr;
    QvRenderStateGet(state, &value);
    return value;
}

}  // namespace

// The saved values are read before the blend saver changes anything.
VFXRibbonStates::VFXRibbonStates(QvTexture* texture, int32_t blendMode)
    : m_saved{Saved(kStates[0]), Saved(kStates[1]), Saved(kStates[2]), Saved(kStates[3])}, m_blend(blendMode) {
    QvRenderStateSet(qvRENDERSTATETEXTURERASTER, texture != nullptr ? texture->raster : nullptr);
    QvRenderStateSet(qvRENDERSTATECULLMODE, reinterpret_cast<void*>(kCullModeNone));
    QvRenderStateSet(qvRENDERSTATEALPHATESTREFERENCE, nullptr);
    // A null pointer is the value 0 here, which turns depth writes off.
    QvRenderStateSet(qvRENDERSTATEZWRITEENABLE, nullptr);
}

VFXRibbonStates::~VFXRibbonStates() {
    // This body runs before m_blend is destroyed, so whatever the blend saver restores comes last.
    for (int i = 3; i >= 0; --i) QvRenderStateSet(kStates[i], m_saved[i]);
}
