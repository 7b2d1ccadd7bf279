#pragma once

// The sound effect: plays a sound once at the effect's position, by its
// packed name or through an audio-script resource, and optionally stops it
// when the effect is stopped. A play that yields no handle is tried again
// every update; once a sound has started this instance never starts another
// (so a restart does not replay it), and destruction leaves it playing. It
// draws nothing. Its 24-byte init is read field by field. Main thread only.

#include "pyra/src/teffect.h"

class AudioScriptAsset;

class TEffectSound : public TEffect {
public:
    static constexpr uint32_t kInitSize = 24;
    enum : uint32_t {
        kFlag_StopWithEffect = 1u << 1,
        kFlag_ByName = 1u << 31,  // the reference is a packed name, else a resource identifier
    };

    // Discarded when the audio-script resource is not loaded.
    TEffectSound(CreateParams* params, const void* data);
    TType* GetType() override;
    void Update(float dt) override;
    void Stop() override;
    void Restart() override;

    const uint8_t* pInit;
    float age;
    uint32_t hSound;
    const AudioScriptAsset* pScript;
};

// The type record ("Sound", ".snd", version 1, not submitted).
TEffect::TType* VFXSoundType();
