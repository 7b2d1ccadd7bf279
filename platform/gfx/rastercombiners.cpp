// The rasteriser's register combiners: the texture modes of the four
// stages, the general stages over r0 and r1, and the final combiner.
#include <algorithm>
#include <cmath>

#include "platform/gfx/rasterimpl.h"

namespace platform::gfx {

namespace {

struct Reg {
    float c[4];  // r, g, b, a
};

Reg FromColour(const Colour& c) { return {{c.r, c.g, c.b, c.a}}; }

float Clamp(float v, float lo, float hi) { return v > hi ? hi : (v >= lo ? v : lo); }

// The value one input byte selects: three channels (or the alpha or blue
// one replicated for alpha inputs), mapped and negated.
inline __attribute__((always_inline)) void Input(uint32_t byte, const Reg* regs, bool alphaPortion, float out[3]) {
    const uint32_t reg = byte & PS_INPUT_REGISTER_MASK;
    const bool alpha = (byte & PS_INPUT_ALPHA) != 0;
    const Reg& r = regs[reg];
    float v[3];
    for (int i = 0; i < 3; ++i) v[i] = alpha ? r.c[3] : (alphaPortion ? r.c[2] : r.c[i]);
    const uint32_t map = byte >> PS_INPUT_MAP_SHIFT & 3;
    const float sign = (byte & PS_INPUT_NEGATE) ? -1.0f : 1.0f;
    for (int i = 0; i < 3; ++i) {
        float x = v[i];
        switch (map) {
            case PS_MAP_INVERT:
                x = 1.0f - x;
                break;
            case PS_MAP_EXPAND:
                x = 2.0f * x - 1.0f;
                break;
            case PS_MAP_HALFBIAS:
                x = x - 0.5f;
                break;
            default:
                break;
        }
        out[i] = sign * x;
    }
}

float Scale(uint32_t output) {
    switch (output >> PS_OUTPUT_SCALE_SHIFT & 3) {
        case PS_SCALE_2:
            return 2.0f;
        case PS_SCALE_4:
            return 4.0f;
        case PS_SCALE_HALF:
            return 0.5f;
        default:
            return 1.0f;
    }
}

// Registers a stage may write.
bool Writable(uint32_t reg) {
    return reg == PS_REG_ZERO || reg == PS_REG_V0 || reg == PS_REG_V1 ||
           (reg >= PS_REG_T0 && reg <= PS_REG_R1);
}

}  // namespace

bool Rasteriser::Frame::CombineShader(const float* attr, const float* dx, const float* dy,
                                      Colour* out) {
    const D3DPIXELSHADERDEF& def = *combiners;
    Reg regs[16] = {};
    regs[PS_REG_V0] = {{attr[kAttrDiffuse], attr[kAttrDiffuse + 1], attr[kAttrDiffuse + 2],
                        attr[kAttrDiffuse + 3]}};
    regs[PS_REG_V1] = {{attr[kAttrSpecular], attr[kAttrSpecular + 1], attr[kAttrSpecular + 2],
                        attr[kAttrSpecular + 3]}};
    regs[PS_REG_FOG] = {{fogColour.r, fogColour.g, fogColour.b, attr[kAttrFog]}};

    // Texture modes, stage by stage.
    float dotS = 0.0f;
    for (uint32_t s = 0; s < kStageCount; ++s) {
        const float* t = attr + kAttrTexture + 4 * s;
        Reg& texel = regs[PS_REG_T0 + s];
        switch (textureModes[s]) {
            case PS_TEXTUREMODES_PROJECT2D: {
                if (!stages[s].textured) break;
                const float q = t[3] != 0.0f ? t[3] : 1.0f;
                texel = FromColour(stages[s].depthCompare
                                       ? StageTexel(s, t[0] / q, t[1] / q, t[2] / q, dx, dy)
                                       : StageTexel(s, t[0] / q, t[1] / q, t[2], dx, dy));
                break;
            }
            case PS_TEXTUREMODES_CUBEMAP:
                if (stages[s].textured) texel = FromColour(StageTexel(s, t[0], t[1], t[2], dx, dy));
                break;
            case PS_TEXTUREMODES_PASSTHRU:
                texel = {{Clamp(t[0], 0, 1), Clamp(t[1], 0, 1), Clamp(t[2], 0, 1), Clamp(t[3], 0, 1)}};
                break;
            case PS_TEXTUREMODES_DOTPRODUCT:
            case PS_TEXTUREMODES_DOT_ST: {
                // The pair dots its coordinates with t0's texel as sampled
                // (0..1, or -1..1 for channels read as signed).
                if (s == 0) break;
                const Reg& n = regs[PS_REG_T0];
                const float dot = t[0] * n.c[0] + t[1] * n.c[1] + t[2] * n.c[2];
                if (textureModes[s] == PS_TEXTUREMODES_DOTPRODUCT) {
                    dotS = dot;
                    texel = {{0, 0, 0, 0}};
                } else if (stages[s].textured) {
                    // Dot-ST reads with the pair's stage coordinates, no mip choice.
                    texel = FromColour(Sample(stages[s], dotS, dot, 0.0f, 0.0f));
                }
                break;
            }
            default:
                break;
        }
        if (stages[s].alphaKill && textureModes[s] != PS_TEXTUREMODES_NONE && !(texel.c[3] > 0.0f))
            return false;
        if (s == 0) regs[PS_REG_R0].c[3] = texel.c[3];  // r0's alpha starts as t0's
    }

    // General stages.
    const uint32_t count = std::clamp<uint32_t>(def.PSCombinerCount & 0xFF, 1, kCombinerStages);
    for (uint32_t stage = 0; stage < count; ++stage) {
        regs[PS_REG_C0] = FromColour(stageConstants[stage][0]);
        regs[PS_REG_C1] = FromColour(stageConstants[stage][1]);
        struct Result {
            uint32_t reg;
            float v[3];
        };
        Result rgb[3], alpha[3];
        for (int portion = 0; portion < 2; ++portion) {
            const bool isAlpha = portion == 1;
            const uint32_t inputs = isAlpha ? def.PSAlphaInputs[stage] : def.PSRGBInputs[stage];
            const uint32_t output = isAlpha ? def.PSAlphaOutputs[stage] : def.PSRGBOutputs[stage];
            float in[4][3];
            for (uint32_t i = 0; i < 4; ++i) Input(inputs >> (8 * i) & 0xFF, regs, isAlpha, in[i]);
            float ab[3], cd[3];
            for (int i = 0; i < 3; ++i) {
                ab[i] = in[0][i] * in[1][i];
                cd[i] = in[2][i] * in[3][i];
            }
            if (!isAlpha && (output & PS_OUTPUT_AB_DOT)) {
                const float dot = in[0][0] * in[1][0] + in[0][1] * in[1][1] + in[0][2] * in[1][2];
                ab[0] = ab[1] = ab[2] = dot;
            }
            if (!isAlpha && (output & PS_OUTPUT_CD_DOT)) {
                const float dot = in[2][0] * in[3][0] + in[2][1] * in[3][1] + in[2][2] * in[3][2];
                cd[0] = cd[1] = cd[2] = dot;
            }
            float sum[3];
            const bool mux = (output & PS_OUTPUT_MUX) != 0;
            for (int i = 0; i < 3; ++i)
                sum[i] = mux ? (regs[PS_REG_R0].c[3] >= 0.5f ? cd[i] : ab[i]) : ab[i] + cd[i];
            const float scale = Scale(output);
            const float bias = (output & PS_OUTPUT_BIAS) ? -0.5f : 0.0f;
            Result* results = isAlpha ? alpha : rgb;
            const float* values[3] = {ab, cd, sum};
            const uint32_t shifts[3] = {PS_OUTPUT_AB_SHIFT, PS_OUTPUT_CD_SHIFT, PS_OUTPUT_SUM_SHIFT};
            // Only outputs that land are worked out.
            for (int k = 0; k < 3; ++k) {
                const uint32_t reg = output >> shifts[k] & 0xF;
                results[k].reg = reg != PS_REG_ZERO && Writable(reg) ? reg : PS_REG_ZERO;
                if (results[k].reg == PS_REG_ZERO) continue;
                for (int i = 0; i < 3; ++i)
                    results[k].v[i] = Clamp((values[k][i] + bias) * scale, -1.0f, 1.0f);
            }
        }
        // Every input was read before any output lands.
        for (int k = 0; k < 3; ++k) {
            if (rgb[k].reg != PS_REG_ZERO)
                for (int i = 0; i < 3; ++i) regs[rgb[k].reg].c[i] = rgb[k].v[i];
            if (alpha[k].reg != PS_REG_ZERO) regs[alpha[k].reg].c[3] = alpha[k].v[0];
        }
    }

    // The final combiner: A x B + (1 - A) x C + D, alpha G.
    if (def.PSFinalCombinerInputsABCD == 0 && def.PSFinalCombinerInputsEFG == 0) {
        const Reg& r0 = regs[PS_REG_R0];
        *out = {Clamp(r0.c[0], 0, 1), Clamp(r0.c[1], 0, 1), Clamp(r0.c[2], 0, 1),
                Clamp(r0.c[3], 0, 1)};
        return true;
    }
    regs[PS_REG_C0] = FromColour(finalConstants[0]);
    regs[PS_REG_C1] = FromColour(finalConstants[1]);
    if (def.PSFinalCombinerInputsEFG & PS_FINAL_FOG) {
        const float f = attr[kAttrFog];
        for (int i = 0; i < 3; ++i)
            regs[PS_REG_R0].c[i] = f * regs[PS_REG_R0].c[i] + (1 - f) * regs[PS_REG_FOG].c[i];
    }
    // Final inputs are unsigned.
    auto finalInput = [&](uint32_t byte, bool alphaOnly, float v[3]) {
        Input(byte, regs, alphaOnly, v);
        for (int i = 0; i < 3; ++i) v[i] = Clamp(v[i], 0, 1);
    };
    float e[3], f[3];
    finalInput(def.PSFinalCombinerInputsEFG & 0xFF, false, e);
    finalInput(def.PSFinalCombinerInputsEFG >> 8 & 0xFF, false, f);
    for (int i = 0; i < 3; ++i) {
        regs[PS_REG_EF_PROD].c[i] = e[i] * f[i];
        regs[PS_REG_V1R0_SUM].c[i] =
            Clamp(regs[PS_REG_V1].c[i], 0, 1) + Clamp(regs[PS_REG_R0].c[i], 0, 1);
    }
    regs[PS_REG_EF_PROD].c[3] = regs[PS_REG_V1R0_SUM].c[3] = 0.0f;
    float in[4][3];
    for (uint32_t i = 0; i < 4; ++i) finalInput(def.PSFinalCombinerInputsABCD >> (8 * i) & 0xFF, false, in[i]);
    float g[3];
    finalInput(def.PSFinalCombinerInputsEFG >> 16 & 0xFF, true, g);
    float rgb[3];
    for (int i = 0; i < 3; ++i)
        rgb[i] = Clamp(in[0][i] * in[1][i] + (1 - in[0][i]) * in[2][i] + in[3][i], 0, 1);
    *out = {rgb[0], rgb[1], rgb[2], g[0]};
    return true;
}

// Whether a definition holds only fields the combiners know.
bool ValidCombinerDefinition(const D3DPIXELSHADERDEF& def, std::string* why) {
    const uint32_t count = def.PSCombinerCount & 0xFF;
    if (count < 1 || count > kCombinerStages) {
        *why = "holds " + std::to_string(count) + " combiner stages (1 to 8 run)";
        return false;
    }
    for (uint32_t s = 0; s < kStageCount; ++s) {
        const uint32_t mode = def.PSTextureModes >> (PS_TEXTUREMODES_BITS * s) & 0x1F;
        if (mode > PS_TEXTUREMODES_DOT_ST) {
            *why = "gives stage " + std::to_string(s) + " texture mode " + std::to_string(mode);
            return false;
        }
        const uint32_t previous =
            s == 0 ? 0 : def.PSTextureModes >> (PS_TEXTUREMODES_BITS * (s - 1)) & 0x1F;
        if ((mode == PS_TEXTUREMODES_DOTPRODUCT && s == 0) ||
            (mode == PS_TEXTUREMODES_DOT_ST && previous != PS_TEXTUREMODES_DOTPRODUCT)) {
            *why = "gives stage " + std::to_string(s) + " a dot-product mode without its pair";
            return false;
        }
    }
    if (def.PSTextureModes >> (PS_TEXTUREMODES_BITS * kStageCount) != 0) {
        *why = "sets texture-mode bits past stage 3";
        return false;
    }
    auto badInput = [](uint32_t byte, bool final) {
        const uint32_t reg = byte & PS_INPUT_REGISTER_MASK;
        return reg == 6 || reg == 7 || (!final && reg >= PS_REG_V1R0_SUM);
    };
    for (uint32_t s = 0; s < count; ++s) {
        for (uint32_t i = 0; i < 4; ++i)
            if (badInput(def.PSRGBInputs[s] >> (8 * i) & 0xFF, false) ||
                badInput(def.PSAlphaInputs[s] >> (8 * i) & 0xFF, false)) {
                *why = "reads an unknown register in stage " + std::to_string(s);
                return false;
            }
        for (uint32_t output : {def.PSRGBOutputs[s], def.PSAlphaOutputs[s]})
            for (uint32_t shift : {PS_OUTPUT_AB_SHIFT, PS_OUTPUT_CD_SHIFT, PS_OUTPUT_SUM_SHIFT})
                if (!Writable(output >> shift & 0xF)) {
                    *why = "writes a register stage " + std::to_string(s) + " cannot write";
                    return false;
                }
    }
    for (uint32_t i = 0; i < 4; ++i)
        if (badInput(def.PSFinalCombinerInputsABCD >> (8 * i) & 0xFF, true)) {
            *why = "reads an unknown register in the final combiner";
            return false;
        }
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t reg = def.PSFinalCombinerInputsEFG >> (8 * i) & PS_INPUT_REGISTER_MASK;
        if (reg == 6 || reg == 7 || reg >= PS_REG_V1R0_SUM) {
            *why = "reads an unknown register in the final combiner's E, F or G";
            return false;
        }
    }
    return true;
}

}  // namespace platform::gfx
