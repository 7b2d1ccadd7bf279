#pragma once

// The light effect: a dynamic point light at the effect's position whose
// colour follows a rise-and-fall envelope, scaled by an optional bound
// intensity parameter. At most four effect lights exist at a time; an
// effect that gets none is discarded. Its 72-byte init is read field by
// field. Main thread only.

#include "pyra/src/sfxhub.h"
#include "pyra/src/teffect.h"

struct QpLight;

class TEffectLight : public TEffect {
public:
    static constexpr uint32_t kInitSize = 72;
    static constexpr uint32_t kIntensityAt = 56;
    enum : uint32_t {
        kFlag_AddOffset = 1u << 1,  // the offset adds to the local translation
        kFlag_SetOffset = 1u << 2,  // the offset replaces the local translation
    };
    // Point light, lighting atomics.
    static constexpr int32_t kLightType = 128;
    static constexpr int32_t kLightFlags = 1;

    TEffectLight(CreateParams* params, const void* data);
    ~TEffectLight() override;
    TType* GetType() override;
    void Render() override;
    void Update(float dt) override;
    void Stop() override;
    void Restart() override;

    // The envelope at `at` times the bound intensity, when the binding is live.
    float Intensity(float at);
    // The world position plus the offset when neither offset flag is set.
    vec4flt Position() const;

    const uint8_t* pInit;
    QpLight* pLight;
    SFXHubBinding intensity;
    float age;
};

// The type record ("Light", ".lit", version 1).
TEffect::TType* VFXLightType();
