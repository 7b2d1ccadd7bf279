#pragma once

// Prediction of one 8x8 block from a reference frame: whole-pixel copies,
// two-tap and four-tap interpolation, and the smoothing of the reference's own
// block edges in a 12x12 copy around the displaced block. Called only on the
// decoding thread; nothing here fails. Every read stays inside the reference
// frame buffer, border included, whatever the vector: a source that would
// leave it is moved back by whole multiples of 8 samples, which changes
// neither the fractions nor where the block edges fall, and reads the same
// edge-extended values an unbounded border would hold.

#include <cstdint>

#include "videodecoder/vp6types.h"

namespace Vp6 {

// Row = fraction in eighths; taps at pixels -1, 0, +1, +2 and 0, +1.
extern const int32_t kBicubicTaps[8][4];
extern const int32_t kBilinearTaps[8][2];
// The edge-smoothing limit per quantiser index (the table of stream
// version 6 and later).
extern const int32_t kLoopFilterLimitsV6[64];

// The correction to apply for a raw correction v under limit L: v while
// |v| <= L, +-(2L - |v|) below 2L, 0 from 2L on.
int32_t EdgeFilterAdjust(int32_t limit, int32_t v);
// 12 pixel pairs across one edge; `p` is the first pixel after the edge.
void FilterVerticalEdge12(uint32_t qIndex, uint8_t* p, uint32_t stride);
void FilterHorizontalEdge12(uint32_t qIndex, uint8_t* p, uint32_t stride);
// (16 sum(x^2) - sum(x)^2) >> 8 over the even rows and columns of a block.
uint32_t SampledVariance(const uint8_t* p, uint32_t stride);

void CopyToPrediction(const uint8_t* source, int16_t* dest, uint32_t stride);
void CopyArea12x12(const uint8_t* source, uint8_t* dest, uint32_t sourceStride, uint32_t destStride);
void CopyArea8x8(const uint8_t* source, uint8_t* dest, uint32_t stride);
// Interpolates between the two source pointers (one pixel, one row or one
// diagonal apart) at fractions fx, fy in eighths; other distances write
// nothing. The two-dimensional filters keep their first pass per call.
void InterpolateBlock(const uint8_t* s1, const uint8_t* s2, int16_t* dest, uint32_t stride, uint32_t fx,
                      uint32_t fy, uint32_t fourTap);

// Copies the 12x12 area around `displaced` (the reference at the block's
// whole-pixel displacement wx, wy) into `edgeFilterBlock` and smooths the
// reference's block edges that fall inside it, vertical edge first.
void BuildFilteredReference(PB_INST* instance, const uint8_t* displaced, int32_t wx, int32_t wy);

// The prediction of block 0..5 of the macroblock in progress (mode, vector
// and block geometry as the macroblock layer left them) into `dest`.
void PredictBlock(PB_INST* instance, int16_t* dest, uint32_t block);

}  // namespace Vp6
