#pragma once

// A visual effect that a sequence places in the world: it creates the
// library's effect by name at its creation position (or at its translation
// keys' first position), or on a bone of a character at an offset, and each
// tick hands the library the transform its key tracks produce. The effect
// itself belongs to the library; the SequaVfx holds its handle, which the
// library empties when the effect ends. Names and the creation position
// stay in the loaded bin and are read at any address.
//
// Reports: a missing name is an assertion; creation failures, a missing
// character or bone and a handle in use are warnings; after each the effect
// is left as it was. Main thread only; no allocation of its own.

#include <cstdint>

#include "common/guid.h"
#include "pyra/src/vfxhandle.h"
#include "sequa/sequatransformbase.h"

class SequaVfx : public SequaTransformBase {
public:
    enum Placement : uint8_t {
        PLACED_IN_WORLD = 0,
        PLACED_ON_BONE = 1,
        PLACED_ON_SCREEN = 2,
        PLACED_ON_SCREEN_INDEX = 3,
    };
    // The screen that screen positions are measured on, in pixels.
    static constexpr float kScreenWidth = 512.0f;
    static constexpr float kScreenHeight = 448.0f;

    SequaVfx();

    // Owned by `sequence`, no effect running, every track empty. `name` and
    // `position` (three floats) point into the bin.
    void init(Sequence* sequence, int32_t vfxId, const char* name, const uint8_t* position);
    // Creates the effect unless it runs: at the translation keys' position
    // at the current time when there are keys, else at the creation
    // position (placed by the sequence's transform when it has one).
    void start();
    // Each does nothing while no effect runs.
    void stop();
    void stopEffect();
    // Creates the effect on the character's bone or locator at the offset.
    void attachToActor(const Guid& actor, const char* boneName, const vec3flt& offset);
    // Screen placements are recorded; the effect does not move.
    void attachToScreen();
    void attachToScreenIndex(int32_t screenIndex);
    // False (an assertion) without a name.
    bool placeOnScreen(const vec4flt& screenPosition);
    // Advances the running tracks (also while no effect runs) and sets the
    // effect's transform when they changed it.
    void tick(float dt);
    int32_t getVfxId() const { return mVfxId; }

    // The screen slot of an index and its position; -1 (no slot) always,
    // as no screen slots exist.
    int32_t getScreenPosition(int32_t screenIndex, vec4flt* position) const;

    static bool smbDisplayVfxTransformAxis;

    SequaVfx* mpNext;
    uint8_t mPlacement;
    VFXHandle mVfxHandle;
    int32_t mVfxId;
    const char* mpName;
    const uint8_t* mpPosition;
    Guid mActorGuid;
    const char* mpBoneName;
    int32_t mScreenIndex;
    vec4flt mScreenPosition;

private:
    const char* sequenceName() const;
};

// The pool of 128 effects. Alloc answers null at once when none is free (no
// starvation report). Free lets go of the effect's handle (the effect runs
// on by itself), gives the element back and answers true. Reset lets go of
// every handle and frees every element; the front end runs it at its
// initialisation and shutdown, so that no handle outlives the effect
// library.
SequaVfx* allocSequaVfx();
bool freeSequaVfx(SequaVfx* vfx);
void resetSequaVfxPool();
uint32_t numFreeSequaVfx();
