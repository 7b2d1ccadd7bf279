#pragma once

// The game's side of the cinematic sequences: one object for the program's
// life, with no data of its own, whose address the game services put in
// SequaInterface::smpInterface before they create the front end. It
// forwards each request of the sequences to the game's entities, the
// physics world, the debug drawing, the screen fade manager's five tracks,
// the stream manager and the debug menu:
//
// - init builds the "Sequa" page (with "SequaActor" and "SequaVfx" under
//   it) over the front end's, the actors' and the effects' debug switches;
//   shutdown takes them down again by title, skipping a page it cannot find.
// - enableWorld / disableWorld switch the animated members of group 4.
// - castRay casts on layer 13 with material bit 31 and answers the nearest hit.
// - Entity operations on a null entity change nothing and answer false or
//   1.0; the outputs are then left as they were.
// - The screen effects use track 1 letterbox, 2 colour fade, 3 blur, 4 bloom,
//   5 the third filter ("focus"); colours are bytes (component x 255,
//   truncated, low byte kept) with alpha 255. Without a fade manager they do
//   nothing.
// - scriptEvent type 0 queues a stream ("name,number": the number is the
//   stream's 16-bit value), type 1 unloads one; any other type is reported
//   ("Unsupported Sequa event %d found\n") and does nothing. The data is
//   read for exactly its given length (a negative one counts as 0) and never
//   needs a terminator.
//
// Main thread only, as every caller of the interface.

#include "sequa/sequainterface.h"

class SequaInterfaceProject : public SequaInterface {
public:
    // The bone a lip-sync record turns, and the modifier kind it is
    // registered with.
    static constexpr const char* kJawBoneName = "JO_mandible";
    static constexpr uint32_t kJawModifierKind = 5;
    // The collision filter of castRay.
    static constexpr uint32_t kRayLayer = 13;
    static constexpr uint32_t kRayMaterialBit = 31;
    // The buffers a script event's name and number are copied into.
    static constexpr int32_t kScriptEventBufferSize = 256;

    enum ScriptEventType : int32_t {
        SCRIPT_EVENT_LOAD_STREAM = 0,
        SCRIPT_EVENT_UNLOAD_STREAM = 1,
    };

    static SequaInterfaceProject& Get();

    void init() override;
    void shutdown() override;
    void onSequenceStart(Sequence*) override {}
    void onSequenceStop(Sequence*) override {}
    void enableWorld() override;
    void disableWorld() override;
    bool castRay(const vec4flt& from, const vec4flt& to, vec4flt* hitPosition, vec4flt* hitNormal) override;
    void drawAxes(const mat44flt& matrix) override;
    void onActorPossessed(Animated*) override {}
    bool isActorPossessed(Animated* entity) override;
    void onActorDispossessed(Animated*) override {}
    void getActorPosition(Animated* entity, vec4flt* position) override;
    void setActorPosition(Animated* entity, const vec4flt& position) override;
    void getActorMatrix(Animated* entity, mat44flt* matrix) override;
    void setActorMatrix(Animated* entity, const mat44flt& matrix) override;
    // With a step or force: one running tick straight to the entity's
    // animated-object handler (the actor holds its update control), then
    // its root motion when asked.
    void updateActor(Animated* entity, float elapsed, bool applyRootMotion, bool force) override;
    void startHeadTrack(Animated*) override {}
    void stopHeadTrack(Animated*) override {}
    void setHeadTrackTarget(Animated*, const vec4flt&) override {}
    float getMotionScale(Animated* entity) override;
    void setMotionScale(Animated* entity, float scale) override;
    float getAnimSpeed(Animated* entity) override;
    void setAnimSpeed(Animated* entity, float speed) override;
    // False without the jaw bone; otherwise the record is reset (identity
    // rotation, zero translation) and the registration's answer given.
    bool addJawModifier(Animated* entity, ChrCntl_ModifierTransform* jaw) override;
    bool removeJawModifier(Animated* entity, ChrCntl_ModifierTransform* jaw) override;
    void reservedA() override {}
    void reservedB() override {}
    void letterBoxIn(float duration) override;
    void letterBoxOut(float duration) override;
    // The two flags are not used: the effect starts and holds.
    void screenBlurBegin(bool enable, bool hold, float duration) override;
    void screenBlurEnd(float duration) override;
    void setScreenBlurAmount(float amount) override;
    void setScreenBlurColour(float red, float green, float blue) override;
    void screenBloomBegin(bool enable, bool hold, float duration) override;
    void screenBloomEnd(float duration) override;
    void setScreenBloomAmount(float amount) override;
    void setScreenBloomColour(float red, float green, float blue) override;
    void screenFocusBegin(bool enable, bool hold, float duration) override;
    void screenFocusEnd(float duration) override;
    void setScreenFocusAmount(float amount) override;
    void setScreenFocusColour(float red, float green, float blue) override;
    void screenFadeOut(float red, float green, float blue, float duration) override;
    void screenFadeIn(float red, float green, float blue, float duration) override;
    void scriptEvent(int8_t eventType, int8_t dataSize, const char* data) override;

    // The game's own query, which the sequences never call: always false.
    virtual bool query(uint32_t, uint32_t) { return false; }
};
