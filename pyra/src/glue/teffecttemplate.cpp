// The template effect type and its instances.
#include "pyra/src/glue/teffecttemplate.h"

#include <cstring>

#include "common/debugoutput.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/vfxinstancetype.h"

namespace {

// The one record behind both GetType and VFXTemplateType, so the two answer the same address.
VFXInstanceType<TEffectTemplate> g_templateType("Template", VFXTypeId(".tmp"), 0, 0);

}  // namespace

TEffectTemplate::TEffectTemplate(const CreateParams* params, const void* data) : TEffect(params) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Copied bytewise, so the init data needs no float alignment.
    std::memcpy(&remaining, bytes + kDisplayTimeAt, sizeof remaining);
    // The stored text need not be terminated: never read past its 32 bytes.
    std::memcpy(text, bytes, kTextSize - 1);
    text[kTextSize - 1] = '\0';
}

TEffect::TType* TEffectTemplate::GetType() { return &g_templateType; }

void TEffectTemplate::Update(float dt) {
    if (remaining > 0.0f) remaining -= dt;
    // Tested after the countdown, so the update that uses up the time also finishes the effect:
    // 0.3 left and a dt of 0.5 end it at once.
    if (remaining <= 0.0f) effectFlags |= kSFXEffectFlag_Finished;
}

void TEffectTemplate::Render() {
    if (remaining > 0.0f) DebugPrintf("Template(%.2f): '%s'", remaining, text);
}

// Only empties the timer; the finished flag follows at the next Update.
void TEffectTemplate::Stop() { remaining = 0.0f; }

void TEffectTemplate::Restart() { remaining = kRestartTime; }

TEffect::TType* VFXTemplateType() { return &g_templateType; }
