// The host's controller input entry points.
#include "lumo/cih.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumosavedinput.h"
#include "lumo/lumostacks.h"
#include "lumo/string/zustring.h"

namespace {

// The pool that host input may reach now, or null (with the warning before
// the player has started).
LumoAnimationPoolData* InputPool() {
    if (!LumoIsCoreInitialized()) {
        LumoDebugPrintf(0, "WARNING: trying to add input when Lumo not initalized\n");
        return nullptr;
    }
    // Dropped silently, unlike the case above: host input during saved playback would mix with the
    // recorded events, and a player started with a queue size of 0 has no queue array.
    if (LumoIsPlayingSavedInputs() || !gpPool || !gpPool->aQueuedInputs) return nullptr;
    return gpPool;
}

}  // namespace

void LumoAddInput(uint32_t nKey, uint32_t nState, uint32_t nController) {
    if (LumoAnimationPoolData* pool = InputPool()) pool->QueueDigitalInput(nKey, nState, nController);
}

void LumoAddAnalogInput(float value1, float value2, uint32_t nController, uint32_t nStickKey) {
    if (LumoAnimationPoolData* pool = InputPool()) pool->QueueAnalogInput(value1, value2, nController, nStickKey);
}

void LumoClearInputQueue() {
    // Does not go through InputPool, so a call before start-up is a silent no-op; during playback
    // the queue stays as it is.
    if (!LumoIsPlayingSavedInputs() && gpPool) gpPool->ClearInputQueue();
}

bool LumoSetInputMask(const char* szPath) {
    LUMO_CHECK_MSG(LumoIsCoreInitialized(), false, "bInitialized");
    if (!gpPool) return false;
    if (!szPath) {
        // With no mask set, IsOutsideInputMask answers false for every instance.
        gpPool->SetInputMask(nullptr);
        return true;
    }
    LumoCIH* level0 = LumoGetLevel(0);
    if (!level0) return false;
    LumoValue* found = gLumoActionInterpreter.ResolveTargetPath(level0, nullptr, ZuString(szPath));
    // A path that finds nothing, or finds a value that is no instance, leaves the earlier mask in
    // force.
    if (!found || !found->isCIH()) return false;
    gpPool->SetInputMask(static_cast<LumoCIH*>(found));
    return true;
}
