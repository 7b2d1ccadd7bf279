#pragma once

// The motion effect: moves its sequencer (or, with flags bit 1, the
// library-wide motion offset, which only the later events of the same
// sequencer update see) along an orbit-like path built from wave functions,
// or along a spline path. Its 88-byte init is read field by field. Main
// thread only.

#include "pyra/src/teffect.h"

struct SplinePath;

class TEffectMotion : public TEffect {
public:
    static constexpr uint32_t kInitSize = 88;
    enum : uint32_t {
        kFlag_NormaliseSpeed = 1u << 0,
        kFlag_MotionOffset = 1u << 1,
        kFlag_SplineTime = 1u << 2,
    };
    static constexpr int8_t kMode_Spline = 1;
    enum WaveKind : int8_t { kWave_Ramp = 1, kWave_Sine = 2, kWave_Noise = 3, kWave_Random = 4 };

    // A missing spline path is reported; the motion then rests at the base
    // position plus the offset.
    TEffectMotion(CreateParams* params, const void* data);
    ~TEffectMotion() override;
    TType* GetType() override;
    void Render() override;
    void Update(float dt) override;
    void Stop() override;
    void Restart() override;

    // The value of wave `kind` at x.
    static float Wave(int8_t kind, float x);

    vec4flt basePosition;
    vec4flt result;
    const uint8_t* pInit;
    SplinePath* pSplinePath;
    float t0, t1;
    float time;
    float accumulator;
    float inversePeriodB, inversePeriodA, inversePeriodC;
};

// The type record ("Motion", ".mot").
TEffect::TType* VFXMotionType();
