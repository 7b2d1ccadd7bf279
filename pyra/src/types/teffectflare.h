#pragma once

// The flare effect: one element of a corona's lens-flare chain (a sprite,
// polygon or star on the line from the corona through the screen centre),
// drawn only by its corona after a passed visibility test; never submitted
// itself. A missing texture discards it (reported within a budget of 20).
// Its 56-byte init is read field by field. Main thread only.

#include "pyra/src/types/teffectcorona.h"

class TEffectFlare : public TEffectScreenSpace {
public:
    static constexpr uint32_t kInitSize = 56;
    enum : uint8_t { kShape_Sprite = 0, kShape_Polygon = 1, kShape_Star = 2 };
    static constexpr int32_t kWarningBudget = 20;

    TEffectFlare(CreateParams* params, const void* data);
    TType* GetType() override;
    void Update(float dt) override;
    void Stop() override;
    void Restart() override;
    void RelinkTextures() override;
    void RenderScreenSpace(QvCamera* camera, const CoronaScreenState* state) override;

    // The sides drawn for a stored count: 3 to 32, a star's made even.
    static constexpr int32_t Sides(uint8_t shape, uint8_t stored) {
        const int32_t n = stored < 3 ? 3 : (stored > 32 ? 32 : stored);
        return shape == kShape_Star && (n & 1) ? n + 1 : n;
    }
    static int32_t WarningsLeft();

    const uint8_t* pInit;
    QvTexture* texture;
    float age;
};

// The type record ("Flare", ".flr", version 1, not submitted).
TEffect::TType* VFXFlareType();
