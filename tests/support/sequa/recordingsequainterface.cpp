// The recording interface double: one line per call.
#include "tests/support/sequa/recordingsequainterface.h"

#include <cstdio>

namespace test {

RecordingSequaInterface::RecordingSequaInterface() : m_previous(SequaInterface::smpInterface) {
    SequaInterface::smpInterface = this;
}

RecordingSequaInterface::~RecordingSequaInterface() { SequaInterface::smpInterface = m_previous; }

std::string RecordingSequaInterface::Calls() const {
    std::string all;
    for (const std::string& call : calls) all += (all.empty() ? "" : "; ") + call;
    return all;
}

void RecordingSequaInterface::Record(const char* name, std::initializer_list<double> values) {
    if (!recording) return;
    std::string line = name;
    for (double v : values) {
        char text[32];
        std::snprintf(text, sizeof text, " %g", v);
        line += text;
    }
    calls.push_back(line);
}

void RecordingSequaInterface::init() { Record("init"); }
void RecordingSequaInterface::shutdown() { Record("shutdown"); }
void RecordingSequaInterface::onSequenceStart(Sequence*) { Record("onSequenceStart"); }
void RecordingSequaInterface::onSequenceStop(Sequence*) { Record("onSequenceStop"); }
void RecordingSequaInterface::enableWorld() { Record("enableWorld"); }
void RecordingSequaInterface::disableWorld() { Record("disableWorld"); }

bool RecordingSequaInterface::castRay(const vec4flt& from, const vec4flt& to, vec4flt* position, vec4flt* normal) {
    Record("castRay", {from.x, from.y, from.z, to.x, to.y, to.z});
    if (castRayHit) {
        *position = hitPosition;
        *normal = hitNormal;
    }
    return castRayHit;
}

void RecordingSequaInterface::drawAxes(const mat44flt& m) { Record("drawAxes", {m.m[12], m.m[13], m.m[14]}); }
void RecordingSequaInterface::onActorPossessed(Animated*) { Record("onActorPossessed"); }
bool RecordingSequaInterface::isActorPossessed(Animated*) {
    Record("isActorPossessed");
    return possessed;
}
void RecordingSequaInterface::onActorDispossessed(Animated*) { Record("onActorDispossessed"); }
void RecordingSequaInterface::getActorPosition(Animated*, vec4flt* position) {
    Record("getActorPosition");
    *position = actorPosition;
}
void RecordingSequaInterface::setActorPosition(Animated*, const vec4flt& p) {
    Record("setActorPosition", {p.x, p.y, p.z});
}
void RecordingSequaInterface::getActorMatrix(Animated*, mat44flt* matrix) {
    Record("getActorMatrix");
    *matrix = actorMatrix;
}
void RecordingSequaInterface::setActorMatrix(Animated*, const mat44flt& m) {
    Record("setActorMatrix", {m.m[12], m.m[13], m.m[14]});
}
void RecordingSequaInterface::updateActor(Animated*, float elapsed, bool applyRootMotion, bool force) {
    Record("updateActor", {elapsed, applyRootMotion ? 1.0 : 0.0, force ? 1.0 : 0.0});
}
void RecordingSequaInterface::startHeadTrack(Animated*) { Record("startHeadTrack"); }
void RecordingSequaInterface::stopHeadTrack(Animated*) { Record("stopHeadTrack"); }
void RecordingSequaInterface::setHeadTrackTarget(Animated*, const vec4flt& t) {
    Record("setHeadTrackTarget", {t.x, t.y, t.z});
}
float RecordingSequaInterface::getMotionScale(Animated*) {
    Record("getMotionScale");
    return motionScale;
}
void RecordingSequaInterface::setMotionScale(Animated*, float scale) { Record("setMotionScale", {scale}); }
float RecordingSequaInterface::getAnimSpeed(Animated*) {
    Record("getAnimSpeed");
    return animSpeed;
}
void RecordingSequaInterface::setAnimSpeed(Animated*, float speed) { Record("setAnimSpeed", {speed}); }
bool RecordingSequaInterface::addJawModifier(Animated*, ChrCntl_ModifierTransform*) {
    Record("addJawModifier");
    return jawAdded;
}
bool RecordingSequaInterface::removeJawModifier(Animated*, ChrCntl_ModifierTransform*) {
    Record("removeJawModifier");
    return jawRemoved;
}
void RecordingSequaInterface::reservedA() { Record("reservedA"); }
void RecordingSequaInterface::reservedB() { Record("reservedB"); }
void RecordingSequaInterface::letterBoxIn(float d) { Record("letterBoxIn", {d}); }
void RecordingSequaInterface::letterBoxOut(float d) { Record("letterBoxOut", {d}); }
void RecordingSequaInterface::screenBlurBegin(bool e, bool h, float d) {
    Record("screenBlurBegin", {e ? 1.0 : 0.0, h ? 1.0 : 0.0, d});
}
void RecordingSequaInterface::screenBlurEnd(float d) { Record("screenBlurEnd", {d}); }
void RecordingSequaInterface::setScreenBlurAmount(float a) { Record("setScreenBlurAmount", {a}); }
void RecordingSequaInterface::setScreenBlurColour(float r, float g, float b) {
    Record("setScreenBlurColour", {r, g, b});
}
void RecordingSequaInterface::screenBloomBegin(bool e, bool h, float d) {
    Record("screenBloomBegin", {e ? 1.0 : 0.0, h ? 1.0 : 0.0, d});
}
void RecordingSequaInterface::screenBloomEnd(float d) { Record("screenBloomEnd", {d}); }
void RecordingSequaInterface::setScreenBloomAmount(float a) { Record("setScreenBloomAmount", {a}); }
void RecordingSequaInterface::setScreenBloomColour(float r, float g, float b) {
    Record("setScreenBloomColour", {r, g, b});
}
void RecordingSequaInterface::screenFocusBegin(bool e, bool h, float d) {
    Record("screenFocusBegin", {e ? 1.0 : 0.0, h ? 1.0 : 0.0, d});
}
void RecordingSequaInterface::screenFocusEnd(float d) { Record("screenFocusEnd", {d}); }
void RecordingSequaInterface::setScreenFocusAmount(float a) { Record("setScreenFocusAmount", {a}); }
void RecordingSequaInterface::setScreenFocusColour(float r, float g, float b) {
    Record("setScreenFocusColour", {r, g, b});
}
void RecordingSequaInterface::screenFadeOut(float r, float g, float b, float d) {
    Record("screenFadeOut", {r, g, b, d});
}
void RecordingSequaInterface::screenFadeIn(float r, float g, float b, float d) {
    Record("screenFadeIn", {r, g, b, d});
}
void RecordingSequaInterface::scriptEvent(int8_t eventType, int8_t dataSize, const char* data) {
    Record("scriptEvent", {static_cast<double>(eventType), static_cast<double>(dataSize)});
    if (recording) calls.back() += " \"" + std::string(data, dataSize > 0 ? static_cast<size_t>(dataSize) : 0) + "\"";
}

}  // namespace test
