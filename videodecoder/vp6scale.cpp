// Up-scaling of pictures coded smaller than shown: fixed-point linear
// interpolation by the ratios 2/1, 5/3, 5/4 and 1/1, or the coded picture
// centred unscaled.
#include <algorithm>
#include <cstring>

#include "common/assert.h"
#include "videodecoder/vp6instance.h"
#include "videodecoder/vp6postproc.h"
#include "videodecoder/vp6routines.h"

namespace Vp6 {

namespace {

// The weights of a call add up to 256, so this is a weighted mean in steps of 1/256, and 128
// rounds it to the nearest value. Two samples of 255 give 65408 >> 8 = 255, so the result fits a
// byte.
inline uint8_t Mix(uint32_t wa, uint32_t a, uint32_t wb, uint32_t b) {
    return static_cast<uint8_t>((wa * a + wb * b + 128) >> 8);
}

// One band of a ratio: sourceRows scaled rows go in and destRows rows come out in place.
// `lastColumns` serves the bottom band, which has no row below it to interpolate towards.
struct RatioKernels {
    ScaleRowRoutine row;
    ScaleColumnsRoutine columns;
    ScaleColumnsRoutine lastColumns;
    uint32_t sourceRows;
    uint32_t destRows;
};

// The ratio's r = 10 den / num; 0 when it is not supported.
uint32_t RatioCode(uint32_t num, uint32_t den) {
    // A zero `num` would divide by zero below, so it counts as unsupported.
    if (num == 0) return 0;
    // 64 bits keep 10 * den from overflowing. 2/1 gives 10 / 2 = 5, 5/3 gives 30 / 5 = 6, 5/4
    // gives 40 / 5 = 8 and 1/1 gives 10.
    const uint64_t r = uint64_t{10} * den / num;
    return r == 5 || r == 6 || r == 8 || r == 10 ? static_cast<uint32_t>(r) : 0;
}

// The default stands for 1/1: ScalePlane turns a code of 0 away before it asks for a kernel.
ScaleRowRoutine RowKernel(uint32_t r) {
    switch (r) {
        case 5: return g_postProc.scaleRow1To2;
        case 6: return g_postProc.scaleRow3To5;
        case 8: return g_postProc.scaleRow4To5;
        default: return CopyRow;
    }
}

RatioKernels ColumnKernels(uint32_t r) {
    switch (r) {
        case 5: return {nullptr, g_postProc.scaleColumns1To2, g_postProc.scaleColumns1To2Last, 1, 2};
        case 6: return {nullptr, g_postProc.scaleColumns3To5, g_postProc.scaleColumns3To5Last, 3, 5};
        case 8: return {nullptr, g_postProc.scaleColumns4To5, g_postProc.scaleColumns4To5Last, 4, 5};
        // At 1/1 the copied rows are already the result, so the column step does nothing and a
        // band is simply four rows.
        default: return {nullptr, ScaleColumnsNone, ScaleColumnsNone, 4, 4};
    }
}

// Samples a row kernel writes for `n` source samples: whole groups.
uint64_t RowOutput(uint32_t r, uint64_t n) {
    const uint64_t group = r == 6 ? 3 : 4;
    switch (r) {
        case 5: return 2 * n;
        case 6:
        // Follows the loops of ScaleRow3To5 and ScaleRow4To5, which write a full group for a
        // partial one. At 5/3, n = 7 gives (7 - 3 + 2) / 3 + 1 = 3 groups or 15 samples, and n = 6
        // gives 2 groups or 10 samples.
        case 8: return 5 * (n <= group ? 1 : (n - group + group - 1) / group + 1);
        default: return n;
    }
}

// Rows ScalePlane writes for `height` destination rows: whole bands.
uint64_t BandOutput(uint32_t r, uint64_t height) {
    const uint64_t rows = ColumnKernels(r).destRows;
    // At 5/4 a height of 11 takes three bands, so 15 rows are written.
    return (height + rows - 1) / rows * rows;
}

// The fill size of whole kernel groups for `needed` source samples.
uint64_t FillSize(uint64_t needed, uint32_t num, uint32_t den) {
    const uint64_t group = den == 3 ? 3 : 8;
    // At 2/1, 161 needed samples round up to 168 and the fill size is 336.
    return (needed + group - 1) / group * group * num / den;
}

// The constant false lets a check report and leave in one statement.
bool Refuse(const char* why) {
    (void)why;  // the report is compiled out of the final build
    ZU_WARNING(false, "VP6: the scaled picture is not written: %s", why);
    return false;
}

}  // namespace

// The unnamed last parameter keeps the signature of the other row kernels, so ScalePlane can call
// them through one pointer.
void CopyRow(const uint8_t* s, uint32_t n, uint8_t* d, uint32_t) { std::memcpy(d, s, n); }

void ScaleRow1To2(const uint8_t* s, uint32_t n, uint8_t* d, uint32_t) {
    // Without this test n - 1 would wrap and the code below would reach outside both rows.
    if (n == 0) return;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        d[2 * i] = s[i];
        d[2 * i + 1] = static_cast<uint8_t>((s[i] + s[i + 1] + 1) >> 1);
    }
    // The last sample has no right neighbour and is doubled: 10, 20 becomes 10, 15, 20, 20.
    d[2 * n - 2] = d[2 * n - 1] = s[n - 1];
}

// Outputs lie 3/5 of a source sample apart, at 0, 0.6, 1.2, 1.8 and 2.4 within a group. The
// weights 102 and 154 stand for 0.4 and 0.6 of 256, 51 and 205 for 0.2 and 0.8.
void ScaleRow3To5(const uint8_t* s, uint32_t n, uint8_t* d, uint32_t) {
    uint32_t i = 0;
    // The fifth output needs the first sample of the next group, so the loop leaves the final
    // group to the tail.
    for (; i + 3 < n; i += 3, d += 5) {
        const uint32_t a = s[i], b = s[i + 1], c = s[i + 2], e = s[i + 3];
        d[0] = static_cast<uint8_t>(a);
        d[1] = Mix(102, a, 154, b);
        d[2] = Mix(205, b, 51, c);
        d[3] = Mix(51, b, 205, c);
        d[4] = Mix(154, c, 102, e);
    }
    // The tail reads three samples however few are left. At n = 7 it starts at s[6] and also reads
    // s[7] and s[8], so the source row must be readable beyond n.
    const uint32_t a = s[i], b = s[i + 1], c = s[i + 2];
    d[0] = static_cast<uint8_t>(a);
    d[1] = Mix(102, a, 154, b);
    d[2] = Mix(205, b, 51, c);
    d[3] = Mix(51, b, 205, c);
    d[4] = static_cast<uint8_t>(c);
}

// The same scheme with a step of 4/5: outputs lie at 0, 0.8, 1.6, 2.4 and 3.2. The tail likewise
// reads four samples even when fewer remain.
void ScaleRow4To5(const uint8_t* s, uint32_t n, uint8_t* d, uint32_t) {
    uint32_t i = 0;
    for (; i + 4 < n; i += 4, d += 5) {
        const uint32_t a = s[i], b = s[i + 1], c = s[i + 2], e = s[i + 3], f = s[i + 4];
        d[0] = static_cast<uint8_t>(a);
        d[1] = Mix(51, a, 205, b);
        d[2] = Mix(102, b, 154, c);
        d[3] = Mix(154, c, 102, e);
        d[4] = Mix(205, e, 51, f);
    }
    const uint32_t a = s[i], b = s[i + 1], c = s[i + 2], e = s[i + 3];
    d[0] = static_cast<uint8_t>(a);
    d[1] = Mix(51, a, 205, b);
    d[2] = Mix(102, b, 154, c);
    d[3] = Mix(154, c, 102, e);
    d[4] = static_cast<uint8_t>(e);
}

// Rows 0 and 2 must already hold scaled source rows, row 2 being the first of the next band; row 1
// gets their rounded mean.
void ScaleColumns1To2(uint8_t* d, uint32_t stride, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x) d[stride + x] = static_cast<uint8_t>((d[x] + d[2 * stride + x] + 1) >> 1);
}

void ScaleColumns1To2Last(uint8_t* d, uint32_t stride, uint32_t width) { std::memcpy(d + stride, d, width); }

namespace {

// Works in place: rows 0 to 2 come in as scaled source rows, and rows 0 to 4 leave as the finished
// band. The three values of a column are loaded before the writes because r1 and r2 are
// overwritten. r5, the first row of the next band, is read only when kLast is false.
template <bool kLast>
void Columns3To5(uint8_t* d, uint32_t stride, uint32_t width) {
    uint8_t* r1 = d + stride;
    uint8_t* r2 = r1 + stride;
    uint8_t* r3 = r2 + stride;
    uint8_t* r4 = r3 + stride;
    const uint8_t* r5 = r4 + stride;
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t a = d[x], b = r1[x], c = r2[x];
        r1[x] = Mix(102, a, 154, b);
        r2[x] = Mix(205, b, 51, c);
        r3[x] = Mix(51, b, 205, c);
        r4[x] = kLast ? static_cast<uint8_t>(c) : Mix(154, c, 102, r5[x]);
    }
}

// As Columns3To5, but four source rows sit in rows 0 to 3, so r3 is an input that gets overwritten
// too.
template <bool kLast>
void Columns4To5(uint8_t* d, uint32_t stride, uint32_t width) {
    uint8_t* r1 = d + stride;
    uint8_t* r2 = r1 + stride;
    uint8_t* r3 = r2 + stride;
    uint8_t* r4 = r3 + stride;
    const uint8_t* r5 = r4 + stride;
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t a = d[x], b = r1[x], c = r2[x], e = r3[x];
        r1[x] = Mix(51, a, 205, b);
        r2[x] = Mix(102, b, 154, c);
        r3[x] = Mix(154, c, 102, e);
        r4[x] = kLast ? static_cast<uint8_t>(e) : Mix(205, e, 51, r5[x]);
    }
}

}  // namespace

void ScaleColumns3To5(uint8_t* d, uint32_t stride, uint32_t width) { Columns3To5<false>(d, stride, width); }
void ScaleColumns3To5Last(uint8_t* d, uint32_t stride, uint32_t width) { Columns3To5<true>(d, stride, width); }
void ScaleColumns4To5(uint8_t* d, uint32_t stride, uint32_t width) { Columns4To5<false>(d, stride, width); }
void ScaleColumns4To5Last(uint8_t* d, uint32_t stride, uint32_t width) { Columns4To5<true>(d, stride, width); }
void ScaleColumnsNone(uint8_t*, uint32_t, uint32_t) {}

// Rows are first widened into their place in the destination, then the columns are interpolated
// there. An unsupported ratio or a zero height returns 0 with nothing written. Whole groups and
// bands are written, so the destination needs room for RowOutput samples and BandOutput rows.
int ScalePlane(PP_INST* pp, const uint8_t* source, uint32_t sourceStride, uint32_t sourceWidth, uint32_t,
               uint8_t* dest, uint32_t destStride, uint32_t destWidth, uint32_t destHeight) {
    const FRAME_GEOMETRY& g = pp->ppGeometry;
    const uint32_t rh = RatioCode(g.hScaleNum, g.hScaleDen);
    const uint32_t rv = RatioCode(g.vScaleNum, g.vScaleDen);
    if (rh == 0 || rv == 0 || destHeight == 0) return 0;
    const ScaleRowRoutine row = RowKernel(rh);
    const RatioKernels k = ColumnKernels(rv);
    const size_t ss = sourceStride, ds = destStride;
    // Written ahead of the loop because a band writes the first row of its successor but not its
    // own.
    row(source, sourceWidth, dest, destWidth);
    const uint32_t bands = (destHeight + k.destRows - 1) / k.destRows;
    for (uint32_t band = 0; band + 1 < bands; ++band) {
        for (uint32_t i = 1; i < k.sourceRows; ++i) row(source + i * ss, sourceWidth, dest + i * ds, destWidth);
        // The column kernel reads this row, so it must be in place before the call. It then serves
        // as row 0 of the next band, which the column kernels leave unchanged.
        row(source + k.sourceRows * ss, sourceWidth, dest + k.destRows * ds, destWidth);
        k.columns(dest, destStride, destWidth);
        source += k.sourceRows * ss;
        dest += k.destRows * ds;
    }
    // The bottom band reads no source row past its own. At 5/4 and 11 rows, two bands take source
    // rows 0 to 7 and this one takes 8 to 11.
    for (uint32_t i = 1; i < k.sourceRows; ++i) row(source + i * ss, sourceWidth, dest + i * ds, destWidth);
    k.lastColumns(dest, destStride, destWidth);
    return 1;
}

// Relies on the checks of OutputScaledFrame: the ratio numerators must not be 0 and the written
// area must fit the picture.
int ScaleFrameByRatio(PP_INST* pp, const uint8_t* frame, YUV_FRAME_DESC* desc, uint32_t yOffset,
                      uint32_t uvOffset) {
    const FRAME_GEOMETRY& g = pp->ppGeometry;
    // Source samples needed, rounded up: 322 shown at 2/1 need 161.
    const uint32_t sw = (g.displayWidth * g.hScaleDen + g.hScaleNum - 1) / g.hScaleNum;
    const uint32_t sh = (g.displayHeight * g.vScaleDen + g.vScaleNum - 1) / g.vScaleNum;
    const uint32_t fw = static_cast<uint32_t>(FillSize(sw, g.hScaleNum, g.hScaleDen));
    const uint32_t fh = static_cast<uint32_t>(FillSize(sh, g.vScaleNum, g.vScaleDen));
    const uint32_t lumaStride = g.codedWidth + 2 * pp->ppBorder;
    const int ok = ScalePlane(pp, frame + pp->ppYOrigin, lumaStride, sw, sh, desc->yPlane + yOffset,
                              static_cast<uint32_t>(desc->yStride), g.displayWidth, g.displayHeight);
    uint8_t* luma = desc->yPlane + yOffset;
    const size_t stride = static_cast<uint32_t>(desc->yStride);
    // Clears after scaling because whole kernel groups spill past the displayed size. With fw =
    // 336 and 322 shown, 14 samples on the right are zeroed; rows below the displayed height are
    // zeroed from their start.
    for (uint32_t y = 0; y < fh; ++y) {
        const uint32_t from = y < g.displayHeight ? g.displayWidth : 0;
        // The test keeps fw - from from wrapping when the fill is no wider than the displayed
        // part.
        if (from < fw) std::memset(luma + y * stride + from, 0, fw - from);
    }
    // An unsupported ratio leaves here with the luma margin cleared and the chroma planes
    // untouched.
    if (ok == 0) return 0;
    const uint32_t chromaStride = g.codedWidth / 2 + pp->ppBorder;
    // Halves round up, so a luma width of 161 keeps its 81st chroma sample.
    const uint32_t cw = (sw + 1) >> 1, ch = (sh + 1) >> 1;
    const uint32_t dw = (g.displayWidth + 1) >> 1, dh = (g.displayHeight + 1) >> 1;
    const uint32_t uvStride = static_cast<uint32_t>(desc->uvStride);
    ScalePlane(pp, frame + pp->ppUOrigin, chromaStride, cw, ch, desc->uPlane + uvOffset, uvStride, dw, dh);
    ScalePlane(pp, frame + pp->ppVOrigin, chromaStride, cw, ch, desc->vPlane + uvOffset, uvStride, dw, dh);
    return 1;
}

// The coded size must not exceed the picture's, as OutputScaledFrame checks for mode 2; otherwise
// the unsigned differences below would wrap.
void CenterFrame(PP_INST* pp, const uint8_t* frame, YUV_FRAME_DESC* desc) {
    const FRAME_GEOMETRY& g = pp->ppGeometry;
    const uint32_t yWidth = static_cast<uint32_t>(desc->yWidth), uvWidth = static_cast<uint32_t>(desc->uvWidth);
    // A 320x240 picture in 640x480 lands 120 rows down and 160 columns in, its chroma 60 and 80.
    const uint32_t rowShift = (static_cast<uint32_t>(desc->yHeight) - g.codedHeight) >> 1;
    const uint32_t columnShift = (yWidth - g.codedWidth) >> 1;
    for (uint32_t r = 0; r < g.codedHeight; ++r)
        std::memcpy(desc->yPlane + size_t{rowShift + r} * yWidth + columnShift,
                    frame + pp->ppYOrigin + size_t{r} * pp->ppYStride, g.codedWidth);
    for (uint32_t r = 0; r < g.codedHeight / 2; ++r) {
        const size_t to = size_t{(rowShift >> 1) + r} * uvWidth + (columnShift >> 1);
        const size_t from = size_t{r} * pp->ppUVStride;
        std::memcpy(desc->uPlane + to, frame + pp->ppUOrigin + from, g.codedWidth / 2);
        std::memcpy(desc->vPlane + to, frame + pp->ppVOrigin + from, g.codedWidth / 2);
    }
}

// The checks come before the writes: false means that neither the picture nor the borders of the
// frame were touched.
bool OutputScaledFrame(PP_INST* pp, uint8_t* frame, YUV_FRAME_DESC* desc) {
    const FRAME_GEOMETRY& g = pp->ppGeometry;
    // A negative size becomes 0, so the comparisons below refuse it instead of seeing a huge
    // unsigned number.
    const uint64_t yWidth = desc->yWidth < 0 ? 0 : static_cast<uint64_t>(desc->yWidth);
    const uint64_t yHeight = desc->yHeight < 0 ? 0 : static_cast<uint64_t>(desc->yHeight);
    const uint64_t uvWidth = desc->uvWidth < 0 ? 0 : static_cast<uint64_t>(desc->uvWidth);
    const uint64_t uvHeight = desc->uvHeight < 0 ? 0 : static_cast<uint64_t>(desc->uvHeight);
    switch (g.scalingMode) {
        case 0:
        case 1: {
            if (g.displayWidth == 0 || g.displayHeight == 0) return Refuse("the displayed size is 0");
            const uint32_t rh = RatioCode(g.hScaleNum, g.hScaleDen), rv = RatioCode(g.vScaleNum, g.vScaleDen);
            if (g.hScaleNum == 0 || g.vScaleNum == 0) return Refuse("the scaling ratio is 0");
            if (g.displayWidth > yWidth || g.displayHeight > yHeight)
                return Refuse("the picture is smaller than the displayed size");
            // Rounds up as ScaleFrameByRatio does, in 64 bits so that the products cannot wrap.
            const uint64_t sw = (uint64_t{g.displayWidth} * g.hScaleDen + g.hScaleNum - 1) / g.hScaleNum;
            const uint64_t sh = (uint64_t{g.displayHeight} * g.vScaleDen + g.vScaleNum - 1) / g.vScaleNum;
            if (sw > g.codedWidth || sh > g.codedHeight)
                return Refuse("the displayed size needs more than the coded picture");
            const uint64_t rowShift = (yHeight - g.displayHeight) >> 1;
            const uint64_t columnShift = (yWidth - g.displayWidth) >> 1;
            // Everything the kernels and the margin fill write must lie in
            // the picture (supported ratios only: the others write no more
            // than the margin).
            uint64_t width = FillSize(sw, g.hScaleNum, g.hScaleDen), height = FillSize(sh, g.vScaleNum, g.vScaleDen);
            if (rh != 0 && rv != 0) {
                width = std::max({width, RowOutput(rh, sw), uint64_t{g.displayWidth}});
                height = std::max(height, BandOutput(rv, g.displayHeight));
                // Chroma gets no margin fill, so just the output of the kernels has to fit.
                if ((columnShift >> 1) + RowOutput(rh, (sw + 1) >> 1) > uvWidth ||
                    (rowShift >> 1) + BandOutput(rv, (g.displayHeight + 1) >> 1) > uvHeight)
                    return Refuse("the picture is smaller than the scaled chroma");
            }
            if (columnShift + width > yWidth || rowShift + height > yHeight)
                return Refuse("the picture is smaller than the scaled picture");
            // Runs before the scaler, whose tail groups can read past the needed samples.
            if (pp->ppLevel != 0) ExtendFrameBorders(pp, frame);
            ScaleFrameByRatio(pp, frame, desc, static_cast<uint32_t>(rowShift * yWidth + columnShift),
                              static_cast<uint32_t>((rowShift >> 1) * uvWidth + (columnShift >> 1)));
            return true;
        }
        case 2:
            if (g.codedWidth > yWidth || g.codedHeight > yHeight) return Refuse("the picture is smaller than the coded size");
            if (pp->ppLevel != 0) ExtendFrameBorders(pp, frame);
            CenterFrame(pp, frame, desc);
            return true;
        default:
            // Other modes leave `desc` unwritten and still return true.
            if (pp->ppLevel != 0) ExtendFrameBorders(pp, frame);
            return true;
    }
}

}  // namespace Vp6
