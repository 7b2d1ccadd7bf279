// The screen effect type and its instances.
#include "pyra/src/types/teffectscreen.h"

#include <cmath>

#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/vfxenvelope.h"
#include "pyra/src/types/vfxinitread.h"
#include "pyra/src/types/vfxinstancetype.h"
#include "pyra/src/vfxutil.h"
#include "pyra/xbox/gluescreen.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/vfxutils/vfxutils.h"

namespace {

// The three layer numbers ScreenLayer chooses between, in ascending order for a negative, zero or
// positive selector.
constexpr uint16_t kLayerBelow = 5;
constexpr uint16_t kLayerMiddle = 9;
constexpr uint16_t kLayerAbove = 13;
// The view fade needs the effect to be more than this far along the camera's axis. Since that also
// forces a non-zero distance, the later division by the length is never by zero.
constexpr float kInFrontAbove = 0.01f;
constexpr float kMaxBar = 0.5f;

class ScreenType : public VFXInstanceType<TEffectScreen> {
public:
    ScreenType() : VFXInstanceType("Screen", VFXTypeId(".scr"), 0, 2) {}
    // Reads the same float that DetailFade uses as its lower bound, so the threshold reported for
    // the type is the level at or below which an instance fades to nothing.
    float GetDetailThreshold(const void* data) override {
        return VFXInitRead<float>(static_cast<const uint8_t*>(data), 0);
    }
    // Resolves the parameter fields inside the loaded data, at the same three offsets the
    // constructor later binds from.
    void BindInitParams(VFXInit* init, void* data) override {
        SFXHub_ResolveParams(init, data, TEffectScreen::kParamFieldsAt, 3);
    }
};

ScreenType g_screenType;

// Reads three consecutive floats as the colour. The fourth component comes from the caller,
// because each drawing path works out its own strength.
vec4flt InitColour(const uint8_t* init, uint32_t at, float alpha) {
    return {{VFXInitRead<float>(init, at), VFXInitRead<float>(init, at + 4), VFXInitRead<float>(init, at + 8)}, alpha};
}

}  // namespace

uint16_t TEffectScreen::ScreenLayer(int32_t selector) {
    if (selector <= -1) return kLayerBelow;
    return selector == 0 ? kLayerMiddle : kLayerAbove;
}

TEffectScreen::TEffectScreen(CreateParams* params, const void* data)
    : TEffectScreenSpace(params),
      pInit(static_cast<const uint8_t*>(data)),
      age(0.0f),
      value(0.0f),
      intensity(1.0f),
      texture(nullptr),
      bindings{} {
    // Without a sequence or its init data the layer keeps whatever the base constructor gave it.
    if (pSeq != nullptr && pSeq->pInit != nullptr) layer = ScreenLayer(pSeq->pInit->LayerSelector());
    // A corona effect is drawn through RenderScreenSpace instead, once Update has attached it.
    if (VFXInitRead<uint32_t>(pInit, 28) & kFlag_Corona) effectFlags |= kSFXEffectFlag_NoSubmit;
    const VFXGuid name = VFXGuidFromBytes(pInit + 8);
    if (!name.IsNull()) {
        texture = VFXGlue_FindPackedTexture(pInit + 8);
        if (texture == nullptr) {
            char text[VFXName::TEXTSIZE];
            VFXName::ToText(name, text);
            Pyra::ReportWarning("TEffectScreen: cannot find texture %s", text);
            // Nothing is bound yet, so the discarded memory needs no destruction.
            params->discard = 1;
            return;
        }
    }
    // Reached only when the instance is kept. Bindings 0 and 2 are read later, by Update and
    // Render, and the destructor unbinds all three.
    for (int i = 0; i < 3; ++i) SFXHub_BindParam(&bindings[i], pInit + kParamFieldsAt[i]);
}

TEffectScreen::~TEffectScreen() {
    for (SFXHubBinding& b : bindings) SFXHub_UnbindParam(&b);
}

TEffect::TType* TEffectScreen::GetType() { return &g_screenType; }

void TEffectScreen::Update(float dt) {
    const float duration = VFXInitRead<float>(pInit, 32);
    // The age is tested before it advances, so the update that crosses the duration still computes
    // a value and the next one finishes. With duration 1.0 and steps of 0.6, the ages are 0.6 and
    // 1.2, and the third update sets the flag. A duration of zero or less never ends the effect
    // here.
    if (duration > 0.0f && age > duration) effectFlags |= kSFXEffectFlag_Finished;
    const bool throughCorona = VFXInitRead<uint32_t>(pInit, 28) & kFlag_Corona;
    if (effectFlags & kSFXEffectFlag_Finished) {
        // A finished effect must leave the corona before returning, as the attach step below is no
        // longer reached.
        if (throughCorona) Detach();
        return;
    }
    if (throughCorona) AttachToCorona();
    age += dt;
    // A bound parameter replaces the envelope entirely. Either source is clamped to 0..1
    // afterwards.
    if (SFXHub_IsBound(bindings[0])) {
        value = SFXHub_GetParam(pSeq, 0, &bindings[0]);
    } else {
        const VFXEnvelopeLines lines = {VFXInitRead<float>(pInit, 48), VFXInitRead<float>(pInit, 52),
                                        VFXInitRead<float>(pInit, 56), VFXInitRead<float>(pInit, 60)};
        value = VFXEnvelope(lines, VFXInitRead<float>(pInit, 64), VFXInitRead<float>(pInit, 68), age);
    }
    value = VFXClamp01(value);
}

float TEffectScreen::DetailFade(float detail) const {
    const float in = VFXInitRead<float>(pInit, 0);
    const float full = VFXInitRead<float>(pInit, 4);
    if (detail <= in) return 0.0f;
    if (detail >= full) return 1.0f;
    return (detail - in) / (full - in);
}

// Lets the owner's packed data override the grade or glow settings. An item that is absent from
// the block leaves the stored value as it was, so values read in an earlier frame persist.
void TEffectScreen::ReadOwnerValues() {
    VFXRCBase* owner = pSeq != nullptr ? pSeq->pcontext.Get() : nullptr;
    const void* block = owner != nullptr ? owner->GetPackedData() : nullptr;
    if (block == nullptr) return;
    const uint8_t mode = VFXInitRead<uint8_t>(pInit, 24);
    if (mode != kMode_Grade && mode != kMode_Glow) return;
    const bool isGrade = mode == kMode_Grade;
    float* items = isGrade ? grade : glow;
    const uint32_t first = isGrade ? 1u : uint32_t{kGlowFirstItem};
    const uint32_t count = isGrade ? uint32_t{kGradeItems} : uint32_t{kGlowItems};
    for (uint32_t i = 0; i < count; ++i) {
        float v = 0.0f;
        if (SFXHub_GetPackedItem(block, first + i, &v, sizeof v)) items[i] = v;
    }
}

vec4flt TEffectScreen::RenderColour(QvCamera* camera) {
    const float a = DetailFade(pSeq != nullptr ? pSeq->detail : 1.0f) * intensity;
    // Written as a negated comparison so that a NaN strength is rejected too. The zero alpha
    // returned here tells Render to draw nothing.
    if (!(a >= kDrawFrom)) return {{0.0f, 0.0f, 0.0f}, 0.0f};
    // Must run before the mode branches below, which read the grade and glow arrays it fills.
    ReadOwnerValues();
    vec4flt colour = InitColour(pInit, 36, a);
    const uint8_t mode = VFXInitRead<uint8_t>(pInit, 24);
    if (mode == kMode_Grade) {
        // A non-zero fifth item takes the colour from the owner as well. Otherwise the init colour
        // stays and only the strength comes from the owner.
        if (grade[4] != 0.0f)
            colour = {{grade[0], grade[1], grade[2]}, grade[3] * a};
        else
            colour.w = grade[3] * a;
    } else if (mode == kMode_Glow) {
        // A non-zero second item selects the animated value from Update; otherwise the first item
        // sets the strength directly.
        colour.w = glow[1] != 0.0f ? a * value : glow[0] * a;
    }
    // The byte sets how much the view direction matters: 0 skips the fade, 255 makes the strength
    // depend on it completely.
    const float k = VFXInitRead<uint8_t>(pInit, 26) / 255.0f;
    if (k != 0.0f && camera != nullptr) {
        vec4flt eye;
        VFXGlue_GetCameraPosition(camera, &eye);
        mat44flt cam;
        VFXGlue_GetCameraMatrix(camera, &cam);
        const float d[3] = {worldMatrix.m[12] - eye.x, worldMatrix.m[13] - eye.y, worldMatrix.m[14] - eye.z};
        // Distance along the camera matrix's third axis. Dividing it by the full length gives the
        // cosine of the angle off that axis.
        const float c = d[0] * cam.m[8] + d[1] * cam.m[9] + d[2] * cam.m[10];
        float t = 0.0f;
        if (c > kInFrontAbove) {
            const float cosHalf = VFXGlue_GetCosHalfFov(camera);
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // Runs from 0 at the half field of view to 1 straight ahead. With cosHalf 0.8 and a
            // cosine of 0.9, t is 0.5.
            t = VFXClamp01((c / length - cosHalf) / (1.0f - cosHalf));
        }
        // With a byte of 51, k is 0.2: t of 0.5 scales the strength by 0.9, and an effect behind
        // the camera, where t stays 0, by 0.8.
        colour.w *= (1.0f - k) + k * t;
    }
    return colour;
}

void TEffectScreen::Render() {
    QvCamera* camera = Glue_GetCamera();
    vec4flt colour = RenderColour(camera);
    if (colour.w == 0.0f) return;
    const uint8_t variant = VFXInitRead<uint8_t>(pInit, 27);
    // Three further floats, used as a second colour by the glow and as plain numbers by the grade.
    const vec4flt second = InitColour(pInit, 72, 0.0f);
    switch (VFXInitRead<uint8_t>(pInit, 24)) {
        case kMode_Flash: Glue_ScreenFlash(camera, &colour, 0); break;
        case kMode_Trail: Glue_ScreenTrail(camera, &colour); break;
        case kMode_Glow: Glue_ScreenGlow(camera, &colour, &second, VFXInitRead<uint32_t>(pInit, 84), 0); break;
        case kMode_Param: {
            float param = VFXInitRead<float>(pInit, 84);
            if (SFXHub_IsBound(bindings[2])) param = SFXHub_GetParam(pSeq, 0, &bindings[2]);
            (void)param;
            break;
        }
        case kMode_Bars: {
            // The strength passed to the bars never exceeds one half.
            if (colour.w > kMaxBar) colour.w = kMaxBar;
            Glue_ScreenBars(camera, &colour);
            break;
        }
        case kMode_Tiled:
        case kMode_Stretched: {
            QvRaster* raster = camera != nullptr ? QvCameraGetRaster(camera) : nullptr;
            if (texture == nullptr || texture->raster == nullptr || raster == nullptr || colour.w < kTextureFrom) break;
            int16_t x0 = 0, y0 = 0;
            QvRasterGetOffset(raster, &x0, &y0);
            // The far edges include the raster's offset, so the rectangle covers exactly that
            // raster's area.
            const float x1 = static_cast<float>(x0 + QvRasterGetWidth(raster));
            const float y1 = static_cast<float>(y0 + QvRasterGetHeight(raster));
            float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
            if (VFXInitRead<uint8_t>(pInit, 24) == kMode_Tiled) {
                // One texel to one pixel, from a random offset when asked.
                const float tw = static_cast<float>(QvRasterGetWidth(texture->raster));
                const float th = static_cast<float>(QvRasterGetHeight(texture->raster));
                const bool jitter = (VFXInitRead<uint32_t>(pInit, 28) & kFlag_RandomOffset) != 0;
                const float ju = jitter ? VFXRand01() : 0.0f, jv = jitter ? VFXRand01() : 0.0f;
                // The same jitter goes on both ends, which shifts the pattern without stretching
                // it. A raster 640 wide at offset 0 with a 64-texel texture spans u from 0 to 10.
                // The jitter is drawn anew on each render.
                u0 = x0 / tw + ju, v0 = y0 / th + jv, u1 = x1 / tw + ju, v1 = y1 / th + jv;
            }
            VFXDrawScreenRect(x0, y0, x1, y1, VFXColourToARGB(&colour), texture, variant, u0, v0, u1, v1);
            break;
        }
        case kMode_Grade:
            Glue_ScreenGrade(camera, &colour, second.z, second.y, second.x, variant & 0x0F);
            break;
        default: break;
    }
}

// The corona path. It uses the value from Update and the intensity, without the detail fade, owner
// values or view fade of RenderColour, and draws only flash and glow.
void TEffectScreen::RenderScreenSpace(QvCamera* camera, const CoronaScreenState* state) {
    const vec4flt colour = InitColour(pInit, 36, value * intensity);
    const vec4flt second = InitColour(pInit, 72, 0.0f);
    const uint32_t flag = state != nullptr ? state->occlusionDone : 0;
    const uint8_t mode = VFXInitRead<uint8_t>(pInit, 24);
    if (mode == kMode_Flash) Glue_ScreenFlash(camera, &colour, flag);
    if (mode == kMode_Glow) Glue_ScreenGlow(camera, &colour, &second, VFXInitRead<uint32_t>(pInit, 84), flag);
}

// Moves the age to the duration and sets the flag at once, so the next Update goes straight to its
// finished branch and detaches a corona effect.
void TEffectScreen::Stop() {
    age = VFXInitRead<float>(pInit, 32);
    effectFlags |= kSFXEffectFlag_Finished;
}

void TEffectScreen::Restart() { age = 0.0f; }

// Stored unclamped; both drawing paths multiply their strength by it.
void TEffectScreen::SetIntensity(float v) { intensity = v; }

// Looks the texture up again by its name, replacing the stored pointer. Effects with a null name
// have nothing to relink, and one whose texture is no longer found finishes instead of drawing
// without it.
void TEffectScreen::RelinkTextures() {
    if (VFXGuidFromBytes(pInit + 8).IsNull()) return;
    texture = VFXGlue_FindPackedTexture(pInit + 8);
    if (texture == nullptr) effectFlags |= kSFXEffectFlag_Finished;
}

// Returns the same object as GetType, so the two pointers can be compared.
TEffect::TType* VFXScreenType() { return &g_screenType; }
