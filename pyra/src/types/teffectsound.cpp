// The sound effect type and its instances.
#include "pyra/src/types/teffectsound.h"

#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/types/vfxinitread.h"
#include "pyra/src/types/vfxinstancetype.h"

namespace {

VFXInstanceType<TEffectSound> g_soundType("Sound", VFXTypeId(".snd"), kSFXTypeFlag_NoSubmit, 1);

// The 16-byte reference fills the rest of the 24-byte init and is read either as an identifier or
// as a packed name.
constexpr uint32_t kReferenceAt = 8;

}  // namespace

TEffectSound::TEffectSound(CreateParams* params, const void* data)
    : TEffect(params), pInit(static_cast<const uint8_t*>(data)), age(0.0f), hSound(0), pScript(nullptr) {
    // A sound played by name needs no script, so pScript stays null and the effect isn't
    // discarded.
    if (VFXInitRead<uint32_t>(pInit, 0) & kFlag_ByName) return;
    pScript = VFXGlue_FindAudioScript(VFXGuidFromBytes(pInit + kReferenceAt));
    if (pScript == nullptr) params->discard = 1;
}

TEffect::TType* TEffectSound::GetType() { return &g_soundType; }

void TEffectSound::Update(float dt) {
    const float duration = VFXInitRead<float>(pInit, 4);
    // Expiry is decided before the play, so a duration of 0.1 met by a first step of 0.2 ends the
    // effect without a sound. Running out just sets the flag; a sound already playing is stopped
    // in Stop alone.
    if (duration > 0.0f) {
        age += dt;
        if (age > duration) effectFlags |= kSFXEffectFlag_Finished;
    }
    if ((effectFlags & kSFXEffectFlag_Finished) || hSound != 0) return;
    if (VFXInitRead<uint32_t>(pInit, 0) & kFlag_ByName) {
        char name[VFXName::TEXTSIZE];
        VFXName::ToText(VFXGuidFromBytes(pInit + kReferenceAt), name);
        hSound = VFXGlue_PlaySound(name);
    } else {
        hSound = VFXGlue_PlaySound(VFXGlue_AudioScriptData(pScript));
    }
    if (hSound == 0) return;
    // The position is set once, at the start. Later updates return above, so the sound doesn't
    // follow a moving effect.
    const vec4flt position = {{worldMatrix.m[12], worldMatrix.m[13], worldMatrix.m[14]}, 1.0f};
    VFXGlue_SetSoundPosition(hSound, &position);
}

void TEffectSound::Stop() {
    if ((VFXInitRead<uint32_t>(pInit, 0) & kFlag_StopWithEffect) && hSound != 0) VFXGlue_StopSound(hSound);
    effectFlags |= kSFXEffectFlag_Finished;
}

void TEffectSound::Restart() { age = 0.0f; }

TEffect::TType* VFXSoundType() { return &g_soundType; }
