// The deblocking filter: copies a frame while smoothing the 8x8 block edges
// that look like coding artefacts, and measures every block's edge activity
// for the deringing that follows.
#include <cstring>

#include "videodecoder/vp6postproc.h"
#include "videodecoder/vp6routines.h"

namespace Vp6 {

namespace {

inline int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// What a segment that fails the smoothing test gets.
enum FailMode {
    kFailNothing,   // left as the destination holds it
    kFailCopy,      // its eight inner samples copied from the source
    kFailEdge,      // the edge filter on the two samples next to the edge
    kFailEdgeCopy,  // the edge filter, the six other samples copied
};

// Ten samples across an edge, x4 and x5 on either side of it.
struct Segment {
    int32_t x[10];
};

inline Segment Read(const uint8_t* p, ptrdiff_t step) {
    Segment s;
    for (int32_t i = 0; i < 10; ++i) s.x[i] = p[i * step];
    return s;
}

inline int32_t VarianceActivity(const int32_t* x) {
    const int32_t sum = x[0] + x[1] + x[2] + x[3];
    const int32_t squares = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
    return squares - (sum >> 1) * ((sum + 1) >> 1);
}

// Writes x1..x8 smoothed: the nine-tap filter with outer samples chosen by
// the limit, or the seven-tap filter with x0 and x9 as they are.
template <bool kSevenTap>
inline void Smooth(const Segment& s, int32_t limit, uint8_t* d, ptrdiff_t step) {
    const int32_t* x = s.x;
    int32_t outer0 = x[0], outer9 = x[9];
    if (!kSevenTap) {
        if (Abs(x[1] - x[0]) >= limit) outer0 = x[1];
        if (Abs(x[8] - x[9]) >= limit) outer9 = x[8];
    }
    // y[i + 4] is sample i extended: i <= 0 repeats the first outer sample,
    // i >= 9 the last.
    int32_t y[17];
    for (int32_t i = -4; i <= 12; ++i) y[i + 4] = i <= 0 ? outer0 : (i >= 9 ? outer9 : x[i]);
    for (int32_t k = 1; k <= 8; ++k) {
        const int32_t* c = y + k + 4;
        const int32_t v = kSevenTap ? (c[-3] + c[-2] + c[-1] + 2 * c[0] + c[1] + c[2] + c[3] + 4) >> 3
                                    : (c[-4] + c[-3] + 2 * c[-2] + 2 * c[-1] + 4 * c[0] + 2 * c[1] + 2 * c[2] +
                                       c[3] + c[4] + 8) >> 4;
        d[k * step] = static_cast<uint8_t>(v);
    }
}

// One segment from `s` (its x0) into `d` (may be the same); the activities
// of both sides go to *before and *after.
template <bool kGradient, FailMode kFail>
inline void FilterSegment(const uint8_t* s, uint8_t* d, ptrdiff_t step, int32_t limit, int32_t threshold,
                          const int32_t* correction, int32_t* before, int32_t* after) {
    const Segment seg = Read(s, step);
    const int32_t* x = seg.x;
    if (kGradient) {
        *before = Abs(x[1] - x[0]) + Abs(x[2] - x[1]) + Abs(x[3] - x[2]) + Abs(x[4] - x[3]);
        *after = Abs(x[5] - x[6]) + Abs(x[6] - x[7]) + Abs(x[7] - x[8]) + Abs(x[8] - x[9]);
    } else {
        *before = VarianceActivity(x + 1);
        *after = VarianceActivity(x + 5);
    }
    if (*before < threshold && *after < threshold && Abs(x[5] - x[4]) < limit) {
        Smooth<kGradient>(seg, limit, d, step);
        return;
    }
    if (kFail == kFailCopy || kFail == kFailEdgeCopy)
        for (int32_t i = 1; i <= 8; ++i) d[i * step] = static_cast<uint8_t>(x[i]);
    if (kFail == kFailEdge || kFail == kFailEdgeCopy) {
        const int32_t f = correction[(x[3] - 3 * x[4] + 3 * x[5] - x[6] + 4) >> 3];
        d[4 * step] = ClampPixel(x[4] + f);
        d[5 * step] = ClampPixel(x[5] - f);
    }
}

inline int32_t VarianceThreshold(int32_t limit) { return (limit * limit * 3) >> 5; }
inline int32_t Capped(int32_t activity) { return activity < 255 ? activity : 255; }

// The horizontal edge under block b of the band's upper row, its 8 columns.
template <bool kGradient, FailMode kFail>
void HorizontalEdge(PP_INST* pp, const uint8_t* src, uint8_t* dst, int32_t pitch, uint32_t cols, uint32_t first,
                    uint32_t b, int32_t limit, int32_t threshold) {
    const ptrdiff_t at = ptrdiff_t{8} * (b - first) - 5 * ptrdiff_t{pitch};
    int32_t* variance = pp->ppBlockVariance;
    for (int32_t j = 0; j < 8; ++j) {
        int32_t before, after;
        FilterSegment<kGradient, kFail>(src + at + j, dst + at + j, pitch, limit, threshold, pp->ppEdgeCorrection,
                                        &before, &after);
        variance[b] += kGradient ? Capped(before) : before;
        variance[b + cols] += kGradient ? Capped(after) : after;
    }
}

// The vertical edge between blocks b and b + 1 on the 8 lines from `line0`
// (in place in the destination); adds the activities to both blocks.
template <bool kGradient, FailMode kFail>
void VerticalEdgeInPlace(PP_INST* pp, uint8_t* line0, int32_t pitch, uint32_t first, uint32_t b, int32_t limit,
                         int32_t threshold) {
    uint8_t* p = line0 + 8 * ptrdiff_t{b - first + 1} - 5;
    int32_t* variance = pp->ppBlockVariance;
    for (int32_t line = 0; line < 8; ++line, p += pitch) {
        int32_t before, after;
        FilterSegment<kGradient, kFail>(p, p, 1, limit, threshold, pp->ppEdgeCorrection, &before, &after);
        variance[b] += kGradient ? Capped(before) : before;
        variance[b + 1] += kGradient ? Capped(after) : after;
    }
}

// The vertical edges of the last block row, read from the source.
template <bool kGradient, FailMode kFail, bool kAccumulate>
void LastBand(PP_INST* pp, const uint8_t* src, uint8_t* dst, int32_t pitch, uint32_t cols, uint32_t first,
              const int32_t* limits) {
    for (uint32_t b = first; b + 1 < first + cols; ++b) {
        const int32_t limit = kGradient ? limits[pp->ppQIndex] : limits[pp->ppBlockQIndex[b + 1]];
        const int32_t threshold = VarianceThreshold(limit);
        const ptrdiff_t at = 8 * ptrdiff_t{b - first + 1} - 5;
        for (int32_t line = 0; line < 8; ++line) {
            const ptrdiff_t row = at + ptrdiff_t{line} * pitch;
            int32_t before, after;
            FilterSegment<kGradient, kFail>(src + row, dst + row, 1, limit, threshold, pp->ppEdgeCorrection,
                                            &before, &after);
            if (kAccumulate) {
                pp->ppBlockVariance[b] += before;
                pp->ppBlockVariance[b + 1] += after;
            }
        }
    }
}

void CopyLines(const uint8_t* src, uint8_t* dst, int32_t pitch, uint32_t lines) {
    std::memcpy(dst, src, size_t{lines} * static_cast<uint32_t>(pitch));
}

// The four steps every plane driver takes.
void SmoothPlane(PP_INST* pp, const uint8_t* src, uint8_t* dst, int32_t pitch, uint32_t cols, uint32_t rows,
                 uint32_t first, const int32_t* limits, SmoothBandRoutine band, SmoothBandRoutine lastBand) {
    if (cols == 0 || rows == 0) return;
    CopyLines(src, dst, pitch, 4);
    uint32_t f = first;
    for (uint32_t r = 1; r < rows; ++r) {
        src += 8 * ptrdiff_t{pitch};
        dst += 8 * ptrdiff_t{pitch};
        band(pp, src, dst, pitch, cols, f, limits);
        f += cols;
    }
    CopyLines(src + 4 * ptrdiff_t{pitch}, dst + 4 * ptrdiff_t{pitch}, pitch, 4);
    lastBand(pp, src, dst, pitch, cols, f, limits);
}

}  // namespace

void SmoothBandStrongOnly(PP_INST* pp, const uint8_t* src, uint8_t* dst, int32_t pitch, uint32_t cols,
                          uint32_t first, const int32_t* limits) {
    for (uint32_t b = first; b < first + cols; ++b) {
        const int32_t limit = limits[pp->ppBlockQIndex[b + cols]];
        HorizontalEdge<false, kFailCopy>(pp, src, dst, pitch, cols, first, b, limit, VarianceThreshold(limit));
    }
    uint8_t* upper = dst - 8 * ptrdiff_t{pitch};
    for (uint32_t b = first; b + 1 < first + cols; ++b) {
        const int32_t limit = limits[pp->ppBlockQIndex[b + 1]];
        VerticalEdgeInPlace<false, kFailNothing>(pp, upper, pitch, first, b, limit, VarianceThreshold(limit));
    }
}

void SmoothBandStrongOrEdge(PP_INST* pp, const uint8_t* src, uint8_t* dst, int32_t pitch, uint32_t cols,
                            uint32_t first, const int32_t* limits) {
    uint8_t* upper = dst - 8 * ptrdiff_t{pitch};
    for (uint32_t b = first; b < first + cols; ++b) {
        const int32_t limit = limits[pp->ppBlockQIndex[b + cols]];
        HorizontalEdge<false, kFailEdgeCopy>(pp, src, dst, pitch, cols, first, b, limit, VarianceThreshold(limit));
        if (b == first) continue;
        const int32_t edgeLimit = limits[pp->ppBlockQIndex[b]];
        VerticalEdgeInPlace<false, kFailEdge>(pp, upper, pitch, first, b - 1, edgeLimit, VarianceThreshold(edgeLimit));
    }
}

void SmoothBandUniform(PP_INST* pp, const uint8_t* src, uint8_t* dst, int32_t pitch, uint32_t cols, uint32_t first,
                       const int32_t* limits) {
    const int32_t limit = limits[pp->ppQIndex];
    const int32_t threshold = (3 * limit) >> 2;
    uint8_t* upper = dst - 8 * ptrdiff_t{pitch};
    for (uint32_t b = first; b < first + cols; ++b) {
        HorizontalEdge<true, kFailEdgeCopy>(pp, src, dst, pitch, cols, first, b, limit, threshold);
        if (b != first) VerticalEdgeInPlace<true, kFailEdge>(pp, upper, pitch, first, b - 1, limit, threshold);
    }
}

void SmoothLastBandStrongOnly(PP_INST* pp, const uint8_t* src, uint8_t* dst, int32_t pitch, uint32_t cols,
                              uint32_t first, const int32_t* limits) {
    LastBand<false, kFailNothing, true>(pp, src, dst, pitch, cols, first, limits);
}

void SmoothLastBandStrongOrEdge(PP_INST* pp, const uint8_t* src, uint8_t* dst, int32_t pitch, uint32_t cols,
                                uint32_t first, const int32_t* limits) {
    LastBand<false, kFailEdge, true>(pp, src, dst, pitch, cols, first, limits);
}

void SmoothLastBandUniform(PP_INST* pp, const uint8_t* src, uint8_t* dst, int32_t pitch, uint32_t cols,
                           uint32_t first, const int32_t* limits) {
    LastBand<true, kFailEdge, false>(pp, src, dst, pitch, cols, first, limits);
}

void SmoothEdgesPlane(PP_INST* pp, const uint8_t* source, uint8_t* dest, uint32_t plane) {
    const bool early = pp->ppVersion < 2;
    const SmoothBandRoutine band = early ? g_postProc.smoothBandStrongOnly : g_postProc.smoothBandStrongOrEdge;
    const SmoothBandRoutine lastBand = early ? SmoothLastBandStrongOnly : SmoothLastBandStrongOrEdge;
    const int32_t* lumaLimits = early ? g_ppTables.deblockLimitsEarly : g_ppTables.deblockLimitsLuma;
    const int32_t* chromaLimits = early ? g_ppTables.deblockLimitsEarly : g_ppTables.deblockLimitsChroma;
    const int32_t uvPitch = static_cast<int32_t>(pp->ppUVStride);
    switch (plane) {
        case 0:
            SmoothPlane(pp, source + pp->ppYOrigin, dest + pp->ppYOrigin, static_cast<int32_t>(pp->ppYStride),
                        pp->ppBlockCols, pp->ppBlockRows, 0, lumaLimits, band, lastBand);
            break;
        case 1:
            SmoothPlane(pp, source + pp->ppUOrigin, dest + pp->ppUOrigin, uvPitch, pp->ppBlockCols / 2,
                        pp->ppBlockRows / 2, pp->ppYBlocks, chromaLimits, band, lastBand);
            break;
        default:
            SmoothPlane(pp, source + pp->ppVOrigin, dest + pp->ppVOrigin, uvPitch, pp->ppBlockCols / 2,
                        pp->ppBlockRows / 2, pp->ppYBlocks + pp->ppUVBlocks, chromaLimits, band, lastBand);
            break;
    }
}

void SmoothEdgesPlaneUniform(PP_INST* pp, int32_t pitch, uint32_t first, uint32_t cols, uint32_t rows,
                             const uint8_t* source, uint8_t* dest, const int32_t* limits) {
    SmoothPlane(pp, source, dest, pitch, cols, rows, first, limits, g_postProc.smoothBandUniform,
                SmoothLastBandUniform);
}

namespace {

void SmoothChromaUniform(PP_INST* pp, const uint8_t* source, uint8_t* dest) {
    const int32_t pitch = static_cast<int32_t>(pp->ppUVStride);
    const uint32_t cols = pp->ppBlockCols / 2, rows = pp->ppBlockRows / 2;
    SmoothEdgesPlaneUniform(pp, pitch, pp->ppYBlocks, cols, rows, source + pp->ppUOrigin, dest + pp->ppUOrigin,
                            g_ppTables.deblockLimitsChroma);
    SmoothEdgesPlaneUniform(pp, pitch, pp->ppYBlocks + pp->ppUVBlocks, cols, rows, source + pp->ppVOrigin,
                            dest + pp->ppVOrigin, g_ppTables.deblockLimitsChroma);
}

void ClearVariances(PP_INST* pp) {
    std::memset(pp->ppBlockVariance, 0, size_t{pp->ppTotalBlocks} * sizeof(int32_t));
}

}  // namespace

void SmoothEdgesFrame(PP_INST* pp, const uint8_t* source, uint8_t* dest) {
    ClearVariances(pp);
    if (pp->ppVersion >= 2) SetupEdgeCorrectionTable(pp);
    if (pp->ppVersion < 5) {
        for (uint32_t plane = 0; plane < 3; ++plane) SmoothEdgesPlane(pp, source, dest, plane);
        return;
    }
    SmoothEdgesPlaneUniform(pp, static_cast<int32_t>(pp->ppYStride), 0, pp->ppBlockCols, pp->ppBlockRows,
                            source + pp->ppYOrigin, dest + pp->ppYOrigin, g_ppTables.deblockLimitsLuma);
    SmoothChromaUniform(pp, source, dest);
}

void SmoothEdgesFields(PP_INST* pp, const uint8_t* source, uint8_t* dest) {
    SetupEdgeCorrectionTable(pp);
    ClearVariances(pp);
    const int32_t pitch = 2 * static_cast<int32_t>(pp->ppYStride);
    const uint32_t cols = pp->ppBlockCols, rows = pp->ppBlockRows / 2;
    SmoothEdgesPlaneUniform(pp, pitch, 0, cols, rows, source + pp->ppYOrigin, dest + pp->ppYOrigin,
                            g_ppTables.deblockLimitsLuma);
    // The odd field's blocks take the second half of the luma entries.
    int32_t* variance = pp->ppBlockVariance;
    pp->ppBlockVariance = variance + size_t{cols} * rows;
    const size_t odd = size_t{pp->ppYOrigin} + pp->ppYStride;
    SmoothEdgesPlaneUniform(pp, pitch, 0, cols, rows, source + odd, dest + odd, g_ppTables.deblockLimitsLuma);
    pp->ppBlockVariance = variance;
    SmoothChromaUniform(pp, source, dest);
}

}  // namespace Vp6
