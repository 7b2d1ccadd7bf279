#pragma once

// One sequence slot: the record of a running cut-scene (flags, the bin it
// plays and its place in it, the placement, the clock, the heads of its
// object lists) and its playback. A start places the sequence and runs its
// operations up to the first wait at once; every tick walks on until a
// `wait` or `actorWait` holds and advances the actors, the camera, the
// effects and the screen effects by exactly the time that passed, the tick
// split where a wait ends. `end`, or a stop from the front end, hands every
// object back and tells the owning instance. Actors, the camera, effects
// and key tracks read the record through the accessors, which report
// nothing. Reports go through the assertion handler and playback goes on.
// Main thread only; playback allocates nothing of its own.

#include <cstdint>

#include "common/guid.h"

#include "rt_math/umatflt.h"
#include "sequa/sequascreeneffects.h"

class SequaActor;
class SequaCamera;
class SequaVfx;
class SequenceBin;
class SequenceInstance;
class SequaTransformBase;

enum : uint32_t {
    SEQSTART_KEEP_WORLD = 1u << 0,
    SEQSTART_DEFER = 1u << 1,
    SEQSTART_USE_TRANSFORM = 1u << 2,
};

// A start request. Default: the world kept, started at once, unplaced,
// identifier 0, no bin and no owner; the matrix is left unset.
struct SequenceStartInfo {
    SequenceStartInfo() : mFlags(SEQSTART_KEEP_WORLD), mSequenceBinId(0), mpSequenceBin(nullptr), mpOwner(nullptr) {}

    // Rows right, up, at, position; used with SEQSTART_USE_TRANSFORM.
    mat44flt mTransform;
    uint32_t mFlags;
    // The bin's own identifier; used when mpSequenceBin is null.
    uint32_t mSequenceBinId;
    SequenceBin* mpSequenceBin;
    SequenceInstance* mpOwner;
};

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

    // Makes the slot blank again (the world kept, nothing else set).
    void reset();
    // Places the sequence (the bin's own placement, then the request's when
    // it asks for one), switches the world off unless kept, runs the
    // operations up to the first holding wait and tells the interface last.
    // Without a bin or an interface nothing happens; a bin that is no
    // longer valid is reported and the slot stays inactive. True when the
    // bin started (it may have ended at once).
    bool start(const SequenceStartInfo& info, SequenceBin* pBin);
    // Ends the screen effects, gives the world back, hands back every actor,
    // camera and effect and tells the owner while the slot is still active,
    // then the interface. Without an interface nothing happens.
    void stop();
    // Advances by dt seconds (0 while the game is paused).
    void tick(float dt);
    // The newest object of the list with that key, or null.
    SequaActor* findActor(const Guid& guid) const;
    SequaCamera* findCamera(int32_t id) const;
    SequaVfx* findVfx(int32_t id) const;
    void tickObjects(float dt);
    // Gives the six channels of the sampled block at `data` to the object;
    // answers the block's size.
    static uint32_t readSampledTransform(SequaTransformBase* object, const uint8_t* data);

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

private:
    using Handler = void (Sequence::*)();
    struct HandlerEntry {
        uint16_t type;
        Handler handler;
    };
    static const HandlerEntry kHandlers[];

    const char* name() const;
    // Reports a stored size that differs from the type's rule.
    void checkSize() const;
    void amountAndColourKeys(void (SequaScreenEffects::*amount)(uint32_t, const uint8_t*),
                             void (SequaScreenEffects::*colour)(uint32_t, const uint8_t*));

    void actorCreate();
    void actorTranslate();
    void actorRotate();
    void actorSetTargetPosition();
    void actorSetTargetRotation();
    void actorPlayAnim();
    void actorTransform();
    void actorTransformSampled();
    void actorHeadTrack();
    void actorLipSync();
    void actorTimedKeys();
    void cameraCreate();
    void cameraTransform();
    void cameraFov();
    void cameraTransformSampled();
    void cameraFovSampled();
    void scriptEvent();
    void letterBox();
    void screenFade();
    void screenBlur();
    void screenBloom();
    void screenFocus();
    void vfxCreate();
    void vfxTransform();
    void vfxControl();
    void vfxAttachToActor();
    void vfxTransformSampled();
    void vfxAttachToScreen();
    void vfxAttachToScreenIndex();
    void callback();
    void noAction();
};
