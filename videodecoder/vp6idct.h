#pragma once

// Dequantisation, the three inverse transforms and the three reconstructions
// of one 8x8 block (plain integer forms). Nothing here fails: intermediate
// values wrap as 32-bit and 16-bit integers exactly where the transform says,
// and every written pixel is saturated to 0..255.

#include <cstdint>

#include "videodecoder/vp6types.h"

namespace Vp6 {

extern const int16_t kDcDequantTable[64];
extern const int32_t kAcDequantTable[64];
// Entry j: raster position (row * 8 + column) of zigzag index j.
extern const uint8_t kZigzag[64];
// The transform for each count 0..64 (a block's last-position value).
extern const IdctRoutine kIdctByCount[65];

// The plain storage order (identity) and its map for the factor tables.
void SetupCoefficientOrder(QUANT_STATE* quantizer);
void BuildDequantTables(QUANT_STATE* quantizer);

void InverseTransformDc(const int16_t* coeffs, const int16_t* dequant, int16_t* out);
void InverseTransformCorner(const int16_t* coeffs, const int16_t* dequant, int16_t* out);
void InverseTransformFull(const int16_t* coeffs, const int16_t* dequant, int16_t* out);

// Runs the transform for `count` from `table` into `out` and zeroes the
// coefficients that transform may have read, ready for the next block.
void TransformAndClearBlock(const IdctRoutine* table, int16_t* coeffs, const int16_t* dequant, int16_t* out,
                            uint32_t count);

void StoreClamped(uint8_t* dest, const int16_t* source, uint32_t destStride, uint32_t sourceStride);
void WriteIntraBlock(int16_t* work, uint8_t* dest, const int16_t* residual, uint32_t stride);
void WriteInterBlock(int16_t* work, uint8_t* dest, const uint8_t* reference, const int16_t* residual,
                     uint32_t stride);
void WritePredictedBlock(int16_t* prediction, const int16_t* residual, uint8_t* dest, uint32_t stride);

}  // namespace Vp6
