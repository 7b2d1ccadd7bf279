#pragma once

// The core runtime's block memory helpers. Each aligns the destination to 32
// bytes with 1-, 2-, 4-, 8- and 16-byte stores, writes 32-byte blocks, then
// finishes with 8-, 4-, 2- and 1-byte stores, and answers the address just
// past the last byte written. Fills and copies write their blocks with
// non-temporal stores, so large buffers do not evict the cache.

#include <cstddef>
#include <cstdint>

// Byte and half-word stores write the pattern's low byte and low half-word,
// wider stores the whole pattern: a byte fill passes the byte in all four
// bytes (0x55555555).
void* MEM_fill(void* destination, uint32_t pattern, size_t count);
// The source needs no alignment; the two ranges must not overlap.
void* MEM_copy(void* destination, const void* source, size_t count);
void* MEM_zero(void* destination, size_t count);
