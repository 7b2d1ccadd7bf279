#pragma once

// The distortion effect: a screen-space haze or shock-wave patch whose size
// grows along an ease-out curve and whose strength rises and falls. Each
// render queues the instance on the distortion render list, which the back
// end draws and empties at the start of every camera. Its init data is 112
// bytes, read field by field. Main thread only.

#include "pyra/src/teffect.h"

struct QvTexture;

class TEffectDistortion : public TEffect {
public:
    static constexpr uint32_t kInitSize = 112;
    enum : uint32_t {
        kPosition_AddOffset = 1u << 1,
        kPosition_SetOffset = 1u << 2,
    };
    struct Curves {
        float sizeBase, sizeRate, sizeTimeConstant, sizeMax;
        float riseBase, riseRate, fallBase, fallRate, strengthMax;
    };
    static Curves ReadCurves(const void* data);
    static float SizeCurve(const Curves& c, float t);
    static float Envelope(const Curves& c, float t);

    TEffectDistortion(CreateParams* params, const void* data);
    TType* GetType() override;
    void Update(float dt) override;
    void Render() override;
    void Stop() override;
    void Restart() override;
    void SetIntensity(float value) override;
    void RelinkTextures() override;

    // The next item of the glue's distortion list (pyra/xbox/vfxgluexbox.h).
    TEffectDistortion* pRenderNext;
    const uint8_t* pInit;
    float age;
    float strength;
    float size;
    float intensity;
    QvTexture* texture;
};

// The type record ("Distortion", ".dst", version 1).
TEffect::TType* VFXDistortionType();
