#pragma once

// A SequaInterface that records every call as a line of text ("castRay",
// "setAnimSpeed 0.5", ...) and answers from settable fields. Installs itself
// as SequaInterface::smpInterface while it lives and puts back what was
// there before.

#include <initializer_list>
#include <string>
#include <vector>

#include "sequa/sequainterface.h"

namespace test {

class RecordingSequaInterface : public SequaInterface {
public:
    RecordingSequaInterface();
    ~RecordingSequaInterface();

    // Answers.
    bool castRayHit = false;
    vec4flt hitPosition = {{0.0f, 0.0f, 0.0f}, 1.0f};
    vec4flt hitNormal = {{0.0f, 1.0f, 0.0f}, 0.0f};
    bool possessed = false;
    vec4flt actorPosition = {{0.0f, 0.0f, 0.0f}, 1.0f};
    mat44flt actorMatrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    float motionScale = 1.0f;
    float animSpeed = 1.0f;
    bool jawAdded = false;
    bool jawRemoved = false;

    // Off: calls are answered but not recorded (nothing is allocated).
    bool recording = true;
    std::vector<std::string> calls;
    std::string Calls() const;

    void init() override;
    void shutdown() override;
    void onSequenceStart(Sequence* sequence) override;
    void onSequenceStop(Sequence* sequence) override;
    void enableWorld() override;
    void disableWorld() override;
    bool castRay(const vec4flt& from, const vec4flt& to, vec4flt* hitPosition, vec4flt* hitNormal) override;
    void drawAxes(const mat44flt& matrix) override;
    void onActorPossessed(Animated* entity) override;
    bool isActorPossessed(Animated* entity) override;
    void onActorDispossessed(Animated* entity) override;
    void getActorPosition(Animated* entity, vec4flt* position) override;
    void setActorPosition(Animated* entity, const vec4flt& position) override;
    void getActorMatrix(Animated* entity, mat44flt* matrix) override;
    void setActorMatrix(Animated* entity, const mat44flt& matrix) override;
    void updateActor(Animated* entity, float elapsed, bool applyRootMotion, bool force) override;
    void startHeadTrack(Animated* entity) override;
    void stopHeadTrack(Animated* entity) override;
    void setHeadTrackTarget(Animated* entity, const vec4flt& target) override;
    float getMotionScale(Animated* entity) override;
    void setMotionScale(Animated* entity, float scale) override;
    float getAnimSpeed(Animated* entity) override;
    void setAnimSpeed(Animated* entity, float speed) override;
    bool addJawModifier(Animated* entity, ChrCntl_ModifierTransform* jaw) override;
    bool removeJawModifier(Animated* entity, ChrCntl_ModifierTransform* jaw) override;
    void reservedA() override;
    void reservedB() override;
    void letterBoxIn(float duration) override;
    void letterBoxOut(float duration) override;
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

private:
    void Record(const char* name, std::initializer_list<double> values = {});
    SequaInterface* m_previous;
};

}  // namespace test
