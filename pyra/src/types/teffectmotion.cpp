// The motion effect type and its instances.
#include "pyra/src/types/teffectmotion.h"

#include <cmath>

#include "pyra/shapes/splinepath.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/vfxinitread.h"
#include "pyra/src/types/vfxinstancetype.h"
#include "pyra/src/vfxmanager.h"
#include "pyra/src/vfxutil.h"

namespace {

VFXInstanceType<TEffectMotion> g_motionType("Motion", VFXTypeId(".mot"), 0, 0);

constexpr float kTwoPi = 6.2831855f;
// Compared with the square of a period, so negative periods pass too; the limit corresponds to a
// magnitude of 1e-6.
constexpr float kTinyPeriodSquared = 1e-12f;
constexpr float kTinyRadius = 1e-6f;
// Noise wave: divisor, frequency, octaves.
constexpr float kNoiseDivisor = 1.5f;
constexpr float kNoiseFrequency = 2.0f;
constexpr int32_t kNoiseOctaves = 2;

// A period of about zero gives 0 instead of a division by zero, so its wave stays at x = 0
// whatever the time.
float InversePeriod(float period) { return period * period > kTinyPeriodSquared ? 1.0f / period : 0.0f; }

struct Fields {
    int8_t mode, waveA, waveB;
    uint32_t flags;
    float duration;
    float offset[3];
    float amplitude[3];
    float radiusModulation, shapeWeight;
    float periodB, periodA, periodC;
    float phaseB, phaseA, phaseC;
};

// Offsets are bytes into the init, whose first 16 bytes hold the spline path's name. Periods and
// phases lie in the order B, A, C. Update decodes the block again on each step, but the inverse
// periods are worked out in the constructor.
Fields Read(const uint8_t* b) {
    Fields f;
    f.mode = VFXInitRead<int8_t>(b, 16);
    f.waveA = VFXInitRead<int8_t>(b, 17);
    f.waveB = VFXInitRead<int8_t>(b, 18);
    f.flags = VFXInitRead<uint32_t>(b, 24);
    f.duration = VFXInitRead<float>(b, 28);
    VFXInitReadFloats(b, 32, f.offset, 3);
    VFXInitReadFloats(b, 44, f.amplitude, 3);
    f.radiusModulation = VFXInitRead<float>(b, 56);
    f.shapeWeight = VFXInitRead<float>(b, 60);
    f.periodB = VFXInitRead<float>(b, 64);
    f.periodA = VFXInitRead<float>(b, 68);
    f.periodC = VFXInitRead<float>(b, 72);
    f.phaseB = VFXInitRead<float>(b, 76);
    f.phaseA = VFXInitRead<float>(b, 80);
    f.phaseC = VFXInitRead<float>(b, 84);
    return f;
}

void SetSequencerPosition(TFXSequencer* seq, const vec4flt& p) {
    if (seq == nullptr) return;
    seq->matrix.m[12] = p.x;
    seq->matrix.m[13] = p.y;
    seq->matrix.m[14] = p.z;
    seq->matrix.m[15] = 1.0f;
}

}  // namespace

// Sine stays within -1 to 1, but kind 0 and ramp return 2x without a limit, so Update clamps where
// it needs a range. Random ignores x and draws a new value at each call. An unknown kind gives 0.
float TEffectMotion::Wave(int8_t kind, float x) {
    switch (kind) {
        case 0:
        case kWave_Ramp: return 2.0f * x;
        case kWave_Sine:
        case 5: return std::sin(kTwoPi * x);
        case kWave_Noise: return VFXNoiseSum1(x, kNoiseDivisor, kNoiseFrequency, kNoiseOctaves);
        case kWave_Random: return 2.0f * VFXRand01() - 1.0f;
        default: return 0.0f;
    }
}

TEffectMotion::TEffectMotion(CreateParams* params, const void* data)
    : TEffect(params),
      basePosition{{0.0f, 0.0f, 0.0f}, 1.0f},
      result{{0.0f, 0.0f, 0.0f}, 1.0f},
      pInit(static_cast<const uint8_t*>(data)),
      pSplinePath(nullptr),
      t0(0.0f),
      t1(0.0f),
      time(0.0f),
      accumulator(0.0f) {
    const Fields f = Read(pInit);
    inversePeriodB = InversePeriod(f.periodB);
    inversePeriodA = InversePeriod(f.periodA);
    inversePeriodC = InversePeriod(f.periodC);
    // The base is a snapshot of where the sequencer stands now; Update writes base plus motion
    // over the sequencer's position instead of adding to it. In motion offset mode the base stays
    // at the origin.
    if (!(f.flags & kFlag_MotionOffset) && pSeq != nullptr)
        basePosition = {{pSeq->matrix.m[12], pSeq->matrix.m[13], pSeq->matrix.m[14]}, 1.0f};
    if (f.mode != kMode_Spline) return;
    const VFXGuid name = VFXGuidFromBytes(pInit);
    pSplinePath = VFXManager::FindSplinePath(name);
    if (pSplinePath == nullptr) {
        Pyra::ReportWarning("TEffectMotion: cannot find spline path", name);
        return;
    }
    SplinePath_AddRef(pSplinePath);
    SplinePath_GetTimeRange(pSplinePath, &t0, &t1);
    // The path's own length replaces period A, so the path advances one time unit per unit of
    // effect time. With t0 = 2, t1 = 6, no phase and time 1, s is 0.25 and the path is evaluated
    // at 3.
    if (f.flags & kFlag_SplineTime) {
        const float span = t1 - t0;
        inversePeriodA = span * span > kTinyPeriodSquared ? 1.0f / span : 0.0f;
    }
}

TEffectMotion::~TEffectMotion() {
    if (pSplinePath != nullptr) SplinePath_Release(pSplinePath);
    pSplinePath = nullptr;
}

TEffect::TType* TEffectMotion::GetType() { return &g_motionType; }

void TEffectMotion::Update(float dt) {
    if (effectFlags & kSFXEffectFlag_Finished) return;
    const Fields f = Read(pInit);
    if (f.duration > 0.0f && time > f.duration) {
        effectFlags |= kSFXEffectFlag_Finished;
        return;
    }
    vec4flt p = {{0.0f, 0.0f, 0.0f}, 0.0f};
    if (f.mode == kMode_Spline) {
        if (pSplinePath != nullptr) {
            const float s = (time + f.phaseA) * inversePeriodA;
            float point[3];
            SplinePath_EvaluateAtTime(pSplinePath, t0 + (t1 - t0) * s, point);
            p = {{point[0], point[1], point[2]}, 0.0f};
        }
    } else {
        const float w1 = Wave(f.waveA, (time + f.phaseA) * inversePeriodA);
        p.y = w1 * f.amplitude[1] / 2.0f;
        // Turns the height wave into a radius profile. The clamp is needed because ramp and noise
        // can leave -1 to 1. The bulge is 1 at mid height and 0 at both ends: w1 = 0 gives a =
        // 0.5, g = 0, bulge 1; w1 = 1 gives a = 1, g = 1, bulge 0. A shapeWeight of 0 ignores the
        // profile, and 1 applies it in full.
        float a = (w1 + 1.0f) / 2.0f;
        a = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
        const float g = 1.0f - 4.0f * a * (1.0f - a);
        const float bulge = 1.0f - g * g * g;
        const float r = (bulge * f.shapeWeight + (1.0f - f.shapeWeight)) * (w1 * f.radiusModulation + 1.0f);
        // A smaller radius turns faster, which evens out the speed along the path. Since this rate
        // changes from step to step, the horizontal waves need their own summed clock; scaling the
        // total time would make the position jump.
        const float speed = (f.flags & kFlag_NormaliseSpeed) ? 1.0f / (std::fabs(r) + kTinyRadius) : 1.0f;
        const float uB = (accumulator + f.phaseB) * inversePeriodB;
        p.x = Wave(f.waveB, uB) * r * f.amplitude[0] / 2.0f;
        // A sine wave B takes Z a quarter turn behind X, so the two trace an ellipse.
        const float u3 = f.waveB == kWave_Sine ? uB + 0.25f : (accumulator + f.phaseC) * inversePeriodC;
        p.z = Wave(f.waveB, u3) * r * f.amplitude[2] / 2.0f;
        accumulator += speed * dt;
    }
    result = {{p.x + basePosition.x, p.y + basePosition.y, p.z + basePosition.z}, 1.0f};
    time += dt;
    // Takes off one period and keeps the remainder, so the ramp repeats without losing time: with
    // period 2, a time of 2.1 becomes 0.1.
    if (f.waveA == kWave_Ramp && time > f.periodA) time -= f.periodA;
    result.x += f.offset[0];
    result.y += f.offset[1];
    result.z += f.offset[2];
    result.w = 1.0f;
    if (f.flags & kFlag_MotionOffset)
        VFXMotionOffset = result;
    else
        SetSequencerPosition(pSeq, result);
}

void TEffectMotion::Stop() { effectFlags |= kSFXEffectFlag_Finished; }

// Both clocks go back together, so height and orbit start in step again. The sequencer returns to
// the bare base; the next Update adds the offset.
void TEffectMotion::Restart() {
    time = 0.0f;
    accumulator = 0.0f;
    if (!(VFXInitRead<uint32_t>(pInit, 24) & kFlag_MotionOffset)) SetSequencerPosition(pSeq, basePosition);
}

void TEffectMotion::Render() {
    if (pSeq != nullptr && (pSeq->flags & kSeqFlag_DebugDraw)) VFXGlue_DrawAxes(&worldMatrix);
}

TEffect::TType* VFXMotionType() { return &g_motionType; }
