#pragma once

// Writes compressed-curve channel records: every curve type, values as short
// floats, sampled curves as full floats or quantised bytes and words. Used by
// the test image builder, the fuzz seeds and the animation benchmark.

#include <cstdint>
#include <vector>

namespace cctgen {

using Bytes = std::vector<uint8_t>;

// The record header: type in the low nibble, a 12-bit count above it.
void PutCurveHeader(Bytes& out, uint32_t type, uint32_t count);
// The upper 24 bits of an IEEE single.
void PutShortFloat(Bytes& out, float value);
// `value` with its lowest 8 bits cleared: what a short float reads back.
float ShortFloatOf(float value);

Bytes CurveConstant(float c);
// Polynomials over `frames` frames, coefficients from the highest power.
Bytes CurvePolynomial(const std::vector<float>& coefficients, uint32_t frames);
Bytes CurveSampled(const std::vector<float>& samples);
// Segments laid one after another; each shares its first frame with the
// previous one's last.
Bytes CurvePiecewise(const std::vector<Bytes>& segments);
Bytes CurveQuantised8(float offset, float scale, const std::vector<uint8_t>& samples);
Bytes CurveQuantised16(float offset, float scale, const std::vector<uint16_t>& samples);
// Samples quantised to 16 bits between their least and greatest value.
Bytes CurveQuantisedFrom(const std::vector<float>& samples);
Bytes CurveShared16(uint16_t index);
Bytes CurveShared8(uint8_t index);
Bytes CurveShared(uint32_t which);  // 0 or 1
Bytes CurveZero();
Bytes CurveOne();

}  // namespace cctgen
