// The screen tint's tiled shader pass and flat colour, and the shadow
// caster entity.
#include "modules/fx/glow/screentint.h"

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/graphics/displaylist.h"
#include "framework/core/graphics/shadowcaster.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/world/factory.h"
#include "modules/fx/glow/combiners.h"
#include "modules/fx/glow/glow.h"
#include "modules/zone/renderstatevalues.h"
#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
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

const ClassID ScreenTint::s_classId = "ScreenTint";
const ClassID ShadowCaster::s_classId = "ShadowCaster";

namespace {

constexpr char kCameraFormat[] = "QvCamera*";
constexpr uint32_t kSepiaLight = 0xFFFFE580u;  // 1.0, 229/255, 128/255
constexpr uint32_t kSepiaDark = 0xFF330D00u;   // 51/255, 13/255, 0
constexpr QvRGBA kTileClear = {0, 0, 255, 255};

// Laid out as D3DFVF_XYZRHW | D3DFVF_TEX1 reads it: a position already in target pixels, so no
// transform applies, then one pair of texture coordinates. Its size is the stride of the draw
// call.
struct TileVertex {
    float x, y, z, rhw, u, v;
};
static_assert(sizeof(TileVertex) == 24);

// r0 = L(t0); r0 = r0 + k1; r1 = r0 - k2; output r1, alpha t0's.
D3DPIXELSHADERDEF Greyscale() {
    D3DPIXELSHADERDEF def = Definition(3, 1);
    // Only the weights are fixed here. The constants k1 and k2 are written by ShadeTile for each
    // tile, which lets one shader serve both the greyscale and the tinted mode.
    def.PSConstant0[0] = kLuminanceWeights;
    def.PSRGBInputs[0] = PSInputs(In(PS_REG_T0), In(PS_REG_C0), 0, 0);
    def.PSRGBOutputs[0] = Out(PS_REG_R0, 0, 0, PS_OUTPUT_AB_DOT);
    // A stage computes A * B + C * D. With B and D set to one it becomes the plain sum of r0 and
    // k1.
    def.PSRGBInputs[1] = PSInputs(In(PS_REG_R0), kOne, In(PS_REG_C1), kOne);
    def.PSRGBOutputs[1] = Out(0, 0, PS_REG_R0);
    // The same sum with the last input negated, which turns the addition into r0 - k2.
    def.PSRGBInputs[2] = PSInputs(In(PS_REG_R0), kOne, In(PS_REG_C1, PS_MAP_IDENTITY, false, true), kOne);
    def.PSRGBOutputs[2] = Out(0, 0, PS_REG_R1);
    // The final combiner gives A * B + (1 - A) * C + D. With A, B and C zero, only r1 in D is
    // left.
    def.PSFinalCombinerInputsABCD = PSInputs(PS_REG_ZERO, PS_REG_ZERO, PS_REG_ZERO, PS_REG_R1);
    def.PSFinalCombinerInputsEFG = PSInputs(PS_REG_ZERO, PS_REG_ZERO, In(PS_REG_T0, PS_MAP_IDENTITY, true), 0);
    MapC0(def, 0, 0xE);
    // Points c1 of the second and third stages at constants 1 and 2, the indices ShadeTile passes
    // to SetConstant. Change them together.
    MapC1(def, 1, 1);
    MapC1(def, 2, 2);
    return def;
}

// r1 = L(t0); output r1 light + (1 - r1) dark, alpha 1.
D3DPIXELSHADERDEF Sepia() {
    D3DPIXELSHADERDEF def = Definition(1, 1);
    def.PSConstant0[0] = kLuminanceWeights;
    def.PSRGBInputs[0] = PSInputs(In(PS_REG_T0), In(PS_REG_C0), 0, 0);
    def.PSRGBOutputs[0] = Out(PS_REG_R1, 0, 0, PS_OUTPUT_AB_DOT);
    def.PSFinalCombinerConstant0 = kSepiaLight;
    def.PSFinalCombinerConstant1 = kSepiaDark;
    // A * B + (1 - A) * C with the luminance as A blends between the two colours. A luminance of
    // 0.5 gives the midpoint, 153, 121, 64 out of 255.
    def.PSFinalCombinerInputsABCD = PSInputs(PS_REG_R1, PS_REG_C0, PS_REG_C1, PS_REG_ZERO);
    // The output alpha is the alpha of the light colour, whose top byte 0xFF makes it 1.
    def.PSFinalCombinerInputsEFG = PSInputs(PS_REG_ZERO, PS_REG_ZERO, In(PS_REG_C0, PS_MAP_IDENTITY, true), 0);
    MapC0(def, 0, 0xE);
    return def;
}

// Sets fixed values and saves nothing. The passes switch depth off and then on again, and the
// caller's own settings come back only with the Restore in HandleEvents.
void SetDepth(bool on) {
    SetRenderStateValue(qvRENDERSTATEZTESTENABLE, on ? 1 : 0);
    SetRenderStateValue(qvRENDERSTATEZWRITEENABLE, on ? 1 : 0);
}

// Registers the render message under its name, then links the handler to it. The destructors undo
// the two steps in reverse order.
void ReRegisterRender(CEventHandler* pHandler, CEventId& id) {
    CEventHandler::RegisterMsg(id, iMsgDoRender.GetName(), kCameraFormat);
    pHandler->LinkMsg(id, kCameraFormat, EVENT_PRIORITY_DEFAULT);
}

}  // namespace

ScreenTint::ScreenTint(const AttributePacket* pPacket) : Base(pPacket) {
    ReRegisterRender(this, m_renderMsg);
    // Tile B is tried only once tile A exists, so a non-null B raster proves both. DrawTiles
    // relies on that and tests B alone.
    const bool made = m_tileA.Create(TILE) && m_tileB.Create(TILE);
    ZU_WARNING(made, "ScreenTint: its tile rasters could not be made");
    m_greyDef = Greyscale();
    m_sepiaDef = Sepia();
    // A failure here does not stop construction; DrawTiles draws nothing while either shader is
    // null.
    gfx::D3DDevice_CreatePixelShader(&m_greyDef, &m_grey);
    gfx::D3DDevice_CreatePixelShader(&m_sepiaDef, &m_sepia);
}

ScreenTint::~ScreenTint() {
    m_tileA.Destroy();
    m_tileB.Destroy();
    for (gfx::D3DPixelShader* pShader : {m_grey, m_sepia}) {
        if (pShader == nullptr) continue;
        // The driver must not keep a deleted shader as its current one, so it is unset before the
        // deletion.
        if (QvXboxGetCurrentPixelShader() == pShader) QvXboxSetCurrentPixelShader(nullptr);
        gfx::D3DDevice_DeletePixelShader(pShader);
    }
    UnLinkMsg(m_renderMsg);
    UnRegisterMsg(m_renderMsg);
}

void ScreenTint::HandleAttributes(const AttributePacket* pPacket) {
    // Settings the packet does not mention keep their values.
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        switch (id) {
            // Stored as it comes; HandleEvents ignores a value outside the known modes.
            case CMD_Mode: mode = it->GetAs_QvInt32(); break;
            case CMD_TintRed:
            case CMD_TintGreen:
            // The index comes from the command id, so the three tint ids must stay consecutive and
            // in this order. A byte value of 51 becomes 0.2 and 255 becomes 1.
            case CMD_TintBlue: tint[id - CMD_TintRed] = static_cast<float>(it->GetAs_QvUInt32()) / 255.0f; break;
            case CMD_ColourRed:
            case CMD_ColourGreen:
            case CMD_ColourBlue:
            case CMD_ColourAlpha: {
                // The colour commands carry a pointer to a byte, unlike the tints, which carry a
                // number. A null pointer leaves the channel as it was.
                const auto* pByte = static_cast<const uint8_t*>(it->GetAs_void_ptr());
                if (pByte != nullptr) colour[id - CMD_ColourRed] = *pByte;
                break;
            }
            case CMD_SrcBlend: srcBlend = it->GetAs_QvInt32(); break;
            case CMD_DestBlend: destBlend = it->GetAs_QvInt32(); break;
            default: break;
        }
    }
}

void ScreenTint::HandleEvents(const CMsg& msg) {
    // The message data is the camera being rendered; without one there is nothing to draw on.
    if (msg.Id != GetMsgId(m_renderMsg) || msg.Data == 0) return;
    auto* pCamera = reinterpret_cast<QvCamera*>(msg.Data);
    if (mode < MODE_GREYSCALE || mode > MODE_FLAT) return;
    // Taken before any drawing, since the passes below change states that their own narrower
    // scopes do not cover.
    const EffectStateScope states;
    if (mode == MODE_FLAT)
        DrawFlatColour(pCamera);
    else
        DrawTiles(pCamera, mode);
    // The drawing calls have closed their own updates by now, and the engine accepts states only
    // inside one, so another is opened just for the restore.
    if (QvCameraBeginUpdate(pCamera) == nullptr) return;
    states.Restore();
    QvCameraEndUpdate(pCamera);
}

// Draws tile A through the chosen shader into tile B, by pointing the camera at B for the length
// of the pass. True means the update was opened and the quad submitted.
bool ScreenTint::ShadeTile(QvCamera* pCamera, int32_t tileMode) {
    using namespace gfx;
    QvRaster* pSavedRaster = QvCameraGetRaster(pCamera);
    QvRaster* pSavedZRaster = QvCameraGetZRaster(pCamera);
    QvCameraSetRaster(pCamera, m_tileB.raster);
    // The tile is drawn without a depth raster; the quad neither tests nor writes depth.
    QvCameraSetZRaster(pCamera, nullptr);
    QvRGBA clear = kTileClear;
    QvCameraClear(pCamera, &clear, qvCAMERACLEARIMAGE);
    bool drawn = false;
    if (QvCameraBeginUpdate(pCamera) != nullptr) {
        {
            // The inner block ends before QvCameraEndUpdate, so that the saved states go back
            // while the update is still open.
            RenderStateScope saved(kQuadStatesAndCull);
            SetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE, 0);
            SetRenderStateValue(qvRENDERSTATETEXTUREFILTER, ENGINE_FILTER_NEAREST);
            SetDepth(false);
            SetRenderStateValue(qvRENDERSTATECULLMODE, ENGINE_CULL_NONE);
            SetRenderStateValue(qvRENDERSTATETEXTUREADDRESS, ENGINE_ADDRESS_CLAMP);
            // Set after the engine's filter and address states, because those reach the same stage
            // states and would overwrite these values if they came later.
            QvXboxSetCachedTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
            QvXboxSetCachedTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
            QvXboxSetCachedTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
            QvXboxSetCachedTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
            QvXboxSetCachedTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
            QvXboxSetCachedTexture(0, RasterTexture(m_tileA.raster));
            QvXboxSetCachedTexture(1, nullptr);
            const bool sepia = tileMode == MODE_SEPIA;
            QvXboxSetCurrentPixelShader(sepia ? m_sepia : m_grey);
            // The constants follow the shader, as loading it writes the combiner constants. Plain
            // greyscale has to write zeros, or the tint of an earlier frame would remain.
            if (!sepia) {
                const bool tinted = tileMode == MODE_TINTED;
                // Red and green are added to the grey while blue is taken away. A grey of 0.5 with
                // the tint 0.2, 0.1, 0.1 becomes 0.7, 0.6, 0.4.
                SetConstant(m_greyDef, 1, tinted ? PackColour(tint[0], tint[1], 0.0f, 0.0f) : 0);
                SetConstant(m_greyDef, 2, tinted ? PackColour(0.0f, 0.0f, tint[2], 0.0f) : 0);
            }
            // Corners half a pixel out from the pixel centres: one texel a pixel.
            const float lo = -0.5f, hi = static_cast<float>(TILE) - 0.5f;
            // The v coordinate runs against y: the top edge samples v = 1, the last row of the
            // grab, where the top of the screen rectangle landed. Tile B therefore comes out
            // upright.
            const TileVertex strip[4] = {
                {lo, hi, 0.0f, 1.0f, 0.0f, 0.0f},
                {lo, lo, 0.0f, 1.0f, 0.0f, 1.0f},
                {hi, hi, 0.0f, 1.0f, 1.0f, 0.0f},
                {hi, lo, 0.0f, 1.0f, 1.0f, 1.0f},
            };
            QvXboxSetCurrentVertexShader(D3DFVF_XYZRHW | D3DFVF_TEX1);
            QvXboxDrawVerticesUP(D3DPT_TRIANGLESTRIP, 4, strip, sizeof(TileVertex));
            QvXboxSetCachedTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
            // Tile A is the render target of the next grab, so it should not stay bound as a
            // texture.
            QvXboxSetCachedTexture(0, nullptr);
        }
        SetDepth(true);
        QvCameraEndUpdate(pCamera);
        drawn = true;
    }
    // From here on everything also runs when the update could not be opened, so the camera always
    // gets its own rasters back.
    QvXboxSetCurrentPixelShader(nullptr);
    QvCameraSetRaster(pCamera, pSavedRaster);
    QvCameraSetZRaster(pCamera, pSavedZRaster);
    return drawn;
}

// Grabs, shades and draws back one square after another, and returns how many squares reached the
// picture.
int32_t ScreenTint::DrawTiles(QvCamera* pCamera, int32_t tileMode) {
    const QvRaster* pRaster = QvCameraGetRaster(pCamera);
    if (pRaster == nullptr || m_tileB.raster == nullptr || m_grey == nullptr || m_sepia == nullptr) return 0;
    const int32_t W = QvRasterGetWidth(pRaster), H = QvRasterGetHeight(pRaster);
    const float fw = static_cast<float>(W), fh = static_cast<float>(H), side = static_cast<float>(TILE);
    int32_t tiles = 0;
    // A picture that is no multiple of TILE gets a last column and row that hang over the edge.
    // The grab repeats edge texels there, and the overhang falls outside the raster when drawn.
    // Each quad covers only its own square, so later grabs still read unshaded pixels.
    for (int32_t x = 0; x < W; x += TILE) {
        for (int32_t y = 0; y < H; y += TILE) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            // The grab reads texel centres and the quads run half a pixel out
            // from the integer pixel centres, so texels map one to one. The
            // grab lands mirrored top to bottom, so its rows are sampled from
            // the rectangle's far side: their centres lie half a texel above
            // each edge (+ 0.5 there would shift the picture up a row).
            GrabScreenRect(m_device, {(fx + 0.5f) / fw, (fy - 0.5f) / fh},
                           {(fx + side + 0.5f) / fw, (fy + side - 0.5f) / fh}, m_tileA.raster);
            // A square that cannot be shaded is left as it was and not counted; the others still
            // go ahead.
            if (!ShadeTile(pCamera, tileMode)) continue;
            // A separate update from the one in ShadeTile, because the camera now targets the
            // picture again instead of tile B.
            if (QvCameraBeginUpdate(pCamera) == nullptr) continue;
            SetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE, 0);
            SetRenderStateValue(qvRENDERSTATECULLMODE, ENGINE_CULL_NONE);
            {
                // The shaded tile is upright: no flip on the way back.
                const float z = QvIm2DGetNearScreenZ(), rhw = 1.0f / QvCameraGetNearClipPlane(pCamera);
                const float x0 = fx - 0.5f, y0 = fy - 0.5f, x1 = fx + side - 0.5f, y1 = fy + side - 0.5f;
                QvIm2DVertex v[4] = {
                    {x0, y0, z, rhw, 0xFFFFFFFFu, 0.0f, 0.0f},
                    {x0, y1, z, rhw, 0xFFFFFFFFu, 0.0f, 1.0f},
                    {x1, y0, z, rhw, 0xFFFFFFFFu, 1.0f, 0.0f},
                    {x1, y1, z, rhw, 0xFFFFFFFFu, 1.0f, 1.0f},
                };
                // Covers only the blends, the filter and the raster. Cull mode and vertex alpha,
                // set above, wait for the Restore in HandleEvents.
                RenderStateScope saved(kQuadStates);
                SetRenderStateValue(qvRENDERSTATETEXTUREFILTER, ENGINE_FILTER_NEAREST);
                SetDepth(false);
                // One and zero make the tile replace the picture instead of mixing with it.
                SetRenderStateValue(qvRENDERSTATESRCBLEND, ENGINE_BLEND_ONE);
                SetRenderStateValue(qvRENDERSTATEDESTBLEND, ENGINE_BLEND_ZERO);
                QvRenderStateSet(qvRENDERSTATETEXTURERASTER, m_tileB.raster);
                QvIm2DRenderPrimitive(qvPRIMTYPETRISTRIP, v, 4);
            }
            SetDepth(true);
            QvCameraEndUpdate(pCamera);
            ++tiles;
        }
    }
    return tiles;
}

void ScreenTint::DrawFlatColour(QvCamera* pCamera) {
    const QvRaster* pRaster = QvCameraGetRaster(pCamera);
    // The raster is tested first, so that no update is opened and left unclosed on this return.
    if (pRaster == nullptr || QvCameraBeginUpdate(pCamera) == nullptr) return;
    const float W = static_cast<float>(QvRasterGetWidth(pRaster)), H = static_cast<float>(QvRasterGetHeight(pRaster));
    // The array is ordered red, green, blue, alpha, while the vertex wants alpha in the top byte.
    // The values 0x10, 0x20, 0x30, 0x80 pack to 0x80102030.
    const uint32_t packed = uint32_t{colour[3]} << 24 | uint32_t{colour[0]} << 16 | uint32_t{colour[1]} << 8 | colour[2];
    const float z = QvIm2DGetNearScreenZ(), rhw = 1.0f / QvCameraGetNearClipPlane(pCamera);
    // Half a pixel out from the integer pixel centres, so that the edge pixels are covered too.
    // The texture coordinates stay 0 as no texture is bound.
    QvIm2DVertex v[4] = {
        {-0.5f, -0.5f, z, rhw, packed, 0.0f, 0.0f},
        {-0.5f, H - 0.5f, z, rhw, packed, 0.0f, 0.0f},
        {W - 0.5f, -0.5f, z, rhw, packed, 0.0f, 0.0f},
        {W - 0.5f, H - 0.5f, z, rhw, packed, 0.0f, 0.0f},
    };
    {
        RenderStateScope saved(kQuadStates);
        // Lets the alpha of the packed colour take part in the blend chosen by the two blend
        // settings.
        SetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE, 1);
        SetRenderStateValue(qvRENDERSTATESRCBLEND, static_cast<uint32_t>(srcBlend));
        SetRenderStateValue(qvRENDERSTATEDESTBLEND, static_cast<uint32_t>(destBlend));
        SetRenderStateValue(qvRENDERSTATETEXTUREFILTER, ENGINE_FILTER_LINEAR);
        SetDepth(false);
        // The strip winds against the engine's default culling.
        SetRenderStateValue(qvRENDERSTATECULLMODE, ENGINE_CULL_NONE);
        QvRenderStateSet(qvRENDERSTATETEXTURERASTER, nullptr);
        QvIm2DRenderPrimitive(qvPRIMTYPETRISTRIP, v, 4);
    }
    SetDepth(true);
    QvCameraEndUpdate(pCamera);
}

ShadowCaster::ShadowCaster(const AttributePacket* pPacket) : Base(pPacket) {
    // May be null. The entity then lives on without a model, and each later use of the clump tests
    // for it.
    m_clump = Factory::InitClumpFrame(pPacket, this);
    ZU_WARNING(m_clump != nullptr, "ShadowCaster: no model to cast a shadow");
    ReRegisterRender(this, m_renderMsg);
}

ShadowCaster::~ShadowCaster() {
    // The message is unlinked before the clump goes, so no render request can arrive for a
    // destroyed model.
    UnLinkMsg(m_renderMsg);
    UnRegisterMsg(m_renderMsg);
    if (m_clump != nullptr) QVS::ClumpHelper::DestroyClump(m_clump);
    m_clump = nullptr;
}

void ShadowCaster::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    if (m_clump != nullptr) QVS::ClumpHelper::HandleSystemCommands(m_clump, pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_A: parameterA = it->GetAs_QvUInt32(); break;
            case CMD_B: parameterB = it->GetAs_QvFloat(); break;
            case CMD_C: parameterC = it->GetAs_QvUInt32(); break;
            case CMD_D: parameterD = it->GetAs_QvUInt32(); break;
            case CMD_E: parameterE = it->GetAs_QvUInt32(); break;
            case CMD_Mark:
                // The value is kept even without a model, but it is applied to the clump only if
                // there is one at this moment.
                mark = it->GetAs_QvUInt32();
                if (m_clump != nullptr) MarkClumpAsShadowCaster(m_clump, static_cast<int32_t>(mark));
                break;
            default: break;
        }
    }
}

void ShadowCaster::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(m_renderMsg) && msg.Data != 0) RequestShadow(reinterpret_cast<QvCamera*>(msg.Data));
}

bool ShadowCaster::RequestShadow(QvCamera* pCamera) {
    // A clump already marked as a shadow caster is not requested here, so CMD_Mark can change
    // whether this entity asks for a shadow. A camera without a display list has nowhere to put
    // the record.
    if (m_clump == nullptr || IsClumpShadowCaster(m_clump) || QpDisplayListFromCamera(pCamera) == nullptr) return false;
    ShadowCasterRecord* pRecord = ShadowCasterRecordAlloc();
    if (pRecord == nullptr) return false;
    pRecord->reserved = 0;
    pRecord->clump = m_clump;
    // The letters do not follow the order of the record: C gives the blur passes, B the intensity,
    // E the bounding box and D the bounding sphere.
    pRecord->blurPasses = parameterC;
    pRecord->intensity = parameterB;
    pRecord->unused = parameterA;
    pRecord->showBoundingBox = parameterE;
    pRecord->showBoundingSphere = parameterD;
    // Once added, the record is left to the display list. If adding fails it still belongs to this
    // method, which has to release it.
    if (AddShadowCasterToDisplayList(pCamera, pRecord, 0)) return true;
    ShadowCasterRelease(pRecord);
    return false;
}
