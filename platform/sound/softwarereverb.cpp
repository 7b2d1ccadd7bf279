#include "platform/sound/softwarereverb.h"

#include <algorithm>
#include <cmath>

namespace platform::sound {

namespace {

constexpr double kRate = 48'000.0;
constexpr float kMaxReflectionsDelay = 0.3f;
constexpr float kMaxReverbDelay = 0.1f;
// Mutually prime comb and all-pass lengths (samples at 48 kHz), so the
// tail's echoes do not line up.
constexpr uint32_t kCombLengths[SoftwareReverb::kCombs] = {1601, 1867, 2053, 2251};
constexpr uint32_t kAllPassLengths[SoftwareReverb::kAllPasses] = {241, 83};

// One-pole low-pass coefficient a (y += (1 - a)(x - y)) whose gain at `hz` is
// h (0 < h <= 1); 0 when h is 1.
float OnePoleFor(double h, double hz) {
    if (h >= 1.0) return 0.0f;
    h = std::max(h, 1e-4);
    const double c = std::cos(2.0 * M_PI * std::min(hz, kRate / 2.0) / kRate);
    const double h2 = h * h;
    const double b = 1.0 - h2 * c;
    const double q = 1.0 - h2;
    const double a = (b - std::sqrt(std::max(0.0, b * b - q * q))) / q;
    return static_cast<float>(std::clamp(a, 0.0, 0.999));
}

// v held to lo..hi, NaN (a damaged preset's) to lo: a NaN let through would
// fill the tail's loops for good.
float Clamp(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

float Gain(int32_t level) { return level <= kLevelSilent ? 0.0f : static_cast<float>(std::pow(10.0, level / 2000.0)); }

}  // namespace

SoftwareReverb::SoftwareReverb()
    : m_predelay(static_cast<size_t>((kMaxReflectionsDelay + kMaxReverbDelay) * kRate) + 2, 0.0f) {
    for (uint32_t i = 0; i < kCombs; ++i) {
        m_combs[i].samples.assign(kCombLengths[i], 0.0f);
        m_combs[i].length = kCombLengths[i];
    }
    for (uint32_t i = 0; i < kAllPasses; ++i) {
        m_allPasses[i].samples.assign(kAllPassLengths[i], 0.0f);
        m_allPasses[i].length = kAllPassLengths[i];
    }
}

void SoftwareReverb::Configure(const ListenerParameters& p) {
    const int32_t room = std::clamp(p.room, kLevelSilent, 0);
    m_silent = room <= kLevelSilent;
    // Switched off, the reverb is not run: its tail is dropped, not held for
    // the next preset.
    if (m_silent) Reset();
    const float decay = Clamp(p.decayTime, 0.1f, 20.0f);
    const float hfRatio = Clamp(p.decayHFRatio, 0.1f, 2.0f);
    const float hfReference = Clamp(p.hfReference, 20.0f, 20'000.0f);
    const float reflectionsDelay = Clamp(p.reflectionsDelay, 0.0f, kMaxReflectionsDelay);
    const float reverbDelay = Clamp(p.reverbDelay, 0.0f, kMaxReverbDelay);
    m_reflectionsTap = static_cast<uint32_t>(std::lround(reflectionsDelay * kRate));
    m_reverbTap = static_cast<uint32_t>(std::lround((reflectionsDelay + reverbDelay) * kRate));
    m_inputLowPass = OnePoleFor(Gain(std::clamp(p.roomHF, kLevelSilent, 0)), hfReference);
    m_earlyGain = Gain(room + std::min(p.reflections, 1000)) * 0.5f;
    // Four combs of unit-ish energy each: the sum is brought back to about
    // the send's level at a reverb level of 0.
    m_lateGain = Gain(room + std::min(p.reverb, 2000)) * 0.25f;
    for (uint32_t i = 0; i < kCombs; ++i) {
        const double seconds = m_combs[i].length / kRate;
        const double g = std::pow(10.0, -3.0 * seconds / decay);
        m_feedback[i] = static_cast<float>(g);
        // Above the reference the loop loses what the shorter decay asks.
        const double gHigh = std::pow(10.0, -3.0 * seconds / (decay * std::min(hfRatio, 1.0f)));
        m_damping[i] = OnePoleFor(gHigh / g, hfReference);
    }
    m_diffusion = 0.7f * Clamp(p.diffusion, 0.0f, 100.0f) / 100.0f;
}

void SoftwareReverb::Reset() {
    std::fill(m_predelay.begin(), m_predelay.end(), 0.0f);
    for (Line& l : m_combs) std::fill(l.samples.begin(), l.samples.end(), 0.0f);
    for (Line& l : m_allPasses) std::fill(l.samples.begin(), l.samples.end(), 0.0f);
    m_dampY = {};
    m_inputY = 0;
}

void SoftwareReverb::Process(const float* in, float* out, uint32_t count) {
    const uint32_t size = static_cast<uint32_t>(m_predelay.size());
    for (uint32_t n = 0; n < count; ++n) {
        // The send, its high frequencies lowered by the room HF level.
        m_inputY += (1.0f - m_inputLowPass) * (in[n] - m_inputY);
        m_predelay[m_predelayAt] = m_inputY;
        const float early = m_predelay[(m_predelayAt + size - m_reflectionsTap) % size];
        const float late = m_predelay[(m_predelayAt + size - m_reverbTap) % size];
        m_predelayAt = m_predelayAt + 1 == size ? 0 : m_predelayAt + 1;

        float sum = 0;
        for (uint32_t i = 0; i < kCombs; ++i) {
            Line& l = m_combs[i];
            const float delayed = l.samples[l.at];
            m_dampY[i] += (1.0f - m_damping[i]) * (delayed - m_dampY[i]);
            l.samples[l.at] = late + m_feedback[i] * m_dampY[i];
            l.at = l.at + 1 == l.length ? 0 : l.at + 1;
            sum += delayed;
        }
        float y = sum;
        for (Line& l : m_allPasses) {
            const float delayed = l.samples[l.at];
            const float v = y + m_diffusion * delayed;
            l.samples[l.at] = v;
            l.at = l.at + 1 == l.length ? 0 : l.at + 1;
            y = delayed - m_diffusion * v;
        }
        out[n] = m_silent ? 0.0f : early * m_earlyGain + y * m_lateGain;
    }
}

}  // namespace platform::sound
