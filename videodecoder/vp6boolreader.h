#pragma once

// The raw header bit reader and the bool (two-symbol arithmetic) decoder of
// VP6 frames. Every reader is bounded by the end of the frame it was started
// on: bytes past it read as zeros, so a damaged frame decodes to something
// without reading outside its buffer.

#include <cstdint>

#include "videodecoder/vp6types.h"

namespace Vp6 {

namespace detail {
inline uint32_t LoadByte(const uint8_t* buffer, uint32_t pos, uint32_t limit) {
    return pos < limit ? buffer[pos] : 0u;
}
inline uint32_t LoadBE32(const uint8_t* buffer, uint32_t pos, uint32_t limit) {
    return (LoadByte(buffer, pos, limit) << 24) | (LoadByte(buffer, pos + 1, limit) << 16) |
           (LoadByte(buffer, pos + 2, limit) << 8) | LoadByte(buffer, pos + 3, limit);
}
}  // namespace detail

// The header reader on a frame of `size` bytes.
inline void StartBitReader(BIT_READER* reader, const uint8_t* frame, uint32_t size) {
    reader->buffer = frame;
    reader->size = size;
    reader->window = detail::LoadBE32(frame, 0, size);
    reader->bitsLeft = 32;
    reader->pos = 4;
}

// The next n bits (1..32), most significant first.
inline uint32_t ReadBits(BIT_READER* reader, uint32_t n) {
    if (reader->bitsLeft >= n) {
        const uint32_t result = static_cast<uint32_t>(uint64_t{reader->window} >> (32 - n));
        reader->window = static_cast<uint32_t>(uint64_t{reader->window} << n);
        reader->bitsLeft -= n;
        return result;
    }
    const uint32_t m = n - reader->bitsLeft;
    const uint32_t high = static_cast<uint32_t>(uint64_t{reader->window} >> (32 - reader->bitsLeft));
    const uint32_t word = detail::LoadBE32(reader->buffer, reader->pos, reader->size);
    reader->pos += 4;
    const uint32_t low = static_cast<uint32_t>(uint64_t{word} >> (32 - m));
    reader->window = static_cast<uint32_t>(uint64_t{word} << m);
    reader->bitsLeft = 32 - m;
    return static_cast<uint32_t>((uint64_t{high} << m) | low);
}

// A bool decoder on the partition that starts `offset` bytes into a frame of
// `frameSize` bytes; an offset at or past the end gives a reader of zeros.
inline void StartBoolReader(BOOL_READER* reader, const uint8_t* frame, uint32_t frameSize, uint32_t offset) {
    const uint32_t start = offset < frameSize ? offset : frameSize;
    reader->buffer = frame + start;
    reader->limit = frameSize - start;
    reader->range = 255;
    reader->bitCount = 8;
    reader->value = detail::LoadBE32(reader->buffer, 0, reader->limit);
    reader->pos = 4;
}

// Shifts range and value left by `shift` (0..7), loading the next byte when
// eight shifts have passed since the last one.
inline void ShiftBoolReader(BOOL_READER* reader, uint32_t shift) {
    reader->range <<= shift;
    if (shift >= reader->bitCount) {
        const uint32_t rest = shift - reader->bitCount;
        reader->value <<= reader->bitCount;
        reader->value |= detail::LoadByte(reader->buffer, reader->pos, reader->limit);
        reader->pos += 1;
        reader->value <<= rest;
        reader->bitCount = 8 - rest;
    } else {
        reader->value <<= shift;
        reader->bitCount -= shift;
    }
}

// One bool whose probability of being 0 is p / 256 (p 1..255).
inline uint32_t DecodeBool(BOOL_READER* reader, uint32_t p) {
    const uint32_t split = 1 + (((reader->range - 1) * p) >> 8);
    const uint32_t bigsplit = split << 24;
    uint32_t bit;
    if (reader->value >= bigsplit) {
        bit = 1;
        reader->range -= split;
        reader->value -= bigsplit;
    } else {
        bit = 0;
        reader->range = split;
    }
    // After a decode the range is 1..255: count the shifts back to 128..255.
    ShiftBoolReader(reader, static_cast<uint32_t>(__builtin_clz(reader->range)) - 24);
    return bit;
}

// One bool at probability one half: always exactly one shift, so from range
// 255 a 0 leaves 256 (not the same as DecodeBool with 128).
inline uint32_t DecodeBoolHalf(BOOL_READER* reader) {
    const uint32_t split = (reader->range + 1) >> 1;
    const uint32_t bigsplit = split << 24;
    uint32_t bit;
    if (reader->value >= bigsplit) {
        bit = 1;
        reader->range = reader->range - split;
        reader->value -= bigsplit;
    } else {
        bit = 0;
        reader->range = split;
    }
    ShiftBoolReader(reader, 1);
    return bit;
}

// n half bits, most significant first.
inline uint32_t DecodeLiteral(BOOL_READER* reader, uint32_t n) {
    uint32_t result = 0;
    for (uint32_t i = n; i-- > 0;) result |= DecodeBoolHalf(reader) << i;
    return result;
}

}  // namespace Vp6
