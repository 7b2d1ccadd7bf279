// The beam effect type and its instances.
#include "pyra/src/types/teffectbeam.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/vfxinitread.h"
#include "pyra/src/types/vfxinstancetype.h"
#include "pyra/src/types/vfxribbonstates.h"
#include "pyra/src/types/vfxtypetexture.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/tool/vfxutils/vfxutils.h"

namespace {

// The smallest normal float: the reciprocal of a length above it is still finite, about 8.5e37, so
// BuildVertices can divide by it.
constexpr float kMinNormalLength = 1.1754944e-38f;

VFXInstanceType<TEffectBeam> g_beamType("Beam", VFXTypeId(".bem"), 0, 0);

// The value minus its integer part, truncated toward zero.
float Fraction(float x) { return x - std::trunc(x); }

// The vector helpers work on x, y and z; w is carried over from the first operand, and Length
// ignores it.
vec4flt Add(const vec4flt& a, const vec4flt& b) { return {{a.x + b.x, a.y + b.y, a.z + b.z}, a.w}; }
vec4flt Sub(const vec4flt& a, const vec4flt& b) { return {{a.x - b.x, a.y - b.y, a.z - b.z}, a.w}; }
vec4flt Scale(const vec4flt& a, float s) { return {{a.x * s, a.y * s, a.z * s}, a.w}; }
float Length(const vec4flt& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
float& Component(vec4flt& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// Expects 0..1 and truncates: 1.0 gives 255 and 0.5 gives 127. The factor stays below 256 so that
// full intensity still fits the byte.
uint8_t Channel(float c) { return static_cast<uint8_t>(static_cast<int32_t>(c * 255.99f)); }

void SetVertex(QvIm3DVertex* v, const vec4flt& p, uint32_t colour, float u, float tv) {
    *v = {};
    v->objVertex = {p.x, p.y, p.z};
    v->color = colour;
    v->u = u;
    v->v = tv;
}

}  // namespace

// Copies from fixed byte offsets, so the layout of Init need not match the stored data. Update and
// Render read offsets 52 and 50 directly; a change of layout has to be made there too.
TEffectBeam::Init TEffectBeam::ReadInit(const void* data) {
    const auto* b = static_cast<const uint8_t*>(data);
    Init init;
    init.flags = VFXInitRead<uint16_t>(b, 48);
    init.blendMode = VFXInitRead<int8_t>(b, 50);
    init.uvAxis = VFXInitRead<int8_t>(b, 51);
    init.duration = VFXInitRead<float>(b, 52);
    init.startWidth = VFXInitRead<float>(b, 56);
    init.endWidth = VFXInitRead<float>(b, 60);
    VFXInitReadFloats(b, 64, init.colour, 4);
    VFXInitReadFloats(b, 80, init.start, 3);
    VFXInitReadFloats(b, 92, init.end, 3);
    init.fade = VFXInitRead<float>(b, 104);
    init.scroll = VFXInitRead<float>(b, 108);
    init.tiling = VFXInitRead<float>(b, 112);
    return init;
}

TEffectBeam::TEffectBeam(CreateParams* params, const void* data)
    : TEffect(params), pInit(static_cast<const uint8_t*>(data)), texture(nullptr), age(0.0f) {
    texture = VFXFindInitTexture(pInit, "TEffectBeam", params);
}

TEffect::TType* TEffectBeam::GetType() { return &g_beamType; }

// A duration of zero or less runs until something else ends the beam. Age also drives the texture
// scroll in BuildVertices.
void TEffectBeam::Update(float dt) {
    age += dt;
    const float duration = VFXInitRead<float>(pInit, 52);
    if (duration > 0.0f && age > duration) effectFlags |= kSFXEffectFlag_Finished;
}

void TEffectBeam::Stop() { effectFlags |= kSFXEffectFlag_Finished; }

void TEffectBeam::Restart() { age = 0.0f; }

// A beam that had no texture is left alone; one that loses its texture here finishes.
void TEffectBeam::RelinkTextures() {
    if (texture == nullptr) return;
    texture = VFXGlue_FindPackedTexture(pInit);
    if (texture == nullptr) effectFlags |= kSFXEffectFlag_Finished;
}

// Widens the beam along the normal of the plane through the camera and both ends, which turns the
// ribbon to the camera. The widths are applied to each side of the centre line, so the ribbon is
// twice as wide as the stored value.
bool TEffectBeam::BuildVertices(const vec4flt& camera, QvIm3DVertex* out) const {
    const Init init = ReadInit(pInit);
    const vec4flt start = {{init.start[0], init.start[1], init.start[2]}, 1.0f};
    const vec4flt end = {{init.end[0], init.end[1], init.end[2]}, 1.0f};
    vec4flt s, e;
    mat44flt_TransformVec4(&worldMatrix, &start, &s);
    mat44flt_TransformVec4(&worldMatrix, &end, &e);

    const vec4flt toS = Sub(s, camera), toE = Sub(e, camera);
    vec4flt n;
    vec4flt_Cross(&toS, &toE, &n);
    const float nLength = Length(n);
    // The cross product vanishes when the camera is in line with the ends or the ends coincide.
    // The negated test also rejects NaN.
    if (!(nLength > kMinNormalLength)) return false;
    n = Scale(n, 1.0f / nLength);
    vec4flt ws = Scale(n, init.startWidth), we = Scale(n, init.endWidth);

    const float t = age * init.scroll;
    const bool swap = (init.flags & kFlag_SwapUV) != 0;
    float uS, vS, uE, vE, duS = 0, dvS = 0, duE = 0, dvE = 0;
    float length = 1.0f;
    if ((init.flags & kFlag_BeamTexture) == 0) {
        static constexpr int kAxes[3][2] = {{2, 1}, {0, 2}, {1, 0}};
        const int axis = std::clamp<int>(init.uvAxis, 0, 2);
        const int i = kAxes[axis][0], j = kAxes[axis][1];
        vec4flt d = Sub(e, s);
        // Flattens the direction onto the plane across the chosen axis. The small remainder keeps
        // the length above zero for a beam running along that axis. With axis 1, (3, 5, 4) becomes
        // about (0.6, 0, 0.8), so a is 0.6 and b is 0.8.
        Component(d, axis) = 0.001f;
        d = Scale(d, 1.0f / Length(d));
        const float a = Component(d, i), b = Component(d, j);
        // Without swap the offset moves along (-b, a), across the beam; with swap along (a, b).
        // For a = 0.6, b = 0.8 and t = 2 the unswapped start is (-0.6, 0.2). Taking the fraction
        // keeps the coordinates from growing with age.
        uS = Fraction((swap ? a : -b) * t);
        vS = Fraction((swap ? b : a) * t);
        // The full vector makes tiling count per world unit. With the unit step it counts once for
        // the whole beam, and length becomes 1, which also frees the fade below from the beam's
        // real length.
        if ((init.flags & kFlag_UnitStep) == 0) d = Sub(e, s);
        length = Length(d);
        uE = init.tiling * Component(d, i) + uS;
        vE = init.tiling * Component(d, j) + vS;
        if ((init.flags & kFlag_SpreadWidth) != 0) {
            const float spreadA = 2.0f * init.tiling * a, spreadB = 2.0f * init.tiling * b;
            duS = -spreadB * init.startWidth;
            dvS = spreadA * init.startWidth;
            duE = -spreadB * init.endWidth;
            dvE = spreadA * init.endWidth;
        }
    } else {
        // The centre line sits at u 0.5 before scrolling, and the wider end reaches half the
        // tiling to each side. Widths 1 and 4 with tiling 1 give edge offsets of 0.125 and 0.5, so
        // the texture narrows with the ribbon.
        uS = Fraction(swap ? 0.5f : t + 0.5f);
        vS = Fraction(swap ? t : 0.0f);
        const float w = std::max(init.startWidth, init.endWidth);
        duS = 0.5f / w * init.startWidth * init.tiling;
        duE = 0.5f / w * init.endWidth * init.tiling;
        uE = uS;
        vE = vS + init.tiling;
    }

    const uint32_t rgb = static_cast<uint32_t>(Channel(init.colour[0])) << 16 |
                         static_cast<uint32_t>(Channel(init.colour[1])) << 8 | Channel(init.colour[2]);
    uint32_t cS = static_cast<uint32_t>(Channel(init.colour[3])) << 24 | rgb;
    // Only the far end fades: length 4, fade 0.1 and alpha 1 give 0.6, stored as 153. The clamp
    // holds long beams at zero instead of letting the alpha go negative.
    const float endAlpha = std::clamp((1.0f - length * init.fade) * init.colour[3], 0.0f, 1.0f);
    uint32_t cE = static_cast<uint32_t>(static_cast<int32_t>(endAlpha * 255.0f + 0.5f)) << 24 | rgb;
    // Clearing the alpha byte makes the ribbon fade from its centre line to transparent edges.
    const uint32_t mask = (init.flags & kFlag_OpaqueEdges) != 0 ? 0xFFFFFFFFu : 0x00FFFFFFu;

    // Swapping after the colours are computed keeps the fade on its own end. Every value tied to
    // an end has to move with it; the result is the same ribbon with the opposite winding.
    if ((init.flags & kFlag_Reverse) != 0) {
        std::swap(s, e);
        std::swap(ws, we);
        std::swap(uS, uE);
        std::swap(vS, vE);
        std::swap(duS, duE);
        std::swap(dvS, dvE);
        std::swap(cS, cE);
    }

    // The strip runs out along one half and back along the other. The triangles at the turn use
    // only points on the end's edge line, so they have no area and join the halves invisibly.
    SetVertex(&out[0], s, cS, uS, vS);
    SetVertex(&out[1], Add(s, ws), cS & mask, uS + duS, vS + dvS);
    SetVertex(&out[2], e, cE, uE, vE);
    SetVertex(&out[3], Add(e, we), cE & mask, uE + duE, vE + dvE);
    SetVertex(&out[4], Sub(e, we), cE & mask, uE - duE, vE - dvE);
    SetVertex(&out[5], e, cE, uE, vE);
    SetVertex(&out[6], Sub(s, ws), cS & mask, uS - duS, vS - dvS);
    SetVertex(&out[7], s, cS, uS, vS);
    return true;
}

void TEffectBeam::Render() {
    QvCamera* camera = Glue_GetCamera();
    if (camera == nullptr) return;
    vec4flt position;
    VFXGlue_GetCameraPosition(camera, &position);
    QvIm3DVertex v[8];
    if (!BuildVertices(position, v)) return;

    // Lives until the function returns, so it spans the draw below.
    VFXRibbonStates states(texture, VFXInitRead<int8_t>(pInit, 50));
    if (QvIm3DTransform(v, 8, nullptr, qvIM3D_VERTEXUV) != nullptr) {
        QvIm3DRenderPrimitive(qvPRIMTYPETRISTRIP);
        QvIm3DEnd();
    }
}

TEffect::TType* VFXBeamType() { return &g_beamType; }
