#pragma once

// The coefficient layer of the VP6 decoder: the per-frame probability model
// updates, the scan order, the bool-coded token decoder of one block and DC
// prediction. Any bit pattern decodes to some coefficients; nothing fails.

#include <cstdint>

#include "videodecoder/vp6types.h"

namespace Vp6 {

enum : uint32_t {
    TOKEN_ZERO = 0,
    TOKEN_ONE = 1,
    TOKEN_TWO = 2,
    TOKEN_THREE = 3,
    TOKEN_FOUR = 4,
    TOKEN_RANGE1 = 5,
    TOKEN_RANGE2 = 6,
    TOKEN_RANGE3 = 7,
    TOKEN_RANGE4 = 8,
    TOKEN_RANGE5 = 9,
    TOKEN_RANGE6 = 10,
    TOKEN_END = 11,
};
constexpr uint32_t kTokenCount = 12;
constexpr uint32_t kNodeCount = 11;
constexpr uint32_t kRunNodeCount = 14;

// Magnitude base and extra-bit count of each token (range tokens read extras).
extern const uint16_t kTokenBase[kTokenCount];
extern const uint8_t kTokenExtraBits[kTokenCount];
// Bool-path probabilities of the extra bits of tokens 5..10, high bit first.
extern const uint8_t kTokenExtraProbs[6][11];

extern const uint8_t kDcUpdateProbs[2][kNodeCount];
extern const uint8_t kBandUpdateProbs[64];  // entry 0 unused
extern const uint8_t kRunUpdateProbs[2][kRunNodeCount];
extern const uint8_t kDefaultRunProbs[2][kRunNodeCount];
extern const uint8_t kDefaultBandsProgressive[64];
extern const uint8_t kDefaultBandsInterlaced[64];
extern const uint8_t kAcUpdateProbs[3][2][6][kNodeCount];
// (A, B) of the DC context derivation, per node 0..4 and context 0..2.
extern const int16_t kDcContextFactors[5][3][2];

// Band 0..5 of the AC probabilities for scan index i (1..63).
uint32_t AcBand(uint32_t i);

// The reader the block tokens come from: the second partition, except when the
// frame has none (then the first).
BOOL_READER* CoefficientReader(PB_INST* instance);

// Key frames: the default bands for the frame's scan type, then the scan order.
void LoadDefaultBands(PB_INST* instance);
void ReadCoefficientModelUpdates(PB_INST* instance, bool keyFrame);
void DeriveDcContextProbs(PB_INST* instance);
// One DC context probability from a DC node probability (nodes 0..4).
uint8_t DcContextProbability(uint8_t nodeProbability, uint32_t node, uint32_t context);
void BuildScanOrder(PB_INST* instance, const uint8_t* bands);
// Storage index of each scan index, through the quantiser's storage order.
void BuildScanToStorage(PB_INST* instance);

// Decodes one block into a zeroed row of 64 coefficients; returns its count.
uint8_t DecodeBlockTokens(PB_INST* instance, int16_t* coefficients, uint32_t planeType, BLOCK_CONTEXT* above,
                          BLOCK_CONTEXT* left);
// Adds the DC prediction for the macroblock's reference frame (`mbMode`).
void PredictDc(PB_INST* instance, int16_t* block, int16_t* lastDc, const BLOCK_CONTEXT* above,
               const BLOCK_CONTEXT* left);

}  // namespace Vp6
