#pragma once

// What actors, the camera and effects share: six key tracks holding either
// a key-framed transform (positions on track 0, quaternions on track 3) or a
// sampled one (cubic channels position x, y, z, pitch, yaw, roll), the rules
// that turn them into a position, angles or a rotation matrix, and the
// sequence's optional placement. The done flags are set by the evaluations
// at a track's end and cleared by the setters. Angles are (pitch, yaw, roll):
// about X, about Y, about Z, radians. Main thread only.

#include <cstdint>

#include "sequa/interpolator.h"

class Sequence;

class SequaTransformBase {
public:
    enum : uint32_t {
        TB_SAMPLED = 1u << 0,
        TB_TRANSLATION_DONE = 1u << 1,
        TB_ROTATION_DONE = 1u << 2,
        TB_FOV_DONE = 1u << 3,
    };
    enum : uint32_t { kNumTracks = 6, kTrackPosition = 0, kTrackRotation = 3 };

    // Owned by `sequence`; tracks empty, every done flag set, not sampled.
    void init(Sequence* sequence);

    // Each setter reports a count of 65536 or more ("numKeys < 65536") and
    // uses its low 16 bits; the flags change also with a count of 0, which
    // keeps the keys the track had. `keys` point into the bin.
    void setTranslateKeys(uint32_t count, const uint8_t* keys);
    void setRotateKeys(uint32_t count, const uint8_t* keys);
    void setSampledX(uint32_t count, const uint8_t* keys) { setSampled(0, count, keys); }
    void setSampledY(uint32_t count, const uint8_t* keys) { setSampled(1, count, keys); }
    void setSampledZ(uint32_t count, const uint8_t* keys) { setSampled(2, count, keys); }
    void setSampledPitch(uint32_t count, const uint8_t* keys) { setSampled(3, count, keys); }
    void setSampledYaw(uint32_t count, const uint8_t* keys) { setSampled(4, count, keys); }
    void setSampledRoll(uint32_t count, const uint8_t* keys) { setSampled(5, count, keys); }

    void advanceTranslation(float dt);
    void advanceRotation(float dt);

    // Evaluate without advancing; placed by the sequence's transform when it
    // has one; set the done flag at the end of their tracks.
    void getPosition(vec4flt* out);
    void getRotationAngles(float out[3]);
    // Key-framed or unplaced: only the rotation rows of `out` are written.
    // Placed: `out` becomes the turned rotation with no translation.
    void getRotationMatrix(mat44flt* out);
    // The rotation and the position together (the debug axes of an object).
    void getTransformMatrix(mat44flt* out);

    uint32_t mTransformFlags;
    Sequence* mpSequence;
    Interpolator mTracks[kNumTracks];

private:
    void setSampled(uint32_t track, uint32_t count, const uint8_t* keys);
    bool placed() const;
    // The sampled angles of tracks 3, 4, 5; true when all three are at end.
    bool sampledAngles(float* pitch, float* yaw, float* roll);
};
