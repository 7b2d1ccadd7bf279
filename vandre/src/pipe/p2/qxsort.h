#pragma once

// Record sorts: arrays of fixed-size records ordered by an unsigned 32-bit
// key inside each record. Records move one 32-bit word at a time, so the
// stride is a multiple of 4. Both sorts do nothing unless base is non-null,
// the key fits in the stride and minKey < maxKey; keys must lie in
// [minKey, maxKey]. Equal keys keep no particular order. Any thread.

#include <cstdint>

// Radix exchange on the key bits from the top bit of maxKey down, then a
// sentinel insertion sort over what is left.
void _qx_qxRadixExchangeSort(void* base, uint32_t count, uint32_t stride, uint32_t keyOffset,
                             uint32_t minKey, uint32_t maxKey);
void _qxSelectionSort(void* base, uint32_t count, uint32_t stride, uint32_t keyOffset,
                      uint32_t minKey, uint32_t maxKey);

// Index of the highest set bit; -1 for 0.
int32_t _msbitpos(uint32_t value);
