// Compressed-curve record writer.
#include "tools/cctgen/curvewriter.h"

#include <algorithm>
#include <cstring>

namespace cctgen {

namespace {

void PutU16(Bytes& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

}  // namespace

// The count's low four bits share the first byte with the type and its next eight fill the second:
// type 5 with count 300 (0x12C) gives 0xC5, 0x12. A count must stay within 4095, as 4096 would be
// written as 0.
void PutCurveHeader(Bytes& out, uint32_t type, uint32_t count) {
    out.push_back(uint8_t((type & 0x0F) | (count & 0x0F) << 4));
    out.push_back(uint8_t(count >> 4));
}

// Dropping the low byte truncates toward zero and does not round; 1.0f (0x3F800000) goes out as 00
// 80 3F.
void PutShortFloat(Bytes& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int k = 0; k < 3; ++k) out.push_back(uint8_t(bits >> (8 + 8 * k)));
}

float ShortFloatOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    bits &= 0xFFFFFF00u;
    std::memcpy(&value, &bits, 4);
    return value;
}

Bytes CurveConstant(float c) {
    Bytes out;
    PutCurveHeader(out, 0, 0);
    PutShortFloat(out, c);
    return out;
}

Bytes CurvePolynomial(const std::vector<float>& coefficients, uint32_t frames) {
    Bytes out;
    // The type is the polynomial's degree, so two to four coefficients give types 1 to 3. A fifth
    // would produce 4, the sampled type, and an empty list would wrap round to 15.
    PutCurveHeader(out, uint32_t(coefficients.size()) - 1, frames);
    for (float c : coefficients) PutShortFloat(out, c);
    return out;
}

Bytes CurveSampled(const std::vector<float>& samples) {
    Bytes out;
    PutCurveHeader(out, 4, uint32_t(samples.size()));
    for (float s : samples) {
        uint32_t bits;
        std::memcpy(&bits, &s, 4);
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(bits >> (8 * k)));
    }
    return out;
}

Bytes CurvePiecewise(const std::vector<Bytes>& segments) {
    Bytes out;
    // The count here is of segments, not frames; each segment brings its own header.
    PutCurveHeader(out, 5, uint32_t(segments.size()));
    for (const Bytes& s : segments) Append(out, s);
    return out;
}

Bytes CurveQuantised8(float offset, float scale, const std::vector<uint8_t>& samples) {
    Bytes out;
    PutCurveHeader(out, 6, uint32_t(samples.size()));
    PutShortFloat(out, offset);
    PutShortFloat(out, scale);
    Append(out, samples);
    return out;
}

Bytes CurveQuantised16(float offset, float scale, const std::vector<uint16_t>& samples) {
    Bytes out;
    PutCurveHeader(out, 7, uint32_t(samples.size()));
    PutShortFloat(out, offset);
    PutShortFloat(out, scale);
    for (uint16_t s : samples) PutU16(out, s);
    return out;
}

Bytes CurveQuantisedFrom(const std::vector<float>& samples) {
    // minmax_element returns the end iterator for an empty range, which must not be dereferenced
    // below.
    if (samples.empty()) return CurveQuantised16(0.0f, 0.0f, {});
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    // Words are worked out from the offset and scale as stored, after truncation, so they match
    // what a reader rebuilds. For samples 0, 0.5 and 1 the scale 1/65535 truncates to 1/65536, and
    // the words are 0, 32768 and 65535.
    const float offset = ShortFloatOf(*lo);
    const float scale = ShortFloatOf(*hi > offset ? (*hi - offset) / 65535.0f : 0.0f);
    std::vector<uint16_t> words;
    for (float s : samples) {
        const float q = scale > 0.0f ? (s - offset) / scale + 0.5f : 0.0f;
        // Truncation can push q past either end: in that example 1 gives 65536.5, which would not
        // fit a word without the clamp.
        words.push_back(uint16_t(std::clamp(q, 0.0f, 65535.0f)));
    }
    return CurveQuantised16(offset, scale, words);
}

Bytes CurveShared16(uint16_t index) {
    Bytes out;
    PutCurveHeader(out, 8, 0);
    PutU16(out, index);
    return out;
}

Bytes CurveShared8(uint8_t index) {
    Bytes out;
    PutCurveHeader(out, 9, 0);
    out.push_back(index);
    return out;
}

Bytes CurveShared(uint32_t which) {
    Bytes out;
    PutCurveHeader(out, which == 0 ? 10 : 11, 0);
    return out;
}

Bytes CurveZero() {
    Bytes out;
    PutCurveHeader(out, 12, 0);
    return out;
}

Bytes CurveOne() {
    Bytes out;
    PutCurveHeader(out, 13, 0);
    return out;
}

}  // namespace cctgen
