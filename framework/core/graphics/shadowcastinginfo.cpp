// The projected shadow: the shadow camera and its rasters, the per-frame
// update (light, caster, blur, intensity, receivers, debug display) and the
// shadow-casting pipeline.
#include "framework/core/graphics/shadowcastinginfo.h"

#include <cmath>

#include "common/assert.h"
#include "framework/core/graphics/shadowreceiving.h"
#include "framework/core/graphics/stagestates.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/world/level.h"
#include "framework/toolkits/world/worlddebugdraw.h"
#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/qvdevice.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvmatrixinv.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/pipe/p2/xbox/qpxblights.h"
#include "vandre/world/pipe/p2/xbox/qxxbatomicnode.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"

namespace {

using namespace stagestates;

// The shader plug-in's id stamps the pipeline.
constexpr uint32_t kShaderPluginId = 0xC445;

// Engine render-state values.
enum : uintptr_t {
    // Values repeat because they belong to different render states: 1 is on, a zero blend factor
    // or nearest filtering, depending on the state it is given to. The compiler does not catch a
    // mix-up.
    kOff = 0,
    kOn = 1,
    kBlendZero = 1,
    kBlendOne = 2,
    kBlendSrcAlpha = 5,
    kBlendInvSrcAlpha = 6,
    kBlendInvDestColour = 10,
    kCompareGreater = 5,
    kCompareAlways = 8,
    kFilterNearest = 1,
    kFilterLinear = 2,
    kAddressClamp = 3,
};
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kDebugSphereColour = 0xFFFFFF00u;
constexpr uint32_t kDebugBoxColour = 0xFF00FFFFu;
constexpr uint32_t kDebugFrustumColour = 0xFFFF00FFu;
constexpr float kLightAxesSize = 50.0f;
constexpr float kShadowFrustumSize = 20.0f;

// Made and destroyed by the two functions at the end; the caster atomics are drawn through this
// one pipeline.
QxPipeline* g_castingPipeline = nullptr;

// The engine takes each state value as a void pointer, so numbers are cast here, while rasters are
// passed to QvRenderStateSet directly.
void Set(QvRenderState state, uintptr_t value) { QvRenderStateSet(state, reinterpret_cast<void*>(value)); }

// A quad over the whole side x side raster at screen depth z.
void DrawScreenQuad(float side, float z, float rhw, uint32_t colour, float du, float dv) {
    // The corner order makes a strip of two triangles that cover the square. With a side of 256,
    // the last corner lies at (256, 256) with texture coordinates (1 + du, 1 + dv); the offsets
    // are in texture units, where one texel is 1 / side.
    QvIm2DVertex quad[4];
    const float corners[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
    for (int32_t i = 0; i < 4; ++i) {
        const float cx = corners[i][0], cy = corners[i][1];
        quad[i] = {cx * side, cy * side, z, rhw, colour, cx + du, cy + dv};
    }
    QvIm2DRenderPrimitive(qvPRIMTYPETRISTRIP, quad, 4);
}

// Lighting is switched off for casters, since their colour does not matter: the blend in the
// render callback turns it black anyway.
void ShadowCastingLightingCallBack(void*) {
    State(gfx::D3DRS_AMBIENT, 0);
    State(gfx::D3DRS_LIGHTING, 0);
    QvXboxLightsEnable(0, false);
}

// Every covered pixel becomes black: both blend factors are zero.
void ShadowCastingRenderCallBack(QxXboxInstancedHeader* header, void* object, uint8_t objectType, uint32_t flags) {
    if (header == nullptr) return;
    gfx::D3DDevice_SetStreamSource(0, header->vertexBuffer, header->stride);
    SetVertexAlpha(true);
    State(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_ZERO);
    State(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_ZERO);
    _qxXbDefaultRenderFFPObjectSetUp(header, object, objectType, flags);
    QvXboxSetCurrentPixelShader(nullptr);
    ShadowDrawMeshes(header);
}

QpAtomic* RenderCasterAtomic(QpAtomic* atomic, void*) {
    // `ret` is read by the assertion alone. The atomic is answered regardless, so one failed draw
    // does not end the walk over the clump.
    [[maybe_unused]] QpAtomic* ret = ShadowRenderAtomicThrough(atomic, g_castingPipeline);
    ZU_ASSERT_MSG((ret == atomic), "Rendering shadowing atomic for using pipeline failed");
    return atomic;
}

// Answering the light continues the walk and answering null ends it, so the first directional
// light in the world's order wins.
QpLight* FirstDirectional(QpLight* light, void* data) {
    if (QpLightGetType(light) != qpLIGHTDIRECTIONAL) return light;
    *static_cast<QpLight**>(data) = light;
    return nullptr;
}

// The state both receiver walks share. `full` carries the stop from the inner walk over a sector's
// atomics to the outer walk over the sectors.
struct ReceiverWalk {
    ShadowReceivingDisplayElement* de;
    bool full;
};

// Collects one atomic as a receiver. The caster's own atomics are passed over, so that the clump
// does not receive its own shadow.
QpAtomic* AddReceiver(QpAtomic* atomic, void* data) {
    auto* walk = static_cast<ReceiverWalk*>(data);
    if (QpAtomicGetClump(atomic) == walk->de->m_clump) return atomic;  // the caster's own
    if (ShadowReceivingAddAtomic(walk->de, atomic)) return atomic;
    walk->full = true;  // reported once; the walk stops
    return nullptr;
}

// A null from AddReceiver ends the walk of this sector alone; the flag has to be tested here to
// end the walk over the sectors too.
QpWorldSector* AddSectorReceivers(QpWorldSector* sector, void* data) {
    QpWorldSectorForAllAtomics(sector, AddReceiver, data);
    return static_cast<ReceiverWalk*>(data)->full ? nullptr : sector;
}

}  // namespace

// --- Life --------------------------------------------------------------------

bool ShadowCastingInfo::Reset() {
    // Release reads the camera, texture and raster pointers, so they must be null or valid before
    // Reset is called, even the first time.
    Release();
    m_clump = nullptr;
    // Must be set before CreateShadowCamera at the end, which sizes the rasters from it.
    m_rasterSizeExponent = kDefaultRasterSizeExponent;
    m_intensity = 1.0f;
    m_blurPasses = 0;
    m_showBoundingBox = 0;
    m_showBoundingSphere = 0;
    m_pCamera = nullptr;
    m_casterSphere = {};
    for (QpLight*& light : m_lightArray) light = nullptr;
    for (uint32_t& word : m_spare) word = 0;
    for (float& corner : m_debugBox) corner = 0.0f;
    m_debugCount = 0;
    return CreateShadowCamera();
}

void ShadowCastingInfo::Release() {
    // The rasters go first, while the camera they must be detached from still exists. The camera
    // then leaves its world and gives up its frame before it is destroyed. With nothing created
    // this does nothing, so it may be called repeatedly.
    DestroyRasters();
    if (m_shadowCamera == nullptr) return;
    if (QpWorld* world = QvCameraGetWorld(m_shadowCamera)) CLevel::WorldRemoveCamera(world, m_shadowCamera);
    // Fetched before the camera lets go of it, because afterwards nothing here would still refer
    // to the frame.
    QvFrame* frame = QvCameraGetFrame(m_shadowCamera);
    QvCameraSetFrame(m_shadowCamera, nullptr);
    if (frame != nullptr) QvFrameDestroy(frame);
    QvCameraDestroy(m_shadowCamera);
    m_shadowCamera = nullptr;
}

bool ShadowCastingInfo::CreateShadowCamera() {
    m_shadowCamera = QvCameraCreate();
    ZU_CHECK_MSG(m_shadowCamera, false, "Unable to create shadow camera");
    // A frame that could not be created is not handled here; the check below finds the camera
    // without one.
    if (QvFrame* frame = QvFrameCreate()) QvCameraSetFrame(m_shadowCamera, frame);
    // Release copes with a half-built camera, so the same undo serves a missing frame and failed
    // rasters.
    const auto fail = [this] {
        Release();
        return false;
    };
    ZU_CHECK_MSG(QvCameraGetFrame(m_shadowCamera), fail(), "Unable to create shadow camera frame");
    if (!CreateRasters()) return fail();
    // The rays of a directional light are parallel, so a parallel projection gives the caster's
    // outline without perspective.
    QvCameraSetProjection(m_shadowCamera, qvPARALLEL);
    return true;
}

bool ShadowCastingInfo::CreateRasters() {
    DestroyRasters();
    // The side is a power of two: an exponent of 8 would give rasters of 256 x 256.
    const int32_t size = 1 << m_rasterSizeExponent;
    const auto fail = [this] {
        DestroyRasters();
        return false;
    };
    // Two pairs are made, since a raster cannot be read as a texture while it is drawn into: pair
    // 0 holds the shadow, pair 1 is the blur's other target.
    for (QvRaster*& depth : m_depthRasters) {
        depth = QvRasterCreate(size, size, 0, qvRASTERTYPEZBUFFER);
        ZU_CHECK_MSG(depth, fail(), "Depth Raster Creation Failed");
    }
    for (QvRaster*& frame : m_frameRasters) {
        frame = QvRasterCreate(size, size, 0, qvRASTERTYPECAMERATEXTURE);
        ZU_CHECK_MSG(frame, fail(), "Frame Raster Creation Failed");
    }
    // The texture is laid over frame raster 0 and does not get a raster of its own, so what is
    // drawn into that raster is what the receivers sample.
    m_shadowTexture = QvTextureCreate(m_frameRasters[0]);
    ZU_CHECK_MSG(m_shadowTexture, fail(), "Shadow Texture Creation Failed");
    // These pointers are aliases; the rasters are owned through the two arrays, and DestroyRasters
    // destroys them there once and merely nulls the aliases.
    m_shadowRaster = m_currentRaster = m_frameRasters[0];
    m_currentZRaster = m_depthRasters[0];
    m_blurRaster = m_frameRasters[1];
    m_blurZRaster = m_depthRasters[1];
    QvCameraSetRaster(m_shadowCamera, m_currentRaster);
    QvCameraSetZRaster(m_shadowCamera, m_currentZRaster);
    return true;
}

void ShadowCastingInfo::DestroyRasters() {
    // The texture would take its raster with it.
    if (m_shadowTexture != nullptr) {
        QvTextureSetRaster(m_shadowTexture, nullptr);
        QvTextureDestroy(m_shadowTexture);
        m_shadowTexture = nullptr;
    }
    if (m_shadowCamera != nullptr) {
        // Detached before the loop below, so that the camera does not keep pointers to destroyed
        // rasters.
        QvCameraSetRaster(m_shadowCamera, nullptr);
        QvCameraSetZRaster(m_shadowCamera, nullptr);
    }
    // The arrays decay to pointers in this list and lose their length, hence the fixed 2 in the
    // inner loop.
    for (QvRaster** slots : {m_depthRasters, m_frameRasters})
        for (int32_t i = 0; i < 2; ++i)
            if (slots[i] != nullptr) {
                QvRasterDestroy(slots[i]);
                slots[i] = nullptr;
            }
    m_currentRaster = m_currentZRaster = m_blurRaster = m_blurZRaster = m_shadowRaster = nullptr;
}

// --- Settings ------------------------------------------------------------------

void ShadowCastingInfo::SetClump(QpClump* pClump) {
    m_clump = pClump;
    QpWorld* world = pClump != nullptr ? QpClumpGetWorld(pClump) : nullptr;
    // The camera needs a world for the sector walk in RenderReceivers. It joins that of the first
    // clump that has one, and a camera already in a world is left there.
    if (m_shadowCamera != nullptr && world != nullptr && QvCameraGetWorld(m_shadowCamera) == nullptr)
        CLevel::WorldAddCamera(world, m_shadowCamera);
}

void ShadowCastingInfo::SetIntensity(float intensity) {
    // Written so that not-a-number fails the first test as well.
    if (!(intensity >= 0.0f)) intensity = 0.0f;
    else if (intensity > 1.0f) intensity = 1.0f;
    // ApplyIntensity depends on the range 0 to 1: above 1 it would convert a negative float to an
    // unsigned integer, which is undefined.
    m_intensity = intensity;
}

void ShadowCastingInfo::Render(QvCamera* pCamera) {
    // Null is allowed here: Update then takes the camera that was current when it was called.
    m_pCamera = pCamera;
    Update();
}

// --- The frame -----------------------------------------------------------------

void ShadowCastingInfo::Update() {
    if (m_clump == nullptr || m_shadowCamera == nullptr || m_shadowTexture == nullptr) return;
    // Sets the caster sphere, the light and the shadow camera's view, on which the later steps
    // depend. Like the other tests before the suension, it returns with the current camera's
    // update still open.
    if (!FindShadowLight()) return;
    // The shadow camera draws outside the receiving camera's update.
    QvCamera* suspended = QvCameraGetCurrentCamera();
    if (suspended == nullptr) return;
    QvCameraEndUpdate(suspended);
    // These steps must run in this order: the caster is drawn black on white, the blur softens the
    // edge, and the intensity then lifts the black to grey. The result lies in frame raster 0.
    RenderCaster();
    BlurShadow();
    ApplyIntensity();
    m_currentRaster = m_frameRasters[0];
    m_currentZRaster = m_depthRasters[0];
    QvCameraSetRaster(m_shadowCamera, m_currentRaster);
    QvCameraSetZRaster(m_shadowCamera, m_currentZRaster);
    QvTextureSetRaster(m_shadowTexture, m_frameRasters[0]);
    // The receivers are drawn into the suspended camera, so its update has to be open again first.
    if (QvCameraBeginUpdate(suspended) == nullptr) return;
    if (m_pCamera == nullptr) m_pCamera = suspended;
    RenderReceivers();
    DrawDebug();
}

bool ShadowCastingInfo::FindShadowLight() {
    // Spaced as the report's text.
    ZU_CHECK_MSG(QpClumpGetWorld( m_clump), false, "Clump does not have valid world");
    QpWorld* world = QpClumpGetWorld(m_clump);
    // A caster without atomics has no extent and casts nothing.
    if (!ClumpGetWorldBoundingSphere(m_clump, &m_casterSphere) || !(m_casterSphere.radius > 0.0f)) return false;
    // The walk writes only when it finds a directional light. Without this reset, the light of an
    // earlier call would pass the check below.
    m_lightArray[0] = nullptr;
    QpWorldForAllLights(world, FirstDirectional, &m_lightArray[0]);
    ZU_CHECK_MSG(m_lightArray[0], false, "Unable to find directional light from which to generate shadows");
    SetShadowCameraFrustum();
    return true;
}

void ShadowCastingInfo::SetShadowCameraFrustum() {
    // Everything scales with the caster's radius. For r = 10 the planes lie at 0.1 and 20, the
    // window is 12, and the camera stands 10.1 from the centre, so the sphere's front just touches
    // the near plane. The extra fifth of the window leaves a white border around the caster.
    const float r = m_casterSphere.radius;
    QvCameraSetFarClipPlane(m_shadowCamera, 2.0f * r);
    QvCameraSetNearClipPlane(m_shadowCamera, 0.01f * r);
    const QvV2d window = {1.2f * r, 1.2f * r};
    QvCameraSetViewWindow(m_shadowCamera, &window);
    QvFrame* lightFrame = QpLightGetFrame(m_lightArray[0]);
    QvFrame* frame = QvCameraGetFrame(m_shadowCamera);
    if (lightFrame == nullptr || frame == nullptr) return;
    const QvMatrix* light = QvFrameGetMatrix(lightFrame);
    QvMatrix* m = QvFrameGetMatrix(frame);
    // Orthonormalising the light's matrix keeps its direction but drops any scale, which would
    // otherwise distort the shadow. The position is replaced next.
    QvMatrixOrthoNormalize(m, light);
    const QvV3d& c = m_casterSphere.center;
    // Steps back from the centre against the light's direction: with the centre at the origin, r =
    // 10 and at = (0, -1, 0), the camera stands at (0, 10.1, 0) and looks down on the caster.
    m->pos = {c.x - 1.01f * r * light->at.x, c.y - 1.01f * r * light->at.y, c.z - 1.01f * r * light->at.z};
    QvMatrixOptimize(m, nullptr);  // the new position may end an identity
    // The matrix was written directly, so the frame has to be told that it changed.
    QvFrameUpdateObjects(frame);
}

void ShadowCastingInfo::RenderCaster() {
    QvRGBA white = {255, 255, 255, 255};
    // White stands for no shadow. The depth raster still holds the previous caster and is cleared
    // too.
    QvCameraClear(m_shadowCamera, &white, qvCAMERACLEARIMAGE | qvCAMERACLEARZ);
    if (QvCameraBeginUpdate(m_shadowCamera) == nullptr) return;
    QpClumpForAllAtomics(m_clump, RenderCasterAtomic, nullptr);
    QvCameraEndUpdate(m_shadowCamera);
}

void ShadowCastingInfo::BlurShadow() {
    const float size = static_cast<float>(1 << m_rasterSizeExponent);
    // One texel in texture coordinates.
    const float d = 1.0f / size;
    // The device samples a screen quad at its texel corners (integer pixel
    // centres), so each step averages 2 x 2 texels and the four offsets
    // cancel that sampling's drift.
    const float z = QvIm2DGetFarScreenZ();
    const float rhw = 1.0f / QvCameraGetFarClipPlane(m_shadowCamera);
    struct Step {
        QvRaster* target;
        QvRaster* targetZ;
        QvRaster* texture;
        float du, dv;
    };
    QvRaster* const a = m_frameRasters[0];
    QvRaster* const b = m_blurRaster;
    // Each step reads what the one before it wrote, and the even number of steps brings the result
    // back to raster a, which the shadow texture shows. Each coordinate is offset in two of the
    // four steps: two texels, against four drifts of half a texel.
    const Step steps[4] = {{b, m_blurZRaster, a, d, d},
                           {a, m_depthRasters[0], b, 0.0f, 0.0f},
                           {b, m_blurZRaster, a, 0.0f, d},
                           {a, m_depthRasters[0], b, d, 0.0f}};
    // Zero passes leave the outline sharp; 4 passes draw 16 quads.
    for (uint32_t pass = 0; pass < m_blurPasses; ++pass) {
        for (uint32_t i = 0; i < 4; ++i) {
            const Step& step = steps[i];
            QvCameraSetRaster(m_shadowCamera, step.target);
            QvCameraSetZRaster(m_shadowCamera, step.targetZ);
            if (QvCameraBeginUpdate(m_shadowCamera) == nullptr) continue;
            // These states are set in the first step, hold for all four and are partly undone in
            // the last. One and zero as factors make each quad replace its target, linear
            // filtering does the averaging, and the depth test is off because the depth rasters
            // are not cleared between steps.
            if (i == 0) {
                Set(qvRENDERSTATESRCBLEND, kBlendOne);
                Set(qvRENDERSTATEDESTBLEND, kBlendZero);
                Set(qvRENDERSTATEZTESTENABLE, kOff);
                Set(qvRENDERSTATEZWRITEENABLE, kOff);
                Set(qvRENDERSTATETEXTUREFILTER, kFilterLinear);
            }
            QvRenderStateSet(qvRENDERSTATETEXTURERASTER, step.texture);
            DrawScreenQuad(size, z, rhw, kWhite, step.du, step.dv);
            if (i == 3) {
                Set(qvRENDERSTATEZTESTENABLE, kOn);
                Set(qvRENDERSTATEZWRITEENABLE, kOn);
                // Unbinds the raster, which the next pass draws into.
                QvRenderStateSet(qvRENDERSTATETEXTURERASTER, nullptr);
            }
            QvCameraEndUpdate(m_shadowCamera);
        }
    }
    // ApplyIntensity draws into whatever raster the camera holds, and that must be the one under
    // the shadow texture.
    QvCameraSetRaster(m_shadowCamera, m_frameRasters[0]);
    QvCameraSetZRaster(m_shadowCamera, m_depthRasters[0]);
}

void ShadowCastingInfo::ApplyIntensity() {
    // Black becomes g (src x (1 - dst) + dst), white stays white.
    const uint32_t g = static_cast<uint32_t>((1.0f - m_intensity) * 255.99f);
    if (QvCameraBeginUpdate(m_shadowCamera) == nullptr) return;
    Set(qvRENDERSTATEVERTEXALPHAENABLE, kOn);
    QvRenderStateSet(qvRENDERSTATETEXTURERASTER, nullptr);
    Set(qvRENDERSTATEZTESTENABLE, kOff);
    Set(qvRENDERSTATEZWRITEENABLE, kOff);
    // The quad's alpha is g as well, which is 0 at full intensity and could never pass a
    // greater-than test.
    Set(qvRENDERSTATEALPHATESTFUNCTION, kCompareAlways);
    // Blurred edges stay graded. With an intensity of 0.65, g is 89: a texel of 0 becomes 89, one
    // of 128 becomes about 172, and 255 stays 255. At intensity 0, g is 255 and the shadow
    // disappears.
    Set(qvRENDERSTATESRCBLEND, kBlendInvDestColour);
    Set(qvRENDERSTATEDESTBLEND, kBlendOne);
    DrawScreenQuad(static_cast<float>(1 << m_rasterSizeExponent), QvIm2DGetNearScreenZ(),
                   1.0f / QvCameraGetNearClipPlane(m_shadowCamera), g << 24 | g << 16 | g << 8 | g, 0.0f, 0.0f);
    // Fixed values are put back, not the ones found on entry, so later drawing gets these whatever
    // was set before.
    Set(qvRENDERSTATEZTESTENABLE, kOn);
    Set(qvRENDERSTATEZWRITEENABLE, kOn);
    Set(qvRENDERSTATEALPHATESTFUNCTION, kCompareGreater);
    Set(qvRENDERSTATESRCBLEND, kBlendSrcAlpha);
    Set(qvRENDERSTATEDESTBLEND, kBlendInvSrcAlpha);
    QvCameraEndUpdate(m_shadowCamera);
}

void ShadowCastingInfo::RenderReceivers() {
    // The element lives for this call alone: it is taken, filled, drawn and freed here.
    ShadowReceivingDisplayElement* de = ShadowReceivingElementAlloc();
    if (de == nullptr) return;  // reported
    de->m_numShadowedAtomics = 0;
    // Needed before the sector walk, because AddReceiver compares each atomic's clump with it.
    de->m_clump = m_clump;
    de->m_shadowCamera = m_shadowCamera;
    de->m_receivingCamera = m_pCamera;
    de->m_intensity = m_intensity;
    // The same depth as the shadow camera's far plane, twice the radius.
    de->m_projectionDepth = 2.0f * m_casterSphere.radius;
    de->m_shadowTexture = m_shadowTexture;
    // Coordinates beyond the texture repeat its edge texels. The border left by the view window
    // keeps these white, so the shadow does not streak or tile.
    QvTextureSetAddressing(m_shadowTexture, kAddressClamp);
    QvTextureSetFilterMode(m_shadowTexture, kFilterNearest);
    ReceiverWalk walk = {de, false};
    // The walk uses the shadow camera's frustum, not the viewer's, so the candidates are the
    // atomics of sectors the shadow volume reaches.
    QvCameraForAllSectorsInFrustum(m_shadowCamera, AddSectorReceivers, &walk);
    // Also done when the walk stopped early; the receivers gathered until then still get their
    // shadow.
    ShadowReceivingRender(de);
    ShadowReceivingElementFree(de);
}

void ShadowCastingInfo::DrawDebug() {
#if !defined(HALDEN_FINAL)
    if (m_showBoundingSphere != 0) WorldDebugDraw::Sphere(m_casterSphere, kDebugSphereColour);
    if (m_showBoundingBox == 0) return;
    // The sphere's box, extended along the light through the shadow volume.
    const QvMatrix* m = QvFrameGetLTM(QvCameraGetFrame(m_shadowCamera));
    const QvV3d& c = m_casterSphere.center;
    const float r = m_casterSphere.radius;
    const float reach = 2.0f * r;
    const float centre[3] = {c.x, c.y, c.z};
    const float at[3] = {m->at.x * reach, m->at.y * reach, m->at.z * reach};
    for (int i = 0; i < 3; ++i) {
        // The box grows only towards the side the light points to. With the centre at 0, r = 10
        // and the light straight down, y runs from -10 - 20 = -30 up to 10.
        m_debugBox[i] = centre[i] - r + std::fmin(0.0f, at[i]);
        m_debugBox[3 + i] = centre[i] + r + std::fmax(0.0f, at[i]);
    }
    WorldDebugDraw::Box({m_debugBox[0], m_debugBox[1], m_debugBox[2]}, {m_debugBox[3], m_debugBox[4], m_debugBox[5]},
                        kDebugBoxColour);
    WorldDebugDraw::FrameAxes(QpLightGetFrame(m_lightArray[0]), kLightAxesSize);
    WorldDebugDraw::CameraFrustum(m_shadowCamera, kShadowFrustumSize, kDebugFrustumColour);
    ++m_debugCount;
#endif
}

// --- The casting pipeline ----------------------------------------------------------

bool CreateShadowCastingAtomicPipeline() {
    // An existing pipeline is kept, so calling this again does not leak one.
    if (g_castingPipeline == nullptr)
        g_castingPipeline = _qxXboxAllInOnePipelineCreate(QxNodeDefinitionGetXboxAtomicAllInOne(), kShaderPluginId, 0,
                                                          ShadowCastingRenderCallBack, ShadowCastingLightingCallBack);
    return g_castingPipeline != nullptr;
}

void DestroyShadowCastingAtomicPipeline() {
    if (g_castingPipeline != nullptr) _qxPipelineDestroy(g_castingPipeline);
    // Cleared so that a later create builds a new pipeline instead of keeping the destroyed one.
    g_castingPipeline = nullptr;
}

QxPipeline* GetShadowCastingAtomicPipeline() { return g_castingPipeline; }
