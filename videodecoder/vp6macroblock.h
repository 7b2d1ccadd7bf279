#pragma once

// The macroblock layer of the VP6 decoder: the per-frame mode and vector
// model updates, the macroblock walk, modes and motion vectors, and the six
// blocks of each macroblock through tokens, DC prediction, the inverse
// transform and reconstruction into `newFrame`. Called on the decoding thread
// after the header and the coefficient partition are set up. Any bit pattern
// decodes to some modes and vectors; nothing here fails.

#include <cstdint>

#include "videodecoder/vp6types.h"

namespace Vp6 {

extern const uint8_t kDefaultModeStats[3][2 * kMbModeCount];
// [context][set][mode] = {repeat, freq}.
extern const uint8_t kPredefinedModeStats[3][16][kMbModeCount][2];
// Vector model defaults and update probabilities, per component (0 x, 1 y).
extern const uint8_t kDefaultMvFormProb[2];
extern const uint8_t kDefaultMvSignProb[2];
extern const uint8_t kDefaultMvShortProbs[2][7];
extern const uint8_t kDefaultMvLongBitProbs[2][8];
// Form, sign, short tree 0..6, long bits 0..7.
extern const uint8_t kMvUpdateProbs[2][17];

void DecodeFrameMacroblocks(PB_INST* instance);
// The coefficient models of the frame from the first partition: the defaults
// (key frames) and updates, the scan and, on that path, the Huffman tables;
// the Huffman runs start again. Part of DecodeFrameMacroblocks, after the
// mode and vector models.
void ReadCoefficientModels(PB_INST* instance);

void ResetAboveContexts(PB_INST* instance);
void ResetLeftContexts(PB_INST* instance);
void DecodeMacroblock(PB_INST* instance, uint32_t row, uint32_t column);
void DecodeModeAndVectors(PB_INST* instance, uint32_t row, uint32_t column);
// Fills the candidates of `refFrame`; for REF_LAST answers the mode context.
uint32_t FindVectorCandidates(PB_INST* instance, uint32_t row, uint32_t column, uint32_t refFrame);
uint32_t DecodeMbMode(PB_INST* instance, uint32_t previousMode, uint32_t context);
MOTION_VECTOR DecodeVector(PB_INST* instance, uint32_t refFrame);
uint32_t DecodeSubBlockMode(PB_INST* instance);

void LoadDefaultModeAndVectorModels(PB_INST* instance);
void ReadModeModelUpdates(PB_INST* instance);
int32_t ReadModeStatDelta(PB_INST* instance);
void BuildModeProbs(PB_INST* instance);
// The probabilities of the mode tree from the statistics (freq[10] then
// repeat[10] per context), per context and previous mode.
void BuildModeProbabilities(const uint8_t (*stats)[2 * kMbModeCount], uint8_t (*repeatProb)[kMbModeCount],
                            uint8_t (*treeProbs)[kMbModeCount][9]);
void ReadVectorModelUpdates(PB_INST* instance);

void DecodeBlock(PB_INST* instance, uint32_t row, uint32_t column, uint32_t block);
void ReconstructBlock(PB_INST* instance, uint32_t block);

}  // namespace Vp6
