// The screen effects' ramps, their draws and the manager's message links.
#include "framework/modules/videomanager/screenfademanager.h"

#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "pyra/src/vfxmanager.h"
#include "pyra/xbox/gluedepth.h"
#include "pyra/xbox/gluescreenpasses.h"

namespace {

constexpr uint16_t kMessagePriority = 0x8000;
constexpr float kByteToUnit = 1.0f / 255.0f;

// What the back end takes for a distortion: the level, the effect's
// parameter and a third value it does not use.
struct DistortionParams {
    float value = 0.0f;
    float parameter = 10.0f;
    float third = 3.0f;
};

// The hook is a plain function without an object, so it finds the manager through the singleton
// and draws nothing when there is none.
void RenderHook(QvCamera* camera) {
    if (const ScreenFadeManager* pManager = ScreenFadeManager::GetSingletonPtr()) pManager->Render(camera);
}

}  // namespace

// The level restarts at 0 even if the effect was already showing. With hold set it stays at 1
// after the ramp until Release clears the hold.
void ScreenEffect::Start(float duration) {
    m_elapsed = 0.0f;
    m_duration = duration;
    m_direction = 0;
    m_hold = 1;
    m_active = 1;
    // Without this link no tick would move the ramp; SetActive alone does not make it.
    m_owner.Link();
}

// The fall begins at level 1 wherever the rise had got to, so releasing at level 0.5 first jumps
// to full.
void ScreenEffect::Release(float duration) {
    if (!IsActive()) return;
    m_elapsed = 0.0f;
    m_duration = duration;
    m_direction = 1;
    m_hold = 0;
}

void ScreenEffect::SetColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    m_colour[0] = red;
    m_colour[1] = green;
    m_colour[2] = blue;
    m_colour[3] = alpha;
}

float ScreenEffect::GetLevel() const {
    if (!IsActive()) return 0.0f;
    // Testing the end first also keeps a duration of 0 away from the division below: such a ramp
    // is at its end at once.
    if (m_elapsed >= m_duration) return m_direction == 0 ? 1.0f : 0.0f;
    // With a duration of 2 and 0.5 elapsed, t is 0.25: a rising effect gives 0.25, a falling one
    // 0.75.
    const float t = m_elapsed / m_duration;
    return m_direction == 0 ? t : 1.0f - t;
}

bool ScreenEffect::Advance(float dt) {
    if (!IsActive()) return false;
    // The end is tested before time is added, so the effect stays active for one more tick at its
    // final level. With duration 1 and dt 0.5, two ticks reach 1.0 and the third deactivates it.
    if (m_elapsed >= m_duration) {
        if (!GetHold()) m_active = 0;
    } else {
        m_elapsed += dt;
    }
    return IsActive();
}

// The stored alpha byte is not read here; the three colour bytes map 0 to 255 onto 0 to 1.
vec4flt ScreenEffect::ColourWithAlpha(float alpha) const {
    vec4flt colour;
    colour.x = static_cast<float>(m_colour[0]) * kByteToUnit;
    colour.y = static_cast<float>(m_colour[1]) * kByteToUnit;
    colour.z = static_cast<float>(m_colour[2]) * kByteToUnit;
    colour.w = alpha;
    return colour;
}

void LetterboxEffect::Draw(QvCamera* camera) const {
    // The alpha carries the bars' height rather than an opacity: level 0.5 gives 0.0625 of the
    // raster.
    const float value = GetLevel() * kBarShare;
    if (value <= kMinDrawValue) return;
    const vec4flt colour = ColourWithAlpha(value);
    Glue_ScreenBars(camera, &colour);
}

void FadeEffect::Draw(QvCamera* camera) const {
    const float value = GetLevel();
    if (value <= kMinDrawValue) return;
    const vec4flt colour = ColourWithAlpha(value);
    Glue_ScreenFlash(camera, &colour, 0);
}

void BlurEffect::Draw(QvCamera* camera) const {
    const float value = GetLevel() * GetAmount();
    if (value <= kMinDrawValue) return;
    const vec4flt colour = ColourWithAlpha(value);
    Glue_ScreenTrail(camera, &colour);
}

void BloomEffect::Draw(QvCamera* camera) const {
    const float value = GetLevel() * GetAmount();
    if (value <= kMinDrawValue) return;
    const vec4flt colour = ColourWithAlpha(value);
    // The glow's threshold is the zero vector and its tap offset the radius.
    vec4flt threshold;
    threshold.x = threshold.y = threshold.z = threshold.w = 0.0f;
    // The radius follows the amount alone, so it stays constant while the ramp changes the alpha.
    // The cast drops the fraction: amount 0.4 gives 2.4, passed as 2.
    const float radius = GetAmount() * kRadiusPerAmount;
    Glue_ScreenGlow(camera, &colour, &threshold, radius > 0.0f ? static_cast<uint32_t>(radius) : 0u, 0);
}

void SecondBloomEffect::Draw(QvCamera* /*camera*/) const {
    const float value = GetLevel() * GetAmount();
    if (value <= kMinDrawValue) return;
    DistortionParams params;
    params.value = value;
    params.parameter = m_parameter;
    Glue_RequestDepthBlur(&params);
}

ScreenFadeManager::ScreenFadeManager() {
    // Bars and fade start black; the other three keep the white default.
    m_letterbox.SetColour(0, 0, 0, 255);
    m_fade.SetColour(0, 0, 0, 255);
    VFXSetRenderHook(&RenderHook);
}

ScreenFadeManager::~ScreenFadeManager() {
    Unlink();
    VFXSetRenderHook(nullptr);
}

void ScreenFadeManager::Link() {
    // Every effect's Start calls this, so the flag keeps the messages from being linked twice.
    if (IsLinked()) return;
    LinkMsg(iMsgRunningTick, nullptr, kMessagePriority);
    LinkMsg(iMsgDoRender, nullptr, kMessagePriority);
    m_linked = 1;
}

void ScreenFadeManager::Unlink() {
    if (!IsLinked()) return;
    UnLinkMsg(iMsgRunningTick);
    UnLinkMsg(iMsgDoRender);
    m_linked = 0;
}

void ScreenFadeManager::HandleEvents(const CMsg& msg) {
    // The render message is linked with the tick but drawing comes through
    // the effects' hook.
    if (msg.Id == GetMsgId(iMsgRunningTick)) Advance(GetGameDeltaSeconds());
}

void ScreenFadeManager::Advance(float dt) {
    ScreenEffect* const effects[] = {&m_letterbox, &m_fade, &m_blur, &m_bloom, &m_secondBloom};
    // An active effect ends the loop, so those after it in the array stand still until it goes
    // inactive.
    for (ScreenEffect* pEffect : effects)
        if (pEffect->Advance(dt)) return;
    Unlink();
}

void ScreenFadeManager::Render(QvCamera* camera) const {
    const ScreenEffect* const effects[] = {&m_letterbox, &m_fade, &m_blur, &m_bloom, &m_secondBloom};
    for (const ScreenEffect* pEffect : effects)
        if (pEffect->IsActive()) pEffect->Draw(camera);
}
