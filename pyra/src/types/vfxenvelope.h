#pragma once

// The rise-and-fall envelope the effect types share: the smaller of two lines
// (base + rate x t), clamped to [low, high].

struct VFXEnvelopeLines {
    float riseBase, riseRate, fallBase, fallRate;
};

inline float VFXEnvelope(const VFXEnvelopeLines& lines, float low, float high, float t) {
    const float rise = lines.riseBase + lines.riseRate * t;
    const float fall = lines.fallBase + lines.fallRate * t;
    const float m = fall <= rise ? fall : rise;
    if (m < low) return low;
    return m > high ? high : m;
}
