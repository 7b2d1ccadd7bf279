// World lights as the device's fixed-function lights.
#include "vandre/world/pipe/p2/xbox/qpxblights.h"

#include <algorithm>

#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvlink.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpworld.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t D3DRS_LIGHTING = 102;
constexpr uint32_t D3DRS_AMBIENT = 115;
constexpr uint32_t D3DLIGHT_POINT = 1;
constexpr uint32_t D3DLIGHT_SPOT = 2;
constexpr uint32_t D3DLIGHT_DIRECTIONAL = 3;
// With attenuation 1 + 5 d²/r² the light falls to 1/6 at its radius.
constexpr float radiusAttenuation = 5.0f;
// Light colours are fractions of full brightness, while the ambient state packs eight bits a
// channel, so sums are scaled by this and Channel caps them at it.
constexpr float colourScale = 255.0f;

constexpr gfx::D3DCOLORVALUE noColour = {0.0f, 0.0f, 0.0f, 1.0f};

// The two records are reused for every light. The walk and _qxXBLightLocalEnable overwrite just
// the fields that vary, so specular and ambient stay black and the constant attenuation stays 1
// from these initial values. The device has lights 0 to enabled - 1 on, which lets
// QvXboxLightsEnable switch only the difference.
struct LightsModule {
    int32_t enabled = 0;
    gfx::D3DLIGHT8 directional = {D3DLIGHT_DIRECTIONAL, {}, noColour, noColour, {}, {}, 0, 0, 0, 0, 0, 0, 0};
    gfx::D3DLIGHT8 local = {0, {}, noColour, noColour, {}, {0, 0, 1}, 0, 1, 1, 0, 0, 0, 0};
};

LightsModule lights;

gfx::D3DCOLORVALUE ColourOf(const QpLight* light) {
    const QvRGBAReal* c = QpLightGetColor(light);
    return {c->red, c->green, c->blue, c->alpha};
}

gfx::D3DVECTOR VectorOf(const QvV3d* v) { return {v->x, v->y, v->z}; }

// Clamping comes before the conversion, so a channel cannot spill into its neighbour when packed:
// 306 becomes 255, -5 becomes 0, and 127.5 is cut to 127.
uint32_t Channel(float value) {
    return static_cast<uint32_t>(std::min(std::max(value, 0.0f), colourScale));
}

struct GlobalWalk {
    int32_t* index;
    uint32_t mask;
    bool directional;
    bool found;
    QvRGBAReal ambient;
};

QpLight* AddGlobal(QpLight* light, void* data) {
    GlobalWalk& walk = *static_cast<GlobalWalk*>(data);
    if ((static_cast<uint32_t>(QpLightGetFlags(light)) & walk.mask) == 0) return light;
    if (QpLightGetType(light) == qpLIGHTDIRECTIONAL) {
        // An unwanted directional light leaves found alone, so a world whose matching lights are
        // all of this kind answers false.
        if (!walk.directional) return light;
        lights.directional.Diffuse = ColourOf(light);
        lights.directional.Direction = VectorOf(QvMatrixGetAt(QvFrameGetLTM(QpLightGetFrame(light))));
        gfx::D3DDevice_SetLight(static_cast<uint32_t>((*walk.index)++), &lights.directional);
    } else {
        const QvRGBAReal* c = QpLightGetColor(light);
        walk.ambient.red += c->red;
        walk.ambient.green += c->green;
        walk.ambient.blue += c->blue;
        walk.ambient.alpha += c->alpha;
    }
    walk.found = true;
    return light;
}

}  // namespace

// Ambient is summed in full and clamped once at the end: reds of 0.9 and 0.3 give 1.2, scaled to
// 306 and stored as 255. On return *index is the first free light number, from which local lights
// can go on.
bool _qvXBLightsGlobalEnable(int32_t* index, uint32_t flagMask, bool directional) {
    QVCHECK(index != NULL, false);
    GlobalWalk walk = {index, flagMask, directional, false, {0, 0, 0, 0}};
    _qpWorldForAllGlobalLights(AddGlobal, &walk);
    QvRGBAReal scaled;
    QvRGBARealScale(&scaled, &walk.ambient, colourScale);
    // Written even when nothing matched, as otherwise the ambient of the object drawn before would
    // remain in force.
    _qvXbRenderStateForce(D3DRS_AMBIENT, Channel(scaled.alpha) << 24 | Channel(scaled.red) << 16 |
                                             Channel(scaled.green) << 8 | Channel(scaled.blue));
    return walk.found;
}

bool _qxXBLightLocalEnable(const QpLight* light, int32_t* index) {
    QVCHECK(light != NULL && index != NULL, false);
    gfx::D3DLIGHT8& record = lights.local;
    const float radius = QpLightGetRadius(light);
    // Direct3D measures Theta and Phi across the whole cone, hence the doubling.
    const float cone = 2.0f * QpLightGetConeAngle(light);
    QvMatrix* ltm = QvFrameGetLTM(QpLightGetFrame(light));
    switch (QpLightGetType(light)) {
        case qpLIGHTPOINT:
            record.Type = D3DLIGHT_POINT;
            // Direction, Theta and Phi may still hold the last spot's values here; Direct3D does
            // not use them for point lights.
            break;
        case qpLIGHTSPOT:
            record.Type = D3DLIGHT_SPOT;
            record.Direction = VectorOf(QvMatrixGetAt(ltm));
            // Equal inner and outer cones leave no band to fade across, giving a hard edge. The
            // soft spot's inner cone of 0 makes it fade all the way from its axis.
            record.Theta = cone;
            record.Phi = cone;
            break;
        case qpLIGHTSPOTSOFT:
            record.Type = D3DLIGHT_SPOT;
            record.Direction = VectorOf(QvMatrixGetAt(ltm));
            record.Theta = 0.0f;
            record.Phi = cone;
            break;
        default:
            // Leaves before the SetLight call and the increment, so the number stays free for the
            // next light.
            return false;
    }
    record.Diffuse = ColourOf(light);
    record.Position = VectorOf(QvMatrixGetPos(ltm));
    record.Range = radius;
    // For a radius of 10 this is 0.05, so at distance 10 the divisor is 1 + 0.05 * 100 = 6; Range
    // then cuts the light off there.
    record.Attenuation2 = radiusAttenuation / (radius * radius);
    gfx::D3DDevice_SetLight(static_cast<uint32_t>((*index)++), &record);
    return true;
}

void QvXboxLightsEnable(int32_t numLights, bool enable) {
    // The lighting callbacks choose which lights apply; the device takes 8.
    QVASSERT(numLights <= qvXBMAXLIGHTS);
    const int32_t count = std::clamp(numLights, 0, qvXBMAXLIGHTS);
    if (!enable) {
        for (int32_t i = lights.enabled - 1; i >= 0; --i) gfx::D3DDevice_LightEnable(static_cast<uint32_t>(i), false);
        lights.enabled = 0;
        _qvXbRenderStateForce(D3DRS_LIGHTING, 0);
        return;
    }
    // At most one of these two loops does anything. Going from 2 lights to 4 enables 2 and 3;
    // going from 5 to 3 disables 4 and then 3.
    for (int32_t i = lights.enabled; i < count; ++i) gfx::D3DDevice_LightEnable(static_cast<uint32_t>(i), true);
    for (int32_t i = lights.enabled - 1; i >= count; --i) gfx::D3DDevice_LightEnable(static_cast<uint32_t>(i), false);
    lights.enabled = count;
    _qvXbRenderStateForce(D3DRS_LIGHTING, 1);
}

int32_t _qvXBLightsEnabledCount() { return lights.enabled; }

uint16_t _qvXBLightsNextPass() {
    uint16_t& tick = QVSRCGLOBAL(lightTick);
    // The increment wraps in 16 bits, so 65535 is followed by 0 and only then does the reset below
    // run.
    if (++tick != 0) return tick;
    if (auto* world = reinterpret_cast<QpWorld*>(QVSRCGLOBAL(currentWorld))) {
        for (QvLink* link = world->lightList.next; link != &world->lightList; link = link->next)
            QvLinkOwner(link, &QpLight::inWorldLink)->lightFrame = 0;
    }
    // Cleared lights hold 0, so a pass numbered 0 would take them all as already used.
    tick = 1;
    return tick;
}
