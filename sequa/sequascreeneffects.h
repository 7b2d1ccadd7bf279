#pragma once

// The keyed values of a sequence's full-screen effects: blur amount and
// colour, bloom amount and colour, focus amount, distance and colour, one key
// track each. Every tick the running tracks are evaluated and their values
// handed to the game through the interface, the focus distance to every
// camera of the sequence instead. Switching an effect on or off is the
// sequence's own interface call; this record only carries the values. The
// keys stay in the loaded bin. Main thread only; no allocation.

#include <cstdint>

#include "sequa/interpolator.h"

class Sequence;

class SequaScreenEffects {
public:
    enum Track : uint32_t {
        TRACK_BLUR_AMOUNT = 0,
        TRACK_BLUR_COLOUR = 1,
        TRACK_BLOOM_AMOUNT = 2,
        TRACK_BLOOM_COLOUR = 3,
        TRACK_FOCUS_AMOUNT = 4,
        TRACK_FOCUS_DISTANCE = 5,
        TRACK_FOCUS_COLOUR = 6,
        kNumTracks = 7,
    };

    // Owned by `sequence`; every track empty and idle.
    void init(Sequence* sequence);

    // Each installs its track's keys (KEY_1D amounts and distances, KEY_3D
    // colours) from time 0 and runs the track; setting a track again
    // restarts it. A count of 65536 or more is reported and its low 16 bits
    // are used.
    void setBlurAmountKeys(uint32_t count, const uint8_t* keys) { setKeys(TRACK_BLUR_AMOUNT, count, keys); }
    void setBlurColourKeys(uint32_t count, const uint8_t* keys) { setKeys(TRACK_BLUR_COLOUR, count, keys); }
    void setBloomAmountKeys(uint32_t count, const uint8_t* keys) { setKeys(TRACK_BLOOM_AMOUNT, count, keys); }
    void setBloomColourKeys(uint32_t count, const uint8_t* keys) { setKeys(TRACK_BLOOM_COLOUR, count, keys); }
    void setFocusAmountKeys(uint32_t count, const uint8_t* keys) { setKeys(TRACK_FOCUS_AMOUNT, count, keys); }
    void setFocusDistanceKeys(uint32_t count, const uint8_t* keys) { setKeys(TRACK_FOCUS_DISTANCE, count, keys); }
    void setFocusColourKeys(uint32_t count, const uint8_t* keys) { setKeys(TRACK_FOCUS_COLOUR, count, keys); }

    // Advances every running track by dt in track order and delivers its
    // value; a track that reaches its end delivers that last value and goes
    // idle. Without the interface this is reported, and only the focus
    // distance (which goes to the cameras) is delivered.
    void tick(float dt);

    bool isRunning(Track track) const { return (mFlags & (1u << track)) != 0; }

    // Bit i set while track i runs.
    uint32_t mFlags;
    Sequence* mpSequence;
    Interpolator mTracks[kNumTracks];

private:
    void setKeys(Track track, uint32_t count, const uint8_t* keys);
};
