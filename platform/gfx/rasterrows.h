#pragma once

// The rows of a triangle: what its row routines share (the edge walk, the
// one-colour span's row state, the span writes, the textured rows' inputs),
// and the routines of each instruction set, chosen as a draw starts.

#include <array>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <type_traits>
#include <utility>

#include "platform/gfx/rasterimpl.h"
#include "platform/gfx/rasterlanes.h"

namespace platform::gfx {

// A span of one colour. The C library's wide fill is a 32-bit fill whose
// large runs avoid reading the lines they overwrite, so a flat fill costs
// what clearing the memory does (a copy from a filled row, or plain stores,
// also read every line first).
static_assert(sizeof(wchar_t) == sizeof(uint32_t));
inline void FillSpan(uint32_t* dst, size_t count, uint32_t value) {
    std::wmemset(reinterpret_cast<wchar_t*>(dst), static_cast<wchar_t>(value), count);
}

// The stored depths a test against one depth z passes, as the range lo..hi
// or (invert) everything outside it.
struct DepthRange {
    uint32_t lo, hi;
    bool invert;
    bool Passes(uint32_t stored) const { return (stored - lo <= hi - lo) != invert; }
};

// DepthRange::Passes on a width's lanes of 24-bit depth texels (the depth
// in the top 24 bits), its bounds spread over the lanes once a row.
template <int kLanes>
struct DepthRangeLanes {
    using Words = typename LaneVectors<kLanes>::Words;
    using Ints = typename LaneVectors<kLanes>::Ints;
    Words lo, span;
    Ints invert;
    HALDEN_LANES explicit DepthRangeLanes(const DepthRange& range) {
        const Words zero{};
        lo = zero + range.lo;
        span = zero + (range.hi - range.lo);
        invert = Ints{} - (range.invert ? 1 : 0);
    }
    // Every bit set in the lanes whose stored depth passes.
    HALDEN_LANES void Passes(const Words& texels, Ints& pass) const {
        pass = ((texels >> 8) - lo <= span) ^ invert;
    }
};

// A triangle's three edges as they bound its rows. Each edge bounds a
// row's span on one side by a floor division whose numerator moves by a
// fixed amount a row: stepped by its quotient and remainder, one division
// a triangle instead of a row. kind: 1 left (xl), -1 right (xr), 0 flat
// (inside while q >= 0, the sign kept as q with a divisor of 1). The
// quotients and remainders are stepped without branches.
struct EdgeWalk {
    int kind[3];
    int64_t q[3], r[3], divisor[3], dq[3], dr[3];
    // The current row's span within px0..px1 (false when it has none), and
    // a step to the next row.
    HALDEN_LANES bool Next(int64_t px0, int64_t px1, int64_t* left, int64_t* right) {
        int64_t xl = px0, xr = px1;
        bool outside = false;
        for (int e = 0; e < 3; ++e) {
            if (kind[e] > 0)
                xl = std::max(xl, q[e]);
            else if (kind[e] < 0)
                xr = std::min(xr, q[e]);
            else
                outside = outside || q[e] < 0;
            r[e] += dr[e];
            const bool carry = r[e] >= divisor[e];
            q[e] += dq[e] + carry;
            r[e] -= carry ? divisor[e] : 0;
        }
        *left = xl;
        *right = xr;
        return !outside && xl <= xr;
    }
};

// What the rows of one span share, worked out once a triangle, and the
// loop over its rows chosen for the span's states: each row sets only its
// own starts (and cy).
struct SpanRow {
    uint8_t* depth;   // the row's first depth texel, or null
    uint8_t* colour;  // the row's first colour texel, or null
    bool constantZ, depthWrite;
    uint32_t z, depthFunc;
    DepthRange range;  // for a constant z
    float z0, zx, zy, fx, cy, zScale;
    uint32_t packed, writeMask, blendOp;
    __m128 source, destFactor;
    const uint32_t (*table)[256];  // the blend's bytes (null: worked out a pixel at a time)
    // The blend eight pixels a step (null: none on this machine or for
    // these states), answering where the narrower loops go on.
    int64_t (*byEight)(const SpanRow&, int64_t xl, int64_t xr);
    // Where row 0 starts in each buffer, and the buffers' pitches.
    uint8_t* depthBase;
    uint8_t* colourBase;
    uint32_t depthPitch, colourPitch, depthBytes;
    float fy;
    void (*run)(const SpanRow&, EdgeWalk walk, int64_t py0, int64_t py1, int64_t px0, int64_t px1);
};
// `pixels`: the triangle's bounding box, which decides whether a blend table pays.
SpanRow PrepareSpanRows(Rasteriser::Frame& f, const Rasteriser::Frame::Span& span, int64_t pixels);
// A blend factor's value for the source, target and constant colours.
Colour Factor(uint32_t factor, const Colour& src, const Colour& dst, const Colour& constant);
// The stored depths a test `func` against one depth z passes.
DepthRange RangeFor(uint32_t func, uint32_t z);

// A one-colour triangle's rows filled with `value` (rows: the target's
// first texel, pitch in texels), for the sides of the walk's edges.
using FillRowsFunction = void (*)(const EdgeWalk&, int64_t py0, int64_t py1, int64_t px0, int64_t px1, uint32_t* rows,
                                  size_t pitch, uint32_t value);
FillRowsFunction FillRowsFor(const EdgeWalk& walk);

// A column whose u is not finite: its pixels go through Pixel.
constexpr int32_t kNotFinite = INT32_MIN;

// A span's blend operation read from its row rather than fixed by the loop.
constexpr uint32_t kAnyBlendOp = 0;

// The depth test, shading, depth write and colour write of one span
// pixel, in Pixel's order, into linear buffers (the span draws' states:
// no stencil, alpha test or fog; blending that reads only the source).
// The states are copied in, so the pixel writes (which may alias any
// memory) leave them in registers.
struct SpanPixels {
    uint8_t* depthRow;
    uint8_t* colourRow;
    bool constantZ;
    uint32_t z;  // when constant
    DepthRange range;
    float z0, zx, zy, cy, zScale;
    bool depth16, depthWrite, blend, plain, readOld;
    uint32_t depthFunc, srcBlend, destBlend, blendOp, writeMask;
    __m128 blendColour;  // lanes b, g, r, a
    SpanPixels(const Rasteriser::Frame& frame, int64_t py, bool constant, uint32_t depth, float depth0,
               float depthX, float depthY, float fy)
        : depthRow(frame.depthOn ? frame.depthView.base + static_cast<size_t>(py) * frame.depthView.g.pitch : nullptr),
          colourRow(frame.colour.base + static_cast<size_t>(py) * frame.colour.g.pitch),
          constantZ(constant),
          z(depth),
          range(constant ? RangeFor(frame.depthFunc, depth) : DepthRange{}),
          z0(depth0),
          zx(depthX),
          zy(depthY),
          cy(static_cast<float>(py) + 0.5f - fy),
          zScale(frame.zScale),
          depth16(frame.depth16),
          depthWrite(frame.depthWrite),
          blend(frame.blend),
          plain(frame.blendOp == D3DBLENDOP_MIN || frame.blendOp == D3DBLENDOP_MAX),
          readOld(frame.blend || frame.writeMask != 0xFFFFFFFFu),
          depthFunc(frame.depthFunc),
          srcBlend(frame.srcBlend),
          destBlend(frame.destBlend),
          blendOp(frame.blendOp),
          writeMask(frame.writeMask),
          blendColour(Lanes(frame.blendColour)) {}
    // `shade(&c)` gives the pixel's colour (lanes b, g, r, a), false when killed.
    template <typename Shade>
    HALDEN_LANES void Draw(int64_t px, float cx, Shade shade) const {
        uint8_t* depthTexel = nullptr;
        uint32_t oldDepth = 0, depth = z;
        if (depthRow != nullptr) {
            const uint32_t bytes = depth16 ? 2 : 4;
            depthTexel = depthRow + static_cast<size_t>(px) * bytes;
            std::memcpy(&oldDepth, depthTexel, bytes);
            const uint32_t oldZ = depth16 ? oldDepth : oldDepth >> 8;
            bool pass;
            if (constantZ) {
                pass = range.Passes(oldZ);
            } else {
                depth = EncodeDepth(z0 + zx * cx + zy * cy, zScale);
                pass = Compare(depthFunc, depth, oldZ);
            }
            if (!pass) return;
        }
        __m128 c;
        if (!shade(&c)) return;
        if (depthTexel != nullptr && depthWrite) {
            const uint32_t value = depth16 ? depth : (depth << 8 | (oldDepth & 0xFF));
            std::memcpy(depthTexel, &value, depth16 ? 2 : 4);
        }
        uint8_t* texelOut = colourRow + static_cast<size_t>(px) * 4;
        uint32_t old = 0;
        if (readOld) std::memcpy(&old, texelOut, 4);
        uint32_t argb;
        if (blend) {
            const __m128 fs = SourceFactor(srcBlend, c, blendColour);
            const __m128 fd = SourceFactor(destBlend, c, blendColour);
            argb = BlendPixel(old, plain ? c : _mm_mul_ps(c, fs), fd, blendOp);
        } else {
            argb = Pack4(c);
        }
        const uint32_t value = (argb & writeMask) | (old & ~writeMask);
        std::memcpy(texelOut, &value, 4);
    }
    // Draw on four pixels a step from xl, for a shading that kills none
    // (`shade(px, cx, c)` gives the colours of pixels px.. at their cx); answers
    // where the one-pixel loop goes on. A 16-bit depth buffer goes a pixel
    // at a time.
    template <typename Shade>
    HALDEN_LANES int64_t DrawByFour(int64_t xl, int64_t xr, float fx, Shade shade) const {
        if (depthRow != nullptr && depth16) return xl;
        const __m128 half = _mm_set1_ps(0.5f), fxs = _mm_set1_ps(fx);
        const __m128i mask = _mm_set1_epi32(static_cast<int>(writeMask)), zero = _mm_setzero_si128();
        const __m128i stencil = _mm_set1_epi32(0xFF);
        int64_t px = xl;
        for (; px + 3 <= xr; px += 4) {
            const __m128i columns = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(px)), _mm_setr_epi32(0, 1, 2, 3));
            const __m128 cx = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(columns), half), fxs);
            __m128i pass = _mm_set1_epi32(-1), oldDepth = zero, depth = zero;
            uint8_t* depthTexels = nullptr;
            if (depthRow != nullptr) {
                depthTexels = depthRow + static_cast<size_t>(px) * 4;
                oldDepth = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depthTexels));
                depth = constantZ ? _mm_set1_epi32(static_cast<int>(z))
                                  : EncodeDepth4(_mm_add_ps(_mm_add_ps(_mm_set1_ps(z0), _mm_mul_ps(_mm_set1_ps(zx), cx)),
                                                            _mm_set1_ps(zy * cy)),
                                                 zScale);
                pass = Compare4(depthFunc, depth, _mm_srli_epi32(oldDepth, 8));
                if (_mm_movemask_epi8(pass) == 0) continue;
            }
            __m128 c[4];
            shade(px, cx, c);
            auto select = [&](__m128i value, __m128i old) __attribute__((always_inline)) {
                return _mm_or_si128(_mm_and_si128(pass, value), _mm_andnot_si128(pass, old));
            };
            if (depthTexels != nullptr && depthWrite) {
                const __m128i written = _mm_or_si128(_mm_slli_epi32(depth, 8), _mm_and_si128(oldDepth, stencil));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(depthTexels), select(written, oldDepth));
            }
            auto* colourTexels = reinterpret_cast<__m128i*>(colourRow + static_cast<size_t>(px) * 4);
            const __m128i old = _mm_loadu_si128(colourTexels);
            __m128i channels[4];
            if (blend) {
                const __m128i low = _mm_unpacklo_epi8(old, zero), high = _mm_unpackhi_epi8(old, zero);
                const __m128i bytes[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                          _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
                for (int i = 0; i < 4; ++i) {
                    const __m128 fs = SourceFactor(srcBlend, c[i], blendColour);
                    const __m128 fd = SourceFactor(destBlend, c[i], blendColour);
                    channels[i] = BlendChannels(bytes[i], plain ? c[i] : _mm_mul_ps(c[i], fs), fd, blendOp);
                }
            } else {
                for (int i = 0; i < 4; ++i) channels[i] = Channels4(c[i]);
            }
            const __m128i argb = _mm_packus_epi16(_mm_packs_epi32(channels[0], channels[1]),
                                                  _mm_packs_epi32(channels[2], channels[3]));
            const __m128i value = _mm_or_si128(_mm_and_si128(argb, mask), _mm_andnot_si128(mask, old));
            _mm_storeu_si128(colourTexels, select(value, old));
        }
        return px;
    }
};

using StageShape = Rasteriser::Frame::FastStage::Shape;
using AlphaShape = Rasteriser::Frame::FastStage::AlphaShape;

// Four lanes of floats, 32-bit integers, doubles and their 64-bit masks as
// the compiler's generic vectors: the same source becomes SSE2 code or,
// in a function built for AVX2, one 256-bit register for the doubles.
using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = int32_t __attribute__((vector_size(16)));
using Doubles4 = double __attribute__((vector_size(32)));
using Masks4 = int64_t __attribute__((vector_size(32)));

// A texel index on one axis of four samples and the weight of the next
// texel, as SampleWith works each (Safe, then floor; -0.5 when linear).
template <bool kLinear>
HALDEN_LANES void SampleAxis4(__m128 coordinate, bool normalised, double size,
                                                       Ints4* index, Floats4* weight) {
    Doubles4 x = __builtin_convertvector(static_cast<Floats4>(coordinate), Doubles4);
    if (normalised) x = x * size;
    const Doubles4 zero = {0, 0, 0, 0};
    const Masks4 finite = (x - x) == zero;  // inf - inf and NaN are NaN
    x = finite ? x : zero;
    x = x < zero - 1e9 ? zero - 1e9 : x;
    x = zero + 1e9 < x ? zero + 1e9 : x;
    const Doubles4 f = kLinear ? x - 0.5 : x;
    // Truncation, one step down where it rounded up: Floor (in range, so
    // 32-bit integers hold every index and its neighbour).
    Ints4 i = __builtin_convertvector(f, Ints4);
    const Doubles4 t = __builtin_convertvector(i, Doubles4);
    const Masks4 above = t > f;
    i += __builtin_convertvector(above, Ints4);
    *index = i;
    if constexpr (kLinear) *weight = __builtin_convertvector(f - (above ? t - 1.0 : t), Floats4);
}

// Address on four indices (n the side).
HALDEN_LANES Ints4 Address4(Ints4 i, int32_t n, uint32_t mode) {
    return AddressOf(i, n, mode);
}

// What a stagePixels row reads, made once a row: the planes it
// interpolates (with their row terms), the level's lanes and addressing,
// and the stage as a fast stage over the texel and the colours.
struct StageRowInputs {
    float q0, qx, qyCy, fx;
    float u0, ux, uyCy, v0, vx, vyCy;
    __m128 cy;
    __m128 diffuse0, diffuseX, diffuseY, specular0, specularX, specularY;
    const float* lanes;
    int32_t width, height;
    double uSize, vSize;
    bool normalised, border;
    uint32_t modeU, modeV;
    __m128 borderLanes;
    const Rasteriser::Frame::FastStage* fast;
};

// The level a row samples, and how.
inline void SetSampler(const StageSetup& s, const DecodedLevel& l, __m128 border, StageRowInputs* in) {
    in->lanes = l.lanes.data();
    in->width = static_cast<int32_t>(l.width), in->height = static_cast<int32_t>(l.height);
    in->uSize = static_cast<double>(l.width), in->vSize = static_cast<double>(l.height);
    in->normalised = s.normalised;
    in->modeU = s.address[0], in->modeV = s.address[1];
    in->border = in->modeU == D3DTADDRESS_BORDER || in->modeV == D3DTADDRESS_BORDER;
    in->borderLanes = border;
}

// Four pixels' colours (lanes b, g, r, a) at columns cx: ChainRow's
// per-pixel interpolation, sample and stage, each lane the same operations.
template <bool kLinear, StageShape kShape, AlphaShape kAlpha>
HALDEN_LANES void StageColours4(const StageRowInputs& in, __m128 cx, __m128* out) {
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 w = _mm_div_ps(
        one, _mm_add_ps(_mm_add_ps(_mm_set1_ps(in.q0), _mm_mul_ps(_mm_set1_ps(in.qx), cx)), _mm_set1_ps(in.qyCy)));
    // The stage chain adds its (nil) bump offsets to the coordinates.
    const __m128 u = _mm_add_ps(
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_set1_ps(in.u0), _mm_mul_ps(_mm_set1_ps(in.ux), cx)), _mm_set1_ps(in.uyCy)), w),
        zero);
    const __m128 v = _mm_add_ps(
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_set1_ps(in.v0), _mm_mul_ps(_mm_set1_ps(in.vx), cx)), _mm_set1_ps(in.vyCy)), w),
        zero);
    Ints4 column, row;
    Floats4 tx = {}, ty = {};
    SampleAxis4<kLinear>(u, in.normalised, in.uSize, &column, &tx);
    SampleAxis4<kLinear>(v, in.normalised, in.vSize, &row, &ty);
    const Ints4 a0 = Address4(column, in.width, in.modeU), b0 = Address4(row, in.height, in.modeV);
    const Ints4 a1 = kLinear ? Address4(column + 1, in.width, in.modeU) : a0;
    const Ints4 b1 = kLinear ? Address4(row + 1, in.height, in.modeV) : b0;
    const Ints4 row0 = b0 * in.width, row1 = b1 * in.width;
    const float* lanes = in.lanes;
    const bool border = in.border;
    const __m128 borderLanes = in.borderLanes;
    auto fetch = [lanes, border, borderLanes](int32_t a, int32_t b, int32_t rowStart) __attribute__((always_inline)) {
        if (border && (a < 0 || b < 0)) return borderLanes;
        return _mm_loadu_ps(lanes + (static_cast<size_t>(rowStart) + static_cast<size_t>(a)) * 4);
    };
    auto lane = [](__m128 x, auto i) __attribute__((always_inline)) {
        return _mm_shuffle_ps(x, x, _MM_SHUFFLE(decltype(i)::value, decltype(i)::value, decltype(i)::value,
                                                decltype(i)::value));
    };
    const Rasteriser::Frame::FastStage& fast = *in.fast;
    auto pixel = [&](auto k) __attribute__((always_inline)) {
        constexpr int i = decltype(k)::value;
        __m128 texel;
        if constexpr (kLinear) {
            texel = Mix4(Mix4(fetch(a0[i], b0[i], row0[i]), fetch(a1[i], b0[i], row0[i]), tx[i]),
                         Mix4(fetch(a0[i], b1[i], row1[i]), fetch(a1[i], b1[i], row1[i]), tx[i]), ty[i]);
        } else {
            texel = fetch(a0[i], b0[i], row0[i]);
        }
        const __m128 cxs = lane(cx, k), ws = lane(w, k);
        auto plane = [&](__m128 a, __m128 ax, __m128 ay) __attribute__((always_inline)) {
            return SwapRedBlue(_mm_mul_ps(_mm_add_ps(_mm_add_ps(a, _mm_mul_ps(ax, cxs)), _mm_mul_ps(ay, in.cy)), ws));
        };
        const __m128 diffuse = plane(in.diffuse0, in.diffuseX, in.diffuseY);
        if constexpr (kShape == StageShape::kAny) {
            const __m128 specular = fast.readsSpecular ? plane(in.specular0, in.specularX, in.specularY) : one;
            out[i] = fast.Combine(texel, diffuse, specular);
        } else if constexpr (kShape == StageShape::kScale) {
            out[i] = Saturate4(_mm_mul_ps(texel, fast.scale));
        } else {
            // The fast stage's operations on these arguments, with nothing left to choose.
            const __m128 product = Saturate4(_mm_mul_ps(texel, diffuse));
            const __m128 rgb = kShape == StageShape::kModulate ? product : Saturate4(texel);
            const __m128 alpha = kAlpha == AlphaShape::kModulate  ? product
                                 : kAlpha == AlphaShape::kTexture ? Saturate4(texel)
                                 : kAlpha == AlphaShape::kDiffuse ? Saturate4(diffuse)
                                                                  : diffuse;
            const __m128 alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
            out[i] = _mm_or_ps(_mm_andnot_ps(alphaLane, rgb), _mm_and_ps(alphaLane, alpha));
        }
    };
    pixel(std::integral_constant<int, 0>{});
    pixel(std::integral_constant<int, 1>{});
    pixel(std::integral_constant<int, 2>{});
    pixel(std::integral_constant<int, 3>{});
}

// A stagePixels row: four pixels a step through the span writes, the
// last few shaded four at once and written one at a time.
template <bool kLinear, StageShape kShape, AlphaShape kAlpha>
HALDEN_LANES void StageRowBody(const SpanPixels& pixels, const StageRowInputs& in,
                                                        int64_t xl, int64_t xr) {
    int64_t px = pixels.DrawByFour(xl, xr, in.fx, [&](int64_t, __m128 cx, __m128* c) __attribute__((always_inline)) {
        StageColours4<kLinear, kShape, kAlpha>(in, cx, c);
    });
    const __m128 half = _mm_set1_ps(0.5f), fxs = _mm_set1_ps(in.fx);
    for (; px <= xr; px += 4) {
        const __m128i columns = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(px)), _mm_setr_epi32(0, 1, 2, 3));
        __m128 c[4];
        StageColours4<kLinear, kShape, kAlpha>(in, _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(columns), half), fxs), c);
        for (int64_t k = 0; k < 4 && px + k <= xr; ++k) {
            const float cx = static_cast<float>(px + k) + 0.5f - in.fx;
            pixels.Draw(px + k, cx, [&](__m128* out) __attribute__((always_inline)) {
                *out = c[k];
                return true;
            });
        }
    }
}

// A textured row routine: the span writes and the row's inputs, over
// columns xl..xr.
using StageRowFunction = void (*)(const SpanPixels&, const StageRowInputs&, int64_t xl, int64_t xr);
// A span row loop over the rows py0..py1 of the walk, within px0..px1.
using SpanRowsFunction = void (*)(const SpanRow&, EdgeWalk walk, int64_t py0, int64_t py1, int64_t px0, int64_t px1);

// The textured row routines by a small key of the level's filter and the
// stage's shapes; the shapes kAny and kScale read no alpha shape.
inline constexpr uint32_t kStageRowKeys = 2 * 4 * 4;
constexpr uint32_t StageRowKey(bool linear, StageShape shape, AlphaShape alpha) {
    if (shape == StageShape::kAny || shape == StageShape::kScale) alpha = AlphaShape::kModulate;
    return (linear ? 16u : 0u) | static_cast<uint32_t>(shape) << 2 | static_cast<uint32_t>(alpha);
}
// Row<linear, shape, alpha>::Run for every key.
template <template <bool, StageShape, AlphaShape> class Row, size_t... kKeys>
constexpr std::array<StageRowFunction, sizeof...(kKeys)> StageRowTable(std::index_sequence<kKeys...>) {
    constexpr auto alphaOf = [](size_t key) {
        const auto shape = static_cast<StageShape>(key >> 2 & 3);
        return shape == StageShape::kAny || shape == StageShape::kScale ? AlphaShape::kModulate
                                                                        : static_cast<AlphaShape>(key & 3);
    };
    return {&Row<(kKeys & 16) != 0, static_cast<StageShape>(kKeys >> 2 & 3), alphaOf(kKeys)>::Run...};
}

// The row routines of one instruction set.
struct RowRoutines {
    std::array<StageRowFunction, kStageRowKeys> stageRows;
    // Blended one-colour spans eight pixels a step, by depth buffer (none,
    // 24-bit) and operation (any, ADD); null where the set has none.
    int64_t (*blendByEight[2][2])(const SpanRow&, int64_t, int64_t);
};
// The baseline set's (SSE2) and AVX2's.
extern const RowRoutines kSse2Rows;
extern const RowRoutines kAvx2Rows;
// The set of this machine, unless the baseline is forced (read as a draw
// starts).
const RowRoutines& MachineRows();
// The span row loop for a one-colour span's buffers (depth texel bytes 0,
// 2 or 4) and blend.
SpanRowsFunction SpanRowsFor(const SpanRow& r, uint32_t depthBytes, bool blend);
// The textured row routine of a set for the level's filter and the stage.
StageRowFunction ChooseStageRow(const RowRoutines& rows, bool linear, const Rasteriser::Frame::FastStage& fast);

}  // namespace platform::gfx
