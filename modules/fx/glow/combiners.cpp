// Writing pixel-shader constants into the stage constants that read them.
#include "modules/fx/glow/combiners.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/d3d.h"

namespace FxCombiners {

// Routes shader constants to the device and packs the colours they carry. A mapping word holds
// four bits per stage, so one constant may reach several stages, through C0, C1 or both.
void SetConstant(const D3DPIXELSHADERDEF& def, uint32_t constant, uint32_t colour) {
    for (uint32_t stage = 0; stage < (def.PSCombinerCount & 0xFF) && stage < kCombinerStages; ++stage) {
        if ((def.PSC0Mapping >> (4 * stage) & 0xF) == constant)
            D3DDevice_SetRenderState(D3DRS_PSCONSTANT0_0 + stage, colour);
        if ((def.PSC1Mapping >> (4 * stage) & 0xF) == constant)
            D3DDevice_SetRenderState(D3DRS_PSCONSTANT1_0 + stage, colour);
    }
}

uint32_t PackColour(float r, float g, float b, float a) {
    auto byte = [](float x) {
        return static_cast<uint32_t>(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f));
    };
    // A fraction of 0.2083333 becomes 53.125, rounded to 53 (0x35), in its byte.
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

}  // namespace FxCombiners
