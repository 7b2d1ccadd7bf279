#pragma once

// The one door from the cinematic sequences to the game. The game provides
// the implementation and sets smpInterface at start-up, before the front end
// is created; the pointer is never reset. Every caller checks the pointer
// first (and reports "<Class>::<method> : SequaInterface not set" when it is
// null, except the front end's init and shutdown). All operations are
// called on the main thread, inside the front end's tick handling or a
// sequence operation. The slots keep this order.
//
// Entities are the game's animated entities (null where an actor holds
// none). Vectors are x, y, z, w (positions with w = 1); matrices have the
// rows right, up, at, position. Colours are red, green, blue from 0 to 1;
// durations are seconds.

#include <cstdint>

#include "rt_math/umatflt.h"

class Animated;
class Sequence;
struct ChrCntl_ModifierTransform;

class SequaInterface {
public:
    static SequaInterface* smpInterface;

    virtual void init() = 0;
    virtual void shutdown() = 0;
    virtual void onSequenceStart(Sequence* sequence) = 0;
    virtual void onSequenceStop(Sequence* sequence) = 0;
    virtual void enableWorld() = 0;
    virtual void disableWorld() = 0;
    // True when the segment hits world collision; then the hit point and the
    // surface normal are written.
    virtual bool castRay(const vec4flt& from, const vec4flt& to, vec4flt* hitPosition, vec4flt* hitNormal) = 0;
    virtual void drawAxes(const mat44flt& matrix) = 0;
    virtual void onActorPossessed(Animated* entity) = 0;
    virtual bool isActorPossessed(Animated* entity) = 0;
    virtual void onActorDispossessed(Animated* entity) = 0;
    virtual void getActorPosition(Animated* entity, vec4flt* position) = 0;
    virtual void setActorPosition(Animated* entity, const vec4flt& position) = 0;
    virtual void getActorMatrix(Animated* entity, mat44flt* matrix) = 0;
    virtual void setActorMatrix(Animated* entity, const mat44flt& matrix) = 0;
    virtual void updateActor(Animated* entity, float elapsed, bool applyRootMotion, bool force) = 0;
    virtual void startHeadTrack(Animated* entity) = 0;
    virtual void stopHeadTrack(Animated* entity) = 0;
    virtual void setHeadTrackTarget(Animated* entity, const vec4flt& target) = 0;
    // 1.0 for a null entity or one without an animation view.
    virtual float getMotionScale(Animated* entity) = 0;
    virtual void setMotionScale(Animated* entity, float scale) = 0;
    virtual float getAnimSpeed(Animated* entity) = 0;
    virtual void setAnimSpeed(Animated* entity, float speed) = 0;
    // The record belongs to the actor and stays registered until removed.
    virtual bool addJawModifier(Animated* entity, ChrCntl_ModifierTransform* jaw) = 0;
    virtual bool removeJawModifier(Animated* entity, ChrCntl_ModifierTransform* jaw) = 0;
    // Never called.
    virtual void reservedA() = 0;
    virtual void reservedB() = 0;
    virtual void letterBoxIn(float duration) = 0;
    virtual void letterBoxOut(float duration) = 0;
    virtual void screenBlurBegin(bool enable, bool hold, float duration) = 0;
    virtual void screenBlurEnd(float duration) = 0;
    virtual void setScreenBlurAmount(float amount) = 0;
    virtual void setScreenBlurColour(float red, float green, float blue) = 0;
    virtual void screenBloomBegin(bool enable, bool hold, float duration) = 0;
    virtual void screenBloomEnd(float duration) = 0;
    virtual void setScreenBloomAmount(float amount) = 0;
    virtual void setScreenBloomColour(float red, float green, float blue) = 0;
    virtual void screenFocusBegin(bool enable, bool hold, float duration) = 0;
    virtual void screenFocusEnd(float duration) = 0;
    virtual void setScreenFocusAmount(float amount) = 0;
    virtual void setScreenFocusColour(float red, float green, float blue) = 0;
    virtual void screenFadeOut(float red, float green, float blue, float duration) = 0;
    virtual void screenFadeIn(float red, float green, float blue, float duration) = 0;
    // `data` holds `dataSize` characters, not terminated.
    virtual void scriptEvent(int8_t eventType, int8_t dataSize, const char* data) = 0;

protected:
    // Never deleted through this class: the game's object lives for the program.
    ~SequaInterface() = default;
};
