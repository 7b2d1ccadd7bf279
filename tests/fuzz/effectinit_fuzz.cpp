// Effect init blocks: validation and patching, then a sequencer of the
// patched init spawned and updated until it is done.
#include <cstdint>

#include "effects/effect_tracer/effect_tracer.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "modules/sentient/aisound.h"
#include "pyra/shared/vfxguid.h"
#include "pyra/src/teffect.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/teffectcorona.h"
#include "pyra/src/types/teffectefe.h"
#include "pyra/src/types/teffectflare.h"
#include "pyra/src/types/teffectfunction.h"
#include "pyra/src/types/teffectlightbeam.h"
#include "pyra/src/types/teffectlightning.h"
#include "pyra/src/types/teffectmotion.h"
#include "pyra/src/types/teffectparticlesystem.h"
#include "pyra/src/types/teffectscreen.h"
#include "pyra/src/types/teffectvfe.h"
#include "pyra/src/vfxinit.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/pyra/testeffect.h"
#include "tools/vfxwriter/initwriter.h"

namespace {

constexpr int kUpdates = 40;

test::TestEffectType g_typeA(VFXTypeId(".tsa"), 0);
test::TestEffectType g_typeB(VFXTypeId(".tsb"), 5);

// The points a shot hands its effects (tracers read them).
class ShotPath : public VFXRCBase {
public:
    void GetStart(vec4flt* out) override { *out = {{0.0f, 1.0f, 0.0f}, 1.0f}; }
    void GetEnd(vec4flt* out) override { *out = {{12.0f, 1.5f, 3.0f}, 1.0f}; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    VFXRegisterEffectType(&g_typeA);
    VFXRegisterEffectType(&g_typeB);
    VFXRegisterEffectType(VFXParticleSystemType());
    // Types that bind parameters, provide them or attach to each other.
    for (TEffect::TType* type : {VFXMotionType(), VFXFunctionType(), VFXCoronaType(), VFXFlareType(), VFXScreenType(),
                                 VFXLightningType(), VFXLightBeamType(), VFXEFEType(), VFXVFEType()})
        VFXRegisterEffectType(type);
    RegisterTracerEffect();
    VFXLightningType()->Open();
    VFXParticleSystemType()->Open();
    ParticleSystem_PostLoad();
    // The AI sound type reads its block on its first update and sends the
    // sound through the message system.
    CEventHandler::Open(0, 0);
    RegisterAISoundMsg();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX - 64) return 0;
    test::InitBlock block(data, static_cast<uint32_t>(size));
    VFXInit init(block.data, block.size);
    if (!TFXSequencer::PatchInit(&init)) return 0;
    char name[VFXName::TEXTSIZE];
    VFXName::ToText(init.Guid(), name);
    TFXSequencer* seq = TFXSequencer::Spawn(&init, nullptr, kVFXSpawnFlag_WaitToBeSeen, {nullptr, -1});
    if (seq == nullptr) fuzz::Fail("a patched init did not spawn");
    seq->pcontext = new ShotPath;
    for (int i = 0; i < kUpdates && TFXSequencer::First() != nullptr; ++i) TFXSequencer::UpdateAll(0.25f);
    while (TFXSequencer* seq = TFXSequencer::First()) TFXSequencer::Destroy(seq);
    VFXPurgeDeadLists();
    VFXPurgeDeadLists();
    if (g_typeA.live != 0 || g_typeB.live != 0) fuzz::Fail("an effect instance outlived its sequencer");
    return 0;
}
