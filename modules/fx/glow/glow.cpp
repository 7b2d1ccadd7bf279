// The glow entity and its device passes: scale, blur, composite, previews.
#include "modules/fx/glow/glow.h"

#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/mainloop/mainloop.h"
#include "modules/fx/glow/combiners.h"
#include "modules/zone/renderstatevalues.h"
#include "platform/gfx/d3d.h"
#include "platform/gfx/d3dx.h"
#include "platform/gfx/rasterstates.h"
#include "platform/gfx/xgraphics.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbim2d.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvdevice.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"

namespace gfx = platform::gfx;
using namespace FxCombiners;

// Adds a glow to the camera's picture: a screen rectangle is grabbed, thresholded into work raster
// 0, scaled into work raster 1, blurred back and forth between the two and blended over the
// screen. A render message carrying a camera starts this chain in Render, and m_result tells
// Composite which work raster the blur finished in. The three rasters exist together or not at
// all, so a null grab raster is enough to skip a frame. The device half must have run Init before
// it can blur, and it redirects the camera to the work rasters, so it hands the camera's own
// rasters back before the composite.
const ClassID Glow::s_classId = "Glow";
// Shared by every instance; its parity picks the axis of a separable pass, even meaning vertical.
// Blur runs those passes in pairs and counts one even when its drawing could not begin, so each
// call starts on the vertical axis again.
uint32_t GlowXbox::s_passCounter = 0;

namespace {

constexpr char kCameraFormat[] = "QvCamera*";
constexpr uint32_t kCount2 = 2;
// Five floats of four bytes: three of position, two of texture coordinate. It must change together
// with kQuad and the vertex declaration in Init.
constexpr uint32_t kQuadStride = 20;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kAverageGrey = 0x80808080u;  // a = 128/255
// The weighted blur adds eight taps, so a flat area gains about 8 x 5/24 = 1.67 per pass, until
// the target saturates. Raising this brightens the glow as well as changing the blur.
constexpr float kWeight = 0.2083333f;           // 5/24
constexpr float kTapNudge = 0.001f;

// The screen quad, in drawing order: position and texture coordinate.
constexpr float kQuad[4][5] = {
    {-1.0f, -1.0f, 0.0f, 0.0f, 1.0f},
    {1.0f, -1.0f, 0.0f, 1.0f, 1.0f},
    {1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
    {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
};
// Init copies kQuadBytes out of this array into a vertex buffer of that same size, so the two must
// agree.
static_assert(sizeof(kQuad) == GlowXbox::kQuadBytes);

// The device's epilogue adds the viewport offset to what the program
// leaves: the program scales clip space by the viewport (c[-38]) itself.
constexpr char kQuadProgram[] =
    "xvs.1.1\n"
    "dp4 r0.x, v0, c0\n"
    "dp4 r0.y, v0, c1\n"
    "dp4 r0.z, v0, c2\n"
    "dp4 r0.w, v0, c3\n"
    "mul oPos.xyz, r0, c[-38]\n"
    "mov oPos.w, r0.w\n"
    "add oT0, v1, c4\n"
    "add oT1, v1, c5\n"
    "add oT2, v1, c6\n"
    "add oT3, v1, c7\n";

// Luminance scale: r0 = L(t0) in every colour channel, then 4 r0 k; alpha
// 4 t0.a k.a, k being constant 1.
D3DPIXELSHADERDEF LuminanceScale() {
    D3DPIXELSHADERDEF def = Definition(2, 1);
    // The weights 77 + 150 + 28 make 255, so white keeps a luminance of 1 and a grey keeps its
    // level.
    def.PSConstant0[0] = kLuminanceWeights;
    def.PSRGBInputs[0] = PSInputs(In(PS_REG_T0), In(PS_REG_C0), 0, 0);
    // The dot product puts one value in all three colour channels, which is what makes the result
    // grey.
    def.PSRGBOutputs[0] = Out(PS_REG_R0, 0, 0, PS_OUTPUT_AB_DOT);
    // Alpha skips the luminance and is scaled here, in stage 0; Blur sends k with alpha 1, so any
    // source alpha from 0.25 up saturates.
    def.PSAlphaInputs[0] = PSInputs(In(PS_REG_T0, 0, true), In(PS_REG_C1, 0, true), 0, 0);
    def.PSAlphaOutputs[0] = Out(PS_REG_R0, 0, 0, Scaled(PS_SCALE_4));
    def.PSRGBInputs[1] = PSInputs(In(PS_REG_R0), In(PS_REG_C1), 0, 0);
    def.PSRGBOutputs[1] = Out(PS_REG_R0, 0, 0, Scaled(PS_SCALE_4));
    // Blur writes constant 1 for this shader, which the entry 0xE does not match, so SetConstant
    // leaves the weights in place.
    MapC0(def, 0, 0xE);  // the weights are the shader's own
    // Both stages need k: stage 0 reads its alpha and stage 1 its colour.
    MapC1(def, 0, 1);
    MapC1(def, 1, 1);
    return def;
}

// Colour scale: r0 = 4 t0 k, colour and alpha.
D3DPIXELSHADERDEF ColourScale() {
    // One stage is enough, since without a dot product colour and alpha can be scaled side by
    // side.
    D3DPIXELSHADERDEF def = Definition(1, 1);
    def.PSRGBInputs[0] = PSInputs(In(PS_REG_T0), In(PS_REG_C1), 0, 0);
    def.PSRGBOutputs[0] = Out(PS_REG_R0, 0, 0, Scaled(PS_SCALE_4));
    def.PSAlphaInputs[0] = PSInputs(In(PS_REG_T0, 0, true), In(PS_REG_C1, 0, true), 0, 0);
    def.PSAlphaOutputs[0] = Out(PS_REG_R0, 0, 0, Scaled(PS_SCALE_4));
    MapC1(def, 0, 1);
    return def;
}

// A stage r = a x + b y of two registers pairs, colour and alpha alike.
void SumStage(D3DPIXELSHADERDEF& def, uint32_t stage, uint32_t a, uint32_t x, uint32_t b, uint32_t y, uint32_t out) {
    def.PSRGBInputs[stage] = PSInputs(a, x, b, y);
    def.PSRGBOutputs[stage] = Out(0, 0, out);
    // The alpha half reads the same registers through their alpha component; without the flag it
    // would take blue. kOne stays 1 either way, being the inverted zero register.
    def.PSAlphaInputs[stage] = PSInputs(a | PS_INPUT_ALPHA, x | PS_INPUT_ALPHA, b | PS_INPUT_ALPHA, y | PS_INPUT_ALPHA);
    def.PSAlphaOutputs[stage] = Out(0, 0, out);
}

// Weighted sum: r0 = t0 c0 + t1 c1 + t2 c2 + t3 c3.
D3DPIXELSHADERDEF WeightedSum() {
    // A stage can add only two products, so the four taps are summed in pairs into r0 and r1 and
    // the third stage joins the halves.
    D3DPIXELSHADERDEF def = Definition(3, 4);
    SumStage(def, 0, In(PS_REG_T0), In(PS_REG_C0), In(PS_REG_T1), In(PS_REG_C1), PS_REG_R0);
    SumStage(def, 1, In(PS_REG_T2), In(PS_REG_C0), In(PS_REG_T3), In(PS_REG_C1), PS_REG_R1);
    SumStage(def, 2, In(PS_REG_R0), kOne, In(PS_REG_R1), kOne, PS_REG_R0);
    // Each tap has a constant of its own, 0 to 3 in texture order, so the weights could differ;
    // Blur sets all four alike.
    MapC0(def, 0, 0);
    MapC1(def, 0, 1);
    MapC0(def, 1, 2);
    MapC1(def, 1, 3);
    return def;
}

// Average: r0 = a t0 + (1 - a) t1, r1 = a t2 + (1 - a) t3, r0 = a r0 + (1 - a) r1.
D3DPIXELSHADERDEF Average() {
    D3DPIXELSHADERDEF def = Definition(3, 4);
    // The inverted constant is 127/255, so the two weights add to exactly 1 and a flat area keeps
    // its brightness. Over both levels the taps weigh about 0.252, 0.250, 0.250 and 0.248.
    const uint32_t a = In(PS_REG_C0), rest = In(PS_REG_C0, PS_MAP_INVERT);
    SumStage(def, 0, In(PS_REG_T0), a, In(PS_REG_T1), rest, PS_REG_R0);
    SumStage(def, 1, In(PS_REG_T2), a, In(PS_REG_T3), rest, PS_REG_R1);
    SumStage(def, 2, In(PS_REG_R0), a, In(PS_REG_R1), rest, PS_REG_R0);
    for (uint32_t s = 0; s < 3; ++s) {
        // The grey is part of the definition itself, in each stage, so Blur has no constant to set
        // for this shader.
        def.PSConstant0[s] = kAverageGrey;
        MapC0(def, s, 0xE);
    }
    return def;
}

// Constants 0 to 3 of every quad pass: the transpose of S x V x P.
void SetQuadTransform() {
    gfx::D3DMATRIX scale{}, view, projection, sv, svp;
    // Corners at 1 are scaled to 2, and the projection is 4 wide and 4 high, so they land on the
    // clip-space edge and the quad fills the target.
    scale.m[0][0] = 2.0f;
    scale.m[1][1] = 2.0f;
    scale.m[2][2] = 1.0f;
    scale.m[3][3] = 1.0f;
    // The eye sits 3.5 in front of the quad, inside the 0.2 to 20 depth range, so the quad is not
    // clipped.
    const gfx::D3DVECTOR eye = {0.0f, 0.0f, -3.5f}, at = {0.0f, 0.0f, 0.0f}, up = {0.0f, 1.0f, 0.0f};
    gfx::D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    gfx::D3DXMatrixOrthoLH(&projection, 4.0f, 4.0f, 0.2f, 20.0f);
    gfx::D3DXMatrixMultiply(&sv, &scale, &view);
    gfx::D3DXMatrixMultiply(&svp, &sv, &projection);
    float transposed[4][4];
    // D3DX matrices multiply row vectors, while each dp4 in the program takes one constant as a
    // column of the matrix, hence the transpose.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) transposed[r][c] = svp.m[c][r];
    gfx::D3DDevice_SetVertexShaderConstant(0, transposed, 4);
}

void SetTaps(const float taps[4][2]) {
    // The last two components stay zero: the program adds all four to the texture coordinate, and
    // a changed fourth one would alter the projective divide.
    float constants[4][4] = {};
    for (int i = 0; i < 4; ++i) {
        constants[i][0] = taps[i][0];
        constants[i][1] = taps[i][1];
    }
    gfx::D3DDevice_SetVertexShaderConstant(4, constants, 4);
}

void SetSourceStages(gfx::D3DBaseTexture* pSource, uint32_t address, uint32_t stages) {
    using namespace gfx;
    // Every stage samples the same raster; only the tap offsets in constants 4 to 7 differ, so one
    // draw reads it in several places.
    for (uint32_t s = 0; s < stages; ++s) {
        QvXboxSetCachedTexture(s, pSource);
        QvXboxSetCachedTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        QvXboxSetCachedTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        QvXboxSetCachedTextureStageState(s, D3DTSS_MIPFILTER, D3DTEXF_NONE);
        QvXboxSetCachedTextureStageState(s, D3DTSS_ADDRESSU, address);
        QvXboxSetCachedTextureStageState(s, D3DTSS_ADDRESSV, address);
    }
}

void ClearStages(uint32_t stages) {
    QvXboxSetCachedTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    // Unbinding matters between blur passes: the raster just read is the next pass's render target
    // and must not still be bound as a texture.
    for (uint32_t s = 0; s < stages; ++s) QvXboxSetCachedTexture(s, nullptr);
}

void SetDepth(bool on) {
    // Writes fixed values and remembers nothing, so turning depth back on leaves both test and
    // write enabled, whatever they were before.
    SetRenderStateValue(qvRENDERSTATEZTESTENABLE, on ? 1 : 0);
    SetRenderStateValue(qvRENDERSTATEZWRITEENABLE, on ? 1 : 0);
}

// The four taps of a separable pass at offsets o (in texels) along one
// axis of a side of `side` texels; the other coordinate nudged alike.
void AxisTaps(bool vertical, const float (&offsets)[4], float side, float taps[4][2]) {
    for (int i = 0; i < 4; ++i) {
        // The nudge pulls each tap towards zero. On a side of 256, offset 1.5 gives 0.00586 -
        // 0.001 = 0.00486, and -2.5 gives -0.00977 + 0.001 = -0.00877.
        const float along = offsets[i] / side + (offsets[i] < 0.0f ? kTapNudge : -kTapNudge);
        taps[i][0] = vertical ? kTapNudge : along;
        taps[i][1] = vertical ? along : kTapNudge;
    }
}

}  // namespace

// An owner may already have called Release; the handles are then cleared and this second call does
// nothing.
GlowXbox::~GlowXbox() { Release(); }

// Builds the shader definitions, the vertex program and the quad. The definitions stay in members
// because SetConstant needs their mappings at draw time. A pixel shader that fails only warns,
// while a failure in the vertex half returns false; what was made until then waits for Release.
bool GlowXbox::Init() {
    using namespace gfx;
    m_definitions[SHADER_LUMINANCE_SCALE] = LuminanceScale();
    m_definitions[SHADER_COLOUR_SCALE] = ColourScale();
    m_definitions[SHADER_WEIGHTED_SUM] = WeightedSum();
    m_definitions[SHADER_AVERAGE] = Average();
    for (uint32_t i = 0; i < NUM_SHADERS; ++i) {
        const bool made = D3DDevice_CreatePixelShader(&m_definitions[i], &m_shaders[i]) == D3D_OK;
        ZU_WARNING(made, "Glow: pixel shader %u could not be made", i);
    }
    // Register 0 takes the position and register 1 the texture coordinate, matching v0 and v1 in
    // the program. The missing fourth component of the position reads as 1, which the dp4 lines
    // need for the translation.
    const uint32_t declaration[] = {D3DVSD_STREAM_TOKEN | 0, D3DVSD_REG_TOKEN | D3DVSDT_FLOAT3 << 16 | 0,
                                    D3DVSD_REG_TOKEN | D3DVSDT_FLOAT2 << 16 | 1, D3DVSD_END_TOKEN};
    XGBUFFER* pProgram = nullptr;
    // The length leaves out the string's closing zero.
    if (XGAssembleShader("glowquad", kQuadProgram, sizeof kQuadProgram - 1, 0, nullptr, &pProgram, nullptr, nullptr) !=
        D3D_OK)
        return false;
    const HRESULT made = D3DDevice_CreateVertexShader(
        declaration, static_cast<const uint32_t*>(pProgram->GetBufferPointer()), &m_vertexShader, 0);
    // Released before the result is tested, so the failing path does not leak the assembled
    // program.
    pProgram->Release();
    if (made != D3D_OK) return false;
    constexpr uint32_t kWriteOnly = 0x8, kManaged = 1;
    if (D3DDevice_CreateVertexBuffer(kQuadBytes, kWriteOnly, 0, kManaged, &m_quad) != D3D_OK) return false;
    uint8_t* pBytes = nullptr;
    if (D3DVertexBuffer_Lock(m_quad, 0, kQuadBytes, &pBytes, 0) != D3D_OK) return false;
    std::memcpy(pBytes, kQuad, kQuadBytes);
    return true;
}

// Each object is detached from the device before it is deleted, so no current state names a dead
// one, and its handle is cleared, which makes repeated calls harmless.
void GlowXbox::Release() {
    using namespace gfx;
    for (D3DPixelShader*& pShader : m_shaders) {
        if (pShader == nullptr) continue;
        if (QvXboxGetCurrentPixelShader() == pShader) QvXboxSetCurrentPixelShader(nullptr);
        D3DDevice_DeletePixelShader(pShader);
        pShader = nullptr;
    }
    if (m_vertexShader != 0) {
        if (QvXboxGetCurrentVertexShader() == m_vertexShader) QvXboxSetCurrentVertexShader(D3DFVF_XYZ);
        D3DDevice_DeleteVertexShader(m_vertexShader);
        m_vertexShader = 0;
    }
    if (m_quad != nullptr) {
        D3DDevice_SetStreamSource(0, nullptr, 0);
        D3DResource_Release(m_quad);
        m_quad = nullptr;
    }
}

// Points the camera at a target and loads everything the quad needs except textures and pixel
// shader. On false no update is open, so the caller must draw nothing and skip EndPass; the camera
// still holds the new raster until Blur restores it.
bool GlowXbox::BeginPass(QvCamera* pCamera, QvRaster* pTarget, const float taps[4][2]) {
    QvCameraSetRaster(pCamera, pTarget);
    if (QvCameraBeginUpdate(pCamera) == nullptr) return false;
    // After the begin: the camera's update loads its own transform into
    // the low vertex constants.
    gfx::D3DDevice_SetStreamSource(0, m_quad, kQuadStride);
    QvXboxSetCurrentVertexShader(m_vertexShader);
    SetQuadTransform();
    // With null taps the offsets of an earlier pass stay in constants 4 to 7.
    if (taps != nullptr) SetTaps(taps);
    // The quad winds against the engine's default culling.
    SetRenderStateValue(qvRENDERSTATECULLMODE, ENGINE_CULL_NONE);
    return true;
}

void GlowXbox::EndPass(QvCamera* pCamera) { QvCameraEndUpdate(pCamera); }

// Scales work 0 into work 1, then alternates the two as source and target, reporting the last one
// written through pResult. That index is set on every path, so the caller can use it without a
// check. Both rasters are overwritten; the camera's rasters are put back at the end.
void GlowXbox::Blur(int32_t blurType, bool greyscale, float intensity, int32_t passes, QvCamera* pCamera,
                    ScreenRaster (&work)[2], int32_t* pResult) {
    using namespace gfx;
    *pResult = 1;
    if (m_quad == nullptr || m_vertexShader == 0) return;
    QvRaster* pSavedRaster = QvCameraGetRaster(pCamera);
    QvRaster* pSavedZRaster = QvCameraGetZRaster(pCamera);
    // The passes draw without depth, so the camera's depth raster is taken off while it points at
    // the work rasters.
    QvCameraSetZRaster(pCamera, nullptr);
    uint32_t savedAddressU = 0, savedAddressV = 0;
    QvXboxGetCachedTextureStageState(0, D3DTSS_ADDRESSU, &savedAddressU);
    QvXboxGetCachedTextureStageState(0, D3DTSS_ADDRESSV, &savedAddressV);

    // Scale pass: work 0 into work 1.
    const float quarter = intensity / 4.0f;
    const uint32_t scaleShader = greyscale ? SHADER_LUMINANCE_SCALE : SHADER_COLOUR_SCALE;
    // Real zeros rather than null, because the vertex program adds the offsets in any case and
    // would otherwise use those of the last blur.
    const float noTaps[4][2] = {};
    if (BeginPass(pCamera, work[1].raster, noTaps)) {
        SetDepth(false);
        SetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE, 0);
        QvXboxSetCachedTexture(0, RasterTexture(work[0].raster));
        QvXboxSetCachedTexture(1, nullptr);
        // Source and target have the same side, so each pixel takes one texel and needs no
        // filtering.
        QvXboxSetCachedTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
        QvXboxSetCachedTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
        QvXboxSetCachedTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
        QvXboxSetCachedTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
        QvXboxSetCachedTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
        QvXboxSetCachedTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, kCount2);
        QvXboxSetCurrentPixelShader(m_shaders[scaleShader]);
        // The constant holds a quarter of the intensity because the shader multiplies by 4, which
        // allows intensities up to 4; higher ones act as 4. An intensity of 1.5 gives 0.375,
        // stored as 96/255, and comes out as about 1.51.
        SetConstant(m_definitions[scaleShader], 1, PackColour(quarter, quarter, quarter, 1.0f));
        QvXboxDrawVertices(D3DPT_QUADLIST, 0, 4);
        QvXboxSetCachedTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        ClearStages(1);
        SetDepth(true);
        EndPass(pCamera);
    }
    QvXboxSetCurrentPixelShader(nullptr);

    const int32_t side = QvRasterGetWidth(work[0].raster);
    const float w = static_cast<float>(side), h = static_cast<float>(side);
    int32_t count = 0;
    // An unknown blur type leaves the count at 0, and the scaled picture in work 1 is the result.
    // Three box passes end in work 0; a separable blur has an even count and ends in work 1.
    if (blurType == BLUR_BOX) count = passes;
    if (blurType == BLUR_SEPARABLE_BOX || blurType == BLUR_SEPARABLE_WEIGHTED) count = 2 * passes;
    // The scale pass has just written work 1, so the first blur pass reads that one.
    int32_t source = 1;
    for (int32_t pass = 0; pass < count; ++pass) {
        const int32_t target = 1 - source;
        D3DBaseTexture* pSource = RasterTexture(work[source].raster);
        if (blurType == BLUR_BOX) {
            // The corners of a square two texels wide, centred half a texel off in each axis; the
            // averaging shader gives each about a quarter.
            const float taps[4][2] = {{-0.5f / w, -0.5f / h}, {-0.5f / w, 1.5f / h}, {1.5f / w, 1.5f / h}, {1.5f / w, -0.5f / h}};
            if (BeginPass(pCamera, work[target].raster, taps)) {
                SetDepth(false);
                SetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE, 1);
                // One and zero replace the target's old content, which is an earlier stage of the
                // same picture.
                SetRenderStateValue(qvRENDERSTATESRCBLEND, ENGINE_BLEND_ONE);
                SetRenderStateValue(qvRENDERSTATEDESTBLEND, ENGINE_BLEND_ZERO);
                SetSourceStages(pSource, D3DTADDRESS_CLAMPTOEDGE, 4);
                QvXboxSetCachedTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                QvXboxSetCurrentPixelShader(m_shaders[SHADER_AVERAGE]);
                QvXboxDrawVertices(D3DPT_QUADLIST, 0, 4);
                ClearStages(4);
                SetDepth(true);
                EndPass(pCamera);
            }
        } else if (blurType == BLUR_SEPARABLE_BOX) {
            const bool vertical = s_passCounter % 2 == 0;
            float taps[4][2];
            // Both axes use the same four offsets, two texels apart; only the order differs, which
            // merely shifts the slightly unequal weights.
            const float verticalOffsets[4] = {-0.5f, 1.5f, 3.5f, -2.5f};
            const float horizontalOffsets[4] = {-0.5f, -2.5f, 1.5f, 3.5f};
            AxisTaps(vertical, vertical ? verticalOffsets : horizontalOffsets, vertical ? h : w, taps);
            // Counted before the pass is tried, so a failed begin cannot swap the axes of later
            // passes.
            ++s_passCounter;
            if (BeginPass(pCamera, work[target].raster, taps)) {
                SetDepth(false);
                SetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE, 1);
                SetRenderStateValue(qvRENDERSTATESRCBLEND, ENGINE_BLEND_ONE);
                SetRenderStateValue(qvRENDERSTATEDESTBLEND, ENGINE_BLEND_ZERO);
                SetSourceStages(pSource, D3DTADDRESS_CLAMP, 4);
                for (uint32_t s = 0; s < 4; ++s) {
                    QvXboxSetCachedTextureStageState(s, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                    QvXboxSetCachedTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                    QvXboxSetCachedTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
                }
                QvXboxSetCurrentPixelShader(m_shaders[SHADER_AVERAGE]);
                QvXboxDrawVertices(D3DPT_QUADLIST, 0, 4);
                ClearStages(4);
                SetDepth(true);
                EndPass(pCamera);
            }
        } else {
            const bool vertical = s_passCounter % 2 == 0;
            // Together with the positive set this makes eight taps, two texels apart from -6.5 to
            // 7.5. The shader samples four at a time, so the pass draws twice.
            const float negative[4] = {-0.5f, -2.5f, -4.5f, -6.5f};
            const float positive[4] = {1.5f, 3.5f, 5.5f, 7.5f};
            float negativeTaps[4][2], positiveTaps[4][2];
            AxisTaps(vertical, negative, vertical ? h : w, negativeTaps);
            AxisTaps(vertical, positive, vertical ? h : w, positiveTaps);
            if (BeginPass(pCamera, work[target].raster, negativeTaps)) {
                SetDepth(false);
                SetRenderStateValue(qvRENDERSTATECULLMODE, ENGINE_CULL_NONE);
                SetRenderStateValue(qvRENDERSTATESTENCILENABLE, 0);
                SetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE, 1);
                SetSourceStages(pSource, D3DTADDRESS_CLAMP, 4);
                QvXboxSetCurrentPixelShader(m_shaders[SHADER_WEIGHTED_SUM]);
                const uint32_t weight = PackColour(kWeight, kWeight, kWeight, kWeight);
                for (uint32_t c = 0; c < 4; ++c) SetConstant(m_definitions[SHADER_WEIGHTED_SUM], c, weight);
                SetRenderStateValue(qvRENDERSTATESRCBLEND, ENGINE_BLEND_ONE);
                // The first draw replaces the target; the second is blended with one and one and
                // adds its four taps to it. Swapping the two would lose half the sum.
                SetRenderStateValue(qvRENDERSTATEDESTBLEND, ENGINE_BLEND_ZERO);
                QvXboxDrawVertices(D3DPT_QUADLIST, 0, 4);
                // Only the offsets change; transform, shader and textures carry over from the
                // first draw.
                SetTaps(positiveTaps);
                SetRenderStateValue(qvRENDERSTATEDESTBLEND, ENGINE_BLEND_ONE);
                QvXboxDrawVertices(D3DPT_QUADLIST, 0, 4);
                ClearStages(4);
                SetDepth(true);
                EndPass(pCamera);
            }
            ++s_passCounter;
        }
        source = target;
    }
    *pResult = source;
    QvXboxSetCurrentPixelShader(nullptr);
    QvXboxSetCachedTextureStageState(0, D3DTSS_ADDRESSU, savedAddressU);
    QvXboxSetCachedTextureStageState(0, D3DTSS_ADDRESSV, savedAddressV);
    // Composite sizes and draws its panels on the camera's raster, so the original must be back
    // before Blur returns.
    QvCameraSetRaster(pCamera, pSavedRaster);
    QvCameraSetZRaster(pCamera, pSavedZRaster);
}

// Draws a raster as a screen-aligned strip of two triangles, in pixels, with v running from 1 at
// y0 to 0 at y1. With noDepth set, depth test and write are on afterwards, whatever they were
// before.
void DrawRasterPanel(QvCamera* pCamera, QvRaster* pRaster, float x0, float y0, float x1, float y1,
                     uint32_t srcBlend, uint32_t destBlend, bool noDepth) {
    const float z = QvIm2DGetNearScreenZ();
    // All four corners share one value, so the texture is mapped without perspective.
    const float rhw = 1.0f / QvCameraGetNearClipPlane(pCamera);
    QvIm2DVertex v[4] = {
        {x0, y0, z, rhw, kWhite, 0.0f, 1.0f},
        {x0, y1, z, rhw, kWhite, 0.0f, 0.0f},
        {x1, y0, z, rhw, kWhite, 1.0f, 1.0f},
        {x1, y1, z, rhw, kWhite, 1.0f, 0.0f},
    };
    RenderStateScope saved(kQuadStatesAndCull);
    SetRenderStateValue(qvRENDERSTATECULLMODE, ENGINE_CULL_NONE);
    SetRenderStateValue(qvRENDERSTATESRCBLEND, srcBlend);
    SetRenderStateValue(qvRENDERSTATEDESTBLEND, destBlend);
    SetRenderStateValue(qvRENDERSTATETEXTUREFILTER, ENGINE_FILTER_LINEAR);
    QvRenderStateSet(qvRENDERSTATETEXTURERASTER, pRaster);
    if (noDepth) SetDepth(false);
    QvIm2DRenderPrimitive(qvPRIMTYPETRISTRIP, v, 4);
    if (noDepth) SetDepth(true);
}

// A failure to make rasters or quad only warns and the entity lives on: Render returns while there
// is no grab raster, and Blur returns without a quad or vertex shader.
Glow::Glow(const AttributePacket* pPacket) : Base(pPacket) {
    // The calls stay outside the warnings, which builds without reports
    // compile out.
    const bool rastersMade = MakeRasters(m_rasterSize);
    ZU_WARNING(rastersMade, "Glow: its rasters could not be made");
    RegisterMsg(m_renderMsg, iMsgDoRender.GetName(), kCameraFormat);
    LinkMsg(m_renderMsg, kCameraFormat, EVENT_PRIORITY_DEFAULT);
    const bool quadMade = m_xbox.Init();
    ZU_WARNING(quadMade, "Glow: the screen quad could not be made");
}

Glow::~Glow() {
    DestroyRasters();
    m_xbox.Release();
    // The reverse of the constructor: the link goes first, while the message is still registered.
    UnLinkMsg(m_renderMsg);
    UnRegisterMsg(m_renderMsg);
}

bool Glow::MakeRasters(int32_t side) {
    // Creation stops at the first failure and the rest is then destroyed, so the set is complete
    // or empty.
    const bool made = m_grab.Create(side) && m_work[0].Create(side) && m_work[1].Create(side);
    if (!made) DestroyRasters();
    return made;
}

void Glow::DestroyRasters() {
    // Also runs on rasters that were not created or are already gone, as after a failed
    // MakeRasters, so Destroy has to accept those.
    m_grab.Destroy();
    m_work[0].Destroy();
    m_work[1].Destroy();
}

void Glow::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_Threshold: threshold = it->GetAs_QvFloat(); break;
            case CMD_BlurPasses: blurPasses = it->GetAs_QvInt32(); break;
            case CMD_BlurType: blurType = it->GetAs_QvInt32(); break;
            case CMD_Intensity: intensity = it->GetAs_QvFloat(); break;
            case CMD_Greyscale: greyscale = it->GetAs_QvUInt32(); break;
            case CMD_RasterSize:
                // Zero selects the small side and every other value the large one.
                m_rasterSize = it->GetAs_QvUInt32() == 0 ? SMALL_RASTER : LARGE_RASTER;
                // The old set goes before the new one is made, so both are not held at once. If
                // the new set fails, the glow stays off until a later size command succeeds.
                DestroyRasters();
                if (!MakeRasters(m_rasterSize)) ZU_WARNING(false, "Glow: its rasters could not be made");
                break;
            default: break;
        }
    }
}

void Glow::HandleEvents(const CMsg& msg) {
    // The message's data is the camera pointer itself; zero means no camera and is ignored.
    if (msg.Id == GetMsgId(m_renderMsg) && msg.Data != 0) Render(reinterpret_cast<QvCamera*>(msg.Data));
}

void Glow::Composite(QvCamera* pCamera, QvRaster* pResult, const EffectStateScope& states) {
    if (QvCameraBeginUpdate(pCamera) == nullptr) return;
    const QvRaster* pRaster = QvCameraGetRaster(pCamera);
    const float W = static_cast<float>(QvRasterGetWidth(pRaster)), H = static_cast<float>(QvRasterGetHeight(pRaster));
    SetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE, 1);
    // One and one add the glow to the picture already there, so black areas of the result leave
    // the screen unchanged.
    DrawRasterPanel(pCamera, pResult, 0.0f, 0.0f, W, H, ENGINE_BLEND_ONE, ENGINE_BLEND_ONE, false);
    // The two previews replace what lies under them: the untouched grab at 160 x 120 pixels on the
    // left, the blurred result at 150 x 120 further right. Their places are fixed pixels and do
    // not follow the raster's size.
    DrawRasterPanel(pCamera, m_grab.raster, 30.0f, 30.0f, 190.0f, 150.0f, ENGINE_BLEND_ONE, ENGINE_BLEND_ZERO, true);
    DrawRasterPanel(pCamera, pResult, 460.0f, 30.0f, 610.0f, 150.0f, ENGINE_BLEND_ONE, ENGINE_BLEND_ZERO, true);
    // Put back while the camera's update is still open, after the last panel.
    states.Restore();
    QvCameraEndUpdate(pCamera);
}

void Glow::Render(QvCamera* pCamera) {
    // The grab raster stands for all three, since MakeRasters does not leave a partial set.
    if (pCamera == nullptr || QvCameraGetRaster(pCamera) == nullptr || m_grab.raster == nullptr) return;
    // Made ahead of the first pass, so that it precedes every state change below; Composite calls
    // its Restore.
    const EffectStateScope states;
    GrabScreenRect(m_grabDevice, m_topLeft, m_bottomRight, m_grab.raster);
    GlowThresholdPass(m_glowDevice, m_grab.raster, m_work[0].raster, threshold);
    // Blur receives the threshold's output in work 0 and may overwrite it; m_result must be read
    // only after this call.
    m_xbox.Blur(blurType, greyscale != 0, intensity, blurPasses, pCamera, m_work, &m_result);
    Composite(pCamera, m_work[m_result].raster, states);
}
