#pragma once

// The template effect: the smallest effect type, a text printed on the debug
// output for a time. Its init data is 36 bytes: a zero-terminated text of at
// most 31 characters, then the display time in seconds (float). Main thread
// only.

#include "pyra/src/teffect.h"

class TEffectTemplate : public TEffect {
public:
    static constexpr uint32_t kInitSize = 36;
    static constexpr uint32_t kTextSize = 32;
    static constexpr uint32_t kDisplayTimeAt = 32;
    // Restart shows the text again for this long, whatever the init says.
    static constexpr float kRestartTime = 2.0f;

    TEffectTemplate(const CreateParams* params, const void* data);
    TType* GetType() override;
    void Update(float dt) override;
    void Render() override;
    void Stop() override;
    void Restart() override;

    float remaining;
    char text[kTextSize];
};

// The type record ("Template", ".tmp").
TEffect::TType* VFXTemplateType();
