#pragma once

// The cinematic screen effects: letterbox bars, a colour fade, a blur, a
// bloom and a second bloom. Each is a timed ramp of a level between 0 and 1
// with a colour; the cinematic interface and the effects' debug menu start
// and configure them through their tracks, the manager advances them on the
// running tick while one is active and draws the active ones when the
// effects library calls its screen-effect hook with the camera.
//
// Main thread only (message handling and the render hook). The manager is
// a singleton built and deleted by the game services.

#include <cstdint>

#include "common/singleton.h"
#include "rt_math/umatflt.h"
#include "framework/core/eventhandler/eventhandler.h"

struct QvCamera;
class ScreenFadeManager;

// One effect's track. Draw is the one operation the effects differ in.
class ScreenEffect {
public:
    // Levels at or below this draw nothing.
    static constexpr float kMinDrawValue = 0.001f;

    explicit ScreenEffect(ScreenFadeManager& owner) : m_owner(owner) {}
    virtual ~ScreenEffect() = default;
    ScreenEffect(const ScreenEffect&) = delete;
    ScreenEffect& operator=(const ScreenEffect&) = delete;

    // Ramps the effect in over `duration` seconds and holds it: elapsed 0,
    // direction 0, hold set, active; links the manager to its messages.
    void Start(float duration);
    // Ramps an active effect out over `duration` seconds and lets it end:
    // elapsed 0, direction 1, hold clear. Nothing for an inactive effect.
    void Release(float duration);
    void SetColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    // The blur's and blooms' multiplier of the level.
    void SetAmount(float amount) { m_intensity = amount; }
    // 0: the level rises from 0 to 1; anything else: it falls from 1 to 0.
    void SetDirection(uint32_t direction) { m_direction = direction; }
    void SetHold(bool hold) { m_hold = hold ? 1 : 0; }
    void SetActive(bool active) { m_active = active ? 1 : 0; }

    // 0 while inactive; the ramp's position otherwise, its end once the
    // duration has passed.
    float GetLevel() const;
    // One tick of `dt` seconds; an effect whose ramp has ended goes
    // inactive unless it holds. Answers whether it is still active.
    bool Advance(float dt);
    virtual void Draw(QvCamera* camera) const = 0;

    bool IsActive() const { return m_active != 0; }
    bool GetHold() const { return m_hold != 0; }
    uint32_t GetDirection() const { return m_direction; }
    float GetDuration() const { return m_duration; }
    float GetAmount() const { return m_intensity; }
    float GetElapsed() const { return m_elapsed; }
    const uint8_t* GetColour() const { return m_colour; }

protected:
    // The colour as four floats with `alpha` in place of its own.
    vec4flt ColourWithAlpha(float alpha) const;

private:
    ScreenFadeManager& m_owner;
    uint8_t m_active = 0;
    uint8_t m_hold = 1;
    uint32_t m_direction = 0;
    float m_duration = 1.0f;
    float m_intensity = 1.0f;
    uint8_t m_colour[4] = {255, 255, 255, 255};
    float m_elapsed = 0.0f;
};

// Bars at the top and bottom, each up to an eighth of the raster high.
class LetterboxEffect : public ScreenEffect {
public:
    static constexpr float kBarShare = 0.125f;
    using ScreenEffect::ScreenEffect;
    void Draw(QvCamera* camera) const override;
};

// The colour over the picture at the level's alpha.
class FadeEffect : public ScreenEffect {
public:
    using ScreenEffect::ScreenEffect;
    void Draw(QvCamera* camera) const override;
};

class BlurEffect : public ScreenEffect {
public:
    using ScreenEffect::ScreenEffect;
    void Draw(QvCamera* camera) const override;
};

class BloomEffect : public ScreenEffect {
public:
    // The glow's radius per unit of amount.
    static constexpr float kRadiusPerAmount = 6.0f;
    using ScreenEffect::ScreenEffect;
    void Draw(QvCamera* camera) const override;
};

// A distortion request, which the back end takes and draws nothing for.
class SecondBloomEffect : public ScreenEffect {
public:
    using ScreenEffect::ScreenEffect;
    void Draw(QvCamera* camera) const override;
    void SetParameter(float parameter) { m_parameter = parameter; }
    float GetParameter() const { return m_parameter; }

private:
    float m_parameter = 10.0f;
};

class ScreenFadeManager : public CEventHandler, public Singleton<ScreenFadeManager> {
public:
    // Registers the singleton and installs the screen-effect hook.
    ScreenFadeManager();
    // Unlinks and removes the hook.
    ~ScreenFadeManager() override;

    // Links to the running tick and the render message once.
    void Link();
    void Unlink();
    bool IsLinked() const { return m_linked != 0; }

    void HandleEvents(const CMsg& msg) override;
    // Draws the active effects in track order.
    void Render(QvCamera* camera) const;

    LetterboxEffect& GetLetterbox() { return m_letterbox; }
    FadeEffect& GetFade() { return m_fade; }
    BlurEffect& GetBlur() { return m_blur; }
    BloomEffect& GetBloom() { return m_bloom; }
    SecondBloomEffect& GetSecondBloom() { return m_secondBloom; }

private:
    // Advances the effects in track order up to the first still active;
    // unlinks when none is.
    void Advance(float dt);

    uint8_t m_linked = 0;
    LetterboxEffect m_letterbox{*this};
    FadeEffect m_fade{*this};
    BlurEffect m_blur{*this};
    BloomEffect m_bloom{*this};
    SecondBloomEffect m_secondBloom{*this};
};
