#pragma once

// The force-wave effect: a sphere that grows from its centre to its outer
// radius and gives every dynamic object the front has just reached a push
// away from the centre with some lift; with speed 0 it is a steady field
// pushing everything inside every update. Players are pushed only when the
// init says so. Never submitted. Its 184-byte init is read field by field.
// Main thread only.

#include "pyra/src/teffect.h"

class Entity;

class TEffectEFE : public TEffect {
public:
    static constexpr uint32_t kInitSize = 184;
    enum : uint32_t { kFlag_PushPlayers = 1u << 1 };

    TEffectEFE(CreateParams* params, const void* data);
    TType* GetType() override;
    void Update(float dt) override;
    void Stop() override;
    void Restart() override;

    // The push at P for the current front: 0 outside the band the front
    // crossed since the last update.
    float Strength(const vec4flt& p) const;
    // Pushes one entity with strength s (nothing for players without the flag).
    void Push(Entity* entity, const vec4flt& p, float s) const;

    const uint8_t* pInit;
    float radius;
    float lifeLeft;
    float previousRadiusSquared;
    float radiusSquared;
};

// The type record ("EFE", ".efe", not submitted).
TEffect::TType* VFXEFEType();
