// The light effect type and its instances.
#include "pyra/src/types/teffectlight.h"

#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/vfxenvelope.h"
#include "pyra/src/types/vfxinitread.h"
#include "pyra/src/types/vfxinstancetype.h"

namespace {

// Owns one glue light and drives its position and colour from the init data. The constructor
// creates the light and binds the intensity parameter, Update moves the light and rescales its
// colour, and the destructor gives both back. Brightness is an envelope over age, multiplied by
// the bound parameter when there is one. Finishing does not remove the light; that waits for the
// destructor.
constexpr int32_t kDebugSphereSegments = 6;

class LightType : public VFXInstanceType<TEffectLight> {
public:
    LightType() : VFXInstanceType("Light", VFXTypeId(".lit"), 0, 1) {}
    // Resolves the one bindable field inside the init data; instances later bind to that same
    // offset in their constructor.
    void BindInitParams(VFXInit* init, void* data) override {
        const uint32_t field = TEffectLight::kIntensityAt;
        SFXHub_ResolveParams(init, data, &field, 1);
    }
};

LightType g_lightType;

float Duration(const uint8_t* init) { return VFXInitRead<float>(init, 4); }

// Scales the three colour channels by k and leaves the fourth component at 1.
vec4flt Colour(const uint8_t* init, float k) {
    return {{VFXInitRead<float>(init, 44) * k, VFXInitRead<float>(init, 48) * k, VFXInitRead<float>(init, 52) * k},
            1.0f};
}

}  // namespace

TEffectLight::TEffectLight(CreateParams* params, const void* data)
    : TEffect(params), pInit(static_cast<const uint8_t*>(data)), pLight(nullptr), intensity{}, age(0.0f) {
    const uint32_t flags = VFXInitRead<uint32_t>(pInit, 0);
    float offset[3];
    VFXInitReadFloats(pInit, 12, offset, 3);
    if (flags & (kFlag_AddOffset | kFlag_SetOffset)) {
        float* t = &localMatrix.m[12];
        // Adding wins when both flags are set. The offset goes into the local matrix here, so the
        // world matrix has to be rebuilt before Position reads it.
        for (int i = 0; i < 3; ++i) t[i] = (flags & kFlag_AddOffset) ? t[i] + offset[i] : offset[i];
        ComputeWorldMatrix();
    }
    pLight = VFXGlue_CreateLight(kLightType, kLightFlags);
    if (pLight == nullptr) {
        // Nothing is held yet, so the discarded memory needs no destruction.
        params->discard = 1;
        return;
    }
    const vec4flt p = Position();
    VFXGlue_SetLightPosition(pLight, &p);
    VFXGlue_SetLightRadius(pLight, VFXInitRead<float>(pInit, 8));
    SFXHub_BindParam(&intensity, pInit + kIntensityAt);
    // The light starts at its full colour; the envelope takes effect with the first Update.
    const vec4flt colour = Colour(pInit, 1.0f);
    VFXGlue_SetLightColour(pLight, &colour);
}

TEffectLight::~TEffectLight() {
    VFXGlue_DestroyLight(pLight);
    pLight = nullptr;
    // The binding is identified by the member's address, so it has to be undone before this memory
    // goes.
    SFXHub_UnbindParam(&intensity);
}

TEffect::TType* TEffectLight::GetType() { return &g_lightType; }

vec4flt TEffectLight::Position() const {
    vec4flt p = {{worldMatrix.m[12], worldMatrix.m[13], worldMatrix.m[14]}, 1.0f};
    // With either flag the offset is already part of the world matrix, and adding it again would
    // count it twice. Without them it is applied here along the world axes, whatever the effect's
    // rotation.
    if (!(VFXInitRead<uint32_t>(pInit, 0) & (kFlag_AddOffset | kFlag_SetOffset))) {
        p.x += VFXInitRead<float>(pInit, 12);
        p.y += VFXInitRead<float>(pInit, 16);
        p.z += VFXInitRead<float>(pInit, 20);
    }
    return p;
}

float TEffectLight::Intensity(float at) {
    const VFXEnvelopeLines lines = {VFXInitRead<float>(pInit, 24), VFXInitRead<float>(pInit, 28),
                                    VFXInitRead<float>(pInit, 32), VFXInitRead<float>(pInit, 36)};
    float k = VFXEnvelope(lines, 0.0f, VFXInitRead<float>(pInit, 40), at);
    // An unbound parameter leaves the envelope value as it is; a bound one scales it, so 0.8 from
    // the envelope and 0.5 from the hub give 0.4.
    if (SFXHub_IsBound(intensity)) k *= SFXHub_GetParam(pSeq, 0, &intensity);
    return k;
}

void TEffectLight::Update(float dt) {
    // Done before the finished check, so a finished light still follows its effect.
    const vec4flt p = Position();
    VFXGlue_SetLightPosition(pLight, &p);
    const float duration = Duration(pInit);
    if (duration > 0.0f && age > duration) effectFlags |= kSFXEffectFlag_Finished;
    // Returning here keeps the last colour on the light, as nothing sets it to black.
    if (effectFlags & kSFXEffectFlag_Finished) return;
    const float k = Intensity(age);
    age += dt;
    const vec4flt colour = Colour(pInit, k);
    VFXGlue_SetLightColour(pLight, &colour);
}

void TEffectLight::Stop() {
    effectFlags |= kSFXEffectFlag_Finished;
    age = Duration(pInit);
}

void TEffectLight::Restart() { age = 0.0f; }

void TEffectLight::Render() {
    // The sphere is a debugging aid, drawn for a sequence with the debug flag; it shows the
    // light's radius in its current colour.
    if (pSeq == nullptr || !(pSeq->flags & kSeqFlag_DebugDraw)) return;
    const vec4flt p = Position();
    const vec4flt colour = Colour(pInit, Intensity(age));
    VFXGlue_DrawSphere(&p, VFXInitRead<float>(pInit, 8), &colour, kDebugSphereSegments);
}

TEffect::TType* VFXLightType() { return &g_lightType; }
