// The function effect type and its instances.
#include "pyra/src/types/teffectfunction.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/sfxhub.h"
#include "pyra/src/types/vfxenvelope.h"
#include "pyra/src/types/vfxinitread.h"
#include "pyra/src/types/vfxinstancetype.h"
#include "pyra/src/vfxmanager.h"
#include "pyra/src/vfxutil.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"
#include "vandre/tool/vfxutils/vfxutils.h"

namespace {

// Generates a value over time and hands it out in one of two ways: written to a hub channel by
// Update, or returned by GetParam to a caller that asks. Both go through Evaluate, which computes
// a raw curve and maps it with scale and bias into the output range. The constructor works out
// that mapping once, by curve kind. ProvidesParam decides the route beforehand by setting a flag
// in the init that the constructor reads. Render draws a debug graph from the same Evaluate, so
// the picture matches the values handed out.
constexpr float kTwoPi = 6.2831855f;
constexpr int32_t kNoiseSamples = 20;
// The two start values lie far outside what the noise is expected to return, so the first sample
// replaces both.
constexpr float kSampleMaxStart = -100000.0f;
constexpr float kSampleMinStart = 100000.0f;
// The debug graph: its panel in fractions of the raster, the curve's samples
// and the polyline runs the glue draws at once.
constexpr float kPanelLow = 0.1f;
constexpr float kPanelHigh = 0.6f;
constexpr int32_t kGraphSteps = 64;
constexpr int32_t kRunPoints = 32;
constexpr float kMarkerHalf = 5.0f;
constexpr float kTinyScale = 1e-6f;

class FunctionType : public VFXInstanceType<TEffectFunction> {
public:
    FunctionType() : VFXInstanceType("Function", VFXTypeId(".fnc"), 0, 0) {}
    // A match is more than an answer: it marks the init itself, so instances built from it
    // afterwards take no channel and are read through GetParam.
    bool ProvidesParam(const VFXGuid& name, const void* data) override {
        if (std::memcmp(name.u.ui8, data, sizeof name.u.ui8) != 0) return false;
        // Asked while the init is patched, when its type data is still the
        // patcher's to write: the event then needs no channel.
        uint8_t* bytes = static_cast<uint8_t*>(const_cast<void*>(data));
        const uint32_t flags = VFXInitRead<uint32_t>(bytes, TEffectFunction::kFlagsAt) | TEffectFunction::kFlag_BoundDirectly;
        std::memcpy(bytes + TEffectFunction::kFlagsAt, &flags, sizeof flags);
        return true;
    }
};

FunctionType g_functionType;

struct Fields {
    uint32_t flags;
    int32_t kind;
    float period, start, outMax, outMin, shape, envMax, envMin;
    VFXEnvelopeLines lines;
};

// Unpacks the init anew on each call. The scale, bias, noise settings and start time derived from
// it are fixed at construction and do not follow later changes to the bytes.
Fields Read(const uint8_t* b) {
    Fields f;
    f.flags = VFXInitRead<uint32_t>(b, 36);
    f.kind = VFXInitRead<int32_t>(b, 40);
    f.period = VFXInitRead<float>(b, 44);
    f.start = VFXInitRead<float>(b, 48);
    f.outMax = VFXInitRead<float>(b, 52);
    f.outMin = VFXInitRead<float>(b, 56);
    f.shape = VFXInitRead<float>(b, 60);
    f.envMax = VFXInitRead<float>(b, 64);
    f.envMin = VFXInitRead<float>(b, 68);
    f.lines = {VFXInitRead<float>(b, 72), VFXInitRead<float>(b, 76), VFXInitRead<float>(b, 80),
               VFXInitRead<float>(b, 84)};
    return f;
}

// The noise's octave count from effect data: a value beyond any count reads as 0.
int32_t Octaves(float v) { return std::fabs(v) < 1e6f ? static_cast<int32_t>(v) : 0; }

// One cycle over x from 0 to 1, in step with a sine: 0, a, 0, -a, 0 at the quarter points. With a
// = 2, x = 0.4 gives 2 - 8 * 0.15 = 0.8. The amplitude is already applied, so Evaluate adds just
// the bias.
float Triangle(float x, float a) {
    if (x <= 0.25f) return 4.0f * a * x;
    if (x <= 0.5f) return a - 4.0f * a * (x - 0.25f);
    if (x <= 0.75f) return -4.0f * a * (x - 0.5f);
    return 4.0f * a * (x - 0.75f) - a;
}

}  // namespace

TEffectFunction::TEffectFunction(CreateParams* params, const void* data)
    : TEffect(params),
      pInit(static_cast<const uint8_t*>(data)),
      time(0.0f),
      startTime(0.0f),
      pChannel(nullptr),
      noise{0.0f, 0.0f, 0.0f},
      scale(1.0f),
      bias(0.0f) {
    const Fields f = Read(pInit);
    if (!(f.flags & kFlag_BoundDirectly)) {
        pChannel = SFXHub_AcquireChannel(VFXGuidFromBytes(pInit));
        if (pChannel == nullptr) {
            params->discard = 1;
            return;
        }
        // Readers of the channel see 0 until the first Update publishes a real value.
        pChannel->value = 0.0f;
    }
    startTime = (f.flags & kFlag_RandomStart) ? VFXRand01() * f.start : f.start;
    time = startTime;
    switch (f.kind) {
        case kSine:
        case kTriangle:
            // The raw curve runs from -1 to 1, so scale is half the range and bias its middle. An
            // output range of 2 to 6 gives scale 2 and bias 4.
            scale = (f.outMax - f.outMin) / 2.0f;
            bias = scale + f.outMin;
            break;
        case kNoise: {
            // These must be set before the sampling below, since Evaluate passes them to the
            // noise; the third is used as the octave count.
            noise[0] = f.shape + 1.0f;
            noise[1] = f.shape + 2.0f;
            noise[2] = f.shape + 3.0f;
            // Evaluate returns the bias for such a period, so the samples would all be equal and
            // the division by their spread would fail.
            if (f.period <= 0.0f) break;
            float high = kSampleMaxStart;
            float low = kSampleMinStart;
            for (int32_t i = 0; i <= kNoiseSamples; ++i) {
                // Scale is still 1 and bias 0 here, so Evaluate returns raw noise. Setting either
                // one before the loop ends would distort the measured range.
                const float v = Evaluate(f.period * static_cast<float>(i) / kNoiseSamples);
                if (v > high) high = v;
                if (v < low) low = v;
            }
            // Stretches the measured range onto the output range: low -0.5, high 1.5 and outputs 0
            // to 10 give scale 5 and bias 2.5. The range comes from 21 samples, so values between
            // them can land slightly outside the output limits.
            scale = (f.outMax - f.outMin) / (high - low);
            bias = f.outMin - low * scale;
            break;
        }
        case kEnvelope:
            // Maps envMin to outMin and envMax to outMax, which requires the two envelope limits
            // to differ. Limits 1 and 3 with outputs 0 to 10 give scale 5 and bias -5.
            scale = (f.outMax - f.outMin) / (f.envMax - f.envMin);
            bias = f.outMin - scale * f.envMin;
            break;
        case kPower:
            scale = f.outMax - f.outMin;
            bias = f.outMin;
            break;
        default: break;
    }
}

TEffectFunction::~TEffectFunction() {
    SFXHub_ReleaseChannel(pChannel);
    pChannel = nullptr;
}

TEffect::TType* TEffectFunction::GetType() { return &g_functionType; }

// Leaves the clock and the channel alone, so it can be called for times other than the current
// one, as GetParam and the graph do. The period check also protects the division below it.
float TEffectFunction::Evaluate(float t) const {
    const Fields f = Read(pInit);
    if (f.period <= 0.0f) return bias;
    const float x = t / f.period;
    const float a = scale;
    switch (f.kind) {
        case kSine: return std::sin(kTwoPi * x) * a + bias;
        case kNoise: return VFXNoiseSum1(x, noise[0], noise[1], Octaves(noise[2])) * a + bias;
        case kTriangle: return Triangle(x, a) + bias;
        case kEnvelope: return VFXEnvelope(f.lines, f.envMin, f.envMax, x) * a + bias;
        case kPower: {
            const float n = std::trunc(f.shape);
            // Both forms fall from 1 to 0 over the period. A positive shape drops early: shape 2
            // gives 0.5 cubed, 0.125, at half time. A negative one holds on longer: shape -2 gives
            // 1 - 0.125 = 0.875. A shape that truncates to 0 is a straight line.
            const float v = f.shape > 0.0f ? std::pow(1.0f - x, n + 1.0f) : 1.0f - std::pow(x, 1.0f - n);
            return v * a + bias;
        }
        default: return 0.0f;
    }
}

void TEffectFunction::GetParam(uintptr_t selector, float* out) {
    const Fields f = Read(pInit);
    float t = time;
    if (selector != 0) {
        float phase;
        std::memcpy(&phase, reinterpret_cast<const void*>(selector), sizeof phase);
        t = time + phase * f.period;
        // With period 4, time 3.5 and phase 0.25, t is 4.5, which becomes 0.5 when looping and 4
        // otherwise. One period at most is subtracted, so the phase is expected to lie between 0
        // and 1.
        if (t > f.period) t = (f.flags & kFlag_Loop) ? t - f.period : f.period;
    }
    *out = Evaluate(t);
}

void TEffectFunction::Update(float dt) {
    if (effectFlags & kSFXEffectFlag_Finished) return;
    const Fields f = Read(pInit);
    // Publishing comes before the clock moves, so the first published value belongs to the start
    // time. After Stop the channel is no longer written.
    if (pChannel != nullptr) pChannel->value = Evaluate(time);
    if ((f.flags & kFlag_RandomStep) && f.period > 0.0f)
        time += (2.0f - 3.0f * VFXRand01()) * dt / f.period;
    else
        time += dt;
    // A loop restarts at 0 instead of the start time and drops the overshoot. Without looping the
    // clock rests at the period and the end value goes on being published; reaching it does not
    // finish the effect.
    if (time > f.period) time = (f.flags & kFlag_Loop) ? 0.0f : f.period;
}

void TEffectFunction::Stop() { effectFlags |= kSFXEffectFlag_Finished; }

// Returns to the start chosen at construction; a random start is not drawn again.
void TEffectFunction::Restart() { time = startTime; }

void TEffectFunction::Render() {
    const Fields f = Read(pInit);
    if (!(f.flags & kFlag_DebugGraph)) return;
    QvCamera* camera = Glue_GetCamera();
    QvRaster* raster = camera != nullptr ? QvCameraGetRaster(camera) : nullptr;
    if (raster == nullptr) return;
    const float w = static_cast<float>(QvRasterGetWidth(raster));
    const float h = static_cast<float>(QvRasterGetHeight(raster));
    const float x0 = kPanelLow * w, x1 = kPanelHigh * w, y0 = kPanelLow * h, y1 = kPanelHigh * h;
    const vec4flt green = {{0.0f, 1.0f, 0.0f}, 1.0f};
    const float frame[10] = {x0, y0, x1, y0, x1, y1, x0, y1, x0, y0};
    VFXGlue_DrawPolyline2D(frame, 5, &green);

    // A scale too small to divide by, or a negative one, gives q = 0, which draws the curve as a
    // flat line through the middle of the panel.
    const float q = scale >= kTinyScale ? 1.0f / scale : 0.0f;
    auto point = [&](float u, float value, float* out) {
        // Puts bias + scale at the top edge and bias - scale at the bottom. A power curve's raw
        // values run from 0 to 1, so with a positive scale it fills just the upper half.
        const float v = 0.5f * (value - bias) * q + 0.5f;
        out[0] = x0 + (x1 - x0) * u;
        out[1] = y0 + (1.0f - v) * (y1 - y0);
    };
    const vec4flt white = {{1.0f, 1.0f, 1.0f}, 1.0f};
    float run[2 * kRunPoints];
    int32_t pending = 0;
    for (int32_t i = 0; i <= kGraphSteps; ++i) {
        const float u = static_cast<float>(i) / kGraphSteps;
        point(u, Evaluate(u * f.period), &run[2 * pending]);
        if (++pending < kRunPoints) continue;
        VFXGlue_DrawPolyline2D(run, pending, &white);
        // The last point drawn opens the next run, otherwise there would be a gap between them.
        // The 65 points go out as runs of 32, 32 and 3.
        run[0] = run[2 * (pending - 1)];
        run[1] = run[2 * (pending - 1) + 1];
        pending = 1;
    }
    // A single pending point is the one carried over from a run already drawn, and makes no line.
    if (pending > 1) VFXGlue_DrawPolyline2D(run, pending, &white);

    float c[2];
    point(f.period > 0.0f ? time / f.period : 0.0f, Evaluate(time), c);
    const float m = kMarkerHalf;
    const float marker[10] = {c[0] - m, c[1] - m, c[0] + m, c[1] - m, c[0] + m, c[1] + m,
                              c[0] - m, c[1] + m, c[0] - m, c[1] - m};
    const vec4flt red = {{1.0f, 0.0f, 0.0f}, 1.0f};
    VFXGlue_DrawPolyline2D(marker, 5, &red);

    // The axes' values: the start and the period below the panel's bottom
    // corners, the range's ends beside its right-hand corners.
    char texts[4][32];
    std::snprintf(texts[0], sizeof texts[0], "%.3f", 0.0);
    std::snprintf(texts[1], sizeof texts[1], "%.3f", static_cast<double>(f.period));
    std::snprintf(texts[2], sizeof texts[2], "%.3f", static_cast<double>(bias + scale));
    std::snprintf(texts[3], sizeof texts[3], "%.3f", static_cast<double>(bias - scale));
    // Labels take fractions with the vertical axis reversed: the panel's top at 0.1 of the height
    // becomes 0.9, its bottom at 0.6 becomes 0.4.
    const float left = x0 / w, right = x1 / w, top = 1.0f - y0 / h, bottom = 1.0f - y1 / h;
    const VFXDebugLabel labels[4] = {{left, bottom, true, texts[0]},
                                     {right, bottom, true, texts[1]},
                                     {right, top, false, texts[2]},
                                     {right, bottom, false, texts[3]}};
    VFXDrawDebugLabels(camera, labels, 4);
}

TEffect::TType* VFXFunctionType() { return &g_functionType; }
