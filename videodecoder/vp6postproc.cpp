// The postprocessing driver: the level's steps, deringing, the loop-filter
// pass, grain and deinterlaced output, and the record's buffers.
#include <cmath>
#include <cstring>

#include "videodecoder/vp6instance.h"
#include "videodecoder/vp6postproc.h"
#include "videodecoder/vp6routines.h"

namespace Vp6 {

namespace {

// Turns one decoded frame into the picture to show, as the level given to RunPostProcessing
// selects. RunPostProcessing first stores its arguments in the PP_INST record, and the passes then
// read version, level, quantiser index and block info from there, so a pass called directly needs
// those fields set beforehand. The pixel kernels are called mostly through the g_postProc table,
// while the code here chooses blocks, strengths and order. Per-block arrays hold the luma blocks
// first, then U, then V. The record owns the scratch frame and arrays, and the grain generator's
// state is shared by all records.
constexpr uint32_t kCorrectionEntries = 512;
// Must stay a power of two, because AddPlaneGrain wraps its index with kNoiseValues - 1.
constexpr uint32_t kNoiseValues = 2048;

// Limits on a block's variance in rising order, each compared with a strict greater-than. From
// version 5 on, a variance of exactly 384 leaves the block alone and exactly 2304 still gets the
// mild filter.
struct DeringThresholds {
    int32_t low, high, very, neighbour;
};

DeringThresholds ThresholdsFor(int32_t version) {
    if (version < 5) return {2048, 30720, 92160, 122880};
    return {384, 2304, 2880, 5760};
}

// The earliest set is filled at run time, so BuildPostProcTables must have run before a version
// below 2 is deringed.
const int32_t* DeringLimitsFor(int32_t version) {
    if (version < 2) return g_ppTables.deringLimitsEarly;
    return version < 5 ? kDeringLimitsMid : kDeringLimitsLate;
}

// One plane of blocks `first` onwards for the deringing pass, in place.
struct DeringPlane {
    uint8_t* origin;
    int32_t pitch;
    // `first` is the plane's offset into the per-block arrays, not a pixel position; `cols` is
    // also the step from one block row to the next in those arrays.
    uint32_t cols, rows, first;
    bool luma;
    bool blockQIndex;  // chroma of the older versions: each block's own index
};

// Picks a filter for each block from its variance. Blocks go in raster order and the kernels read
// one sample around the block, so a block sees its left and upper neighbours already filtered;
// another order would change the picture. Example for version 5, level 6, luma: variance 3000
// exceeds 2880, so the block gets one strong pass, or three if a direct neighbour exceeds 5760.
void DeringBlocks(PP_INST* pp, const DeringPlane& plane, const DeringThresholds& t, const int32_t* limits) {
    const int32_t* variance = pp->ppBlockVariance;
    // Below level 6 the repeated passes are off, so even a very high variance falls through to the
    // single strong pass.
    const bool repeated = pp->ppLevel >= 6;
    for (uint32_t by = 0; by < plane.rows; ++by) {
        for (uint32_t bx = 0; bx < plane.cols; ++bx) {
            const uint32_t b = plane.first + by * plane.cols + bx;
            uint8_t* block = plane.origin + ptrdiff_t{8} * by * plane.pitch + 8 * bx;
            const uint32_t q = plane.blockQIndex ? pp->ppBlockQIndex[b] : pp->ppQIndex;
            const int32_t v = variance[b];
            uint32_t strong = 0;
            if (plane.luma && repeated && v > t.very) {
                // The position checks come first so that a block at the plane's edge never reads
                // the variance of another row, field or plane.
                const bool busyNeighbour = (bx > 0 && variance[b - 1] > t.neighbour) ||
                                           (bx + 1 < plane.cols && variance[b + 1] > t.neighbour) ||
                                           (by + 1 < plane.rows && variance[b + plane.cols] > t.neighbour) ||
                                           (by > 0 && variance[b - plane.cols] > t.neighbour);
                strong = busyNeighbour ? 3 : 1;
            } else if (!plane.luma && repeated && v > t.neighbour) {
                // Chroma looks only at its own variance: above `neighbour` it gets three passes,
                // between `high` and `neighbour` one.
                strong = 3;
            } else if (v > t.high) {
                strong = 1;
            } else if (v > t.low) {
                g_postProc.reduceRingingBlockMild(pp, block, block, plane.pitch, q, limits);
            }
            // Blocks below LOW stay as they are: the pass works in place.
            for (uint32_t k = 0; k < strong; ++k)
                g_postProc.reduceRingingBlockStrong(pp, block, block, plane.pitch, q, limits);
        }
    }
}

void DeringChroma(PP_INST* pp, uint8_t* frame, bool blockQIndex, const DeringThresholds& t, const int32_t* limits) {
    const int32_t pitch = static_cast<int32_t>(pp->ppUVStride);
    const uint32_t cols = pp->ppBlockCols / 2, rows = pp->ppBlockRows / 2;
    DeringBlocks(pp, {frame + pp->ppUOrigin, pitch, cols, rows, pp->ppYBlocks, false, blockQIndex}, t, limits);
    DeringBlocks(pp, {frame + pp->ppVOrigin, pitch, cols, rows, pp->ppYBlocks + pp->ppUVBlocks, false, blockQIndex},
                 t, limits);
}

// Chroma copied and luma smoothed 1-2-1 down the columns from `from`.
void DeinterlacedOutput(PP_INST* pp, const uint8_t* from, uint8_t* dest) {
    // Equals 4 * ppBlockRows chroma lines when the chroma stride is half the luma stride: 30 block
    // rows and a luma stride of 416 give 24960 bytes, or 120 lines of 208.
    const size_t chroma = size_t{2} * pp->ppBlockRows * pp->ppYStride;
    std::memcpy(dest + pp->ppUOrigin, from + pp->ppUOrigin, chroma);
    std::memcpy(dest + pp->ppVOrigin, from + pp->ppVOrigin, chroma);
    g_postProc.smoothVertical121(from + pp->ppYOrigin, dest + pp->ppYOrigin, 8 * pp->ppBlockCols,
                                 8 * pp->ppBlockRows, pp->ppYStride);
}

void AddNoise(PP_INST* pp, uint8_t* dest) {
    if (pp->ppAddNoise == 0) return;
    g_postProc.addPlaneGrain(dest + pp->ppYOrigin, 8 * pp->ppBlockCols, 8 * pp->ppBlockRows, pp->ppYStride,
                             pp->ppQIndex);
}

// Deblock, border, dering into the destination; true (it is written).
bool DeblockAndDering(PP_INST* pp, const uint8_t* source, uint8_t* dest) {
    // The order matters: deringing works in place on the deblocked picture and reads one sample
    // beyond each block, so the borders must be extended from the new contents before it runs.
    SmoothEdgesFrame(pp, source, dest);
    ExtendFrameBorders(pp, dest);
    ReduceRingingFrame(pp, dest, dest);
    return true;
}

// The interlaced paths of levels 4 to 7 from the field deblocking on.
bool FieldLevel(PP_INST* pp, const uint8_t* source, uint8_t* dest, bool dering) {
    // With deinterlacing on, the fields are filtered in the scratch frame, so that the vertical
    // smoothing reads finished lines from one buffer and writes to another.
    uint8_t* target = pp->ppDeinterlace != 0 ? pp->ppScratchFrame : dest;
    SmoothEdgesFields(pp, source, target);
    if (dering) {
        ExtendFrameBorders(pp, target);
        ReduceRingingFields(pp, target, target);
    }
    if (pp->ppDeinterlace != 0) DeinterlacedOutput(pp, target, dest);
    return true;
}

// A small generator of the grain's own: the sequence is not part of the
// picture's meaning, and the C library's state stays the caller's.
uint32_t g_grainState = 0x2545F491u;
// A xorshift step. The state must never be zero, since zero would only produce zeros; from a
// nonzero state it stays nonzero. It carries on between calls, so successive frames get different
// grain.
uint32_t NextGrainRandom() {
    g_grainState ^= g_grainState << 13;
    g_grainState ^= g_grainState >> 17;
    g_grainState ^= g_grainState << 5;
    return g_grainState;
}

}  // namespace

bool AllocatePostProcBuffers(PP_INST* pp, uint32_t qIndex) {
    // Luma lines with the border above and below, times the stride, plus half as much again for
    // the two chroma planes. For 336 lines in total and a stride of 416 that is 209664 bytes. The
    // sum starts in 64 bits so the product cannot wrap at 32.
    const uint64_t scratch = (uint64_t{pp->ppGeometry.codedHeight} + 2 * kFrameBorder) * pp->ppYStride * 3 / 2;
    const uint64_t blocks = pp->ppTotalBlocks;
    pp->ppScratchFrame = static_cast<uint8_t*>(AllocateAligned(scratch, &pp->ppScratchFrameRaw));
    pp->ppEdgeCorrectionArea =
        static_cast<int32_t*>(AllocateAligned(kCorrectionEntries * sizeof(int32_t), &pp->ppEdgeCorrectionAreaRaw));
    pp->ppSecondCorrectionArea = static_cast<int32_t*>(
        AllocateAligned(kCorrectionEntries * sizeof(int32_t), &pp->ppSecondCorrectionAreaRaw));
    pp->ppBlockQIndex = static_cast<uint32_t*>(AllocateAligned(blocks * 4, &pp->ppBlockQIndexRaw));
    pp->ppBlockVariance = static_cast<int32_t*>(AllocateAligned(blocks * 4, &pp->ppBlockVarianceRaw));
    pp->ppBlockBytes = static_cast<uint8_t*>(AllocateAligned(blocks, &pp->ppBlockBytesRaw));
    if (pp->ppScratchFrame == nullptr || pp->ppEdgeCorrectionArea == nullptr || pp->ppSecondCorrectionArea == nullptr ||
        pp->ppBlockQIndex == nullptr || pp->ppBlockVariance == nullptr || pp->ppBlockBytes == nullptr)
        return false;
    // Every block starts at the first postprocessed frame's index, so the
    // levels that never refresh still index the 64-entry tables within them.
    const uint32_t start = qIndex < 64 ? qIndex : 63;
    for (uint64_t i = 0; i < blocks; ++i) pp->ppBlockQIndex[i] = start;
    std::memset(pp->ppBlockVariance, 0, blocks * 4);
    std::memset(pp->ppBlockBytes, 0, blocks);
    // The result points to the middle of ppEdgeCorrectionArea and is not an allocation of its own.
    pp->ppEdgeCorrection = BuildEdgeCorrectionTable(pp, 0);
    return true;
}

void FreePostProcBuffers(PP_INST* pp) {
    FreeAligned(&pp->ppScratchFrame, &pp->ppScratchFrameRaw);
    FreeAligned(&pp->ppEdgeCorrectionArea, &pp->ppEdgeCorrectionAreaRaw);
    FreeAligned(&pp->ppSecondCorrectionArea, &pp->ppSecondCorrectionAreaRaw);
    FreeAligned(&pp->ppBlockQIndex, &pp->ppBlockQIndexRaw);
    FreeAligned(&pp->ppBlockVariance, &pp->ppBlockVarianceRaw);
    FreeAligned(&pp->ppBlockBytes, &pp->ppBlockBytesRaw);
    // Pointed into the correction area freed above, so it is cleared rather than freed.
    pp->ppEdgeCorrection = nullptr;
}

// Blocks without a bit of the coded mask keep the index they already had, that is, the one from
// the last refresh in which they were coded. The info bytes lie ppBlockInfoStride apart.
void RefreshBlockQuant(PP_INST* pp) {
    for (uint32_t i = 0; i < pp->ppTotalBlocks; ++i)
        if ((pp->ppBlockInfo[size_t{i} * pp->ppBlockInfoStride] & pp->ppCodedMask) != 0)
            pp->ppBlockQIndex[i] = pp->ppQIndex;
}

// The source parameter is ignored: `dest` must already hold the deblocked picture.
void ReduceRingingFrame(PP_INST* pp, const uint8_t*, uint8_t* dest) {
    const DeringThresholds t = ThresholdsFor(pp->ppVersion);
    const int32_t* limits = DeringLimitsFor(pp->ppVersion);
    DeringBlocks(pp, {dest + pp->ppYOrigin, static_cast<int32_t>(pp->ppYStride), pp->ppBlockCols, pp->ppBlockRows, 0,
                      true, false},
                 t, limits);
    // Below version 5 chroma uses each block's stored index, which RefreshBlockQuant keeps up to
    // date; later versions use the frame's index.
    DeringChroma(pp, dest, pp->ppVersion < 5, t, limits);
}

void ReduceRingingFields(PP_INST* pp, const uint8_t*, uint8_t* dest) {
    const DeringThresholds t = ThresholdsFor(pp->ppVersion);
    const int32_t* limits = DeringLimitsFor(pp->ppVersion);
    // Doubling the pitch makes each field look like a plane of its own with half the block rows.
    const int32_t pitch = 2 * static_cast<int32_t>(pp->ppYStride);
    const uint32_t cols = pp->ppBlockCols, rows = pp->ppBlockRows / 2;
    DeringBlocks(pp, {dest + pp->ppYOrigin, pitch, cols, rows, 0, true, false}, t, limits);
    // The second field starts one line down, and its variances follow those of the first: with 40
    // columns and 30 block rows, the first field has entries 0 to 599 and the second starts at
    // 600.
    DeringBlocks(pp, {dest + pp->ppYOrigin + pp->ppYStride, pitch, cols, rows, cols * rows, true, false}, t, limits);
    DeringChroma(pp, dest, false, t, limits);
}

// Copies and filters one block row at a time. ppQIndex must be below 64, the size of both limit
// tables.
void LoopFilterPass(PP_INST* pp, const uint8_t* source, uint8_t* dest) {
    const int32_t limit =
        pp->ppVersion >= 2 ? g_ppTables.edgeCorrectionLimits[pp->ppQIndex] : kLoopFilterLimitsEarly[pp->ppQIndex];
    const int32_t* bounds = g_postProc.buildEdgeCorrectionTable(pp, limit);
    struct Plane {
        uint32_t origin, pitch, cols, rows;
    };
    const Plane planes[3] = {{pp->ppYOrigin, pp->ppYStride, pp->ppBlockCols, pp->ppBlockRows},
                             {pp->ppUOrigin, pp->ppUVStride, pp->ppBlockCols / 2, pp->ppBlockRows / 2},
                             {pp->ppVOrigin, pp->ppUVStride, pp->ppBlockCols / 2, pp->ppBlockRows / 2}};
    for (const Plane& plane : planes) {
        const int32_t pitch = static_cast<int32_t>(plane.pitch);
        for (uint32_t r = 0; r < plane.rows; ++r) {
            const size_t row = plane.origin + size_t{8} * r * plane.pitch;
            // The row must be copied before its edges are filtered, as the filters work in `dest`.
            // The filter on the top edge also needs the row above, which is already there from the
            // previous round.
            std::memcpy(dest + row, source + row, size_t{8} * plane.pitch);
            uint8_t* d = dest + row;
            if (r > 0) g_postProc.loopFilterHorizontalEdge(pp, d, pitch, bounds);
            for (uint32_t c = 1; c < plane.cols; ++c) {
                // The kernel wants the sample two left of the edge: for c = 1 that is column 6,
                // with the edge between columns 7 and 8. Starting at c = 1 and r > 0 leaves the
                // picture's outer edges unfiltered.
                g_postProc.loopFilterVerticalEdge(pp, d + 8 * c - 2, pitch, bounds);
                if (r > 0) g_postProc.loopFilterHorizontalEdge(pp, d + 8 * c, pitch, bounds);
            }
        }
    }
}

double NormalDensity(double sigma, double mu, double x) {
    return 1.0 / (std::sqrt(6.2831853) * sigma) * std::exp(-(x - mu) * (x - mu) / (2.0 * sigma * sigma));
}

// Lays out values so that a uniformly random index yields roughly normal noise. Sigma falls from
// 1.8 at q = 0 to 1.0 at q = 63, so a higher index gives weaker grain.
uint32_t BuildGrainDistribution(uint32_t q, int8_t* dist) {
    const double sigma = 1.0 + 0.8 * (63.0 - q) / 63.0;
    uint32_t next = 0;
    for (int32_t i = -32; i < 32; ++i) {
        // The number of entries that get value i, rounded. At q = 63 this gives 102 zeros, 62 each
        // of -1 and 1, 14 each of -2 and 2, and one each of -3 and 3, which is 256 in total.
        const int32_t a = static_cast<int32_t>(256.0 * NormalDensity(sigma, 0.0, i) + 0.5);
        // The counts total 252 to 258: the entries past 256 are never read.
        for (int32_t k = 0; k < a && next < 256; ++k) dist[next++] = static_cast<int8_t>(i);
    }
    const uint32_t filled = next;
    while (next < 256) dist[next++] = 0;
    return filled;
}

void AddPlaneGrain(uint8_t* origin, uint32_t width, uint32_t height, uint32_t pitch, uint32_t q) {
    int8_t dist[256];
    BuildGrainDistribution(q, dist);
    int8_t noise[kNoiseValues];
    for (int8_t& n : noise) n = dist[NextGrainRandom() & 255];
    // The table is filled in ascending order, so its first entry is the most negative value and
    // its magnitude bounds the noise: 3 at q = 63, 5 at q = 0.
    const int32_t amplitude = -dist[0];
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = origin + size_t{y} * pitch;
        // A new starting point per row keeps the same noise from lining up in vertical stripes.
        const uint32_t offset = NextGrainRandom() & 255;
        for (uint32_t x = 0; x < width; ++x) {
            int32_t s = row[x];
            // Pulling the sample in by the amplitude keeps the sum within a byte: at amplitude 3,
            // 254 becomes 252, and noise of 3 gives 255 instead of wrapping.
            if (s < amplitude) s = amplitude;
            if (s > 255 - amplitude) s = 255 - amplitude;
            // The values repeat across planes wider than the table.
            row[x] = static_cast<uint8_t>(s + noise[(offset + x) & (kNoiseValues - 1)]);
        }
    }
}

bool RunPostProcessing(PP_INST* pp, uint32_t version, uint32_t frameType, uint32_t level, uint32_t qIndex,
                       const uint8_t* source, uint8_t* dest, const uint8_t* blockInfo, uint32_t blockInfoStride,
                       uint32_t codedMask) {
    pp->ppVersion = static_cast<int32_t>(version);
    pp->ppFrameType = frameType;
    pp->ppLevel = level;
    pp->ppQIndex = qIndex;
    pp->ppSource = source;
    pp->ppDest = dest;
    pp->ppBlockInfo = blockInfo;
    pp->ppBlockInfoStride = blockInfoStride;
    pp->ppCodedMask = codedMask;
    // An empty geometry or missing buffers give false with `dest` unwritten, though the record's
    // fields have already been updated.
    if (pp->ppBlockCols == 0 || pp->ppBlockRows == 0 || !HasPostProcBuffers(pp)) return false;
    const bool older = version < 5;
    const bool interlaced = pp->ppGeometry.interlaced != 0;
    // Only version 5 and later filter interlaced pictures field by field; older ones take the
    // frame path.
    const bool newInterlaced = !older && interlaced;
    switch (level) {
        case 0:
            if (!interlaced || pp->ppDeinterlace == 0) return false;
            DeinterlacedOutput(pp, source, dest);
            return true;
        case 1:
            // Nothing is drawn, but the block indices stay current for a later frame shown at a
            // level that uses them.
            RefreshBlockQuant(pp);
            return false;
        case 4:
            if (newInterlaced) return FieldLevel(pp, source, dest, false);
            if (older) RefreshBlockQuant(pp);
            SmoothEdgesFrame(pp, source, dest);
            return true;
        case 5:
        case 6:
            if (newInterlaced) return FieldLevel(pp, source, dest, true);
            if (older) RefreshBlockQuant(pp);
            DeblockAndDering(pp, source, dest);
            // Grain comes last, since deblocking or deringing after it would smooth it away.
            AddNoise(pp, dest);
            return true;
        case 7:
            if (newInterlaced) return FieldLevel(pp, source, dest, false);
            if (older) RefreshBlockQuant(pp);
            return DeblockAndDering(pp, source, dest);
        case 8:
            RefreshBlockQuant(pp);
            if (version < 2) {
                SmoothEdgesFrame(pp, source, dest);
            } else if (interlaced && pp->ppDeinterlace != 0) {
                // Filtered into the scratch frame first, because the smoothing that follows reads
                // from one buffer and writes to the other.
                LoopFilterPass(pp, source, pp->ppScratchFrame);
                DeinterlacedOutput(pp, pp->ppScratchFrame, dest);
            } else {
                LoopFilterPass(pp, source, dest);
            }
            return true;
        // These levels work on whole frames even when interlaced and do not refresh the block
        // indices.
        default:  // 2, 3 and above 8
            return DeblockAndDering(pp, source, dest);
    }
}

}  // namespace Vp6
