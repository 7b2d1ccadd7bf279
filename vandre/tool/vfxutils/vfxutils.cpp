// Vector helpers and render-state savers of the effect renderers.
#include "vandre/tool/vfxutils/vfxutils.h"

#include <cmath>

#include "vandre/src/qvtexture.h"
#include "vandre/src/renderstatescope.h"

namespace {

constexpr uintptr_t kVertexAlphaOn = 1;
constexpr uintptr_t kBlendSrcAlpha = 5;
constexpr uintptr_t kBlendOne = 2;
constexpr uintptr_t kBlendInvSrcAlpha = 6;

}  // namespace

// The sums are formed before the call that stores them, so the output may be one of the inputs.
// The other helpers here that write a vector work the same way.
void Vec3Add(const vec4flt* a, const vec4flt* b, vec4flt* out) {
    vec3flt_Set(a->x + b->x, a->y + b->y, a->z + b->z, out);
}

void Vec3Sub(const vec4flt* a, const vec4flt* b, vec4flt* out) {
    vec3flt_Set(a->x - b->x, a->y - b->y, a->z - b->z, out);
}

void Vec3Cross(const vec4flt* a, const vec4flt* b, vec4flt* out) {
    vec3flt_Set(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x, out);
}

void Vec3Assign(const vec4flt* source, vec4flt* destination) { vec3flt_Set(source->x, source->y, source->z, destination); }

void Vec3Normalize(const vec4flt* source, vec4flt* destination) {
    const float squared = source->x * source->x + source->y * source->y + source->z * source->z;
    // The limit applies to the square: 2^-30 means a length of 2^-15, about 0.00003. The test also
    // keeps the division below away from zero.
    if (squared < kNormalizeThreshold) {
        vec3flt_Set(0.0f, 0.0f, 0.0f, destination);
        return;
    }
    const float length = std::sqrt(squared);
    vec3flt_Set(source->x / length, source->y / length, source->z / length, destination);
}

// t is not clamped, so values outside 0..1 extrapolate along the line.
void Vec3Lerp(const vec4flt* a, const vec4flt* b, float t, vec4flt* out) {
    vec3flt_Set(a->x + (b->x - a->x) * t, a->y + (b->y - a->y) * t, a->z + (b->z - a->z) * t, out);
}

float Vec3DistanceAligned(const vec4flt* a, const vec4flt* b) {
    const float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The old value is read in the initialiser list, before the body overwrites it. Savers of one
// state must end in the reverse order of their creation, as nested scopes do.
RenderStateSaver::RenderStateSaver(QvRenderState state, uintptr_t value)
    : m_state(state), m_saved(GetRenderStateValue(state)) {
    SetRenderStateValue(state, value);
}

RenderStateSaver::~RenderStateSaver() { SetRenderStateValue(m_state, m_saved); }

// A null texture selects no raster. The raster found before is held as a plain number and written
// back, so it must outlive the saver.
TextureRasterSaver::TextureRasterSaver(QvTexture* texture)
    : RenderStateSaver(qvRENDERSTATETEXTURERASTER,
                       reinterpret_cast<uintptr_t>(texture != nullptr ? QvTextureGetRaster(texture) : nullptr)) {}

BlendModeSaver::BlendModeSaver(int32_t mode) : m_blending(mode >= 0 && mode <= 2) {
    m_vertexAlpha = static_cast<uint32_t>(GetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE));
    // Only the vertex alpha state is touched here, so the two blend factors keep the values they
    // had.
    if (!m_blending) {
        SetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE, 0);
        return;
    }
    SetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE, kVertexAlphaOn);
    m_destBlend = static_cast<uint32_t>(GetRenderStateValue(qvRENDERSTATEDESTBLEND));
    m_srcBlend = static_cast<uint32_t>(GetRenderStateValue(qvRENDERSTATESRCBLEND));
    // With source 0.8 at alpha 0.25 over 0.4, mode 0 gives 0.2 + 0.4 = 0.6 and the others 0.2 +
    // 0.3 = 0.5.
    SetRenderStateValue(qvRENDERSTATEDESTBLEND, mode == 0 ? kBlendOne : kBlendInvSrcAlpha);
    SetRenderStateValue(qvRENDERSTATESRCBLEND, kBlendSrcAlpha);
}

BlendModeSaver::~BlendModeSaver() {
    // For other modes the saved factors were never read; restoring them would write their initial
    // zeros into the device states.
    if (m_blending) {
        SetRenderStateValue(qvRENDERSTATESRCBLEND, m_srcBlend);
        SetRenderStateValue(qvRENDERSTATEDESTBLEND, m_destBlend);
    }
    SetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE, m_vertexAlpha);
}

namespace {
// Not owned: the pointer is usable only as long as the camera lives, and it stays until the next
// Glue_SetCamera.
QvCamera* g_glueCamera = nullptr;
}  // namespace

QvCamera* Glue_GetCamera() { return g_glueCamera; }

void Glue_SetCamera(QvCamera* camera) { g_glueCamera = camera; }
