// The flare effect type and its instances.
#include "pyra/src/types/teffectflare.h"

#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/types/vfxinitread.h"
#include "pyra/src/types/vfxinstancetype.h"
#include "pyra/xbox/gluescreen.h"

namespace {

// Keeps a flare attached to its corona while it lives and passes drawing on to the glue when
// RenderScreenSpace is called. Update owns the link: it attaches on live updates and detaches once
// the effect is finished. Stop merely marks the end, so the detaching waits for the next Update.
// The warning counter is shared by all instances.
VFXInstanceType<TEffectFlare> g_flareType("Flare", VFXTypeId(".flr"), kSFXTypeFlag_NoSubmit, 1);
int32_t g_flareWarningsLeft = TEffectFlare::kWarningBudget;

}  // namespace

int32_t TEffectFlare::WarningsLeft() { return g_flareWarningsLeft; }

TEffectFlare::TEffectFlare(CreateParams* params, const void* data)
    : TEffectScreenSpace(params), pInit(static_cast<const uint8_t*>(data)), texture(nullptr), age(0.0f) {
    const VFXGuid name = VFXGuidFromBytes(pInit);
    // A null name means the flare wants no texture, which is valid and must not lead to a warning
    // or a discard.
    if (name.IsNull()) return;
    texture = VFXGlue_FindPackedTexture(pInit);
    if (texture != nullptr) return;
    if (g_flareWarningsLeft > 0) {
        --g_flareWarningsLeft;
        Pyra::ReportWarning("TEffectFlare: cannot find texture", name);
    }
    // The discard does not depend on the warning budget; once that is spent, flares with missing
    // textures are dropped silently.
    params->discard = 1;
}

TEffect::TType* TEffectFlare::GetType() { return &g_flareType; }

void TEffectFlare::Update(float dt) {
    const float duration = VFXInitRead<float>(pInit, 24);
    if (duration > 0.0f && age > duration) effectFlags |= kSFXEffectFlag_Finished;
    if (effectFlags & kSFXEffectFlag_Finished) {
        Detach();
        return;
    }
    AttachToCorona();
    age += dt;
}

void TEffectFlare::Stop() {
    age = VFXInitRead<float>(pInit, 24);
    effectFlags |= kSFXEffectFlag_Finished;
}

void TEffectFlare::Restart() { age = 0.0f; }

void TEffectFlare::RelinkTextures() {
    // Without this return, an untextured flare would be finished by the failed lookup below.
    if (VFXGuidFromBytes(pInit).IsNull()) return;
    texture = VFXGlue_FindPackedTexture(pInit);
    if (texture == nullptr) effectFlags |= kSFXEffectFlag_Finished;
}

void TEffectFlare::RenderScreenSpace(QvCamera* camera, const CoronaScreenState* state) {
    Glue_FlareRender(this, camera, state);
}

TEffect::TType* VFXFlareType() { return &g_flareType; }
