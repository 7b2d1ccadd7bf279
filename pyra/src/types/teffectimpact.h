#pragma once

// The impact effect: a one-shot that hands a decal to the decal manager when
// it is created and never survives its creation. Only a sequence whose owner
// handed it a user object makes a decal: the object names the entity the
// decal follows and the bone beside it. Its 80-byte init starts with
// the texture's packed name; the decal manager reads the rest. Main thread
// only.

#include "pyra/src/teffect.h"

class TEffectImpact : public TEffect {
public:
    static constexpr uint32_t kInitSize = 80;

    // Places the decal (when the texture is found and the sequence has a
    // user object) and sets the discard flag.
    TEffectImpact(CreateParams* params, const void* data);
    TType* GetType() override;
};

// The type record ("Impact", ".imp").
TEffect::TType* VFXImpactType();
