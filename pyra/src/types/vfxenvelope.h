#pragma once

// The rise-and-fall envelope the effect types share: the smaller of two lines
// (base + rate x t), clamped to [low, high]; and the clamp of a driven value.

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

// v clamped to 0..1; a value that is not a number becomes 0.
inline float VFXClamp01(float v) {
    if (!(v == v)) return 0.0f;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
