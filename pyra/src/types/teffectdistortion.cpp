// The distortion effect type and its instances.
#include "pyra/src/types/teffectdistortion.h"
#include "pyra/xbox/vfxgluexbox.h"

#include <algorithm>
#include <cstring>

#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/types/vfxenvelope.h"
#include "pyra/src/types/vfxinitread.h"
#include "pyra/src/types/vfxinstancetype.h"
#include "pyra/src/types/vfxtypetexture.h"

namespace {

// Turns a block of init bytes into a size and a strength that change with age, and offers the
// instance for drawing while it is strong enough to see. Update samples both curves at the current
// age and then moves the clock; Render reads the stored strength and links the instance into the
// glue's list. The curve helpers are static and work on a Curves value, so they can be evaluated
// without an instance. The init bytes are kept by pointer and read again on each update, so they
// must outlive the instance.
constexpr float kLinearBelow = 0.001f;
constexpr float kQueueAbove = 0.01f;

class DistortionType : public VFXInstanceType<TEffectDistortion> {
public:
    DistortionType() : VFXInstanceType("Distortion", VFXTypeId(".dst"), 0, 1) {}
    // Copies the float with memcpy because the init is a plain byte block with no promise of
    // alignment.
    float GetDetailThreshold(const void* data) override {
        float threshold;
        std::memcpy(&threshold, static_cast<const uint8_t*>(data) + 24, sizeof threshold);
        return threshold;
    }
};

DistortionType g_distortionType;

float ReadFloat(const uint8_t* bytes, uint32_t at) { return VFXInitRead<float>(bytes, at); }

}  // namespace

// The values are matched to the fields of Curves by declaration order, so reordering that struct
// without changing this list would mix up the curves.
TEffectDistortion::Curves TEffectDistortion::ReadCurves(const void* data) {
    const auto* b = static_cast<const uint8_t*>(data);
    return {ReadFloat(b, 48), ReadFloat(b, 52), ReadFloat(b, 56), ReadFloat(b, 60), ReadFloat(b, 64),
            ReadFloat(b, 68), ReadFloat(b, 72), ReadFloat(b, 76), ReadFloat(b, 80)};
}

float TEffectDistortion::SizeCurve(const Curves& c, float t) {
    // A time constant near zero would make the division below blow up, so growth is a straight
    // line here, and the cap in Update is what stops it.
    if (c.sizeTimeConstant < kLinearBelow) return c.sizeBase + c.sizeRate * t;
    const float x = t / c.sizeTimeConstant;
    // A four-term series of 1 - e^-x, scaled to reach 1 at x = 1.575 where it
    // joins the constant.
    float k = 1.0f;
    // With base 1, rate 2 and time constant 0.5, t = 0.5 gives x = 1, k = 0.857 and a size of
    // 1.857; from t = 0.7875 on, k stays 1 and the size stays 2.
    if (1.575f * c.sizeTimeConstant > t)
        k = 1.3708851f * x * (1.0f - 0.5f * x + (0.16666667f - 0.041666668f * x) * x * x);
    return c.sizeBase + c.sizeTimeConstant * c.sizeRate * k;
}

float TEffectDistortion::Envelope(const Curves& c, float t) {
    return VFXEnvelope({c.riseBase, c.riseRate, c.fallBase, c.fallRate}, 0.0f, c.strengthMax, t);
}

// Strength starts at 0, so a Render that comes before the first Update queues nothing.
TEffectDistortion::TEffectDistortion(CreateParams* params, const void* data)
    : TEffect(params),
      pRenderNext(nullptr),
      pInit(static_cast<const uint8_t*>(data)),
      age(0.0f),
      strength(0.0f),
      size(ReadFloat(pInit, 48)),
      intensity(1.0f),
      texture(nullptr) {
    // Rows right, up, at to identity; the position row stays.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) localMatrix.m[row * 4 + col] = row == col ? 1.0f : 0.0f;
    uint32_t positionFlags;
    std::memcpy(&positionFlags, pInit + 20, sizeof positionFlags);
    for (int i = 0; i < 3; ++i) {
        const float offset = ReadFloat(pInit, 36 + 4 * i);
        // Adding wins when both flags are set; with neither, the position supplied at creation is
        // kept.
        if ((positionFlags & kPosition_AddOffset) != 0)
            localMatrix.m[12 + i] += offset;
        else if ((positionFlags & kPosition_SetOffset) != 0)
            localMatrix.m[12 + i] = offset;
    }
    texture = VFXFindInitTexture(pInit, "TEffectDistortion", params);
}

TEffect::TType* TEffectDistortion::GetType() { return &g_distortionType; }

void TEffectDistortion::Update(float dt) {
    const float duration = ReadFloat(pInit, 32);
    // A duration of 0 or less means no expiry. The test is strict, so an age exactly equal to the
    // duration is still evaluated.
    if (duration > 0.0f && age > duration) effectFlags |= kSFXEffectFlag_Finished;
    if ((effectFlags & kSFXEffectFlag_Finished) != 0) return;
    const Curves c = ReadCurves(pInit);
    size = std::min(SizeCurve(c, age), c.sizeMax);
    strength = Envelope(c, age);
    age += dt;
}

void TEffectDistortion::Render() {
    if (strength * intensity <= kQueueAbove) return;
    // The list is read before this item is linked, since afterwards it would already contain the
    // item and the next pointer could lead back to itself.
    pRenderNext = Glue_DistortionItems();
    Glue_LinkDistortionItem(this);
}

void TEffectDistortion::Stop() {
    age = ReadFloat(pInit, 32);
    effectFlags |= kSFXEffectFlag_Finished;
}

void TEffectDistortion::Restart() { age = 0.0f; }

void TEffectDistortion::SetIntensity(float value) { intensity = value; }

void TEffectDistortion::RelinkTextures() {
    if (texture == nullptr) return;
    texture = VFXGlue_FindPackedTexture(pInit);
    // An effect that had a texture and lost it in the relink ends here, as it has nothing left to
    // draw with.
    if (texture == nullptr) effectFlags |= kSFXEffectFlag_Finished;
}



TEffect::TType* VFXDistortionType() { return &g_distortionType; }
