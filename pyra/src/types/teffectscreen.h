#pragma once

// The screen effect: colour fades and tints, letterbox bars, full-screen
// textures and the back end's filter passes over the viewport, faded by the
// sequence's detail level and optionally by how well its source point is in
// view; or, with flags bit 4, drawn only through its sequence's corona. Its
// 168-byte init is read field by field. Main thread only.

#include "pyra/src/types/teffectcorona.h"

class TEffectScreen : public TEffectScreenSpace {
public:
    static constexpr uint32_t kInitSize = 168;
    static constexpr uint32_t kParamFieldsAt[3] = {88, 104, 120};
    enum : uint32_t {
        kFlag_Corona = 1u << 4,
        kFlag_RandomOffset = 1u << 5,
    };
    enum Mode : uint8_t {
        kMode_Flash = 0,
        kMode_Trail = 1,
        kMode_Glow = 2,
        kMode_Param = 3,
        kMode_None = 4,
        kMode_Bars = 5,
        kMode_Tiled = 6,
        kMode_Stretched = 7,
        kMode_Grade = 8,
    };
    // Level alpha below this draws nothing; texture modes need this much.
    static constexpr float kDrawFrom = 0.005f;
    static constexpr float kTextureFrom = 0.01f;

    // A missing texture is reported and discards the effect.
    TEffectScreen(CreateParams* params, const void* data);
    ~TEffectScreen() override;
    TType* GetType() override;
    void Render() override;
    void Update(float dt) override;
    void Stop() override;
    void Restart() override;
    void SetIntensity(float value) override;
    void RelinkTextures() override;
    void RenderScreenSpace(QvCamera* camera, const CoronaScreenState* state) override;

    // The display layer of a layer selector: 5, 9 or 13.
    static uint16_t ScreenLayer(int32_t selector);
    // 0 at or below the fade-in detail, 1 at or above the full detail.
    float DetailFade(float detail) const;
    // The colour Render draws with for the camera, after taking the owner
    // values; its alpha 0 draws nothing.
    vec4flt RenderColour(QvCamera* camera);
    // Takes the owner values the sequencer's user object holds (items it
    // lacks keep their values).
    void ReadOwnerValues();

    const uint8_t* pInit;
    float age;
    float value;
    float intensity;
    QvTexture* texture;
    SFXHubBinding bindings[3];
    // Packed data items of the owner: 1 to 5 for the grade pass (a colour,
    // an alpha factor, and a switch to that colour), 17 and 18 for the glow
    // (an alpha factor, and a switch to the envelope's value). The alpha
    // factors start at 1, so that without an owner the level alpha stands.
    enum : uint32_t { kGradeItems = 5, kGlowFirstItem = 17, kGlowItems = 2 };
    float grade[kGradeItems] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    float glow[kGlowItems] = {1.0f, 0.0f};
};

// The type record ("Screen", ".scr", version 2).
TEffect::TType* VFXScreenType();
