// The rasteriser's register combiners: the texture modes of the four
// stages, the general stages over r0 and r1, and the final combiner.
#include <algorithm>
#include <cmath>

#include <xmmintrin.h>
#include <emmintrin.h>

#include "platform/gfx/rasterimpl.h"

namespace platform::gfx {

namespace {

// CombineShader applies this factor after the bias and before the clamp, so 0.9 with a bias of
// -0.5 and a scale of 2 gives 0.8. A field matching no case scales by 1.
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
    // The zero register counts as writable because it means the result is thrown away.
    // CompileCombiners and ValidCombinerDefinition both ask this, so a register added here is
    // accepted by one and written by the other. The texture and r registers are tested as one
    // unbroken range.
    return reg == PS_REG_ZERO || reg == PS_REG_V0 || reg == PS_REG_V1 ||
           (reg >= PS_REG_T0 && reg <= PS_REG_R1);
}

using Frame = Rasteriser::Frame;

// What one input byte selects: three channels (or the alpha or blue one
// replicated, for alpha inputs), mapped and negated.
Frame::CombinerInput DecodeInput(uint32_t byte, bool alphaPortion) {
    Frame::CombinerInput in;
    in.reg = static_cast<uint8_t>(byte & PS_INPUT_REGISTER_MASK);
    // 0 keeps the lanes as they stand, 1 spreads alpha over every lane and 2 spreads blue. The
    // alpha flag wins in either portion; without it an alpha input reads blue.
    in.channels = (byte & PS_INPUT_ALPHA) != 0 ? 1 : (alphaPortion ? 2 : 0);
    in.map = static_cast<uint8_t>(byte >> PS_INPUT_MAP_SHIFT & 3);
    in.sign = (byte & PS_INPUT_NEGATE) ? -1.0f : 1.0f;
    return in;
}

// Registers hold lanes r, g, b, a; every lane takes the IEEE operations a
// channel does, in the same order, so each channel's value is the same.
using V = __m128;

inline __attribute__((always_inline)) V Set(float x) { return _mm_set1_ps(x); }

inline __attribute__((always_inline)) V Read(const Frame::CombinerInput& in, const V* regs) {
    V x = regs[in.reg];
    if (in.channels == 1)
        x = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 3, 3));
    else if (in.channels == 2)
        x = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 2, 2, 2));
    switch (in.map) {
        case PS_MAP_INVERT:
            x = _mm_sub_ps(Set(1.0f), x);
            break;
        case PS_MAP_EXPAND:
            x = _mm_sub_ps(_mm_mul_ps(Set(2.0f), x), Set(1.0f));
            break;
        case PS_MAP_HALFBIAS:
            x = _mm_sub_ps(x, Set(0.5f));
            break;
        default:
            break;
    }
    return _mm_mul_ps(Set(in.sign), x);
}

// The dot product of the first three lanes, added left to right.
inline __attribute__((always_inline)) V Dot3(V a, V b) {
    float p[4];
    _mm_storeu_ps(p, _mm_mul_ps(a, b));
    // The sum fills every lane, so it can stand in for a per-channel product. The fourth lane of
    // the inputs plays no part.
    return Set(p[0] + p[1] + p[2]);
}

V Load(const Colour& c) { return LoadColour(c); }

}  // namespace

// Turns the packed definition into the form CombineShader reads for each pixel. `combiners` must
// point at a definition, and the stage constants, final constants and fog colour must already be
// set, since their values are loaded here; a later change to them needs another call.
void Rasteriser::Frame::CompileCombiners() {
    const D3DPIXELSHADERDEF& def = *combiners;
    CompiledCombiners& c = compiledCombiners;
    // The clamp keeps the stage loops inside their arrays even for a count the validator would
    // refuse: 0 runs one stage.
    c.count = std::clamp<uint32_t>(def.PSCombinerCount & 0xFF, 1, kCombinerStages);
    for (uint32_t stage = 0; stage < c.count; ++stage) {
        for (int portion = 0; portion < 2; ++portion) {
            const bool isAlpha = portion == 1;
            const uint32_t inputs = isAlpha ? def.PSAlphaInputs[stage] : def.PSRGBInputs[stage];
            const uint32_t output = isAlpha ? def.PSAlphaOutputs[stage] : def.PSRGBOutputs[stage];
            CombinerPortion& p = isAlpha ? c.alpha[stage] : c.rgb[stage];
            for (uint32_t i = 0; i < 4; ++i) p.in[i] = DecodeInput(inputs >> (8 * i) & 0xFF, isAlpha);
            // Dot products belong to the colour portion alone; the same bits in an alpha output
            // word are ignored. The mux, scale and bias fields count in both.
            p.abDot = !isAlpha && (output & PS_OUTPUT_AB_DOT) != 0;
            p.cdDot = !isAlpha && (output & PS_OUTPUT_CD_DOT) != 0;
            p.mux = (output & PS_OUTPUT_MUX) != 0;
            p.scale = Scale(output);
            p.bias = (output & PS_OUTPUT_BIAS) ? -0.5f : 0.0f;
            const uint32_t shifts[3] = {PS_OUTPUT_AB_SHIFT, PS_OUTPUT_CD_SHIFT, PS_OUTPUT_SUM_SHIFT};
            for (int k = 0; k < 3; ++k) {
                const uint32_t reg = output >> shifts[k] & 0xF;
                // An output aimed at a register stages may not write is sent to the zero register,
                // which CombineShader skips. Constants and fog therefore cannot be overwritten by
                // a stage.
                p.out[k] = static_cast<uint8_t>(Writable(reg) ? reg : PS_REG_ZERO);
            }
        }
        c.constants[stage][0] = Load(stageConstants[stage][0]);
        c.constants[stage][1] = Load(stageConstants[stage][1]);
    }
    // Both words at zero mean there is no final combiner, and r0 goes out directly. The fog flag
    // sits in the second word, so setting it alone is enough to leave this short path.
    c.finalPlain = def.PSFinalCombinerInputsABCD == 0 && def.PSFinalCombinerInputsEFG == 0;
    c.finalFog = (def.PSFinalCombinerInputsEFG & PS_FINAL_FOG) != 0;
    for (uint32_t i = 0; i < 4; ++i) c.abcd[i] = DecodeInput(def.PSFinalCombinerInputsABCD >> (8 * i) & 0xFF, false);
    c.e = DecodeInput(def.PSFinalCombinerInputsEFG & 0xFF, false);
    c.f = DecodeInput(def.PSFinalCombinerInputsEFG >> 8 & 0xFF, false);
    // G supplies the output alpha, so it is decoded as an alpha input (alpha or blue spread over
    // the lanes), while A to F are decoded as colours.
    c.g = DecodeInput(def.PSFinalCombinerInputsEFG >> 16 & 0xFF, true);
    c.finalConstants[0] = Load(finalConstants[0]);
    c.finalConstants[1] = Load(finalConstants[1]);
    c.fogColour = Load(fogColour);
}

// Works out one pixel from its interpolated attributes, using what CompileCombiners prepared.
// False means alpha kill dropped the pixel, and `out` is then left untouched.
bool Rasteriser::Frame::CombineShader(const float* attr, const float* dx, const float* dy,
                                      Colour* out) {
    const CompiledCombiners& prog = compiledCombiners;
    const V zero = _mm_setzero_ps(), one = Set(1.0f);
    V regs[16];
    // A stage that samples nothing leaves its texture register at 0 in every channel, which later
    // reads and the alpha-kill test rely on.
    for (V& r : regs) r = zero;
    regs[PS_REG_V0] = _mm_loadu_ps(attr + kAttrDiffuse);
    regs[PS_REG_V1] = _mm_loadu_ps(attr + kAttrSpecular);
    const float fogFactor = attr[kAttrFog];
    regs[PS_REG_FOG] = _mm_setr_ps(fogColour.r, fogColour.g, fogColour.b, fogFactor);

    // Texture modes, stage by stage.
    float dotS = 0.0f;
    for (uint32_t s = 0; s < kStageCount; ++s) {
        const float* t = attr + kAttrTexture + 4 * s;
        // A reference, so whatever a mode assigns lands in the stage's register at once, where
        // later stages can read it.
        V& texel = regs[PS_REG_T0 + s];
        switch (textureModes[s]) {
            case PS_TEXTUREMODES_PROJECT2D: {
                if (!stages[s].textured) break;
                // A q of 0 is taken as 1 to avoid dividing by zero. Coordinates (2, 4) with q = 2
                // sample at (1, 2).
                const float q = t[3] != 0.0f ? t[3] : 1.0f;
                // With a depth compare the third coordinate is the value compared, so it is
                // divided by q as well; otherwise it is passed as it stands.
                texel = stages[s].depthCompare ? StageTexel(s, t[0] / q, t[1] / q, t[2] / q, dx, dy)
                                               : StageTexel(s, t[0] / q, t[1] / q, t[2], dx, dy);
                break;
            }
            case PS_TEXTUREMODES_CUBEMAP:
                if (stages[s].textured) texel = StageTexel(s, t[0], t[1], t[2], dx, dy);
                break;
            case PS_TEXTUREMODES_PASSTHRU:
                // Coordinates become a colour here, so 1.5 is cut to 1 and -0.2 to 0.
                texel = Clamp4(_mm_loadu_ps(t), zero, one);
                break;
            case PS_TEXTUREMODES_DOTPRODUCT:
            case PS_TEXTUREMODES_DOT_ST: {
                // The pair dots its coordinates with t0's texel as sampled
                // (0..1, or -1..1 for channels read as signed).
                if (s == 0) break;
                float n[4];
                _mm_storeu_ps(n, regs[PS_REG_T0]);
                const float dot = t[0] * n[0] + t[1] * n[1] + t[2] * n[2];
                if (textureModes[s] == PS_TEXTUREMODES_DOTPRODUCT) {
                    // Kept for the next stage, whose dot-ST mode uses it as the first coordinate
                    // and its own dot product as the second. This needs the stages to run in
                    // ascending order.
                    dotS = dot;
                    texel = zero;
                } else if (stages[s].textured) {
                    // Dot-ST reads with the pair's stage coordinates, no mip choice.
                    texel = Sample(stages[s], dotS, dot, 0.0f, 0.0f);
                }
                break;
            }
            default:
                break;
        }
        // Written as a negated comparison so a NaN alpha is dropped along with 0 and below. A
        // stage with a mode set but no texture still has alpha 0, so alpha kill drops its pixel.
        if (stages[s].alphaKill && textureModes[s] != PS_TEXTUREMODES_NONE && !(Lane(texel, 3) > 0.0f))
            return false;
        if (s == 0) regs[PS_REG_R0] = _mm_and_ps(texel, _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1)));  // r0's alpha starts as t0's
    }

    // General stages.
    const V lowest = Set(-1.0f);
    for (uint32_t stage = 0; stage < prog.count; ++stage) {
        // Each stage has its own pair of constants, so both registers are reloaded before any
        // input is read.
        regs[PS_REG_C0] = prog.constants[stage][0];
        regs[PS_REG_C1] = prog.constants[stage][1];
        // Slots whose output is thrown away stay unset, so the loop that lands results must skip
        // exactly the same outputs as the loop that fills them.
        V results[2][3];
        for (int portion = 0; portion < 2; ++portion) {
            const CombinerPortion& p = portion == 0 ? prog.rgb[stage] : prog.alpha[stage];
            const V in0 = Read(p.in[0], regs), in1 = Read(p.in[1], regs);
            const V in2 = Read(p.in[2], regs), in3 = Read(p.in[3], regs);
            V ab = _mm_mul_ps(in0, in1), cd = _mm_mul_ps(in2, in3);
            if (p.abDot) ab = Dot3(in0, in1);
            if (p.cdDot) cd = Dot3(in2, in3);
            // The mux looks at r0's alpha as it stood when the stage began, for both portions: 0.5
            // picks cd, 0.49 picks ab.
            const V sum = p.mux ? (Lane(regs[PS_REG_R0], 3) >= 0.5f ? cd : ab) : _mm_add_ps(ab, cd);
            const V values[3] = {ab, cd, sum};
            // Only outputs that land are worked out.
            for (int k = 0; k < 3; ++k)
                if (p.out[k] != PS_REG_ZERO)
                    results[portion][k] =
                        Clamp4(_mm_mul_ps(_mm_add_ps(values[k], Set(p.bias)), Set(p.scale)), lowest, one);
        }
        // Every input was read before any output lands.
        for (int k = 0; k < 3; ++k) {
            // Results land in the order ab, cd, sum, so when two name the same register the later
            // one stays. A colour write keeps the register's alpha and an alpha write keeps its
            // colour, which lets both portions share one register.
            const uint8_t rgbReg = prog.rgb[stage].out[k], alphaReg = prog.alpha[stage].out[k];
            if (rgbReg != PS_REG_ZERO) regs[rgbReg] = WithRgb(regs[rgbReg], results[0][k]);
            if (alphaReg != PS_REG_ZERO) {
                const V a = results[1][k];
                regs[alphaReg] = WithRgb(_mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 0, 0, 0)), regs[alphaReg]);
            }
        }
    }

    // The final combiner: A x B + (1 - A) x C + D, alpha G.
    if (prog.finalPlain) {
        // Stores four floats starting at `r`, so Colour must keep r, g, b and a next to each other
        // in that order.
        _mm_storeu_ps(&out->r, Clamp4(regs[PS_REG_R0], zero, one));
        return true;
    }
    regs[PS_REG_C0] = prog.finalConstants[0];
    regs[PS_REG_C1] = prog.finalConstants[1];
    if (prog.finalFog) {
        // A factor of 1 leaves r0 alone and 0 gives pure fog colour: with f = 0.25, r0 = 0.8 and
        // fog = 0.4 the result is 0.2 + 0.3 = 0.5. This comes before the v1 + r0 sum, which
        // therefore sees the fogged colour. r0's alpha is kept.
        const V f = Set(fogFactor);
        const V fogged = _mm_add_ps(_mm_mul_ps(f, regs[PS_REG_R0]),
                                    _mm_mul_ps(_mm_sub_ps(one, f), regs[PS_REG_FOG]));
        regs[PS_REG_R0] = WithRgb(regs[PS_REG_R0], fogged);
    }
    // Final inputs are unsigned.
    auto finalInput = [&](const CombinerInput& in) __attribute__((always_inline)) {
        // The clamp follows the mapping and sign, so a negated 0.5 reads as 0.
        return Clamp4(Read(in, regs), zero, one);
    };
    // E and F come first because their product is itself a register that A to D may read. The
    // validator keeps E and F from reading the product or the sum, neither of which exists yet.
    const V e = finalInput(prog.e), f = finalInput(prog.f);
    regs[PS_REG_EF_PROD] = WithRgb(zero, _mm_mul_ps(e, f));
    // Each term is clamped before the addition but the sum is not: 0.7 + 0.6 is held as 1.3, reads
    // as 1 when plain, and inverts to -0.3, which clamps to 0.
    regs[PS_REG_V1R0_SUM] =
        WithRgb(zero, _mm_add_ps(Clamp4(regs[PS_REG_V1], zero, one), Clamp4(regs[PS_REG_R0], zero, one)));
    const V a = finalInput(prog.abcd[0]), b = finalInput(prog.abcd[1]);
    const V c = finalInput(prog.abcd[2]), d = finalInput(prog.abcd[3]);
    const V g = finalInput(prog.g);
    // With A = 0.25, B = 0.8, C = 0.4 and D = 0.1 this gives 0.2 + 0.3 + 0.1 = 0.6.
    const V rgb = Clamp4(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a, b), _mm_mul_ps(_mm_sub_ps(one, a), c)), d), zero, one);
    _mm_storeu_ps(&out->r, WithRgb(_mm_shuffle_ps(g, g, _MM_SHUFFLE(0, 0, 0, 0)), rgb));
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
        // Stage 0 has no stage before it, and s - 1 would wrap round to a huge shift. Taking 0
        // instead makes a dot-ST mode in stage 0 fail the pair test below.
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
        // Registers 6 and 7 are refused everywhere. The v1 + r0 sum and the E x F product are
        // filled in only by the final combiner, so general stages may not read them.
        return reg == 6 || reg == 7 || (!final && reg >= PS_REG_V1R0_SUM);
    };
    // Only stages that will run are checked; whatever the definition holds in later ones is
    // ignored, as CompileCombiners never reads them.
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
    // Only three bytes name registers here; the top byte is not checked as an input. These inputs
    // are held to the general stages' rule, without the sum and product registers.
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
