#pragma once

// Postprocessing of decoded VP6 frames: the global limit tables, the pixel
// kernels (edge correction, loop-filter edges, deringing, vertical 1-2-1
// smoothing, luma range clamp), the deblocking filter with its per-block
// activity measure, the level driver with deringing, loop filtering, grain
// and deinterlacing, and the up-scaling of pictures coded smaller than
// shown. Everything runs on the thread that plays the movie; the tables are
// written only by BuildPostProcTables.
//
// The kernels do not check their arguments: the drivers pass pointers that
// lie inside a frame buffer of the record's geometry.

#include <cstdint>

#include "videodecoder/vp6types.h"

namespace Vp6 {

// The process-wide tables; 64-entry tables are indexed by quantiser index.
struct PostProcTables {
    uint8_t clamp[768];  // entry v + 256: v clamped to 0..255
    const int32_t* deblockLimitsLuma;
    const int32_t* deblockLimitsChroma;
    const int32_t* deblockLimitsEarly;
    int32_t deringLimitsEarly[64];
    const int32_t* edgeCorrectionLimits;
    const int32_t* loopFilterLimits;
};
extern PostProcTables g_ppTables;

extern const int32_t kDeringSharpen[64];
extern const int32_t kDeringLimitsMid[64];
extern const int32_t kDeringLimitsLate[64];
extern const int32_t kLoopFilterLimitsEarly[64];
extern const int32_t kEdgeCorrectionLimitsA[64];
extern const int32_t kEdgeCorrectionLimitsC[64];

// Fills the tables; `version` chooses the edge-correction and loop-filter
// limits (the library passes 7): version 5 has the same values as 6 and
// above, and below 5 both limits are the oldest generation's. `deblockLimits` (64 entries) stays in use.
void BuildPostProcTables(uint32_t version, const int32_t* deblockLimits);

inline uint8_t ClampPixel(int32_t v) { return g_ppTables.clamp[v + 256]; }

// ---- Kernels -------------------------------------------------------------

// Fills the record's edge-correction area for limit `limit` (at most 128)
// and returns the pointer to its middle entry (indices -256..255 valid).
int32_t* BuildEdgeCorrectionTable(PP_INST* record, int32_t limit);
// The table for the record's quantiser index, stored in ppEdgeCorrection.
void SetupEdgeCorrectionTable(PP_INST* record);
// p: two samples left of a vertical edge, first of 8 rows.
void LoopFilterVerticalEdge(PP_INST* record, uint8_t* p, int32_t pitch, const int32_t* bounds);
// p: first sample below a horizontal edge, first of 8 columns.
void LoopFilterHorizontalEdge(PP_INST* record, uint8_t* p, int32_t pitch, const int32_t* bounds);
// One 8x8 block from `source` into `dest` (may be the same); rows and
// columns -1..8 around the block are read.
void ReduceRingingBlockStrong(PP_INST* record, const uint8_t* source, uint8_t* dest, int32_t pitch, uint32_t q,
                              const int32_t* limits);
void ReduceRingingBlockMild(PP_INST* record, const uint8_t* source, uint8_t* dest, int32_t pitch, uint32_t q,
                            const int32_t* limits);
void SmoothVertical121(const uint8_t* source, uint8_t* dest, uint32_t width, uint32_t height, uint32_t stride);
// The visible luma plane of `source` into `dest`, held within
// low..255-highMargin.
using DeringRoutine = void (*)(PP_INST* record, const uint8_t* source, uint8_t* dest, int32_t pitch, uint32_t q,
                              const int32_t* limits);
void ClampLumaRange(PP_INST* record, uint32_t low, uint32_t highMargin, uint8_t* dest, const uint8_t* source);

// ---- Deblocking ----------------------------------------------------------

using SmoothBandRoutine = void (*)(PP_INST* record, const uint8_t* source, uint8_t* dest, int32_t pitch,
                                   uint32_t cols, uint32_t first, const int32_t* limits);
void SmoothBandStrongOnly(PP_INST*, const uint8_t*, uint8_t*, int32_t, uint32_t, uint32_t, const int32_t*);
void SmoothBandStrongOrEdge(PP_INST*, const uint8_t*, uint8_t*, int32_t, uint32_t, uint32_t, const int32_t*);
void SmoothBandUniform(PP_INST*, const uint8_t*, uint8_t*, int32_t, uint32_t, uint32_t, const int32_t*);
void SmoothLastBandStrongOnly(PP_INST*, const uint8_t*, uint8_t*, int32_t, uint32_t, uint32_t, const int32_t*);
void SmoothLastBandStrongOrEdge(PP_INST*, const uint8_t*, uint8_t*, int32_t, uint32_t, uint32_t, const int32_t*);
void SmoothLastBandUniform(PP_INST*, const uint8_t*, uint8_t*, int32_t, uint32_t, uint32_t, const int32_t*);

// Frame pointers are frame-buffer bases; plane 0 Y, 1 U, 2 V.
void SmoothEdgesPlane(PP_INST* record, const uint8_t* source, uint8_t* dest, uint32_t plane);
void SmoothEdgesPlaneUniform(PP_INST* record, int32_t pitch, uint32_t first, uint32_t cols, uint32_t rows,
                             const uint8_t* source, uint8_t* dest, const int32_t* limits);
void SmoothEdgesFrame(PP_INST* record, const uint8_t* source, uint8_t* dest);
void SmoothEdgesFields(PP_INST* record, const uint8_t* source, uint8_t* dest);

// ---- Level driver --------------------------------------------------------

// The record's buffers (scratch frame, correction areas, per-block arrays)
// for its geometry; `qIndex` starts every block's quantiser index. False
// when an allocation fails (what was made stays for FreePostProcBuffers).
bool AllocatePostProcBuffers(PP_INST* record, uint32_t qIndex);
void FreePostProcBuffers(PP_INST* record);
inline bool HasPostProcBuffers(const PP_INST* record) { return record->ppScratchFrame != nullptr; }

// Runs the level's steps from `source` into `dest`; true when `dest` now
// holds the picture to show (level 1 and level 0 without deinterlacing
// leave it unwritten).
bool RunPostProcessing(PP_INST* record, uint32_t version, uint32_t frameType, uint32_t level, uint32_t qIndex,
                       const uint8_t* source, uint8_t* dest, const uint8_t* blockInfo, uint32_t blockInfoStride,
                       uint32_t codedMask);
void RefreshBlockQuant(PP_INST* record);
void ReduceRingingFrame(PP_INST* record, const uint8_t* source, uint8_t* dest);
void ReduceRingingFields(PP_INST* record, const uint8_t* source, uint8_t* dest);
void LoopFilterPass(PP_INST* record, const uint8_t* source, uint8_t* dest);
void AddPlaneGrain(uint8_t* origin, uint32_t width, uint32_t height, uint32_t pitch, uint32_t q);
double NormalDensity(double sigma, double mu, double x);
// The grain distribution of quantiser index q: 256 entries; returns the
// count of entries the density filled (the rest are 0).
uint32_t BuildGrainDistribution(uint32_t q, int8_t* dist);

// ---- Scaling -------------------------------------------------------------

using ScaleRowRoutine = void (*)(const uint8_t* source, uint32_t sourceWidth, uint8_t* dest, uint32_t destWidth);
using ScaleColumnsRoutine = void (*)(uint8_t* dest, uint32_t stride, uint32_t width);
void CopyRow(const uint8_t*, uint32_t, uint8_t*, uint32_t);
void ScaleRow1To2(const uint8_t*, uint32_t, uint8_t*, uint32_t);
void ScaleRow3To5(const uint8_t*, uint32_t, uint8_t*, uint32_t);
void ScaleRow4To5(const uint8_t*, uint32_t, uint8_t*, uint32_t);
void ScaleColumns1To2(uint8_t*, uint32_t, uint32_t);
void ScaleColumns1To2Last(uint8_t*, uint32_t, uint32_t);
void ScaleColumns3To5(uint8_t*, uint32_t, uint32_t);
void ScaleColumns3To5Last(uint8_t*, uint32_t, uint32_t);
void ScaleColumns4To5(uint8_t*, uint32_t, uint32_t);
void ScaleColumns4To5Last(uint8_t*, uint32_t, uint32_t);
void ScaleColumnsNone(uint8_t*, uint32_t, uint32_t);

// 1, or 0 for an unsupported ratio (nothing written).
int ScalePlane(PP_INST* record, const uint8_t* source, uint32_t sourceStride, uint32_t sourceWidth,
               uint32_t sourceHeight, uint8_t* dest, uint32_t destStride, uint32_t destWidth, uint32_t destHeight);
int ScaleFrameByRatio(PP_INST* record, const uint8_t* frame, YUV_FRAME_DESC* desc, uint32_t yOffset,
                      uint32_t uvOffset);
void CenterFrame(PP_INST* record, const uint8_t* frame, YUV_FRAME_DESC* desc);
// Writes the frame into the picture `desc` describes (as a whole, border
// included) by the record's scaling mode. A picture too small for what the
// mode writes, or a displayed size of 0, is refused with a report and left
// as it was; false then.
bool OutputScaledFrame(PP_INST* record, uint8_t* frame, YUV_FRAME_DESC* desc);

}  // namespace Vp6
