#pragma once

// The single-precision arc cosine and sine that spherical interpolation runs
// on, inline so that a keyframe loop pays no call for them. Both are the
// classic float rational and polynomial approximations: the arc cosine over
// the whole of -1..1, the sine without argument reduction, for arguments in
// 0..pi/2 only (every slerp angle lies there).

#include <cmath>
#include <cstdint>
#include <cstring>

#include "vandre/tool/quat/qzquat.h"

namespace qzslerp {

inline float Bits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline uint32_t BitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// (asin(sqrt(z)) - sqrt(z)) / sqrt(z)^3 on 0..0.25, as a ratio of polynomials.
inline float ArcCosRatio(float z) {
    const float p =
        z * (0.16666667f +
             z * (-0.32556581f +
                  z * (0.20121253f + z * (-0.040055536f + z * (0.00079153501f + z * 0.00003479331f)))));
    const float q = 1.0f + z * (-2.4033949f + z * (2.0209458f + z * (-0.688284f + z * 0.077038154f)));
    return p / q;
}

inline float ArcCos(float x) {
    constexpr float pi = 3.1415925f;
    constexpr float pio2Hi = 1.5707963f;
    constexpr float pio2Lo = 7.5497894e-08f;
    const uint32_t hx = BitsOf(x);
    const uint32_t ix = hx & 0x7fffffffu;
    if (ix == 0x3f800000u) return (hx >> 31) == 0 ? 0.0f : pi + 2.0f * pio2Lo;
    if (ix > 0x3f800000u) return (x - x) / (x - x);  // outside -1..1: NaN
    if (ix < 0x3f000000u) {                           // |x| < 0.5
        if (ix <= 0x23000000u) return pio2Hi + pio2Lo;  // |x| < 2^-57
        return pio2Hi - (x - (pio2Lo - x * ArcCosRatio(x * x)));
    }
    if ((hx >> 31) != 0) {  // x <= -0.5
        const float z = (1.0f + x) * 0.5f;
        const float s = std::sqrt(z);
        const float w = ArcCosRatio(z) * s - pio2Lo;
        return pi - 2.0f * (s + w);
    }
    // x >= 0.5: sqrt(z) split in a high part with a short mantissa and a
    // correction, so that 2 (df + w) keeps full precision.
    const float z = (1.0f - x) * 0.5f;
    const float s = std::sqrt(z);
    const float df = Bits(BitsOf(s) & 0xfffff000u);
    const float c = (z - df * df) / (s + df);
    const float w = ArcCosRatio(z) * s + c;
    return 2.0f * (df + w);
}

inline float Sin(float x) {
    const float z = x * x;
    return x + x * z *
                   (-0.16666667f +
                    z * (0.0083333338f +
                         z * (-0.0001984127f + z * (2.7557314e-06f + z * (-2.505076e-08f + z * 1.589691e-10f)))));
}

// The keyframe slerp of rotation schemes: weight f on b, on the shorter arc.
// b is turned onto a's side in place, so a stored keyframe keeps the
// equivalent rotation from then on. At a cosine of 0.999 (as the float
// stores it) and above the plain weights serve and the sum is not
// renormalised.
inline void ShorterArc(QzQuat* out, const QzQuat& a, QzQuat* b, float f) {
    float c = a.imagPart.x * b->imagPart.x + a.imagPart.y * b->imagPart.y +
              a.imagPart.z * b->imagPart.z + a.scalarPart * b->scalarPart;
    if (c < 0.0f) {
        c = -c;
        b->imagPart.x = -b->imagPart.x;
        b->imagPart.y = -b->imagPart.y;
        b->imagPart.z = -b->imagPart.z;
        b->scalarPart = -b->scalarPart;
    }
    float p = 1.0f - f;
    float q = f;
    if (c < 0.999f) {
        const float theta = ArcCos(c);
        const float k = 1.0f / Sin(theta);
        p = Sin((1.0f - f) * theta) * k;
        q = Sin(f * theta) * k;
    }
    out->imagPart.x = q * b->imagPart.x + p * a.imagPart.x;
    out->imagPart.y = q * b->imagPart.y + p * a.imagPart.y;
    out->imagPart.z = q * b->imagPart.z + p * a.imagPart.z;
    out->scalarPart = q * b->scalarPart + p * a.scalarPart;
}

}  // namespace qzslerp
