#pragma once

// A back end of the software device that keeps, for every draw, the device's
// render states, stage states, stage textures and shaders as they stood when
// the draw was made: renderers that change state between draws are checked
// draw by draw. Install it with SoftDevice::SetBackEnd; draws are then not
// rasterised.

#include <cstdint>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/device.h"

namespace test {

struct DrawStates {
    uint32_t render[platform::gfx::D3DRS_MAX];
    uint32_t stage[platform::gfx::kStageCount][platform::gfx::D3DTSS_MAX];
    platform::gfx::D3DBaseTexture* texture[platform::gfx::kStageCount];
    const platform::gfx::D3DPixelShader* pixelShader;
    uint32_t vertexShader;
    uint32_t vertices;
};

class DrawStateRecorder : public platform::gfx::IBackEnd {
public:
    void Draw(const platform::gfx::DrawCall& draw) override {
        namespace gfx = platform::gfx;
        DrawStates s{};
        for (uint32_t state = 0; state < gfx::D3DRS_MAX; ++state) s.render[state] = gfx::D3DDevice_GetRenderState(state);
        for (uint32_t stage = 0; stage < gfx::kStageCount; ++stage) {
            for (uint32_t type = 0; type < gfx::D3DTSS_MAX; ++type)
                s.stage[stage][type] = gfx::D3DDevice_GetTextureStageState(stage, type);
            s.texture[stage] = gfx::D3DDevice_GetTexture(stage);
        }
        s.pixelShader = draw.pixelShader;
        s.vertexShader = draw.vertexShader;
        s.vertices = static_cast<uint32_t>(draw.vertices.size());
        draws.push_back(s);
    }

    std::vector<DrawStates> draws;
};

}  // namespace test
