// The MT19937 block regeneration and the seeding.
#include "lumo/lumorandom.h"

namespace {

constexpr int32_t kShift = 397;
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpperBit = 0x80000000u;
constexpr uint32_t kLowerBits = 0x7FFFFFFFu;
constexpr uint32_t kSeedMultiplier = 69069u;

// Joins the top bit of one state word to the low 31 bits of its successor. The mix's lowest bit,
// which comes from `lower`, decides whether kMatrix is folded in.
uint32_t Twist(uint32_t upper, uint32_t lower, uint32_t shifted) {
    const uint32_t y = (upper & kUpperBit) | (lower & kLowerBits);
    return shifted ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
}

}  // namespace

uint32_t LumoRandom::saState[kStateSize + 1];
uint32_t* LumoRandom::spNext = LumoRandom::saState;
int32_t LumoRandom::snLeft = -1;

void LumoRandom::Seed(uint32_t seed) {
    snLeft = 0;
    // Starts odd, and multiplying by the odd 69069 keeps each word odd, so none is zero. Seeds
    // 4356 and 4357 therefore fill the same state.
    uint32_t x = seed | 1u;
    saState[0] = x;
    for (int32_t i = 1; i < kStateSize; ++i) {
        x *= kSeedMultiplier;
        saState[i] = x;
    }
}

uint32_t LumoRandom::Reload() {
    // Next() decrements first: the initial -1 arrives as -2 and seeds, while a spent block, or the
    // 0 that Seed sets, arrives as -1 and only regenerates.
    if (snLeft < -1) Seed(kDefaultSeed);
    snLeft = kStateSize - 1;
    spNext = saState + 1;
    // Three runs in index order, split where the neighbours wrap, so the loop needs no modulo.
    int32_t k = 0;
    for (; k < kStateSize - kShift; ++k) saState[k] = Twist(saState[k], saState[k + 1], saState[k + kShift]);
    for (; k < kStateSize - 1; ++k)
        saState[k] = Twist(saState[k], saState[k + 1], saState[k + kShift - kStateSize]);
    saState[k] = Twist(saState[k], saState[0], saState[kShift - 1]);
    return Temper(saState[0]);
}
