#pragma once

// The eight combiner programs the material-effects passes draw with. The
// result is r0 (no final combiner). Inputs: t0, t1, t2 the textures of
// stages 0 to 2 as 2D projections, the vertex diffuse colour, and the pixel
// constants 0 and 1, which feed C0 and C1 of every stage a program uses.
// For the bump programs stages 0 and 1 hold the same bumped texture, stage 1
// at the shifted coordinates.

#include <cstdint>

#include "platform/gfx/shaderdefs.h"

enum QpMatFXXboxPixelShader : uint32_t {
    qpMATFXPSMODENV = 0,      // (t0 x diff) x c0, plus t1 x c1
    qpMATFXPSMODENVONLY,      // diff x c0, plus t0 x c1
    qpMATFXPSBUMPMOD,         // BUMP x c0
    qpMATFXPSBUMPENVMOD,      // BUMP x c0, plus t2 x t2.a x c1
    qpMATFXPSBUMPENVMODFBA,   // as BUMPENV-FBA, with r0 x c0 before the environment
    qpMATFXPSBUMP,            // t0 x diff x (1 - t0.a) + t1 x diff x t1.a; alpha diff.a
    qpMATFXPSBUMPENV,         // BUMP plus t2 x t2.a x c1
    qpMATFXPSBUMPENVFBA,      // BUMPENV with the environment scaled by the bump's alpha
    qpMATFXPSCOUNT
};

const platform::gfx::D3DPIXELSHADERDEF& _qpMatFXXboxPixelShaderDefinition(QpMatFXXboxPixelShader which);
