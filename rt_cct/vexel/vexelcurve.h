#pragma once

// Compressed animation curves: one channel record per animated value, read
// front to back while a pose is sampled. The decoder evaluates the record
// under a cursor at a frame and moves the cursor past it; the skipper only
// moves. Main thread only.
//
// Every read is bounded by the cursor's end (the end of the motion bank): a
// record that runs past it decodes as 0 with a report and leaves the cursor
// at the end, so the records after it decode as 0 too.

#include <cstdint>
#include <cstring>

enum : uint32_t {
    VEXEL_TYPE_CONSTANT = 0,
    VEXEL_TYPE_LINEAR = 1,
    VEXEL_TYPE_QUADRATIC = 2,
    VEXEL_TYPE_CUBIC = 3,
    VEXEL_TYPE_SAMPLED = 4,
    VEXEL_TYPE_PIECEWISE = 5,
    VEXEL_TYPE_QUANTISED8 = 6,
    VEXEL_TYPE_QUANTISED16 = 7,
    VEXEL_TYPE_SHARED16 = 8,
    VEXEL_TYPE_SHARED8 = 9,
    VEXEL_TYPE_SHARED0 = 10,
    VEXEL_TYPE_SHARED1 = 11,
    VEXEL_TYPE_ZERO = 12,
    VEXEL_TYPE_ONE = 13,
    VEXEL_LAST_TYPE = 13,
    VEXEL_HEADER_BYTES = 2,
    VEXEL_SHORT_FLOAT_BYTES = 3,
    // Piecewise curves inside piecewise curves deeper than this decode as 0.
    VEXEL_MAX_NESTING = 8,
};

// A read position in a channel stream and the end it may not pass.
struct VexelState {
    const uint8_t* cursor;
    const uint8_t* end;
};

// The channel under the cursor at frame t (0-based, may be fractional); the
// cursor ends on the first byte after the record.
float VexelDecodeChannel(VexelState* state, float t);

// The `count` channels under the cursor at frame t, in order, into `out`:
// as many VexelDecodeChannel calls, with the frame's work done once.
void VexelDecodeChannels(VexelState* state, float t, float* out, int32_t count);

// The first byte after the record at `record`, or null for an unknown type,
// nesting deeper than VEXEL_MAX_NESTING or a record running past `end`.
const uint8_t* VexelSkipChannel(const uint8_t* record, const uint8_t* end);

// Header and value readers (the caller has checked the bytes are there).
inline uint32_t VexelCurveType(const uint8_t* record) { return record[0] & 0x0Fu; }
inline uint32_t VexelCount(const uint8_t* record) { return (record[0] >> 4) + record[1] * 16u; }
inline float VexelShortFloat(const uint8_t* at) {
    const uint32_t bits = uint32_t(at[0]) << 8 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 24;
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
inline float VexelFullFloat(const uint8_t* at) {
    float value;
    std::memcpy(&value, at, 4);
    return value;
}
inline uint32_t VexelU16(const uint8_t* at) { return at[0] | uint32_t(at[1]) << 8; }

