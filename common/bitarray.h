#pragma once

// Plain bit arrays: a sequence of 32-bit words where bit i is bit (i mod 32)
// of word (i / 32). Every function works on whole words, so the bits above
// the count in the last word change with the others.

#include <cstdint>

void BitArrayClear(uint32_t* bits, uint32_t count);
void BitArraySetAll(uint32_t* bits, uint32_t count);
void BitArrayCopy(uint32_t* dst, const uint32_t* src, uint32_t count);

// The number of bits 0 to count - 1 that are set, or clear.
uint32_t BitArrayCountSet(const uint32_t* bits, uint32_t count);
uint32_t BitArrayCountClear(const uint32_t* bits, uint32_t count);
