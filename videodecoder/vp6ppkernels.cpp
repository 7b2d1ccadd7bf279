// The postprocessing tables and the block kernels: edge correction,
// loop-filter edges, deringing, vertical smoothing and the luma clamp.
#include <cstdlib>
#include <cstring>

#include "videodecoder/vp6instance.h"
#include "videodecoder/vp6postproc.h"
#include "videodecoder/vp6predict.h"
#include "videodecoder/vp6routines.h"

namespace Vp6 {

// Holds the strength tables of the postprocessor, one entry per quantiser index, and the sample
// loops that apply them. BuildPostProcTables selects the tables for a stream version in the shared
// g_ppTables. SetupEdgeCorrectionTable then turns the limit for the record's quantiser index into
// a signed lookup table stored in the record, and the loop-filter edges index a table of that form
// through their bounds pointer. Deringing instead receives its limits table as an argument. The
// kernels return no status, so callers must supply valid pointers and quantiser indices from 0 to
// 63.
const int32_t kDeringSharpen[64] = {
    -12, -11, -10, -10, -9, -9, -9, -9, -6, -6, -6, -6, -6, -6, -6, -6,
    -4,  -4,  -4,  -4,  -4, -4, -4, -4, -2, -2, -2, -2, -2, -2, -2, -2,
    -2,  -2,  -2,  -2,  -2, -2, -2, -2, 0,  0,  0,  0,  0,  0,  0,  0,
    0,   0,   0,   0,   0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
};
const int32_t kDeringLimitsMid[64] = {
    9, 9, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 5, 5,
    5, 5, 5, 5, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2,
};
const int32_t kDeringLimitsLate[64] = {
    9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 7, 7, 7, 7, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 0, 0, 0, 0, 0,
};
const int32_t kLoopFilterLimitsEarly[64] = {
    30, 25, 20, 20, 15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9, 9, 8, 8, 7, 7,
    7,  7,  6,  6,  6,  6,  5,  5,  5,  5,  4,  4,  4,  4,  3,  3,  3, 3, 2, 2, 2, 2,
    2,  2,  2,  2,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0,
};
const int32_t kEdgeCorrectionLimitsA[64] = {
    15, 15, 15, 15, 10, 10, 10, 10, 10, 10, 10, 10, 10, 9, 8, 8, 8, 8, 8, 8, 8, 8,
    8,  8,  8,  7,  7,  7,  7,  7,  7,  7,  6,  6,  6,  6, 5, 5, 5, 5, 5, 4, 4, 4,
    4,  4,  4,  3,  3,  3,  3,  3,  3,  2,  2,  2,  2,  2, 1, 1, 1, 0, 0, 0,
};
const int32_t kEdgeCorrectionLimitsC[64] = {
    30, 25, 20, 20, 15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9, 9, 8, 8, 7, 7,
    7,  7,  6,  6,  6,  6,  5,  5,  5,  5,  4,  4,  4,  4,  3,  3,  3, 3, 2, 2, 2, 2,
    2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  1,  1,  1,  1,  1, 1, 1, 1,
};

namespace {

constexpr PostProcTables InitialTables() {
    PostProcTables t{};
    // Entry 256 stands for the value 0, so sums from -256 to 511 can be clamped by a plain lookup.
    for (int32_t v = -256; v < 512; ++v) t.clamp[v + 256] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    // Until the start-up fills them the deblocking limits are 0: nothing
    // is smoothed, nothing is read out of range.
    t.deblockLimitsLuma = t.deblockLimitsChroma = t.deblockLimitsEarly = g_vp6Library.postProcLimits;
    t.edgeCorrectionLimits = kEdgeCorrectionLimitsA;
    t.loopFilterLimits = kLoopFilterLimitsV6;
    return t;
}

inline int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// The 8x8 deringing of both strengths: `mild` doubles each difference's
// weight loss, lowers the ceiling and writes every sample at once.
template <bool kMild>
void ReduceRingingBlock(const uint8_t* src, uint8_t* dst, int32_t pitch, uint32_t q, const int32_t* limits) {
    const int32_t qValue = limits[q];
    const int32_t sharpen = kDeringSharpen[q];
    // The cap scales with the limit: 9 gives 27, which the mild form cuts to 24. A limit of 0
    // gives a cap of 0, so no neighbour gets a positive weight.
    int32_t high = 3 * qValue;
    const int32_t ceiling = kMild ? 24 : 32;
    if (high > ceiling) high = ceiling;
    // Weight of one neighbour in 128ths. With limit 9 in the strong form, equal samples give 41,
    // capped to 27; a difference of 20 gives 21; one of 50 gives -9 and so 0; one of 106 gives
    // -65, which selects the sharpening weight instead.
    auto modifier = [&](int32_t a, int32_t b) {
        int32_t m = 32 + qValue - (kMild ? 2 : 1) * Abs(a - b);
        if (m < -64) return sharpen;
        return m < 0 ? 0 : (m > high ? high : m);
    };
    // Both weight grids are filled before any sample is written, so filtering in place still
    // weighs the original differences. The ninth row and column exist because each sample needs a
    // weight on both sides; one sample beyond the block is therefore read on all four sides.
    int32_t ud[9][8];
    int32_t lr[8][9];
    for (int32_t r = 0; r <= 8; ++r)
        for (int32_t c = 0; c < 8; ++c) ud[r][c] = modifier(src[r * pitch + c], src[(r - 1) * pitch + c]);
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c <= 8; ++c) lr[r][c] = modifier(src[r * pitch + c], src[r * pitch + c - 1]);
    for (int32_t r = 0; r < 8; ++r) {
        const uint8_t* s = src + r * pitch;
        uint8_t* d = dst + r * pitch;
        // Everything but the left neighbour's term, for the whole row: in
        // place, the mild form's left neighbour is the value just written.
        int32_t partial[8];
        for (int32_t c = 0; c < 8; ++c) {
            // The centre takes what the four neighbours leave of 128, so a flat area keeps its
            // value. The 64 below rounds the later shift by 7.
            const int32_t total = 128 - lr[r][c] - ud[r][c] - ud[r + 1][c] - lr[r][c + 1];
            partial[c] = 64 + total * s[c] + ud[r][c] * s[c - pitch] + ud[r + 1][c] * s[c + pitch] +
                         lr[r][c + 1] * s[c + 1];
        }
        uint8_t row[8];
        for (int32_t c = 0; c < 8; ++c) {
            const int32_t v = (partial[c] + lr[r][c] * s[c - 1]) >> 7;
            const uint8_t out = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            if (kMild)
                d[c] = out;
            else
                row[c] = out;
        }
        // Holding the row back until it is complete keeps every left neighbour unfiltered, even
        // when source and destination are the same.
        if (!kMild) std::memcpy(d, row, 8);
    }
}

// One edge pair p0, p1 | p2, p3 with `step` between them.
inline void LoopFilterPair(uint8_t* p, ptrdiff_t step, const int32_t* bounds) {
    const int32_t p0 = p[0], p1 = p[step], p2 = p[2 * step], p3 = p[3 * step];
    // For 100, 100 | 108, 108 both sides are flat, so v is 24 and the index is 3. If the table
    // holds 3 there, the result is 101, 103 | 105, 107.
    int32_t v = 3 * (p2 - p1);
    const bool flat = Abs(p0 - p1) < 2 && Abs(p2 - p3) < 2;
    if (!flat) v += p0 - p3;
    // v lies between -1020 and 1020, so the index runs from -127 to 128 and bounds must point at
    // the middle of its table, not at its start.
    const int32_t d = bounds[(v + 4) >> 3];
    p[step] = ClampPixel(p1 + d);
    p[2 * step] = ClampPixel(p2 - d);
    if (flat) {
        p[0] = ClampPixel(p0 + (d >> 1));
        p[3 * step] = ClampPixel(p3 - (d >> 1));
    }
}

}  // namespace

PostProcTables g_ppTables = InitialTables();

// The three deblocking tables keep the caller's pointer, so that array must outlive their use; the
// early deringing limits are a copy and do not follow later changes to it.
void BuildPostProcTables(uint32_t version, const int32_t* deblockLimits) {
    g_ppTables = InitialTables();
    g_ppTables.deblockLimitsLuma = g_ppTables.deblockLimitsChroma = g_ppTables.deblockLimitsEarly = deblockLimits;
    std::memcpy(g_ppTables.deringLimitsEarly, deblockLimits, sizeof(g_ppTables.deringLimitsEarly));
    if (version >= 5) {
        g_ppTables.edgeCorrectionLimits = kEdgeCorrectionLimitsA;
        g_ppTables.loopFilterLimits = kLoopFilterLimitsV6;
    } else {
        g_ppTables.edgeCorrectionLimits = kEdgeCorrectionLimitsC;
        g_ppTables.loopFilterLimits = kEdgeCorrectionLimitsC;
    }
}

// Builds a tent with odd symmetry: for limit 3, entries 0 to 6 are 0, 1, 2, 3, 2, 1, 0, and the
// negative side mirrors them with the sign reversed. A limit of 0 leaves all zeros, which turns
// the correction off. Limits above 128 would write outside the 512 entries. The result points into
// the record and is overwritten by the next call.
int32_t* BuildEdgeCorrectionTable(PP_INST* record, int32_t limit) {
    int32_t* area = record->ppEdgeCorrectionArea;
    std::memset(area, 0, 512 * sizeof(int32_t));
    int32_t* f = area + 256;
    for (int32_t i = 0; i < limit; ++i) {
        f[-i - limit] = i - limit;
        f[-i] = -i;
        f[i] = i;
        f[i + limit] = limit - i;
    }
    return f;
}

void SetupEdgeCorrectionTable(PP_INST* record) {
    // The table serves a single limit, so it has to be rebuilt when ppQIndex or the selected
    // limits change.
    const int32_t limit = g_ppTables.edgeCorrectionLimits[record->ppQIndex];
    record->ppEdgeCorrection = record->ppVersion < 2 ? g_postProc.buildEdgeCorrectionTable(record, limit)
                                                     : BuildEdgeCorrectionTable(record, limit);
}

// Here p is two samples left of the edge, so that the edge falls between p[1] and p[2].
void LoopFilterVerticalEdge(PP_INST*, uint8_t* p, int32_t pitch, const int32_t* bounds) {
    for (int32_t row = 0; row < 8; ++row, p += pitch) LoopFilterPair(p, 1, bounds);
}

// Here p is the first row below the edge, and the call steps back two rows itself.
void LoopFilterHorizontalEdge(PP_INST*, uint8_t* p, int32_t pitch, const int32_t* bounds) {
    for (int32_t col = 0; col < 8; ++col, ++p) LoopFilterPair(p - 2 * pitch, pitch, bounds);
}

void ReduceRingingBlockStrong(PP_INST*, const uint8_t* source, uint8_t* dest, int32_t pitch, uint32_t q,
                              const int32_t* limits) {
    ReduceRingingBlock<false>(source, dest, pitch, q, limits);
}

void ReduceRingingBlockMild(PP_INST*, const uint8_t* source, uint8_t* dest, int32_t pitch, uint32_t q,
                            const int32_t* limits) {
    ReduceRingingBlock<true>(source, dest, pitch, q, limits);
}

// Each inner row becomes a 1-2-1 average: 10, 20, 40 gives 92 >> 2 = 23. The first and last rows
// lack a neighbour and are copied. The destination must be a separate buffer, or the row above
// would be read already smoothed.
void SmoothVertical121(const uint8_t* source, uint8_t* dest, uint32_t width, uint32_t height, uint32_t stride) {
    if (height == 0) return;
    std::memcpy(dest, source, width);
    for (uint32_t y = 1; y + 1 < height; ++y) {
        const uint8_t* s = source + size_t{y} * stride;
        const uint8_t* above = s - stride;
        const uint8_t* below = s + stride;
        uint8_t* d = dest + size_t{y} * stride;
        for (uint32_t x = 0; x < width; ++x) d[x] = static_cast<uint8_t>((above[x] + 2 * s[x] + below[x] + 2) >> 2);
    }
    if (height > 1) std::memcpy(dest + size_t{height - 1} * stride, source + size_t{height - 1} * stride, width);
}

void ClampLumaRange(PP_INST* record, uint32_t low, uint32_t highMargin, uint8_t* dest, const uint8_t* source) {
    uint8_t lookUp[256];
    for (uint32_t i = 0; i < 256; ++i) {
        // Signed 64-bit arithmetic keeps 255 - highMargin from wrapping. A low of 16 with a margin
        // of 20 limits samples to 16..235; if the two bounds cross, the upper one wins because it
        // is applied last.
        int64_t v = i;
        if (v < low) v = low;
        if (v > 255 - int64_t{highMargin}) v = 255 - int64_t{highMargin};
        lookUp[i] = static_cast<uint8_t>(v);
    }
    const uint32_t width = 8 * record->ppBlockCols;
    for (uint32_t row = 0; row < 8 * record->ppBlockRows; ++row) {
        const size_t at = record->ppYOrigin + size_t{row} * record->ppYStride;
        for (uint32_t x = 0; x < width; ++x) dest[at + x] = lookUp[source[at + x]];
    }
}

}  // namespace Vp6
