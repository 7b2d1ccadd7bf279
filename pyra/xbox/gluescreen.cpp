// The least forms of the corona test (its projection), the flare and the
// grade: recorded draws.
#include "pyra/xbox/gluescreen.h"

#include <cmath>

#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/types/vfxinitread.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"

namespace {

// Projects a corona to the screen and records flare and grade requests instead of drawing them.
// Glue_CoronaBegin goes from world to view to clip space to pixels, rejecting the corona at the
// first test it fails, and fills the state that the flare is later handed. The recorded calls
// gather in one unlocked list.
constexpr float kVisibleIntensity = 0.01f;

std::vector<GlueScreenCall> g_calls;

// The colour is copied, or stored as zeros when null; the effect is kept as a bare address.
void Record(const char* call, const vec4flt* colour, uint32_t flags, const void* effect) {
    g_calls.push_back({call, colour != nullptr ? *colour : vec4flt{}, flags, effect});
}

}  // namespace

bool Glue_CoronaBegin(TEffectCorona* corona, QvCamera* camera, CoronaScreenState* state) {
    if (corona == nullptr || camera == nullptr || state == nullptr) return false;
    *state = CoronaScreenState{};
    const uint8_t* init = corona->pInit;
    vec4flt p = {{corona->worldMatrix.m[12], corona->worldMatrix.m[13], corona->worldMatrix.m[14]}, 1.0f};
    const uint32_t flags = VFXInitRead<uint32_t>(init, 20);
    if (!(flags & (TEffectCorona::kFlag_AddOffset | TEffectCorona::kFlag_SetOffset))) {
        p.x += VFXInitRead<float>(init, 48);
        p.y += VFXInitRead<float>(init, 52);
        p.z += VFXInitRead<float>(init, 56);
    }
    // Negated so that a not-a-number alpha is rejected too.
    if (!(corona->alpha >= kVisibleIntensity)) return false;
    mat44flt view;
    VFXGlue_GetCameraViewMatrix(camera, &view);
    vec4flt v;
    mat44flt_TransformVec4(&view, &p, &v);
    if (!(v.z > VFXGlue_GetNearClip(camera))) return false;
    mat44flt projection;
    VFXGlue_GetProjectionMatrix(camera, &projection);
    vec4flt clip;
    mat44flt_TransformVec4(&projection, &v, &clip);
    // Keeps the divisions by clip.w below valid.
    if (!(clip.w > 0.0f)) return false;
    QvRaster* raster = QvCameraGetRaster(camera);
    if (raster == nullptr) return false;
    const float w = static_cast<float>(QvRasterGetWidth(raster));
    const float h = static_cast<float>(QvRasterGetHeight(raster));
    int16_t x0 = 0, y0 = 0;
    QvRasterGetOffset(raster, &x0, &y0);
    // The reciprocal view window, unsigned: the projection may mirror x.
    const QvV2d* window = QvCameraGetViewWindow(camera);
    if (window == nullptr || !(window->x > 0.0f) || !(window->y > 0.0f)) return false;
    // Pixels covered by one unit at the corona's depth: a window of 0.5, a width of 640 and a
    // clip.w of 10 give 64.
    state->unitX = (1.0f / window->x) * 0.5f * w / clip.w;
    state->unitY = (1.0f / window->y) * 0.5f * h / clip.w;
    const float size = VFXInitRead<float>(init, 28);
    const float sx = state->unitX * size, sy = state->unitY * size;
    const float cx = (1.0f + clip.x / clip.w) * 0.5f * w;
    const float cy = (1.0f - clip.y / clip.w) * 0.5f * h;
    // Tested relative to the viewport, before its offset is added. A rejection here leaves state
    // partly filled.
    if (!(cx + sx > 0.0f && cx - sx < w && cy + sy > 0.0f && cy - sy < h)) return false;
    state->toCentreX = 0.5f * w - cx;
    state->toCentreY = 0.5f * h - cy;
    state->screenX = cx + x0;
    state->screenY = cy + y0;
    state->angle = -std::atan2(state->unitY * state->toCentreX, state->unitX * state->toCentreY) *
                   VFXInitRead<float>(init, 60);
    // 1 at the centre and 0 at a viewport corner. Halfway to the corner q is 0.75, and the stored
    // square 0.5625.
    float q = 1.0f - 4.0f * (state->toCentreX * state->toCentreX + state->toCentreY * state->toCentreY) / (w * w + h * h);
    q = q < 0.0f ? 0.0f : (q > 1.0f ? 1.0f : q);
    state->centreFalloff = q * q;
    return true;
}

void Glue_FlareRender(TEffectFlare* flare, QvCamera*, const CoronaScreenState* state) {
    Record("Glue_FlareRender", nullptr, state != nullptr ? state->occlusionDone : 0, flare);
}
// The three floats are not recorded.
void Glue_ScreenGrade(QvCamera*, const vec4flt* colour, float, float, float, int32_t blend) {
    Record("Glue_ScreenGrade", colour, static_cast<uint32_t>(blend), nullptr);
}

// Returns the live list itself, so a caller can clear it.
std::vector<GlueScreenCall>& Glue_ScreenCalls() { return g_calls; }
