// The screen grab pass and the helpers the screen passes share.
#include "modules/fx/glow/screengrab.h"

#include <algorithm>
#include <functional>

#include "common/assert.h"
#include "platform/gfx/d3d.h"
#include "platform/gfx/d3dx.h"
#include "platform/gfx/rasterstates.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/src/qvtexture.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t kCount2 = 2;  // two texture coordinates
constexpr uint32_t kAllChannels = 0x01010101;
// Lies between the near plane 1 and the far plane 20 of the projection in CopyPass, so the quad is
// not clipped. The projection is orthographic, so this depth does not change the quad's size.
constexpr float kGrabDepth = 2.0f;

// Laid out as D3DFVF_XYZ | D3DFVF_TEX1 reads it: position, then one pair of texture coordinates.
// The draw call uses its size as the stride, so a new field needs a matching vertex format.
struct GrabVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(GrabVertex) == 20);

gfx::D3DMATRIX Identity() {
    gfx::D3DMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// The device surfaces held for one grab, released on every path.
struct HeldSurfaces {
    gfx::D3DSurface* back = nullptr;
    gfx::D3DSurface* depth = nullptr;
    gfx::D3DSurface* target = nullptr;
    // The Get calls in CopyPass each hand over a reference, and this gives back those that were
    // obtained. A null member was never obtained and is skipped.
    ~HeldSurfaces() {
        if (target != nullptr) gfx::D3DResource_Release(target);
        if (back != nullptr) gfx::D3DResource_Release(back);
        if (depth != nullptr) gfx::D3DResource_Release(depth);
    }
};

// Writes straight to the device, past the engine's cached states, so it may only run between the
// capture and the applying of a state block. The result is a plain copy: colour from the texture,
// no blending, no depth, no culling.
void SetGrabStates() {
    using namespace gfx;
    // The texture stage states below take effect only while no pixel shader is set.
    D3DDevice_SetPixelShader(nullptr);
    D3DDevice_SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    D3DDevice_SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    D3DDevice_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    D3DDevice_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    D3DDevice_SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    D3DDevice_SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMPTOEDGE);
    D3DDevice_SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMPTOEDGE);
    D3DDevice_SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    D3DDevice_SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    D3DDevice_SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, kCount2);
    D3DDevice_SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_CURRENT);
    D3DDevice_SetTextureStageState(0, D3DTSS_MIPMAPLODBIAS, 0);
    D3DDevice_SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    // A disabled stage ends the chain, so whatever the later stages hold cannot change the colour.
    D3DDevice_SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    D3DDevice_SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    D3DDevice_SetRenderState(D3DRS_ZWRITEENABLE, 0);
    D3DDevice_SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    D3DDevice_SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    D3DDevice_SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    D3DDevice_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    D3DDevice_SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    D3DDevice_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DDevice_SetRenderState(D3DRS_FOGCOLOR, 0);
    D3DDevice_SetRenderState(D3DRS_FOGENABLE, 0);
    D3DDevice_SetRenderState(D3DRS_COLORVERTEX, 0);
    D3DDevice_SetRenderState(D3DRS_AMBIENT, 0);
    D3DDevice_SetRenderState(D3DRS_BLENDCOLOR, 0);
    D3DDevice_SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    D3DDevice_SetRenderState(D3DRS_SPECULARENABLE, 0);
    D3DDevice_SetRenderState(D3DRS_LIGHTING, 0);
    D3DDevice_SetRenderState(D3DRS_BLENDCOLOR, 0xFFFFFFFFu);
    D3DDevice_SetRenderState(D3DRS_COLORWRITEENABLE, kAllChannels);
}

using D3DBaseTextureRef = std::function<gfx::D3DBaseTexture*(gfx::D3DSurface* back)>;


// One copy pass into level 0 of the target's texture: the device state
// captured in a state block, the source drawn as a quad of `quad`, the
// state applied back and the back buffer and depth made the targets again.
// `factor` non-null: the colour is the texture minus that texture factor.
bool CopyPass(const ScreenGrabDevice& device, D3DBaseTextureRef source, QvRaster* pTarget, const GrabVertex (&quad)[4],
              const uint32_t* factor) {
    using namespace gfx;
    // A null raster or one without a texture ends here, before any device state has been touched.
    D3DTexture* pTexture = RasterTexture(pTarget);
    if (!device.valid || pTexture == nullptr) return false;
    // Pushes out what the driver still holds in its cache, so that the state block captures the
    // states the engine has asked for.
    _qvXbFlushCacheBuffer();
    // Declared before the first Get call, so that every return below releases what was obtained by
    // then.
    HeldSurfaces held;
    if (D3DDevice_GetBackBuffer(0, &held.back) != D3D_OK) return false;
    // A device drawing without a depth buffer has none to give back.
    if (D3DDevice_GetDepthStencilSurface(&held.depth) != D3D_OK) held.depth = nullptr;
    uint32_t block = 0;
    // The capture has to precede the first state change. Render targets are not part of a state
    // block, which is why the back and depth surfaces are held separately and set again at the
    // end.
    const bool haveBlock = D3DDevice_CreateStateBlock(D3DSBT_ALL, &block) == D3D_OK;
    ZU_WARNING(haveBlock, "Unable to create stateblock");
    if (!haveBlock) return false;

    bool drawn = false;
    D3DSURFACE_DESC targetDesc{};
    // The target is bound without a depth buffer. If either step fails the draw is skipped, but
    // control still reaches the restoring calls below.
    if (D3DTexture_GetSurfaceLevel(pTexture, 0, &held.target) == D3D_OK &&
        D3DDevice_SetRenderTarget(held.target, nullptr) == D3D_OK) {
        D3DSurface_GetDesc(held.target, &targetDesc);
        // The device keeps its viewport across target changes: cover the target.
        const D3DVIEWPORT8 viewport = {0, 0, targetDesc.Width, targetDesc.Height, 0.0f, 1.0f};
        D3DDevice_SetViewport(&viewport);
        const D3DMATRIX identity = Identity();
        D3DMATRIX projection;
        // A view one unit wide and one high: x = -0.5 maps to -1 and x = 0.5 to 1, so the quads
        // from -0.5 to 0.5 cover the target exactly.
        D3DXMatrixOrthoLH(&projection, 1.0f, 1.0f, 1.0f, 20.0f);
        D3DDevice_SetTransform(D3DTS_VIEW, &identity);
        D3DDevice_SetTransform(D3DTS_WORLD, &identity);
        D3DDevice_SetTransform(D3DTS_PROJECTION, &projection);
        SetGrabStates();
        if (factor != nullptr) {
            // Must follow SetGrabStates, which sets the same three stage states for a plain copy.
            // Subtraction stops at 0: with a factor byte of 127 a channel of 200 becomes 73 and
            // one of 100 becomes 0.
            D3DDevice_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SUBTRACT);
            D3DDevice_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            D3DDevice_SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            D3DDevice_SetRenderState(D3DRS_TEXTUREFACTOR, *factor);
        }
        D3DDevice_SetTexture(0, source(held.back));
        D3DDevice_SetTexture(1, nullptr);
        D3DDevice_SetVertexShader(D3DFVF_XYZ | D3DFVF_TEX1);
        drawn = D3DDevice_DrawVerticesUP(D3DPT_TRIANGLESTRIP, 4, quad, sizeof(GrabVertex)) == D3D_OK;
        D3DDevice_SetTexture(0, nullptr);
    }
    // Reached whether or not the draw succeeded. The held surfaces are released only after the
    // targets are set, when `held` goes out of scope.
    D3DDevice_ApplyStateBlock(block);
    D3DDevice_DeleteStateBlock(block);
    D3DDevice_SetRenderTarget(held.back, held.depth);
    return drawn;
}

}  // namespace

bool GrabScreenRect(const ScreenGrabDevice& device, ScreenPoint topLeft, ScreenPoint bottomRight, QvRaster* pRaster) {
    // Fetched only for its size and released at once; CopyPass takes its own reference for the
    // drawing.
    gfx::D3DSurface* pBack = nullptr;
    if (gfx::D3DDevice_GetBackBuffer(0, &pBack) != gfx::D3D_OK) return false;
    gfx::D3DSURFACE_DESC desc{};
    gfx::D3DSurface_GetDesc(pBack, &desc);
    gfx::D3DResource_Release(pBack);
    const float W = static_cast<float>(desc.Width), H = static_cast<float>(desc.Height);
    // Fractions become texels: 0.25 of a 640 wide buffer is 160. Values outside 0..1 are allowed,
    // as the clamped addressing repeats the edge texels. T goes with y = -0.5, the bottom of the
    // target, which is what mirrors the picture.
    const float L = W * topLeft.x, T = H * topLeft.y, R = W * bottomRight.x, B = H * bottomRight.y;
    // The back buffer is read as a linear texture, in texels.
    const GrabVertex quad[4] = {
        {-0.5f, -0.5f, kGrabDepth, L, T},
        {0.5f, -0.5f, kGrabDepth, R, T},
        {-0.5f, 0.5f, kGrabDepth, L, B},
        {0.5f, 0.5f, kGrabDepth, R, B},
    };
    // The back buffer is bound by a cast, without a copy or a further reference; HeldSurfaces
    // keeps it alive during the draw.
    return CopyPass(device, [](gfx::D3DSurface* back) { return reinterpret_cast<gfx::D3DBaseTexture*>(back); },
                    pRaster, quad, nullptr);
}

bool GlowThresholdPass(const ScreenGrabDevice& device, QvRaster* pSource, QvRaster* pTarget, float threshold) {
    gfx::D3DTexture* pSourceTexture = RasterTexture(pSource);
    if (pSourceTexture == nullptr) return false;
    // Clamped, so that the factor cannot wrap round through its low byte.
    const float t = std::clamp(threshold, 0.0f, 1.0f);
    // A higher threshold takes less away. Threshold 1 gives 0, a plain copy; 0.5 gives 127 (127.5
    // cut down); 0 gives 255, which leaves black.
    const uint32_t b = static_cast<uint32_t>((1.0f - t) * 255.0f) & 0xFF;
    const uint32_t factor = b << 24 | b << 16 | b << 8 | b;
    // The source is an ordinary texture, so its coordinates run 0..1. v = 1 sits at the bottom, so
    // the rows keep their order and the mirroring left by the grab is passed on unchanged.
    const GrabVertex quad[4] = {
        {-0.5f, -0.5f, kGrabDepth, 0.0f, 1.0f},
        {0.5f, -0.5f, kGrabDepth, 1.0f, 1.0f},
        {-0.5f, 0.5f, kGrabDepth, 0.0f, 0.0f},
        {0.5f, 0.5f, kGrabDepth, 1.0f, 0.0f},
    };
    return CopyPass(device, [pSourceTexture](gfx::D3DSurface*) -> gfx::D3DBaseTexture* { return pSourceTexture; },
                    pTarget, quad, &factor);
}

// Call it on an empty holder: both pointers are overwritten without freeing what they held.
bool ScreenRaster::Create(int32_t side) {
    raster = QvRasterCreate(side, side, 32, qvRASTERTYPECAMERATEXTURE);
    texture = raster != nullptr ? QvTextureCreate(raster) : nullptr;
    if (texture == nullptr) {
        // Without a texture nothing else owns the raster, so it has to be destroyed by itself
        // here.
        if (raster != nullptr) QvRasterDestroy(raster);
        raster = nullptr;
        return false;
    }
    return true;
}

// Only the texture is destroyed, as it takes the raster with it. Clearing both pointers makes a
// second call harmless.
void ScreenRaster::Destroy() {
    if (texture != nullptr) QvTextureDestroy(texture);
    texture = nullptr;
    raster = nullptr;
}

ScreenGrabDevice::ScreenGrabDevice() : valid(true) {}

// The pointer is borrowed: no reference is added, so the caller must not release it.
gfx::D3DTexture* RasterTexture(QvRaster* pRaster) {
    if (pRaster == nullptr) return nullptr;
    QvXboxRasterExt* pExt = QvXboxRasterGetExtension(pRaster);
    return pExt != nullptr ? static_cast<gfx::D3DTexture*>(pExt->resource) : nullptr;
}


namespace {

// The engine states the passes set; the texture raster is kept apart.
constexpr QvRenderState kScopedEngineStates[] = {
    qvRENDERSTATETEXTUREADDRESSU, qvRENDERSTATETEXTUREADDRESSV, qvRENDERSTATEZTESTENABLE,
    qvRENDERSTATEZWRITEENABLE,    qvRENDERSTATETEXTUREFILTER,   qvRENDERSTATESRCBLEND,
    qvRENDERSTATEDESTBLEND,       qvRENDERSTATEVERTEXALPHAENABLE, qvRENDERSTATEFOGENABLE,
    qvRENDERSTATECULLMODE,        qvRENDERSTATESTENCILENABLE,   qvRENDERSTATESHADEMODE,
};

// The combiner constants of the eight stages (both), the final combiner's
// two and the texture modes, which loading a pixel shader writes.
uint32_t ScopedDeviceState(int i) {
    using namespace gfx;
    // Counts on the sixteen constants having consecutive state numbers. Together with the three
    // cases below this makes the 19 values of kDeviceStates, so i must stay in 0..18.
    if (i < 16) return D3DRS_PSCONSTANT0_0 + static_cast<uint32_t>(i);
    if (i == 16) return D3DRS_PSFINALCOMBINERCONSTANT0;
    if (i == 17) return D3DRS_PSFINALCOMBINERCONSTANT1;
    return D3DRS_PSTEXTUREMODES;
}

}  // namespace

// Only reads, so it can run before a camera update is open, unlike Restore.
EffectStateScope::EffectStateScope() {
    // The saved values are matched to their states by index alone, so the table and the array must
    // grow together.
    static_assert(sizeof kScopedEngineStates / sizeof kScopedEngineStates[0] == kEngineStates);
    for (int i = 0; i < kEngineStates; ++i) QvRenderStateGet(kScopedEngineStates[i], &m_engine[i]);
    QvRenderStateGet(qvRENDERSTATETEXTURERASTER, &m_raster);
    for (uint32_t s = 0; s < kStages; ++s) {
        for (uint32_t t = 0; t < kStageTypes; ++t) QvXboxGetCachedTextureStageState(s, t, &m_stage[s][t]);
        QvXboxGetCachedTexture(s, &m_textures[s]);
    }
    for (int i = 0; i < kDeviceStates; ++i) m_device[i] = gfx::D3DDevice_GetRenderState(ScopedDeviceState(i));
    m_vertexShader = QvXboxGetCurrentVertexShader();
    m_pixelShader = QvXboxGetCurrentPixelShader();
}

void EffectStateScope::Restore() const {
    // The shaders go first because loading a pixel shader writes the combiner states, which the
    // last loop then sets to their saved values.
    QvXboxSetCurrentPixelShader(m_pixelShader);
    QvXboxSetCurrentVertexShader(m_vertexShader);
    for (int i = 0; i < kEngineStates; ++i) SetRenderStateValue(kScopedEngineStates[i], m_engine[i]);
    QvRenderStateSet(qvRENDERSTATETEXTURERASTER, m_raster);
    // After the engine's: its states reach some of the same stage states.
    for (uint32_t s = 0; s < kStages; ++s) {
        for (uint32_t t = 0; t < kStageTypes; ++t) QvXboxSetCachedTextureStageState(s, t, m_stage[s][t]);
        QvXboxSetCachedTexture(s, m_textures[s]);
    }
    for (int i = 0; i < kDeviceStates; ++i) gfx::D3DDevice_SetRenderState(ScopedDeviceState(i), m_device[i]);
    _qvXbFlushCacheBuffer();
}
