#pragma once

// The game's side of the cinematic sequences: one object for the program's
// life, whose address the game services put in SequaInterface::smpInterface
// before they create the front end. In this form every operation answers as
// it does for a null entity (false, 1.0, nothing done); the game's entities,
// screen effects, streams and debug menus are not reached yet. Main thread
// only.

#include "sequa/sequainterface.h"

class SequaInterfaceProject : public SequaInterface {
public:
    static SequaInterfaceProject& Get();

    void init() override {}
    void shutdown() override {}
    void onSequenceStart(Sequence*) override {}
    void onSequenceStop(Sequence*) override {}
    void enableWorld() override {}
    void disableWorld() override {}
    bool castRay(const vec4flt&, const vec4flt&, vec4flt*, vec4flt*) override { return false; }
    void drawAxes(const mat44flt&) override {}
    void onActorPossessed(Animated*) override {}
    bool isActorPossessed(Animated*) override { return false; }
    void onActorDispossessed(Animated*) override {}
    void getActorPosition(Animated*, vec4flt*) override {}
    void setActorPosition(Animated*, const vec4flt&) override {}
    void getActorMatrix(Animated*, mat44flt*) override {}
    void setActorMatrix(Animated*, const mat44flt&) override {}
    void updateActor(Animated*, float, bool, bool) override {}
    void startHeadTrack(Animated*) override {}
    void stopHeadTrack(Animated*) override {}
    void setHeadTrackTarget(Animated*, const vec4flt&) override {}
    float getMotionScale(Animated*) override { return 1.0f; }
    void setMotionScale(Animated*, float) override {}
    float getAnimSpeed(Animated*) override { return 1.0f; }
    void setAnimSpeed(Animated*, float) override {}
    bool addJawModifier(Animated*, ChrCntl_ModifierTransform*) override { return false; }
    bool removeJawModifier(Animated*, ChrCntl_ModifierTransform*) override { return false; }
    void reservedA() override {}
    void reservedB() override {}
    void letterBoxIn(float) override {}
    void letterBoxOut(float) override {}
    void screenBlurBegin(bool, bool, float) override {}
    void screenBlurEnd(float) override {}
    void setScreenBlurAmount(float) override {}
    void setScreenBlurColour(float, float, float) override {}
    void screenBloomBegin(bool, bool, float) override {}
    void screenBloomEnd(float) override {}
    void setScreenBloomAmount(float) override {}
    void setScreenBloomColour(float, float, float) override {}
    void screenFocusBegin(bool, bool, float) override {}
    void screenFocusEnd(float) override {}
    void setScreenFocusAmount(float) override {}
    void setScreenFocusColour(float, float, float) override {}
    void screenFadeOut(float, float, float, float) override {}
    void screenFadeIn(float, float, float, float) override {}
    void scriptEvent(int8_t, int8_t, const char*) override {}

    // The game's own query, which the sequences never call: always false.
    virtual bool query(uint32_t, uint32_t) { return false; }
};
