#pragma once

// Coronas and the screen-space effects drawn through them. A corona is a
// glowing sprite at a point of the world whose visibility the back end tests
// every camera; it anchors the flares (and the screen effects marked for it)
// of its own sequence, which attach themselves to the first corona of their
// sequencer with a lower event index and are drawn by it, in event-index
// order, after a passed test. All coronas are in one library-wide list in
// creation order. Main thread only.

#include "pyra/src/sfxhub.h"
#include "pyra/src/teffect.h"

struct QvCamera;
struct QvTexture;

// What the back end's corona test answers the attached effects.
struct CoronaScreenState {
    uint8_t occlusionDone;  // the visibility pixel was written this camera
    float angle;            // radians, rotation of the glare and flare elements
    float centreFalloff;    // 0..1, the square of the closeness to the screen centre
    float screenX, screenY;
    float toCentreX, toCentreY;  // pixels from the corona to the viewport centre
    float unitX, unitY;          // pixels per world unit at the corona's depth
};

class TEffectCorona;

// An effect drawn in screen space, possibly through a corona; it leaves its
// corona when it is destroyed.
class TEffectScreenSpace : public TEffect {
public:
    explicit TEffectScreenSpace(const CreateParams* params) : TEffect(params) {}
    ~TEffectScreenSpace() override { Detach(); }
    virtual void RenderScreenSpace(QvCamera* camera, const CoronaScreenState* state) = 0;

    // Joins the first corona of its sequencer with a lower event index;
    // nothing when it is attached already or there is none.
    void AttachToCorona();
    void Detach();
    bool IsAttached() const { return pCorona != nullptr; }

    TEffectScreenSpace* pNextAttached = nullptr;
    TEffectScreenSpace* pPrevAttached = nullptr;
    TEffectCorona* pCorona = nullptr;
};

class TEffectCorona : public TEffect {
public:
    static constexpr uint32_t kInitSize = 80;
    static constexpr uint32_t kAlphaFieldAt = 64;
    enum : uint32_t {
        kFlag_Occlusion = 1u << 0,
        kFlag_AddOffset = 1u << 1,
        kFlag_SetOffset = 1u << 2,
    };
    static constexpr int32_t kWarningBudget = 20;
    // Alpha at or below this draws nothing.
    static constexpr float kDrawAbove = 0.01f;

    // A missing texture is reported (within the budget); the corona goes on
    // without its sprite.
    TEffectCorona(CreateParams* params, const void* data);
    ~TEffectCorona() override;
    TType* GetType() override;
    void Render() override;
    void Update(float dt) override;
    void Stop() override;
    void Restart() override;
    void RelinkTextures() override;

    // The library-wide list, oldest first; null past the end.
    static TEffectCorona* First();
    TEffectCorona* Next() const;
    // The corona warnings still to be given this run (tests).
    static int32_t WarningsLeft();

    const uint8_t* pInit;
    QvTexture* texture;
    float age;
    float alpha;
    SFXHubBinding alphaBinding;
    TEffectCorona* pListNext;
    TEffectCorona* pListPrev;
    TEffectScreenSpace* pAttached;  // sorted by event index
};

// The type record ("Corona", ".flc", version 1).
TEffect::TType* VFXCoronaType();
