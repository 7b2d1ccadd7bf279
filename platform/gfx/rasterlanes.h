#pragma once

// The operations the rows take on lanes of pixels and channels: one
// pixel's channels in four lanes, four pixels in four lanes, and the
// generic vectors that serve any width. Each lane takes the same IEEE
// operations in the same order as the one-pixel form, so every width
// writes the same bytes.

#include <cstdint>
#include <cstring>

#include <emmintrin.h>
#include <immintrin.h>

#include "platform/gfx/rasterimpl.h"

// A function built for AVX2, called only where the machine has it (the
// row routines' tables choose it as a draw starts).
#define HALDEN_AVX2 __attribute__((target("avx2")))
// A lane helper, inlined into whichever build of a row calls it.
#define HALDEN_LANES inline __attribute__((always_inline))

namespace platform::gfx {

// BlendChannel and Pack's scaling on a target's channels (0..255, as
// floats) and a source's, as many lanes as the vectors hold: shared by the
// four- and eight-lane blends. Through references, as no wide vector
// passes in registers into or out of this function built for any machine.
template <typename Vector>
HALDEN_LANES void BlendScaled(const Vector& bytes, const Vector& source,
                                                       const Vector& destFactor, uint32_t op, Vector& c) {
    const Vector dst = bytes / 255.0f;
    switch (op) {
        case D3DBLENDOP_SUBTRACT:
            c = source - dst * destFactor;
            break;
        case D3DBLENDOP_REVSUBTRACT:
            c = dst * destFactor - source;
            break;
        case D3DBLENDOP_MIN:
            c = dst < source ? dst : source;  // as std::min(s, dst)
            break;
        case D3DBLENDOP_MAX:
            c = dst > source ? dst : source;  // as std::max(s, dst)
            break;
        default:
            c = source + dst * destFactor;
            break;
    }
    // Clamp (NaN to 0) and scale for rounding as Pack does.
    const Vector zero{}, one = zero + 1.0f;
    c = c > zero ? c : zero;
    c = c < one ? c : one;
    c = c * 255.0f + 0.5f;
}

// BlendChannel and Pack for all four channels of a target pixel at once
// (lanes b, g, r, a, the pixel's byte order): the same IEEE operations in
// the same order, so the bytes match.
// The blended channels of one pixel, its bytes as four integers in, four
// integers 0..255 out.
HALDEN_LANES __m128i BlendChannels(__m128i bytes, __m128 source,
                                                            __m128 destFactor, uint32_t op) {
    __m128 c;
    BlendScaled(_mm_cvtepi32_ps(bytes), source, destFactor, op, c);
    return _mm_cvttps_epi32(c);
}

HALDEN_LANES uint32_t BlendPixel(uint32_t old, __m128 source,
                                                         __m128 destFactor, uint32_t op) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_unpacklo_epi16(
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(old)), zero), zero);
    const __m128i channels = BlendChannels(bytes, source, destFactor, op);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(channels, zero), zero);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
}

// Four neighbouring pixels blended at once, each as BlendPixel does it.
HALDEN_LANES __m128i BlendPixels(__m128i old, __m128 source,
                                                         __m128 destFactor, uint32_t op) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(old, zero), high = _mm_unpackhi_epi8(old, zero);
    const __m128i p0 = BlendChannels(_mm_unpacklo_epi16(low, zero), source, destFactor, op);
    const __m128i p1 = BlendChannels(_mm_unpackhi_epi16(low, zero), source, destFactor, op);
    const __m128i p2 = BlendChannels(_mm_unpacklo_epi16(high, zero), source, destFactor, op);
    const __m128i p3 = BlendChannels(_mm_unpackhi_epi16(high, zero), source, destFactor, op);
    return _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
}

// BlendPixel's bytes from a blend table.
HALDEN_LANES uint32_t TablePixel(uint32_t old, const uint32_t (*table)[256]) {
    return table[0][old & 0xFF] | table[1][old >> 8 & 0xFF] | table[2][old >> 16 & 0xFF] | table[3][old >> 24];
}

// BlendPixels' from a blend table.
HALDEN_LANES __m128i TablePixels(__m128i old, const uint32_t (*table)[256]) {
    alignas(16) uint32_t pixels[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(pixels), old);
    // Built in registers: one wide load of four narrow stores would wait for them all.
    return _mm_setr_epi32(static_cast<int>(TablePixel(pixels[0], table)), static_cast<int>(TablePixel(pixels[1], table)),
                          static_cast<int>(TablePixel(pixels[2], table)), static_cast<int>(TablePixel(pixels[3], table)));
}

// A width's lanes as the compiler's generic vectors: the same source for
// four lanes in SSE2 and eight in a function built for AVX2.
template <int kLanes>
struct LaneVectors {
    typedef float Floats __attribute__((vector_size(4 * kLanes)));
    typedef int32_t Ints __attribute__((vector_size(4 * kLanes)));
    typedef uint32_t Words __attribute__((vector_size(4 * kLanes)));
    typedef double Doubles __attribute__((vector_size(8 * kLanes)));
};

// EncodeDepth on each lane: clamped to 0..1 (NaN to 0), scaled in double
// and truncated after adding a half. Through references, as no wide vector
// passes in registers into or out of this function built for any machine.
template <int kLanes>
HALDEN_LANES void EncodeDepths(const typename LaneVectors<kLanes>::Floats& depth, float zScale,
                               typename LaneVectors<kLanes>::Ints& encoded) {
    using V = LaneVectors<kLanes>;
    const typename V::Floats zero{}, one = zero + 1.0f;
    const typename V::Floats low = depth >= zero ? depth : zero;
    const typename V::Floats clamped = depth > one ? one : low;
    const typename V::Doubles scaled = __builtin_convertvector(clamped, typename V::Doubles) * double{zScale} + 0.5;
    encoded = __builtin_convertvector(scaled, typename V::Ints);
}

// Compare on each lane's pair of depths below 2^24 (so signed compares
// serve): every bit set where it passes.
template <typename Ints>
HALDEN_LANES void CompareDepths(uint32_t func, const Ints& a, const Ints& b, Ints& pass) {
    switch (func) {
        case D3DCMP_NEVER:
            pass = a != a;
            break;
        case D3DCMP_LESS:
            pass = a < b;
            break;
        case D3DCMP_EQUAL:
            pass = a == b;
            break;
        case D3DCMP_LESSEQUAL:
            pass = a <= b;
            break;
        case D3DCMP_GREATER:
            pass = a > b;
            break;
        case D3DCMP_NOTEQUAL:
            pass = a != b;
            break;
        case D3DCMP_GREATEREQUAL:
            pass = a >= b;
            break;
        default:
            pass = a == a;
            break;
    }
}

// The two on four lanes.
HALDEN_LANES __m128i EncodeDepth4(__m128 depth, float zScale) {
    LaneVectors<4>::Ints encoded;
    EncodeDepths<4>(depth, zScale, encoded);
    return reinterpret_cast<__m128i>(encoded);
}
HALDEN_LANES __m128i Compare4(uint32_t func, __m128i a, __m128i b) {
    using Ints = LaneVectors<4>::Ints;
    Ints pass;
    CompareDepths(func, reinterpret_cast<Ints>(a), reinterpret_cast<Ints>(b), pass);
    return reinterpret_cast<__m128i>(pass);
}

// Pack's channel bytes (as four integers) on lanes b, g, r, a, and the pixel they make.
HALDEN_LANES __m128i Channels4(__m128 c) {
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(Saturate4(c), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}
inline uint32_t PackChannels(__m128i channels) {
    const __m128i zero = _mm_setzero_si128();
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(channels, zero), zero)));
}
inline uint32_t Pack4(__m128 c) { return PackChannels(Channels4(c)); }

// A blend factor that reads only the source (the span draws' factors),
// lanes b, g, r, a: Factor's values, each lane worked as its channel.
HALDEN_LANES __m128 SourceFactor(uint32_t factor, __m128 src, __m128 constant) {
    const __m128 one = _mm_set1_ps(1.0f);
    auto alpha = [](__m128 v) __attribute__((always_inline)) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)); };
    switch (factor) {
        case D3DBLEND_ZERO:
            return _mm_setzero_ps();
        case D3DBLEND_SRCCOLOR:
            return src;
        case D3DBLEND_INVSRCCOLOR:
            return _mm_sub_ps(one, src);
        case D3DBLEND_SRCALPHA:
            return alpha(src);
        case D3DBLEND_INVSRCALPHA:
            return _mm_sub_ps(one, alpha(src));
        case D3DBLEND_CONSTANTCOLOR:
            return constant;
        case D3DBLEND_INVCONSTANTCOLOR:
            return _mm_sub_ps(one, constant);
        case D3DBLEND_CONSTANTALPHA:
            return alpha(constant);
        case D3DBLEND_INVCONSTANTALPHA:
            return _mm_sub_ps(one, alpha(constant));
        default:  // ONE
            return one;
    }
}

}  // namespace platform::gfx
