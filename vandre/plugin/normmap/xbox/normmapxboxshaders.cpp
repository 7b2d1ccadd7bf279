// The normal-map vertex programs (as assembler text) and combiner programs,
// and their creation at the plug-in's open.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gfx/d3d.h"
#include "platform/gfx/xgraphics.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/plugin/normmap/xbox/normmapxbox.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/world/pipe/p2/xbox/qpxbpixelshader.h"

namespace gfx = platform::gfx;

namespace {

// ------------------------------------------------------------ vertex programs
//
// Registers: v0 position, v1 normal, v2 the pre-light colour (pre-lit
// programs), then the n coordinate sets, then the tangent T and binormal B.
// Constants: c0-c3 the transposed world-view-projection; c4 the light
// (direction, or position) with 0.5 in w; point and spot lights c5 =
// (-1/radius, 1, 0.5, 0); spot lights c6 the cone direction and c7 its
// scale and offset; the environment rows follow the light's constants. The
// light vector in tangent space, halved and biased, goes to oT2, or with an
// environment map to oD0 (oD1 when pre-lit, oD0 then being the pre-light
// colour); the environment rows in tangent space go to oT2 and oT3.
//
// Each line is one instruction slot: a scalar operation shares the slot of
// an independent vector operation ("||"), which keeps every program of a
// set the same length.

struct Registers {
    std::string first, last, tangent, binormal;
};

Registers RegistersFor(bool preLit, uint32_t setCount) {
    const uint32_t sets = preLit ? 3 : 2;
    auto v = [](uint32_t n) { return "v" + std::to_string(n); };
    return {v(sets), v(sets + setCount - 1), v(sets + setCount), v(sets + setCount + 1)};
}

void Line(std::string& text, const std::string& line) { text += line + "\n"; }

void Position(std::string& text) {
    for (int i = 0; i < 4; ++i)
        Line(text, std::string("dp4 oPos.") + "xyzw"[i] + ", v0, c" + std::to_string(i));
}

// The three tangent-space components of a vector register into dst.
void ToTangent(std::string& text, const std::string& dst, const std::string& vec, const Registers& r) {
    Line(text, "dp3 " + dst + ".x, " + vec + ", " + r.tangent);
    Line(text, "dp3 " + dst + ".y, " + vec + ", " + r.binormal);
    Line(text, "dp3 " + dst + ".z, " + vec + ", v1");
}

void EnvironmentRows(std::string& text, uint32_t first, const Registers& r) {
    for (uint32_t row = 0; row < 2; ++row) {
        const std::string c = "c" + std::to_string(first + row), out = "oT" + std::to_string(2 + row);
        Line(text, "dp3 " + out + ".x, " + c + ", " + r.tangent);
        Line(text, "dp3 " + out + ".y, " + c + ", " + r.binormal);
        Line(text, "dp3 " + out + ".z, " + c + ", v1");
    }
}

std::string Carrier(bool envMap, bool preLit) { return !envMap ? "oT2" : preLit ? "oD1" : "oD0"; }

std::string Directional(bool envMap, bool preLit, const Registers& r) {
    std::string text = "xvs.1.1\n";
    Position(text);
    ToTangent(text, "r1", "c4", r);
    Line(text, "dp3 r1.w, r1, r1");
    Line(text, "mov oT0, " + r.last + " || rsq r1.w, r1.w");
    Line(text, "mul r1.xyz, r1, r1.w");
    Line(text, "mad " + Carrier(envMap, preLit) + ".xyz, r1, c4.w, c4.w");
    Line(text, "mov oT1, " + r.first);
    if (preLit) Line(text, "mov oD0, v2");
    if (envMap) EnvironmentRows(text, 5, r);
    return text;
}

// Point and spot lights: l from the vertex to the light, d its length, the
// attenuation max(0, d c5.x + c5.y), and for spot lights the cone factor
// (l . c6) c7.x + c7.y clamped to 0..1.
std::string Local(bool spot, bool envMap, bool preLit, const Registers& r) {
    std::string text = "xvs.1.1\n";
    Position(text);
    Line(text, "add r0.xyz, c4, -v0");
    Line(text, "dp3 r0.w, r0, r0");
    if (envMap) {
        Line(text, "mov oT0, " + r.last + " || rsq r1.w, r0.w");
        Line(text, "mov oT1, " + r.first + " || rcp r2.x, r1.w");
    } else {
        Line(text, "rsq r1.w, r0.w");
        Line(text, "rcp r2.x, r1.w");
    }
    // The tangent-space normalising of environment programs makes l's
    // own unnecessary, unless the cone needs it.
    if (!envMap || spot) Line(text, "mul r0.xyz, r0, r1.w");
    Line(text, "mad r2.x, r2.x, c5.x, c5.y");
    if (spot) {
        Line(text, "dp3 r2.y, r0, c6");
        Line(text, "mad r2.y, r2.y, c7.x, c7.y");
        if (envMap) {
            Line(text, "max r2.xy, r2, c5.w");
        } else {
            Line(text, "max r2.x, r2.x, c5.w");
            Line(text, "max r2.y, r2.y, c5.w");
        }
        Line(text, "min r2.y, r2.y, c5.y");
        Line(text, "mul r2.x, r2.x, r2.y");
    } else {
        Line(text, "max r2.x, r2.x, c5.w");
    }
    ToTangent(text, "r1", "r0", r);
    if (envMap) {
        Line(text, "dp3 r1.w, r1, r1");
        Line(text, preLit ? "mov oD0, v2 || rsq r1.w, r1.w" : "rsq r1.w, r1.w");
        Line(text, "mul r1.xyz, r1, r1.w");
    }
    Line(text, "mul r1.xyz, r1, r2.x");
    Line(text, "mad " + Carrier(envMap, preLit) + ".xyz, r1, c4.w, c4.w");
    if (envMap) {
        EnvironmentRows(text, spot ? 8 : 6, r);
    } else {
        Line(text, "mov oT0, " + r.last);
        Line(text, "mov oT1, " + r.first);
        // Without pre-light colours the vertex colour is white, so that the
        // vertex alpha the combiners take is 1.
        Line(text, preLit ? "mov oD0, v2" : "mov oD0, c5.y");
    }
    return text;
}

uint32_t ProgramIndex(NormMapLightKind kind, bool envMap, bool preLit, uint32_t setIndex) {
    return ((static_cast<uint32_t>(kind) * 2 + (envMap ? 1 : 0)) * 2 + (preLit ? 1 : 0)) * 4 + setIndex;
}

std::array<std::string, NORMMAPVERTEXSHADERS> BuildTexts() {
    std::array<std::string, NORMMAPVERTEXSHADERS> texts;
    for (uint32_t kind = 0; kind < 3; ++kind)
        for (bool envMap : {false, true})
            for (bool preLit : {false, true})
                for (uint32_t set = 0; set < NORMMAPMAXTEXCOORDSETS; ++set) {
                    const Registers r = RegistersFor(preLit, set + 1);
                    const auto k = static_cast<NormMapLightKind>(kind);
                    texts[ProgramIndex(k, envMap, preLit, set)] =
                        k == NORMMAPDIRECTIONAL ? Directional(envMap, preLit, r)
                                                : Local(k == NORMMAPSPOT, envMap, preLit, r);
                }
    return texts;
}

const std::array<std::string, NORMMAPVERTEXSHADERS>& Texts() {
    static const std::array<std::string, NORMMAPVERTEXSHADERS> texts = BuildTexts();
    return texts;
}

// ------------------------------------------------------------ combiner programs
//
// t0 the normal map, t1 the base texture, t2 the light vector passed through
// (or the first half of the environment lookup), t3 the environment map
// looked up at (t0 . oT2, t0 . oT3). r0 = N . L with both expanded from
// 0..1, then d c0 + c1 (plus the pre-light colour), times the base; the
// environment adds t3 x c1.a (x the base when modulated). Alpha: c0.a, times
// the vertex alpha without an environment map, times the base's.

using gfx::PSInput;
using gfx::PSInputs;

constexpr uint32_t t1 = PSInput(gfx::PS_REG_T1), t3 = PSInput(gfx::PS_REG_T3);
constexpr uint32_t v0 = PSInput(gfx::PS_REG_V0), c0 = PSInput(gfx::PS_REG_C0), c1 = PSInput(gfx::PS_REG_C1);
constexpr uint32_t r0 = PSInput(gfx::PS_REG_R0), r1 = PSInput(gfx::PS_REG_R1);
constexpr uint32_t one = PSInput(gfx::PS_REG_ZERO, gfx::PS_MAP_INVERT), zero = PSInput(gfx::PS_REG_ZERO);
constexpr uint32_t R0 = gfx::PS_REG_R0, R1 = gfx::PS_REG_R1;

constexpr uint32_t Alpha(uint32_t input) { return input | gfx::PS_INPUT_ALPHA; }
constexpr uint32_t Expanded(uint32_t reg) { return PSInput(reg, gfx::PS_MAP_EXPAND); }
constexpr uint32_t AB(uint32_t reg) { return reg << gfx::PS_OUTPUT_AB_SHIFT; }
constexpr uint32_t CD(uint32_t reg) { return reg << gfx::PS_OUTPUT_CD_SHIFT; }
constexpr uint32_t Sum(uint32_t reg) { return reg << gfx::PS_OUTPUT_SUM_SHIFT; }

struct Stage {
    uint32_t rgbInputs, rgbOutput, alphaInputs, alphaOutput;
};

struct Kind {
    bool envMap, textured, modulated, preLit;
};

constexpr Kind kinds[NORMMAPPIXELSHADERS] = {
    {false, true, false, false}, {false, true, false, true},  {true, true, false, false},
    {true, true, false, true},   {false, false, false, false}, {false, false, false, true},
    {true, false, false, false}, {true, false, false, true},  {true, true, true, false},
    {true, true, true, true},
};

gfx::D3DPIXELSHADERDEF Program(const Kind& k) {
    const uint32_t carrier = !k.envMap ? gfx::PS_REG_T2 : k.preLit ? gfx::PS_REG_V1 : gfx::PS_REG_V0;
    Stage stages[5] = {};
    uint32_t n = 0;
    // r0.rgb = N . L; r0.a = c0.a (x the vertex alpha without environment).
    stages[n++] = {PSInputs(Expanded(gfx::PS_REG_T0), Expanded(carrier), zero, zero), AB(R0) | gfx::PS_OUTPUT_AB_DOT,
                   k.envMap ? PSInputs(Alpha(c0), one, zero, zero) : PSInputs(Alpha(c0), Alpha(v0), zero, zero),
                   AB(R0)};
    // r0.rgb = d c0 + c1; r0.a x the base's alpha.
    stages[n++] = {PSInputs(r0, c0, c1, one), Sum(R0),
                   k.textured ? PSInputs(Alpha(r0), Alpha(t1), zero, zero) : PSInputs(Alpha(r0), one, zero, zero),
                   AB(R0)};
    if (k.preLit) stages[n++] = {PSInputs(r0, one, v0, one), Sum(R0), 0, 0};
    if (!k.envMap) {
        if (k.textured) stages[n++] = {PSInputs(r0, t1, zero, zero), AB(R0), 0, 0};
    } else if (k.modulated) {
        stages[n++] = {PSInputs(r0, t1, t3, t1), AB(R0) | CD(R1), 0, 0};
        stages[n++] = {PSInputs(r0, one, r1, Alpha(c1)), Sum(R0), 0, 0};
    } else {
        stages[n++] = {PSInputs(k.textured ? t1 : one, r0, t3, Alpha(c1)), Sum(R0), 0, 0};
    }
    gfx::D3DPIXELSHADERDEF def{};
    for (uint32_t i = 0; i < n; ++i) {
        def.PSRGBInputs[i] = stages[i].rgbInputs;
        def.PSRGBOutputs[i] = stages[i].rgbOutput;
        def.PSAlphaInputs[i] = stages[i].alphaInputs;
        def.PSAlphaOutputs[i] = stages[i].alphaOutput;
    }
    def.PSCombinerCount = n;
    // Constant 0 feeds C0 and constant 1 feeds C1 in every stage used.
    const uint32_t unused = 0xFFFFFFFFu << (4 * n);
    def.PSC0Mapping = unused;
    def.PSC1Mapping = unused | (0x11111111u & ~unused);
    def.PSFinalCombinerConstants = 0xFF;
    def.PSTextureModes =
        k.envMap ? gfx::PSTextureModes(gfx::PS_TEXTUREMODES_PROJECT2D, gfx::PS_TEXTUREMODES_PROJECT2D,
                                       gfx::PS_TEXTUREMODES_DOTPRODUCT, gfx::PS_TEXTUREMODES_DOT_ST)
                 : gfx::PSTextureModes(gfx::PS_TEXTUREMODES_PROJECT2D, gfx::PS_TEXTUREMODES_PROJECT2D,
                                       gfx::PS_TEXTUREMODES_PASSTHRU, gfx::PS_TEXTUREMODES_NONE);
    if (k.envMap) {
        // The result with the fog colour blended in by the fog factor.
        def.PSFinalCombinerInputsABCD = PSInputs(zero, zero, r0, zero);
        def.PSFinalCombinerInputsEFG = PSInputs(zero, zero, Alpha(r0), 0) | gfx::PS_FINAL_FOG;
    }
    return def;
}

const std::array<gfx::D3DPIXELSHADERDEF, NORMMAPPIXELSHADERS>& Definitions() {
    static const std::array<gfx::D3DPIXELSHADERDEF, NORMMAPPIXELSHADERS> definitions = [] {
        std::array<gfx::D3DPIXELSHADERDEF, NORMMAPPIXELSHADERS> defs{};
        for (uint32_t i = 0; i < NORMMAPPIXELSHADERS; ++i) defs[i] = Program(kinds[i]);
        return defs;
    }();
    return definitions;
}

struct Shaders {
    uint32_t vertex[NORMMAPVERTEXSHADERS] = {};
    QpXboxPixelShader* pixel[NORMMAPPIXELSHADERS] = {};
};

Shaders shaders;

uint32_t Reg(uint32_t reg, uint32_t type) { return gfx::D3DVSD_REG_TOKEN | type << 16 | reg; }

// Assembles and makes one program; 0 on failure.
uint32_t MakeVertexShader(const std::string& text, uint32_t setCount, bool preLit) {
    gfx::XGBUFFER* compiled = nullptr;
    if (gfx::XGAssembleShader("normmap", text.data(), static_cast<uint32_t>(text.size()), 0, nullptr, &compiled,
                              nullptr, nullptr) != gfx::D3D_OK ||
        compiled == nullptr)
        return 0;
    uint32_t declaration[16];
    _qpNormMapVertexDeclaration(declaration, setCount, preLit);
    uint32_t handle = 0;
    gfx::D3DDevice_CreateVertexShader(declaration, static_cast<const uint32_t*>(compiled->GetBufferPointer()), &handle,
                                      0);
    compiled->Release();
    return handle;
}

}  // namespace

const char* _qpNormMapVertexProgramText(NormMapLightKind kind, bool envMap, bool preLit, uint32_t setIndex) {
    QVCHECK(kind <= NORMMAPSPOT && setIndex < NORMMAPMAXTEXCOORDSETS, nullptr);
    return Texts()[ProgramIndex(kind, envMap, preLit, setIndex)].c_str();
}

const gfx::D3DPIXELSHADERDEF& _qpNormMapPixelShaderDefinition(uint32_t which) {
    return Definitions()[which < NORMMAPPIXELSHADERS ? which : 0];
}

uint32_t _qpNormMapVertexDeclaration(uint32_t* tokens, uint32_t setCount, bool preLit) {
    uint32_t n = 0;
    uint32_t reg = 0;
    tokens[n++] = gfx::D3DVSD_STREAM_TOKEN | 0;
    tokens[n++] = Reg(reg++, gfx::D3DVSDT_FLOAT3);
    tokens[n++] = Reg(reg++, gfx::D3DVSDT_NORMPACKED3);
    if (preLit) tokens[n++] = Reg(reg++, gfx::D3DVSDT_D3DCOLOR);
    for (uint32_t set = 0; set < setCount; ++set) tokens[n++] = Reg(reg++, gfx::D3DVSDT_FLOAT2);
    tokens[n++] = Reg(reg++, gfx::D3DVSDT_NORMPACKED3);
    tokens[n++] = Reg(reg++, gfx::D3DVSDT_NORMPACKED3);
    tokens[n++] = gfx::D3DVSD_END_TOKEN;
    return n;
}

uint32_t _qpNormMapPixelShaderIndex(bool envMap, bool textured, bool modulated, bool preLit) {
    for (uint32_t i = 0; i < NORMMAPPIXELSHADERS; ++i) {
        const Kind& k = kinds[i];
        if (k.envMap == envMap && k.textured == textured && k.preLit == preLit &&
            k.modulated == (envMap && textured && modulated))
            return i;
    }
    return 0;
}

bool _qpNormMapShadersCreate() {
    shaders = Shaders{};
    for (uint32_t kind = 0; kind < 3; ++kind)
        for (bool envMap : {false, true})
            for (bool preLit : {false, true})
                for (uint32_t set = 0; set < NORMMAPMAXTEXCOORDSETS; ++set) {
                    const auto k = static_cast<NormMapLightKind>(kind);
                    const uint32_t i = ProgramIndex(k, envMap, preLit, set);
                    shaders.vertex[i] = MakeVertexShader(Texts()[i], set + 1, preLit);
                    if (shaders.vertex[i] == 0) {
                        _qpNormMapShadersDestroy();
                        return false;
                    }
                }
    for (uint32_t i = 0; i < NORMMAPPIXELSHADERS; ++i) {
        shaders.pixel[i] = QpXboxPixelShaderCreate(&Definitions()[i]);
        if (shaders.pixel[i] == nullptr) {
            _qpNormMapShadersDestroy();
            return false;
        }
    }
    return true;
}

void _qpNormMapShadersDestroy() {
    for (uint32_t& handle : shaders.vertex)
        if (handle != 0) gfx::D3DDevice_DeleteVertexShader(handle);
    for (QpXboxPixelShader* shader : shaders.pixel) {
        if (shader == nullptr) continue;
        if (QvXboxGetCurrentPixelShader() == QpXboxPixelShaderGetD3D(shader)) QvXboxSetCurrentPixelShader(nullptr);
        QpXboxPixelShaderDestroy(shader);
    }
    shaders = Shaders{};
}

uint32_t _qpNormMapVertexShader(NormMapLightKind kind, bool envMap, bool preLit, uint32_t setIndex) {
    QVCHECK(kind <= NORMMAPSPOT && setIndex < NORMMAPMAXTEXCOORDSETS, 0u);
    return shaders.vertex[ProgramIndex(kind, envMap, preLit, setIndex)];
}

QpXboxPixelShader* _qpNormMapPixelShader(uint32_t which) {
    QVCHECK(which < NORMMAPPIXELSHADERS, nullptr);
    return shaders.pixel[which];
}
