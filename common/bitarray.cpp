/*
 * Fills, copies and counts bit arrays a word at a time. Fills and copies round the count up to
 * whole words, so buffers must hold that many; the counters mask a partial last word, so bits past
 * the count do not affect a result.
 */
#include "common/bitarray.h"

namespace {

// (count + 31) / 32 without wrapping for counts near the top of the range.
uint32_t WordCount(uint32_t count) { return count / 32 + (count % 32 != 0 ? 1 : 0); }

void FillWords(uint32_t* bits, uint32_t count, uint32_t word) {
    if (bits == nullptr) return;
    uint32_t words = WordCount(count);
    for (uint32_t i = 0; i < words; ++i) bits[i] = word;
}

}  // namespace

void BitArrayClear(uint32_t* bits, uint32_t count) { FillWords(bits, count, 0); }

void BitArraySetAll(uint32_t* bits, uint32_t count) { FillWords(bits, count, 0xFFFFFFFFu); }

void BitArrayCopy(uint32_t* dst, const uint32_t* src, uint32_t count) {
    if (dst == nullptr || src == nullptr) return;
    uint32_t words = WordCount(count);
    for (uint32_t i = 0; i < words; ++i) dst[i] = src[i];
}

uint32_t BitArrayCountSet(const uint32_t* bits, uint32_t count) {
    if (bits == nullptr) return 0;
    uint32_t full = count / 32;
    uint32_t set = 0;
    for (uint32_t i = 0; i < full; ++i) set += static_cast<uint32_t>(__builtin_popcount(bits[i]));
    // Only the low bits of a partial last word belong to the array.
    uint32_t rest = count % 32;
    // For 40 bits, one full word is counted, then the low 8 bits of the next through mask 0xFF.
    // Without a remainder bits[full] would lie past the array, so it is not read.
    if (rest != 0)
        set += static_cast<uint32_t>(__builtin_popcount(bits[full] & ((1u << rest) - 1u)));
    return set;
}

uint32_t BitArrayCountClear(const uint32_t* bits, uint32_t count) {
    // Null counts as an empty array, so the answer is 0 and not count.
    if (bits == nullptr) return 0;
    return count - BitArrayCountSet(bits, count);
}
