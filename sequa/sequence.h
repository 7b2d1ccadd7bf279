#pragma once

// The record of one sequence slot: flags, the bin it plays and its place in
// it, the placement, the clock and the heads of its object lists. Playback
// is the only writer; actors, the camera, effects and key tracks read it
// through the accessors, which report nothing. Main thread only.

#include <cstdint>

#include "rt_math/umatflt.h"
#include "sequa/sequascreeneffects.h"

class SequaActor;
class SequaCamera;
class SequaVfx;
class SequenceBin;
class SequenceInstance;

enum : uint32_t {
    SEQ_ACTIVE = 1u << 0,
    SEQ_KEEP_WORLD = 1u << 1,
    SEQ_USE_TRANSFORM = 1u << 2,
    SEQ_HAS_CAMERA = 1u << 3,
    SEQ_STARTING = 1u << 4,
};

class Sequence {
public:
    // A free slot: nothing active, no bin, the identity placement.
    Sequence();

    bool isActive() const { return (mFlags & SEQ_ACTIVE) != 0; }
    SequenceBin* getSequenceBin() const { return mpSequenceBin; }
    bool hasCamera() const { return (mFlags & SEQ_HAS_CAMERA) != 0; }
    float getTime() const { return mTime; }
    // The bin's duration, 0 without a bin.
    float getDuration() const;
    SequaCamera* getFirstCamera() const { return mpCameras; }
    bool hasTransform() const { return (mFlags & SEQ_USE_TRANSFORM) != 0; }
    const mat44flt& getTransform() const { return mTransform; }
    bool isStarting() const { return (mFlags & SEQ_STARTING) != 0; }

    uint32_t mFlags;
    SequenceBin* mpSequenceBin;
    // The current operation's first byte inside the master; null: nothing to play.
    const uint8_t* mpOperation;
    mat44flt mTransform;
    float mTime;
    float mWaitTime;
    int32_t mNumActors;
    SequaActor* mpActors;
    int32_t mNumCameras;
    SequaCamera* mpCameras;
    int32_t mNumVfx;
    SequaVfx* mpVfx;
    SequenceInstance* mpOwner;
    // The keyed blur, bloom and focus values.
    SequaScreenEffects mScreenEffects;
};
