#pragma once

// One key track of a sequence: keys used in place inside a bin, a clock, and
// the index of the segment that clock lies in.
//
// The keys are those of SequenceBin (time, then one, three or four floats),
// read with byte loads at any address; the bin must stay loaded while the
// track is used. A KEY_4D track serves as a rotation track (quaternions,
// evaluate4d) or as a sampled channel (cubic segments c3, c2, c1, c0,
// evaluate1d). Failed checks are reported through the assertion handler and
// evaluation goes on with the value described. Main thread only; no
// allocation.

#include <cstdint>

#include "rt_math/umatflt.h"

class Interpolator {
public:
    enum KeyType : uint16_t {
        KEY_1D = 0,
        KEY_3D = 1,
        KEY_4D = 2,
        KEY_NONE = 3,
    };

    // Key counts are 16 bits wide: a count of 65536 or more is reported
    // ("numKeys < 65536") and its low 16 bits are used.
    static uint16_t checkedCount(uint32_t numKeys);

    // No keys, time 0.
    void reset();
    // With a count of 0 nothing changes; otherwise the track starts at time
    // 0 on the first segment of `count` keys at `keys`.
    void setKeys1d(uint16_t count, const uint8_t* keys) { setKeys(count, keys, KEY_1D); }
    void setKeys3d(uint16_t count, const uint8_t* keys) { setKeys(count, keys, KEY_3D); }
    void setKeys4d(uint16_t count, const uint8_t* keys) { setKeys(count, keys, KEY_4D); }
    // Moves the clock by dt (which may be negative: the search then starts
    // again from the first segment) and passes every key whose time is at or
    // before it.
    void advance(float dt);
    // Each writes the value at the clock and answers true at the end of the
    // track (no keys, one key, or past the last key), false inside a segment.
    // A track of the wrong type is reported; evaluate3d reads a KEY_4D
    // track as positions; records narrower than the evaluation's are never
    // read (zero, or the identity, at end).
    bool evaluate1d(float* out);
    bool evaluate3d(vec3flt* out);
    // Rotation keys: slerp, or angle by angle when both keys of the segment
    // have the same roll; normalised inside a segment.
    bool evaluate4d(vec4flt* out);
    bool hasKeys() const { return mpKeys != nullptr; }

    float mCurrentTime;
    uint16_t mKeyIndex;
    uint16_t mNumKeys;
    uint16_t mKeyType;
    uint16_t mReserved;
    const uint8_t* mpKeys;

private:
    void setKeys(uint16_t count, const uint8_t* keys, KeyType type);
    float keyTime(uint32_t index, uint32_t keySize) const;
    // Fraction of the current segment, key mKeyIndex - 1 to key mKeyIndex.
    float segmentFraction(uint32_t keySize) const;
};
