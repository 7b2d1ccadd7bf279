#pragma once

// A sequence's hold on one game character. Possession finds the character's
// entity by instance GUID (or spawns a fresh one from its creation packet
// when there is none, or when it is being deleted), enables it and takes its
// update control; from then on the actor moves and turns it from key
// tracks, walks it to a target and turns it to a target rotation, plays
// animations, moves its jaw for lip-sync, feeds it a look-at point and keeps
// it on the ground. Everything done to the entity goes through the
// interface, except its update control, enabling, deletion and animation
// playing, which are the entity's own. Dispossession hands the entity back,
// restores what possession changed and deletes an entity it spawned unless
// it is to be kept.
//
// Key arrays and animation names stay in the loaded bin; the settle slide
// uses the actor's own two keys. Reports go through the assertion handler
// and the operation then does nothing further. Main thread only; no
// allocation.

#include <cstdint>

#include "common/guid.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "sequa/interpolator.h"
#include "sequa/sequatransformbase.h"
#include "sequa/sequencebin.h"

class Animated;

// What a walk to a target needs (the walk speed is applied by the caller
// through setAnimRate before the call).
struct TargetPositionParams {
    vec4flt mPosition;  // sequence space, w = 1
    const char* mpWalkAnimName;
    float mWalkSpeed;
    int32_t mWalkParams[4];
    const char* mpArrivalAnimName;
    float mArrivalRadius;
    float mSettleTime;
    bool mWalkExtended;
    bool mArrivalExtended;
    bool mGroundFollow;
    bool mSettle;
};

class SequaActor : public SequaTransformBase {
public:
    enum : uint32_t {
        ACTOR_KEEP = 1u << 2,
        ACTOR_EXISTING = 1u << 3,
        ACTOR_GROUND_FOLLOW = 1u << 4,
        ACTOR_MOVING = 1u << 5,
        ACTOR_TURNING = 1u << 6,
        ACTOR_SETTLE = 1u << 7,
        ACTOR_HEADTRACK_DONE = 1u << 8,
        ACTOR_LIPSYNC_DONE = 1u << 9,
        ACTOR_TIMEDKEYS_DONE = 1u << 10,
        ACTOR_ANIM_DONE = 1u << 11,
        ACTOR_ARRIVAL_EXTENDED = 1u << 12,
    };
    static constexpr float kTurnRate = 3.1415927f;
    static constexpr float kArrivalRadiusSq = 1.0f;
    static constexpr float kSettleTime = 0.25f;
    static constexpr int32_t kArrivalParam1 = 8;
    // The ground is searched from this far above a point to this far below.
    static constexpr float kRayAbove = 2.0f;
    static constexpr float kRayBelow = 30.0f;

    SequaActor();

    // Possesses the entity of `guid` for `sequence`; true on success. A
    // motion scale above 0 replaces the entity's until dispossession; `keep`
    // keeps a spawned entity in the world afterwards. On failure the actor
    // holds nothing, and an entity it spawned stays in the world.
    bool initActor(const Guid& guid, Sequence* sequence, float motionScale, bool unused, bool keep);
    // Hands the entity back; nothing without one.
    void dispossess();
    // One sequence tick of dt seconds (0 in the sequence's start tick).
    void tick(float dt);

    // Each key setter reports a count of 65536 or more and uses its low 16
    // bits; the keys restart from time 0.
    void setHeadTrackKeys(uint32_t count, const uint8_t* keys);
    void setLipSyncKeys(float scale, uint32_t count, const uint8_t* keys);
    // Only mode 0 with keys is taken; anything else is ignored.
    void setTimedKeys(int32_t mode, int32_t count, const uint8_t* keys);
    void setTargetPosition(const TargetPositionParams& params);
    void setTargetRotation(const vec4flt& rotation);
    void setAnimRate(float speed) { mAnimRate = speed; }
    void setTurnRate(float radiansPerSecond) { mTurnRate = radiansPerSecond; }
    void setArrivalAnimParam0(int32_t value) { mArrivalAnimParams[0] = value; }
    void setArrivalAnimParam1(int32_t value) { mArrivalAnimParams[1] = value; }
    void setArrivalAnimParam2(int32_t value) { mArrivalAnimParams[2] = value; }
    void setArrivalAnimParam3(int32_t value) { mArrivalAnimParams[3] = value; }
    // Cancels a walk; plays `name` (nothing for null or empty) at the
    // animation rate, as a range with the four values when extended.
    void playAnim(const char* name, bool extended, int32_t param0, int32_t param1, int32_t param2, int32_t param3);

    Animated* getAnimated() const { return mpAnimated; }
    // The possessed entity's instance GUID, or the null GUID.
    const Guid& getActorGuid() const;

    static bool smbDisplayActorAxis;
    static bool smbDisplayActorTransformAxis;
    static bool smbDisplayTargetPosition;

    SequaActor* mpNext;
    uint32_t mActorFlags;
    Animated* mpAnimated;
    vec4flt mTargetPosition;
    vec4flt mTargetRotation;
    float mArrivalRadiusSq;
    float mSettleTime;
    const char* mpArrivalAnimName;
    ChrCntl_ModifierTransform mJawModifier;
    Interpolator mLipSyncTrack;
    Interpolator mHeadTrackTrack;
    SequenceBin::Key3d mSettleKeys[2];
    float mAnimRate;
    float mSavedAnimSpeed;
    float mTurnRate;
    int32_t mArrivalAnimParams[4];
    const uint8_t* mpTimedKeys;
    int32_t mNumTimedKeys;
    float mTimedKeysTime;
    float mLipSyncScale;
    float mSavedMotionScale;

private:
    void tickTranslate(float dt);
    void tickRotate(float dt);
    void tickHeadTrack(float dt);
    void tickLipSync(float dt);
    void tickTimedKeys(float dt);
    void tickTargetPos(float dt);
    void tickTargetRot(float dt);
    bool placed() const;
};

// The pool of 32 actors. Alloc answers null at once when none is free (no
// starvation report); Free gives one back and answers true; Reset frees
// them all (the front end's initialisation and shutdown).
SequaActor* allocSequaActor();
bool freeSequaActor(SequaActor* actor);
void resetSequaActorPool();
uint32_t numFreeSequaActors();
