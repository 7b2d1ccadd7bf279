#pragma once

// The function effect: a value generator. It evaluates a sine, noise,
// triangle, envelope or power curve of its own clock, scales it into an
// output range and publishes it on a named channel of the parameter hub, or
// answers it directly to sibling events bound to it (then it has no
// channel). Its channel is released when the effect goes, so channels do not
// run out. A period of 0 or less publishes the bias. Its 88-byte init is
// read field by field. Main thread only.

#include "pyra/src/teffect.h"

struct SFXHubChannel;

class TEffectFunction : public TEffect {
public:
    static constexpr uint32_t kInitSize = 88;
    static constexpr uint32_t kFlagsAt = 36;
    enum : uint32_t {
        kFlag_Loop = 1u << 0,
        kFlag_RandomStep = 1u << 1,
        kFlag_RandomStart = 1u << 2,
        kFlag_BoundDirectly = 1u << 30,  // set at patching: a sibling reads the event itself
        kFlag_DebugGraph = 1u << 31,
    };
    enum Kind : int32_t { kSine = 1, kNoise = 2, kTriangle = 3, kEnvelope = 4, kPower = 5 };

    // Discarded when the hub gives no channel.
    TEffectFunction(CreateParams* params, const void* data);
    ~TEffectFunction() override;
    TType* GetType() override;
    void Render() override;
    void Update(float dt) override;
    void Stop() override;
    void Restart() override;
    // `selector` points at a float phase in periods, or is 0.
    void GetParam(uintptr_t selector, float* out) override;

    // The published value at time t.
    float Evaluate(float t) const;

    const uint8_t* pInit;
    float time;
    float startTime;
    SFXHubChannel* pChannel;
    float noise[3];
    float scale;
    float bias;
};

// The type record ("Function", ".fnc").
TEffect::TType* VFXFunctionType();
