// Glue of the light effects: at most four engine lights of their own, placed
// in the current level.
#include "common/assert.h"
#include "framework/toolkits/world/helpers/lighthelper.h"
#include "framework/toolkits/world/level.h"
#include "pyra/src/glue/vfxglue.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qplight.h"

namespace {

// Lights cost every atomic they touch: the effects keep to a few.
constexpr int32_t kMaxEffectLights = 4;
constexpr float kDefaultConeAngle = 0.7853981f;
constexpr float kDefaultRadius = 100.0f;

// Counts the lights made here and not yet destroyed. Every light from VFXGlue_CreateLight has to
// go back through VFXGlue_DestroyLight, and no other light may, or the limit no longer matches
// what exists.
int32_t g_effectLights = 0;

}  // namespace

QpLight* VFXGlue_CreateLight(int32_t lightType, int32_t flags) {
    if (g_effectLights >= kMaxEffectLights) return nullptr;
    QpLight* light = QpLightCreate(lightType);
    if (light == nullptr) return nullptr;
    // Counted only once the engine has made the light, so a failed creation takes up no place.
    ++g_effectLights;
    // If no frame can be made the light is still set up and returned; the matrix and position
    // setters then find no frame and leave.
    if (QvFrame* frame = QvFrameCreate()) {
        QvFrameSetIdentity(frame);
        QpLightSetFrame(light, frame);
    }
    const QvRGBAReal white = {1.0f, 1.0f, 1.0f, 1.0f};
    QpLightSetColor(light, &white);
    QpLightSetConeAngle(light, kDefaultConeAngle);
    QpLightSetRadius(light, kDefaultRadius);
    QpLightSetFlags(light, flags);
    CLevel::AddLight(light);
    return light;
}

void VFXGlue_DestroyLight(QpLight* light) {
    if (light == nullptr) return;
    QVS::LightHelper::Destroy(light);
    --g_effectLights;
}

int32_t VFXGlue_NumEffectLights() { return g_effectLights; }

void VFXGlue_SetLightMatrix(QpLight* light, const mat44flt* matrix) {
    QvFrame* frame = light != nullptr ? QpLightGetFrame(light) : nullptr;
    if (frame == nullptr) return;
    QvMatrix m;
    VFXGlue_Mat44ToMatrix(&m, matrix);
    // Replaces the frame's matrix, so callers pass the full placement each time and repeated calls
    // do not add up.
    QvFrameTransform(frame, &m, qvCOMBINE_REPLACE);
}

void VFXGlue_SetLightPosition(QpLight* light, const vec4flt* position) {
    QvFrame* frame = light != nullptr ? QpLightGetFrame(light) : nullptr;
    if (frame == nullptr) return;
    const QvV3d translation = {position->x, position->y, position->z};
    QvFrameTranslate(frame, &translation, qvCOMBINE_REPLACE);
}

// The light is passed on without the null test of the placement setters; no frame is needed.
void VFXGlue_SetLightRadius(QpLight* light, float radius) { QpLightSetRadius(light, radius); }

void VFXGlue_SetLightColour(QpLight* light, const vec4flt* colour) {
    // All four components go through as given, w included, with no clamping.
    const QvRGBAReal c = {colour->x, colour->y, colour->z, colour->w};
    QpLightSetColor(light, &c);
}
