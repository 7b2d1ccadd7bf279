#pragma once

// The render states of an immediate-mode ribbon (beam, trail), set for the
// life of the object and restored after: the texture's raster (none for
// null), no culling, alpha-test reference 0, no depth writes, and the blend
// of `blendMode` (see BlendModeSaver).

#include <cstdint>

#include "vandre/tool/vfxutils/vfxutils.h"

struct QvTexture;

class VFXRibbonStates {
public:
    VFXRibbonStates(QvTexture* texture, int32_t blendMode);
    ~VFXRibbonStates();
    VFXRibbonStates(const VFXRibbonStates&) = delete;
    VFXRibbonStates& operator=(const VFXRibbonStates&) = delete;

private:
    void* m_saved[4] = {};
    BlendModeSaver m_blend;
};
