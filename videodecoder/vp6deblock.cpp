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

inline int32_t Capped(int32_t activity) { return activity < 255 ? activity : 255; }

// Eight segments of ten samples across one 8-sample edge: segment j's
// sample i at s[i * across + j * along] (kColumns: a horizontal edge) (x4 and x5 on either side of the
// edge), results into d at the same places (d may be s: every sample is
// read first). The activities of both sides are summed into *beforeSum and
// *afterSum (gradients capped at 255 per segment). Each step runs over the
// eight segments at once without branches, so the compiler can use vector
// instructions.
template <bool kGradient, FailMode kFail, bool kColumns>
inline void FilterEdge8(const uint8_t* s, uint8_t* d, int32_t pitch, int32_t limit, int32_t threshold,
                        const int32_t* correction, int32_t* beforeSum, int32_t* afterSum) {
    // Segments down the columns of a horizontal edge lie side by side in
    // memory; those of a vertical edge one line apart.
    const ptrdiff_t across = kColumns ? pitch : 1;
    const ptrdiff_t along = kColumns ? 1 : pitch;
    int32_t x[10][8];
    for (int32_t i = 0; i < 10; ++i)
        for (int32_t j = 0; j < 8; ++j) x[i][j] = s[i * across + j * along];
    int32_t pass[8];
    int32_t before = 0, after = 0;
    for (int32_t j = 0; j < 8; ++j) {
        int32_t b, a;
        if (kGradient) {
            b = Abs(x[1][j] - x[0][j]) + Abs(x[2][j] - x[1][j]) + Abs(x[3][j] - x[2][j]) + Abs(x[4][j] - x[3][j]);
            a = Abs(x[5][j] - x[6][j]) + Abs(x[6][j] - x[7][j]) + Abs(x[7][j] - x[8][j]) + Abs(x[8][j] - x[9][j]);
        } else {
            const int32_t sb = x[1][j] + x[2][j] + x[3][j] + x[4][j];
            const int32_t qb = x[1][j] * x[1][j] + x[2][j] * x[2][j] + x[3][j] * x[3][j] + x[4][j] * x[4][j];
            const int32_t sa = x[5][j] + x[6][j] + x[7][j] + x[8][j];
            const int32_t qa = x[5][j] * x[5][j] + x[6][j] * x[6][j] + x[7][j] * x[7][j] + x[8][j] * x[8][j];
            b = qb - (sb >> 1) * ((sb + 1) >> 1);
            a = qa - (sa >> 1) * ((sa + 1) >> 1);
        }
        pass[j] = b < threshold && a < threshold && Abs(x[5][j] - x[4][j]) < limit;
        before += kGradient ? Capped(b) : b;
        after += kGradient ? Capped(a) : a;
    }
    *beforeSum = before;
    *afterSum = after;
    // y[i + 4] is sample i extended: i <= 0 repeats the first outer sample,
    // i >= 9 the last (nine taps: x0 and x9 only when near x1 and x8).
    int32_t y[17][8];
    for (int32_t j = 0; j < 8; ++j) {
        int32_t outer0 = x[0][j], outer9 = x[9][j];
        if (!kGradient) {
            outer0 = Abs(x[1][j] - x[0][j]) < limit ? x[0][j] : x[1][j];
            outer9 = Abs(x[8][j] - x[9][j]) < limit ? x[9][j] : x[8][j];
        }
        for (int32_t i = 0; i <= 4; ++i) y[i][j] = outer0;
        for (int32_t i = 1; i <= 8; ++i) y[i + 4][j] = x[i][j];
        for (int32_t i = 13; i <= 16; ++i) y[i][j] = outer9;
    }
    int32_t out[9][8];
    for (int32_t k = 1; k <= 8; ++k)
        for (int32_t j = 0; j < 8; ++j) {
            const int32_t c = k + 4;
            out[k][j] = kGradient ? (y[c - 3][j] + y[c - 2][j] + y[c - 1][j] + 2 * y[c][j] + y[c + 1][j] + y[c + 2][j] +
                                     y[c + 3][j] + 4) >> 3
                                  : (y[c - 4][j] + y[c - 3][j] + 2 * y[c - 2][j] + 2 * y[c - 1][j] + 4 * y[c][j] +
                                     2 * y[c + 1][j] + 2 * y[c + 2][j] + y[c + 3][j] + y[c + 4][j] + 8) >> 4;
        }
    // A failing segment: its own samples, with the edge filter on x4 and x5.
    if (kFail == kFailEdge || kFail == kFailEdgeCopy)
        for (int32_t j = 0; j < 8; ++j) {
            if (pass[j]) continue;
            const int32_t f = correction[(x[3][j] - 3 * x[4][j] + 3 * x[5][j] - x[6][j] + 4) >> 3];
            x[4][j] = ClampPixel(x[4][j] + f);
            x[5][j] = ClampPixel(x[5][j] - f);
        }
    for (int32_t k = 1; k <= 8; ++k) {
        uint8_t* row = d + k * across;
        for (int32_t j = 0; j < 8; ++j) {
            const bool writeFail = kFail == kFailCopy || kFail == kFailEdgeCopy ||
                                   (kFail == kFailEdge && (k == 4 || k == 5));
            if (pass[j])
                row[j * along] = static_cast<uint8_t>(out[k][j]);
            else if (writeFail)
                row[j * along] = static_cast<uint8_t>(x[k][j]);
        }
    }
}

inline int32_t VarianceThreshold(int32_t limit) { return (limit * limit * 3) >> 5; }

// The horizontal edge under block b of the band's upper row, its 8 columns.
template <bool kGradient, FailMode kFail>
void HorizontalEdge(PP_INST* pp, const uint8_t* src, uint8_t* dst, int32_t pitch, uint32_t cols, uint32_t first,
                    uint32_t b, int32_t limit, int32_t threshold) {
    const ptrdiff_t at = ptrdiff_t{8} * (b - first) - 5 * ptrdiff_t{pitch};
    int32_t before, after;
    FilterEdge8<kGradient, kFail, true>(src + at, dst + at, pitch, limit, threshold, pp->ppEdgeCorrection, &before,
                                        &after);
    pp->ppBlockVariance[b] += before;
    pp->ppBlockVariance[b + cols] += after;
}

// The vertical edge between blocks b and b + 1 on the 8 lines from `line0`
// (in place in the destination); adds the activities to both blocks.
template <bool kGradient, FailMode kFail>
void VerticalEdgeInPlace(PP_INST* pp, uint8_t* line0, int32_t pitch, uint32_t first, uint32_t b, int32_t limit,
                         int32_t threshold) {
    uint8_t* p = line0 + 8 * ptrdiff_t{b - first + 1} - 5;
    int32_t before, after;
    FilterEdge8<kGradient, kFail, false>(p, p, pitch, limit, threshold, pp->ppEdgeCorrection, &before, &after);
    pp->ppBlockVariance[b] += before;
    pp->ppBlockVariance[b + 1] += after;
}

// The vertical edges of the last block row, read from the source.
template <bool kGradient, FailMode kFail, bool kAccumulate>
void LastBand(PP_INST* pp, const uint8_t* src, uint8_t* dst, int32_t pitch, uint32_t cols, uint32_t first,
              const int32_t* limits) {
    for (uint32_t b = first; b + 1 < first + cols; ++b) {
        const int32_t limit = kGradient ? limits[pp->ppQIndex] : limits[pp->ppBlockQIndex[b + 1]];
        const ptrdiff_t at = 8 * ptrdiff_t{b - first + 1} - 5;
        int32_t before, after;
        FilterEdge8<kGradient, kFail, false>(src + at, dst + at, pitch, limit, VarianceThreshold(limit),
                                             pp->ppEdgeCorrection, &before, &after);
        if (kAccumulate) {
            pp->ppBlockVariance[b] += before;
            pp->ppBlockVariance[b + 1] += after;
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
