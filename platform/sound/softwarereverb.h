#pragma once

// The software device's reverb: a mono send (every voice's effect-send bin
// 0) through a pre-delay, one early reflection and a late tail of four
// damped feedback combs and two diffusing all-passes, shaped by the listener
// parameters. The decay time is the tail's RT60 below the high-frequency
// reference; above it the tail decays by the high-frequency ratio. A room
// level at or below kLevelSilent makes it silent. No allocation after
// construction; internal to the device (its lock held).

#include <array>
#include <cstdint>
#include <vector>

#include "platform/sound/sound.h"

namespace platform::sound {

class SoftwareReverb {
public:
    static constexpr uint32_t kCombs = 4;
    static constexpr uint32_t kAllPasses = 2;

    SoftwareReverb();
    // Takes new parameters (clamped to their documented ranges); the tail
    // already in the lines carries on, unless the new room level silences it.
    void Configure(const ListenerParameters& parameters);
    // Clears every line.
    void Reset();
    // out[i] = the reverb's answer to in[0..i], count <= any.
    void Process(const float* in, float* out, uint32_t count);
    bool Silent() const { return m_silent; }

private:
    struct Line {
        std::vector<float> samples;
        uint32_t length = 0;
        uint32_t at = 0;
    };
    std::vector<float> m_predelay;  // the send, for the longest reflections and reverb delay
    uint32_t m_predelayAt = 0;
    uint32_t m_reflectionsTap = 0;
    uint32_t m_reverbTap = 0;
    float m_inputLowPass = 0;  // room HF, one-pole coefficient
    float m_inputY = 0;
    float m_earlyGain = 0;
    float m_lateGain = 0;
    std::array<Line, kCombs> m_combs;
    std::array<float, kCombs> m_feedback{};
    std::array<float, kCombs> m_damping{};
    std::array<float, kCombs> m_dampY{};
    std::array<Line, kAllPasses> m_allPasses;
    float m_diffusion = 0;
    bool m_silent = true;
};

}  // namespace platform::sound
