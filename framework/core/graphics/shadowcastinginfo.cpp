// The shared shadow-casting state, keeping and recording what it is given.
#include "framework/core/graphics/shadowcastinginfo.h"

#include <cstdio>

namespace {

std::string WithValue(const char* name, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %g", name, value);
    return text;
}

}  // namespace

bool ShadowCastingInfo::Reset() {
    const std::vector<std::string> kept = std::move(calls);
    *this = ShadowCastingInfo{};
    calls = kept;
    calls.push_back("Reset");
    return true;
}

void ShadowCastingInfo::Release() { calls.push_back("Release"); }

void ShadowCastingInfo::SetClump(QpClump* pClump) {
    m_clump = pClump;
    calls.push_back("SetClump");
}

void ShadowCastingInfo::SetIntensity(float intensity) {
    // Written so that not-a-number fails the first test as well.
    if (!(intensity >= 0.0f)) intensity = 0.0f;
    else if (intensity > 1.0f) intensity = 1.0f;
    m_intensity = intensity;
    calls.push_back(WithValue("SetIntensity", intensity));
}

void ShadowCastingInfo::SetBlurPasses(uint32_t passes) {
    m_blurPasses = passes;
    calls.push_back(WithValue("SetBlurPasses", passes));
}

void ShadowCastingInfo::SetShowBoundingBox(uint32_t on) {
    m_showBox = on;
    calls.push_back(WithValue("SetShowBoundingBox", on));
}

void ShadowCastingInfo::SetShowBoundingSphere(uint32_t on) {
    m_showSphere = on;
    calls.push_back(WithValue("SetShowBoundingSphere", on));
}

void ShadowCastingInfo::Render(QvCamera* pCamera) {
    m_pCamera = pCamera;
    calls.push_back("Render");
}

bool CreateShadowCastingAtomicPipeline() { return true; }
