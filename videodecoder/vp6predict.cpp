// Block prediction: filters, edge smoothing of the reference copy, PredictBlock.
#include "videodecoder/vp6predict.h"

#include <cstdlib>
#include <cstring>

#include "videodecoder/vp6instance.h"
#include "videodecoder/vp6routines.h"

namespace Vp6 {

// Builds the 8x8 prediction of a block from the last or golden frame. PredictBlock splits the
// vector into whole and fractional parts, moves the whole part so that its reads stay inside the
// plane, and may have BuildFilteredReference make a smoothed copy of the area. It then copies or
// interpolates from the frame or from that copy, calling the kernels through g_recon and
// g_postProc. The instance supplies the geometry of the plane in progress and owns the scratch
// copy, so its fields must describe the current block before the call. The taps in each row sum to
// 128, which leaves flat areas unchanged.
const int32_t kBicubicTaps[8][4] = {
    {0, 128, 0, 0},  {-4, 118, 16, -2}, {-7, 106, 34, -5}, {-8, 90, 53, -7},
    {-8, 72, 72, -8}, {-7, 53, 90, -8}, {-5, 34, 106, -7}, {-2, 16, 118, -4},
};

const int32_t kBilinearTaps[8][2] = {
    {128, 0}, {112, 16}, {96, 32}, {80, 48}, {64, 64}, {48, 80}, {32, 96}, {16, 112},
};

const int32_t kLoopFilterLimitsV6[64] = {
    14, 14, 13, 13, 12, 12, 10, 10, 10, 10, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8, 8, 8, 8, 7, 7, 7, 7, 7, 7, 6, 6,
    6,  6,  6,  6,  5,  5,  5,  5,  4,  4,  4, 4, 4, 4, 4, 3, 3, 3, 3, 2,
};

namespace {

// Reach of the widest read around the displaced block: the 12x12 copy and
// the four-tap filter start two samples before it and end nine after.
constexpr int32_t kReachBefore = 2;
constexpr int32_t kReachAfter = 9;
constexpr uint32_t kEdgeBlockStride = 16;
// Row 2, column 2 of the copy: the displaced block's first pixel.
constexpr uint32_t kEdgeBlockOrigin = 2 * kEdgeBlockStride + 2;

// The start-up chooses the table; before it runs, the one it would choose.
inline int32_t LoopFilterLimit(uint32_t qIndex) {
    const int32_t* table = g_vp6Library.loopFilterLimits != nullptr ? g_vp6Library.loopFilterLimits : kLoopFilterLimitsV6;
    return table[qIndex & 63];
}

inline uint8_t Saturate(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// p is the first sample after the edge, and only the two samples touching the edge change. For
// 100, 100 | 108, 108 the raw correction is 20 >> 3 = 2; with limit 14 it passes unchanged and
// gives 102 | 106.
inline void FilterPair(uint8_t* p, ptrdiff_t step, int32_t limit) {
    int32_t v = (p[-2 * step] - 3 * p[-step] + 3 * p[0] - p[step] + 4) >> 3;
    v = EdgeFilterAdjust(limit, v);
    p[-step] = Saturate(p[-step] + v);
    p[0] = Saturate(p[0] - v);
}

// `step` between taps, 8x8 outputs from `base`.
void FourTap1D(const uint8_t* base, int16_t* dest, uint32_t stride, ptrdiff_t step, const int32_t* t) {
    for (uint32_t r = 0; r < 8; ++r) {
        const uint8_t* s = base + size_t{r} * stride;
        for (uint32_t c = 0; c < 8; ++c) {
            const uint8_t* p = s + c;
            const int32_t sum = t[0] * p[-step] + t[1] * p[0] + t[2] * p[step] + t[3] * p[2 * step] + 64;
            dest[8 * r + c] = Saturate(sum >> 7);
        }
    }
}

// No saturation is needed: both taps are non-negative and sum to 128, so the result stays within
// the range of the two samples.
void TwoTap1D(const uint8_t* base, int16_t* dest, uint32_t stride, ptrdiff_t step, const int32_t* t) {
    for (uint32_t r = 0; r < 8; ++r) {
        const uint8_t* s = base + size_t{r} * stride;
        for (uint32_t c = 0; c < 8; ++c) dest[8 * r + c] = static_cast<int16_t>((t[0] * s[c] + t[1] * s[c + step] + 64) >> 7);
    }
}

void FourTap2D(const uint8_t* base, int16_t* dest, uint32_t stride, const int32_t* tx, const int32_t* ty) {
    // Eleven rows, from one above the block to two below its last, give the vertical taps their
    // full reach. The first pass is rounded and saturated before the second, so merging the passes
    // would change the output.
    int32_t middle[11][8];
    const uint8_t* s = base - stride;
    for (uint32_t r = 0; r < 11; ++r, s += stride)
        for (uint32_t c = 0; c < 8; ++c) {
            const uint8_t* p = s + c;
            middle[r][c] = Saturate((tx[0] * p[-1] + tx[1] * p[0] + tx[2] * p[1] + tx[3] * p[2] + 64) >> 7);
        }
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c < 8; ++c) {
            const int32_t sum = ty[0] * middle[r][c] + ty[1] * middle[r + 1][c] + ty[2] * middle[r + 2][c] +
                                ty[3] * middle[r + 3][c] + 64;
            dest[8 * r + c] = Saturate(sum >> 7);
        }
}

void TwoTap2D(const uint8_t* base, int16_t* dest, uint32_t stride, const int32_t* tx, const int32_t* ty) {
    // The ninth row is the lower neighbour of the last output row.
    int32_t middle[9][8];
    const uint8_t* s = base;
    for (uint32_t r = 0; r < 9; ++r, s += stride)
        for (uint32_t c = 0; c < 8; ++c) middle[r][c] = (tx[0] * s[c] + tx[1] * s[c + 1] + 64) >> 7;
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c < 8; ++c)
            dest[8 * r + c] = static_cast<int16_t>((ty[0] * middle[r][c] + ty[1] * middle[r + 1][c] + 64) >> 7);
}

// Whole-pixel part truncated toward zero.
inline int32_t WholePart(int32_t v, uint32_t shift) { return v >= 0 ? v >> shift : -((-v) >> shift); }

// Moves `whole` by multiples of 8 until [start + whole - before,
// start + whole + after] lies in [0, extent - 1].
int32_t ClampByEights(int64_t start, int32_t whole, int64_t before, int64_t after, int64_t extent) {
    const int64_t low = before - start;            // least allowed whole
    const int64_t high = extent - 1 - after - start;  // greatest allowed whole
    int64_t w = whole;
    if (w < low) w += (low - w + 7) / 8 * 8;
    if (w > high) w -= (w - high + 7) / 8 * 8;
    return static_cast<int32_t>(w);
}

struct PlaneBounds {
    uint32_t start;  // offset of the plane's first byte (border included)
    uint32_t rows;   // rows of the plane, border included
};

// The row count is right only if refStride is the stride of the plane that `plane` selects. A zero
// stride yields no rows instead of a division by zero.
PlaneBounds BoundsOf(const PB_INST* instance) {
    const uint32_t stride = instance->refStride;
    if (instance->plane == 0) return {instance->yOffset, stride == 0 ? 0 : instance->yPlaneSize / stride};
    return {instance->plane == 1 ? instance->uOffset : instance->vOffset,
            stride == 0 ? 0 : instance->uvPlaneSize / stride};
}

}  // namespace

// Folds the magnitude around the limit. With limit 8, 5 stays 5, -11 becomes -(8 - 3) = -5, and
// from 16 on the magnitude is set to 0, which makes the result 0.
int32_t EdgeFilterAdjust(int32_t limit, int32_t v) {
    int32_t a = std::abs(v);
    if (a >= 2 * limit) a = 0;
    const int32_t r = limit - std::abs(a - limit);
    return v < 0 ? -r : r;
}

void FilterVerticalEdge12(uint32_t qIndex, uint8_t* p, uint32_t stride) {
    const int32_t limit = LoopFilterLimit(qIndex);
    for (uint32_t i = 0; i < 12; ++i, p += stride) FilterPair(p, 1, limit);
}

void FilterHorizontalEdge12(uint32_t qIndex, uint8_t* p, uint32_t stride) {
    const int32_t limit = LoopFilterLimit(qIndex);
    for (uint32_t i = 0; i < 12; ++i, ++p) FilterPair(p, static_cast<ptrdiff_t>(stride), limit);
}

// Sixteen samples give 256 times the variance before the shift. Eight samples of 100 and eight of
// 110 yield 2828800 - 2822400 = 6400, so the result is 25. Even at 255 throughout, both products
// fit in 32 bits.
uint32_t SampledVariance(const uint8_t* p, uint32_t stride) {
    uint32_t sum = 0;
    uint32_t squares = 0;
    for (uint32_t r = 0; r < 8; r += 2)
        for (uint32_t c = 0; c < 8; c += 2) {
            const uint32_t v = p[size_t{r} * stride + c];
            sum += v;
            squares += v * v;
        }
    return (16 * squares - sum * sum) >> 8;
}

void CopyToPrediction(const uint8_t* source, int16_t* dest, uint32_t stride) {
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c < 8; ++c) dest[8 * r + c] = source[size_t{r} * stride + c];
}

void CopyArea12x12(const uint8_t* source, uint8_t* dest, uint32_t sourceStride, uint32_t destStride) {
    for (uint32_t r = 0; r < 12; ++r) std::memcpy(dest + size_t{r} * destStride, source + size_t{r} * sourceStride, 12);
}

void CopyArea8x8(const uint8_t* source, uint8_t* dest, uint32_t stride) {
    for (uint32_t r = 0; r < 8; ++r) std::memcpy(dest + size_t{r} * stride, source + size_t{r} * stride, 8);
}

// The distance between the pointers selects the direction of the filter, and their order does not
// matter, because fractions are measured from the lower address. Equal pointers write nothing, so
// the caller must handle whole-pixel vectors itself.
void InterpolateBlock(const uint8_t* s1, const uint8_t* s2, int16_t* dest, uint32_t stride, uint32_t fx,
                      uint32_t fy, uint32_t fourTap) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(s1);
    const uintptr_t b = reinterpret_cast<uintptr_t>(s2);
    const uintptr_t d = a > b ? a - b : b - a;
    const uint8_t* base = a < b ? s1 : s2;
    fx &= 7;
    fy &= 7;
    if (d == 1) {
        if (fourTap) FourTap1D(base, dest, stride, 1, kBicubicTaps[fx]);
        else TwoTap1D(base, dest, stride, 1, kBilinearTaps[fx]);
    } else if (d == stride) {
        if (fourTap) FourTap1D(base, dest, stride, static_cast<ptrdiff_t>(stride), kBicubicTaps[fy]);
        else TwoTap1D(base, dest, stride, static_cast<ptrdiff_t>(stride), kBilinearTaps[fy]);
    } else if (d == uintptr_t{stride} + 1 || d == uintptr_t{stride} - 1) {
        // Opposite signs: the pixel above-left is one left of the lower pointer.
        if (d == uintptr_t{stride} - 1) base -= 1;
        if (fourTap) FourTap2D(base, dest, stride, kBicubicTaps[fx], kBicubicTaps[fy]);
        else TwoTap2D(base, dest, stride, kBilinearTaps[fx], kBilinearTaps[fy]);
    }
}

// Works on a copy because the reference frame must stay unchanged for other blocks that read it.
void BuildFilteredReference(PB_INST* instance, const uint8_t* displaced, int32_t wx, int32_t wy) {
    uint8_t* copy = instance->edgeFilterBlock;
    const uint32_t stride = instance->blockStride;
    g_recon.copyArea12x12(displaced - 2 * size_t{stride} - 2, copy, stride, kEdgeBlockStride);
    // Distance from the displaced block's first column to the next edge of the 8-sample grid: wx =
    // 3 gives 5, wx = -3 gives 3. Zero means the edge coincides with the block's own border, and
    // that direction is not smoothed.
    const uint32_t ex = (8 - (static_cast<uint32_t>(wx) & 7)) & 7;
    const uint32_t ey = (8 - (static_cast<uint32_t>(wy) & 7)) & 7;
    const uint32_t qIndex = instance->quantizer->qIndex;
    if (ex != 0) g_postProc.filterVerticalEdge12(qIndex, copy + ex + 2, kEdgeBlockStride);
    // This pass reads samples the vertical-edge pass has already changed, so swapping the two
    // alters the result where the edges cross.
    if (ey != 0) g_postProc.filterHorizontalEdge12(qIndex, copy + kEdgeBlockStride * ey + 2 * kEdgeBlockStride,
                                                  kEdgeBlockStride);
}

void PredictBlock(PB_INST* instance, int16_t* dest, uint32_t block) {
    // An out-of-range mode is replaced so that it cannot index past kModeRefFrame.
    const uint32_t mode = instance->mbMode < kMbModeCount ? instance->mbMode : MB_INTRA;
    const uint8_t* reference = kModeRefFrame[mode] == REF_GOLDEN ? instance->goldenFrame : instance->lastFrame;
    const int32_t mx = instance->blockVectors[block].x;
    const int32_t my = instance->blockVectors[block].y;
    const uint32_t mask = instance->mvMask;
    const uint32_t refStride = instance->refStride;
    const uint32_t blockStride = instance->blockStride;

    // Keep every read of the displaced block inside its plane.
    const PlaneBounds bounds = BoundsOf(instance);
    const uint32_t within = instance->blockOffset - bounds.start;
    const int64_t column = refStride == 0 ? 0 : within % refStride;
    const int64_t line = refStride == 0 ? 0 : within / refStride;
    // When blockStride spans several frame lines, each row of the block advances by that many, and
    // the vertical reach has to grow with it.
    const int64_t lineStep = refStride == 0 ? 1 : blockStride / refStride;
    const int32_t wx = ClampByEights(column, WholePart(mx, instance->mvShift), kReachBefore, kReachAfter, refStride);
    const int32_t wy = ClampByEights(line, WholePart(my, instance->mvShift), kReachBefore * lineStep,
                                     kReachAfter * lineStep, bounds.rows);
    const uint8_t* displaced = reference + instance->blockOffset + int64_t{wy} * refStride + wx;

    const uint8_t* source;
    uint32_t stride;
    if (instance->profile != 0 && instance->deblockFlags != 0) {
        BuildFilteredReference(instance, displaced, wx, wy);
        source = instance->edgeFilterBlock + kEdgeBlockOrigin;
        stride = kEdgeBlockStride;
    } else {
        source = displaced;
        stride = blockStride;
    }
    // Masking a negative vector pairs with the truncated whole part. With shift 2 and mask 3, -5
    // has whole part -1 and fraction 3; the second pointer lies one further left, at -2, and -2 +
    // 3/4 is -1.25 again.
    uint32_t fx = static_cast<uint32_t>(mx) & mask;
    uint32_t fy = static_cast<uint32_t>(my) & mask;
    const uint8_t* second = source;
    // A negative component makes the second pointer the lower one, so the filter starts a sample
    // earlier; this is why two samples before the block must be readable.
    if (fx != 0) second += mx > 0 ? 1 : -1;
    if (fy != 0) second += my > 0 ? ptrdiff_t{stride} : -ptrdiff_t{stride};
    if (second == source) {
        g_recon.copyToPrediction(source, dest, stride);
        return;
    }
    // Blocks 4 and 5 use two taps whatever the filter mode, and their fractions are passed on
    // without doubling.
    if (block >= 4) {
        g_recon.interpolateBlock(source, second, dest, stride, fx, fy, 0);
        return;
    }
    // The other blocks' fractions are in quarters while the tap tables are indexed in eighths, so
    // 3 becomes row 6.
    fx *= 2;
    fy *= 2;
    uint32_t fourTap;
    if (instance->profile == 0) {
        fourTap = 0;
    } else if (instance->filterMode == 2) {
        const uint32_t bits = instance->maxVectorLengthBits;
        // With 3 bits the longest vector is 4 << 2 = 16, so a component of 17 in either direction
        // selects two taps. Zero bits turn the length test off.
        const uint32_t longest = bits == 0 ? 0 : 4u << (bits - 1);
        if (bits != 0 &&
            (static_cast<uint32_t>(std::abs(mx)) > longest || static_cast<uint32_t>(std::abs(my)) > longest))
            fourTap = 0;
        else if (instance->varianceThreshold != 0)
            fourTap = SampledVariance(source, stride) >= instance->varianceThreshold ? 1 : 0;
        else
            fourTap = 1;
    } else {
        fourTap = instance->filterMode == 1 ? 1 : 0;
    }
    g_recon.interpolateBlock(source, second, dest, stride, fx, fy, fourTap);
}

}  // namespace Vp6
