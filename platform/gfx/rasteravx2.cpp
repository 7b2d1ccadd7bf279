// The rasteriser's rows eight pixels a step, built for AVX2 and chosen
// only on machines that have it: blended one-colour spans and unblended
// textured rows of a fixed stage shape, each pixel's bytes those of the
// reference rows.
#include <algorithm>
#include <cmath>

#include "platform/gfx/rasterimpl.h"
#include "platform/gfx/rasterrows.h"

namespace platform::gfx {

namespace {

// BlendChannels on two pixels' channels at once (lanes b, g, r, a of each
// half), the same operations in the same order.
HALDEN_AVX2 HALDEN_LANES __m256i BlendChannels8(__m256i bytes, __m256 source,
                                                                             __m256 destFactor, uint32_t op) {
    __m256 c;
    BlendScaled(_mm256_cvtepi32_ps(bytes), source, destFactor, op, c);
    return _mm256_cvttps_epi32(c);
}

// Eight pixels a step of a blended span with no depth buffer or a 24-bit
// one and one depth for the span: the test, depth write, blend and write
// mask of RunSpanByFour, the blend worked on two pixels' channels a step
// (a blend table's lookups, four a pixel, cost more). Answers where the
// narrower loops go on.
template <uint32_t kDepthBytes, uint32_t kOp>
HALDEN_AVX2 int64_t RunBlendSpanByEight(const SpanRow& r, int64_t xl, int64_t xr) {
    const uint32_t op = kOp != kAnyBlendOp ? kOp : r.blendOp;
    const __m256i all = _mm256_set1_epi32(-1);
    const DepthRangeLanes<8> range(r.range);
    const __m256i depth = _mm256_set1_epi32(static_cast<int>(r.z << 8));
    const __m256i stencil = _mm256_set1_epi32(0xFF);
    const __m256i mask = _mm256_set1_epi32(static_cast<int>(r.writeMask));
    const __m256 source = _mm256_set_m128(r.source, r.source), destFactor = _mm256_set_m128(r.destFactor, r.destFactor);
    // The packs below leave pixels 0, 2, 4, 6, 1, 3, 5, 7.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int64_t px = xl;
    for (; px + 7 <= xr; px += 8) {
        __m256i pass = all;
        if constexpr (kDepthBytes == 4) {
            auto* texels = reinterpret_cast<__m256i*>(r.depth + static_cast<size_t>(px) * 4);
            const __m256i old = _mm256_loadu_si256(texels);
            LaneVectors<8>::Ints passes;
            range.Passes(reinterpret_cast<LaneVectors<8>::Words>(old), passes);
            pass = reinterpret_cast<__m256i>(passes);
            if (_mm256_movemask_epi8(pass) == 0) continue;
            if (r.depthWrite)
                _mm256_storeu_si256(
                    texels, _mm256_blendv_epi8(old, _mm256_or_si256(_mm256_and_si256(old, stencil), depth), pass));
        }
        auto* texels = reinterpret_cast<__m256i*>(r.colour + static_cast<size_t>(px) * 4);
        const __m256i old = _mm256_loadu_si256(texels);
        const __m128i low = _mm256_castsi256_si128(old), high = _mm256_extracti128_si256(old, 1);
        const __m256i p01 = BlendChannels8(_mm256_cvtepu8_epi32(low), source, destFactor, op);
        const __m256i p23 = BlendChannels8(_mm256_cvtepu8_epi32(_mm_srli_si128(low, 8)), source, destFactor, op);
        const __m256i p45 = BlendChannels8(_mm256_cvtepu8_epi32(high), source, destFactor, op);
        const __m256i p67 = BlendChannels8(_mm256_cvtepu8_epi32(_mm_srli_si128(high, 8)), source, destFactor, op);
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(p01, p23), _mm256_packs_epi32(p45, p67));
        const __m256i argb = _mm256_permutevar8x32_epi32(packed, order);
        const __m256i value = _mm256_or_si256(_mm256_and_si256(argb, mask), _mm256_andnot_si256(mask, old));
        _mm256_storeu_si256(texels, _mm256_blendv_epi8(old, value, pass));
    }
    return px;
}

// The depth operations on eight lanes.
HALDEN_AVX2 HALDEN_LANES __m256i Compare8(uint32_t func, __m256i a, __m256i b) {
    using Ints = LaneVectors<8>::Ints;
    Ints pass;
    CompareDepths(func, reinterpret_cast<Ints>(a), reinterpret_cast<Ints>(b), pass);
    return reinterpret_cast<__m256i>(pass);
}
HALDEN_AVX2 HALDEN_LANES __m256i EncodeDepth8(__m256 depth, float zScale) {
    LaneVectors<8>::Ints encoded;
    EncodeDepths<8>(depth, zScale, encoded);
    return reinterpret_cast<__m256i>(encoded);
}

// Saturate4 on eight lanes (a NaN lands on 0). A copy per width: on the
// compiler's generic vectors the min and max become compares and selects,
// which the textured rows feel, and a function built for AVX2 cannot be
// inlined into one source shared with the baseline rows.
HALDEN_AVX2 HALDEN_LANES __m256 Saturate8(__m256 v) {
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// SampleAxis4 on eight samples, worked in float where that gives the same
// indices and weights: the side (when scaled) a power of two, so x = u *
// side has no rounding; every |x| below 2^22, so the clamps change nothing
// and the floor is exact; and x - 0.5 without rounding (its error, found
// by the two-sum steps, 0). The fraction's one float subtraction then
// rounds the exact value once, as the double form's conversion does.
// False when a lane falls outside: the double form works the eight.
template <bool kLinear>
HALDEN_AVX2 HALDEN_LANES bool SampleAxis8(__m256 coordinate, bool scaled, float side, Ints4 index[2], Floats4 weight[2]) {
    const __m256 x = scaled ? _mm256_mul_ps(coordinate, _mm256_set1_ps(side)) : coordinate;
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
    __m256 exact = _mm256_cmp_ps(magnitude, _mm256_set1_ps(4194304.0f), _CMP_LT_OQ);  // NaN: false
    __m256 f = x;
    if constexpr (kLinear) {
        const __m256 minusHalf = _mm256_set1_ps(-0.5f);
        f = _mm256_add_ps(x, minusHalf);
        const __m256 back = _mm256_sub_ps(f, x);
        const __m256 error =
            _mm256_add_ps(_mm256_sub_ps(x, _mm256_sub_ps(f, back)), _mm256_sub_ps(minusHalf, back));
        exact = _mm256_and_ps(exact, _mm256_cmp_ps(error, _mm256_setzero_ps(), _CMP_EQ_OQ));
    }
    if (_mm256_movemask_ps(exact) != 0xFF) return false;
    const __m256 floor = _mm256_floor_ps(f);
    const __m256i i = _mm256_cvttps_epi32(floor);
    std::memcpy(index, &i, sizeof i);
    if constexpr (kLinear) {
        const __m256 t = _mm256_sub_ps(f, floor);
        std::memcpy(weight, &t, sizeof t);
    }
    return true;
}

// The texel indices of one tap on four pixels (column a, row b, each -1
// for the border colour) as offsets into the level, -1 for the border.
HALDEN_LANES Ints4 TexelOffsets(Ints4 a, Ints4 b, int32_t width, bool border) {
    const Ints4 at = b * width + a;
    return border ? (((a < 0) | (b < 0)) ? Ints4{} - 1 : at) : at;
}

// A tap's texel at one offset (lanes b, g, r, a), and at pixels i and
// i + 4 of eight (the offsets of pixels 0 .. 3 and of 4 .. 7).
HALDEN_AVX2 HALDEN_LANES __m128 FetchTexel(const float* lanes, int32_t offset, bool border, __m128 borderLanes) {
    if (border && offset < 0) return borderLanes;
    return _mm_loadu_ps(lanes + static_cast<size_t>(offset) * 4);
}
HALDEN_AVX2 HALDEN_LANES __m256 FetchPair(const float* lanes, const Ints4* offsets, int i, bool border, __m128 borderLanes) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(FetchTexel(lanes, offsets[0][i], border, borderLanes)),
                                FetchTexel(lanes, offsets[1][i], border, borderLanes), 1);
}

// The texel at an offset and the next one along its row (lanes b, g, r, a each).
HALDEN_AVX2 HALDEN_LANES __m256 FetchSideBySide(const float* lanes, int32_t offset) {
    return _mm256_loadu_ps(lanes + static_cast<size_t>(offset) * 4);
}

// Eight 32-bit pixels of a row, or (not `whole`) those of `inside` alone.
HALDEN_AVX2 HALDEN_LANES __m256i LoadPixels(const uint8_t* at, bool whole, __m256i inside) {
    return whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
                 : _mm256_maskload_epi32(reinterpret_cast<const int*>(at), inside);
}
HALDEN_AVX2 HALDEN_LANES void StorePixels(uint8_t* at, bool whole, __m256i inside, __m256i value) {
    if (whole)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
    else
        _mm256_maskstore_epi32(reinterpret_cast<int*>(at), inside, value);
}

// Pixels px .. px + 7 of a stagePixels row whose stage is one of the
// shapes with nothing left to choose, unblended, over no depth buffer or
// a 24-bit one: every step of StageColours4 and DrawByFour on eight
// pixels, the colour channels each in a register across the pixels, so
// every byte is the one-pixel path's. Answers where the four-pixel
// routine goes on.
template <bool kLinear, StageShape kShape, AlphaShape kAlpha, bool kBorder>
HALDEN_AVX2 int64_t StageRowByEight(const SpanPixels& pixels, const StageRowInputs& in,
                                                        int64_t xl, int64_t xr) {
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    const __m256 fxs = _mm256_set1_ps(in.fx), half = _mm256_set1_ps(0.5f);
    const __m256 q0 = _mm256_set1_ps(in.q0), qx = _mm256_set1_ps(in.qx), qyCy = _mm256_set1_ps(in.qyCy);
    const __m256 u0 = _mm256_set1_ps(in.u0), ux = _mm256_set1_ps(in.ux), uyCy = _mm256_set1_ps(in.uyCy);
    const __m256 v0 = _mm256_set1_ps(in.v0), vx = _mm256_set1_ps(in.vx), vyCy = _mm256_set1_ps(in.vyCy);
    // The diffuse planes per channel in the texel's order b, g, r, a (the
    // planes hold r, g, b, a), with their row terms as the four-pixel form
    // multiplies them.
    __m256 diffuse0[4], diffuseX[4], diffuseYCy[4], scale[4];
    const __m128 dyCy = _mm_mul_ps(in.diffuseY, in.cy);
    constexpr int kPlaneLane[4] = {2, 1, 0, 3};
    for (int c = 0; c < 4; ++c) {
        diffuse0[c] = _mm256_set1_ps(Lane(in.diffuse0, kPlaneLane[c]));
        diffuseX[c] = _mm256_set1_ps(Lane(in.diffuseX, kPlaneLane[c]));
        diffuseYCy[c] = _mm256_set1_ps(Lane(dyCy, kPlaneLane[c]));
        scale[c] = kShape == StageShape::kScale ? _mm256_set1_ps(Lane(in.fast->scale, c)) : one;
    }
    const float* lanes = in.lanes;
    constexpr bool border = kBorder;
    const __m128 borderLanes = in.borderLanes;
    const int32_t width = in.width, height = in.height;
    const uint32_t modeU = in.modeU, modeV = in.modeV;
    // Sides that scale a coordinate without rounding.
    const bool floatAxes = !in.normalised || ((width & (width - 1)) == 0 && (height & (height - 1)) == 0);
    uint8_t* const depthRow = pixels.depthRow;
    uint8_t* const colourRow = pixels.colourRow;
    const bool constantZ = pixels.constantZ, depthWrite = pixels.depthWrite;
    const uint32_t depthFunc = pixels.depthFunc;
    const float zScale = pixels.zScale;
    const __m256 z0 = _mm256_set1_ps(pixels.z0), zx = _mm256_set1_ps(pixels.zx),
                 zyCy = _mm256_set1_ps(pixels.zy * pixels.cy);
    const __m256i flatDepth = _mm256_set1_epi32(static_cast<int>(pixels.z));
    const __m256i mask = _mm256_set1_epi32(static_cast<int>(pixels.writeMask));
    const __m256i stencil = _mm256_set1_epi32(0xFF);
    const __m256i end = _mm256_set1_epi32(static_cast<int>(xr + 1));
    int64_t px = xl;
    // The last few pixels too, their lanes past the span neither read nor
    // written (masked loads and stores: the row may end the buffer). Their
    // colours are worked on addressed texels all the same, as the
    // four-pixel routine works its last step.
    for (; px <= xr; px += 8) {
        const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(px)),
                                                 _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const bool whole = px + 7 <= xr;
        const __m256i inside = _mm256_cmpgt_epi32(end, columns);
        const __m256 cx = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(columns), half), fxs);
        __m256i pass = inside, oldDepth = _mm256_setzero_si256(), depth = oldDepth;
        uint8_t* depthTexels = nullptr;
        if (depthRow != nullptr) {
            depthTexels = depthRow + static_cast<size_t>(px) * 4;
            oldDepth = LoadPixels(depthTexels, whole, inside);
            depth = constantZ ? flatDepth
                              : EncodeDepth8(_mm256_add_ps(_mm256_add_ps(z0, _mm256_mul_ps(zx, cx)), zyCy), zScale);
            pass = _mm256_and_si256(inside, Compare8(depthFunc, depth, _mm256_srli_epi32(oldDepth, 8)));
            if (_mm256_movemask_epi8(pass) == 0) continue;
        }
        // StageColours4's coordinates, 1 / q and texel indices.
        const __m256 w = _mm256_div_ps(one, _mm256_add_ps(_mm256_add_ps(q0, _mm256_mul_ps(qx, cx)), qyCy));
        const __m256 u = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(u0, _mm256_mul_ps(ux, cx)), uyCy), w),
                                       zero);
        const __m256 v = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(v0, _mm256_mul_ps(vx, cx)), vyCy), w),
                                       zero);
        Ints4 column[2], row[2];
        Floats4 tx[2] = {}, ty[2] = {};
        if (!floatAxes || !SampleAxis8<kLinear>(u, in.normalised, static_cast<float>(width), column, tx)) {
            SampleAxis4<kLinear>(_mm256_castps256_ps128(u), in.normalised, in.uSize, &column[0], &tx[0]);
            SampleAxis4<kLinear>(_mm256_extractf128_ps(u, 1), in.normalised, in.uSize, &column[1], &tx[1]);
        }
        if (!floatAxes || !SampleAxis8<kLinear>(v, in.normalised, static_cast<float>(height), row, ty)) {
            SampleAxis4<kLinear>(_mm256_castps256_ps128(v), in.normalised, in.vSize, &row[0], &ty[0]);
            SampleAxis4<kLinear>(_mm256_extractf128_ps(v, 1), in.normalised, in.vSize, &row[1], &ty[1]);
        }
        Ints4 o00[2], o10[2], o01[2], o11[2];
        Ints4 apart = {};  // not 0: some pixel's next column or row is not the next texel
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            const Ints4 a0 = Address4(column[h], width, modeU), b0 = Address4(row[h], height, modeV);
            const Ints4 a1 = kLinear ? Address4(column[h] + 1, width, modeU) : a0;
            const Ints4 b1 = kLinear ? Address4(row[h] + 1, height, modeV) : b0;
            o00[h] = TexelOffsets(a0, b0, width, border), o10[h] = TexelOffsets(a1, b0, width, border);
            o01[h] = TexelOffsets(a0, b1, width, border), o11[h] = TexelOffsets(a1, b1, width, border);
            apart |= (a1 - a0 - 1) | (b1 - b0 - 1);
        }
        // Without a border, each pixel's two texels of a row side by side
        // in the level (no wrap or clamp between them) come in one load.
        const __m128i apartBits = reinterpret_cast<__m128i>(apart);
        const bool sideBySide = kLinear && !border && _mm_testz_si128(apartBits, apartBits);
        __m256 texel[4];
        __m256 txs, tys;
        std::memcpy(&txs, tx, sizeof txs);
        std::memcpy(&tys, ty, sizeof tys);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            if constexpr (kLinear) {
                const __m256i spread = _mm256_setr_epi32(i, i, i, i, i + 4, i + 4, i + 4, i + 4);
                const __m256 txi = _mm256_permutevar8x32_ps(txs, spread), tyi = _mm256_permutevar8x32_ps(tys, spread);
                if (sideBySide) {
                    // Texels (a0, b) and (a1, b) of pixels i and i + 4, then
                    // regrouped as FetchPair gives them.
                    const __m256 upperI = FetchSideBySide(lanes, o00[0][i]),
                                 upperJ = FetchSideBySide(lanes, o00[1][i]);
                    const __m256 lowerI = FetchSideBySide(lanes, o01[0][i]),
                                 lowerJ = FetchSideBySide(lanes, o01[1][i]);
                    __m256 top, bottom;
                    Mix(_mm256_permute2f128_ps(upperI, upperJ, 0x20), _mm256_permute2f128_ps(upperI, upperJ, 0x31),
                        txi, top);
                    Mix(_mm256_permute2f128_ps(lowerI, lowerJ, 0x20), _mm256_permute2f128_ps(lowerI, lowerJ, 0x31),
                        txi, bottom);
                    Mix(top, bottom, tyi, texel[i]);
                } else {
                    __m256 top, bottom;
                    Mix(FetchPair(lanes, o00, i, border, borderLanes), FetchPair(lanes, o10, i, border, borderLanes),
                        txi, top);
                    Mix(FetchPair(lanes, o01, i, border, borderLanes), FetchPair(lanes, o11, i, border, borderLanes),
                        txi, bottom);
                    Mix(top, bottom, tyi, texel[i]);
                }
            } else {
                texel[i] = FetchPair(lanes, o00, i, border, borderLanes);
            }
        }
        // Pixels (0, 4), (1, 5), (2, 6), (3, 7) to channels b, g, r, a across pixels 0 .. 7.
        const __m256 t0 = _mm256_unpacklo_ps(texel[0], texel[1]), t1 = _mm256_unpacklo_ps(texel[2], texel[3]);
        const __m256 t2 = _mm256_unpackhi_ps(texel[0], texel[1]), t3 = _mm256_unpackhi_ps(texel[2], texel[3]);
        const __m256 channel[4] = {_mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0)),
                                   _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2)),
                                   _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                                   _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2))};
        __m256i argb = _mm256_setzero_si256();
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) {
            const __m256 diffuse =
                _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(diffuse0[c], _mm256_mul_ps(diffuseX[c], cx)), diffuseYCy[c]), w);
            const __m256 product = Saturate8(_mm256_mul_ps(channel[c], diffuse));
            __m256 out;
            if constexpr (kShape == StageShape::kScale) {
                out = Saturate8(_mm256_mul_ps(channel[c], scale[c]));
            } else if (c < 3) {
                out = kShape == StageShape::kModulate ? product : Saturate8(channel[c]);
            } else {
                out = kAlpha == AlphaShape::kModulate  ? product
                      : kAlpha == AlphaShape::kTexture ? Saturate8(channel[c])
                      : kAlpha == AlphaShape::kDiffuse ? Saturate8(diffuse)
                                                       : diffuse;
            }
            // Channels4: every value lands on 0 .. 255, so the packs are shifts.
            const __m256i bytes = _mm256_cvttps_epi32(
                _mm256_add_ps(_mm256_mul_ps(Saturate8(out), _mm256_set1_ps(255.0f)), half));
            argb = _mm256_or_si256(argb, _mm256_slli_epi32(bytes, 8 * c));
        }
        if (depthTexels != nullptr && depthWrite) {
            const __m256i written = _mm256_or_si256(_mm256_slli_epi32(depth, 8), _mm256_and_si256(oldDepth, stencil));
            StorePixels(depthTexels, whole, inside, _mm256_blendv_epi8(oldDepth, written, pass));
        }
        uint8_t* colourTexels = colourRow + static_cast<size_t>(px) * 4;
        const __m256i old = LoadPixels(colourTexels, whole, inside);
        const __m256i value = _mm256_or_si256(_mm256_and_si256(argb, mask), _mm256_andnot_si256(mask, old));
        StorePixels(colourTexels, whole, inside, _mm256_blendv_epi8(old, value, pass));
    }
    return px;
}

// A textured row eight pixels a step where its shape allows, four after.
template <bool kLinear, StageShape kShape, AlphaShape kAlpha>
struct StageRowAvx2 {
    HALDEN_AVX2 static void Run(const SpanPixels& pixels, const StageRowInputs& in, int64_t xl, int64_t xr) {
        if constexpr (kShape != StageShape::kAny) {
            if (!pixels.blend && !(pixels.depthRow != nullptr && pixels.depth16))
                xl = in.border ? StageRowByEight<kLinear, kShape, kAlpha, true>(pixels, in, xl, xr)
                               : StageRowByEight<kLinear, kShape, kAlpha, false>(pixels, in, xl, xr);
        }
        StageRowBody<kLinear, kShape, kAlpha>(pixels, in, xl, xr);
    }
};

}  // namespace

const RowRoutines kAvx2Rows = {StageRowTable<StageRowAvx2>(std::make_index_sequence<kStageRowKeys>()),
                               {{RunBlendSpanByEight<0, kAnyBlendOp>, RunBlendSpanByEight<0, D3DBLENDOP_ADD>},
                                {RunBlendSpanByEight<4, kAnyBlendOp>, RunBlendSpanByEight<4, D3DBLENDOP_ADD>}}};

}  // namespace platform::gfx
