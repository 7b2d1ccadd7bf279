// The character toolkit's variable functions of the player.
#include "modules/cct/cctvarfntable.h"

#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/player/player.h"
#include "rt_cct/highlevel/chrcntl.h"

namespace CCTVarFnTable {
namespace {

// Supplies blend values to the animation system, which picks a function by its row in g_table.
// Apart from the constant true and false, the functions resolve the view's owner to a player and
// read his animation variables through Variable. StickSpeed and StrafeBlend then pass their value
// through Smooth, which keeps its state in the view's slots, so nothing is remembered here between
// calls.
constexpr float kHalfPi = 1.57079633f;

// The player whose view this is; asserts and answers null when there is none.
Player* FindPlayer(AnimViewInfo* viewInfo) {
    ZU_CHECK_MSG(viewInfo != nullptr, nullptr, "viewInfo");
    auto* parentObj = static_cast<Animated*>(viewInfo->owner);
    ZU_CHECK_MSG(parentObj != nullptr, nullptr, "parentObj");
    return Base::QueryInterface<Player>(parentObj, Player::s_classId);
}

// A missing player, missing variables or an n past the end all give 0, so callers can use the
// result without a test.
float Variable(AnimViewInfo* viewInfo, uint32_t n) {
    Player* pPlayer = FindPlayer(viewInfo);
    if (pPlayer == nullptr) return 0.0f;
    const PlayerCCTVariables* pVars = pPlayer->GetCCTVariables();
    return pVars != nullptr && n < PlayerCCTVariables::NUM_VARIABLES ? pVars->values[n] : 0.0f;
}

float True(AnimViewInfo*, int32_t) { return 1.0f; }
float False(AnimViewInfo*, int32_t) { return 0.0f; }

// Turning lowers the speed: with a weight of 0.8, a turn delta of 90 degrees leaves 0.6 of it and
// 180 degrees leaves 0.2. The sign of the delta does not matter.
float StickSpeed(AnimViewInfo* viewInfo, int32_t index) {
    if (FindPlayer(viewInfo) == nullptr) return 0.0f;
    const float speed = Variable(viewInfo, 0);
    const float turnDelta = Variable(viewInfo, 3);
    const float target = speed * (1.0f - std::fabs(turnDelta) / 180.0f * kTurnDeltaWeight);
    return Smooth(viewInfo, index, target, kBlendTime);
}

float RunTurnBlend(AnimViewInfo* viewInfo, int32_t) { return Variable(viewInfo, 1); }
float UnderFire(AnimViewInfo* viewInfo, int32_t) { return Variable(viewInfo, 2); }

float StrafeBlend(AnimViewInfo* viewInfo, int32_t index) {
    // Leaves before Smooth when there is no player; otherwise the stored value would be pulled
    // toward 0.
    if (FindPlayer(viewInfo) == nullptr) return 0.0f;
    return Smooth(viewInfo, index, Variable(viewInfo, 4), kBlendTime);
}

float JetpackHeading(AnimViewInfo* viewInfo, int32_t) { return Variable(viewInfo, 5); }
float JetpackIntensity(AnimViewInfo* viewInfo, int32_t) { return Variable(viewInfo, 6); }
float JetpackVerticalIntensity(AnimViewInfo* viewInfo, int32_t) { return Variable(viewInfo, 7); }

}  // namespace

// The position of a row is the index it is asked for by, and also the slot Smooth uses, so
// reordering rows changes what existing indices mean.
const ChrCntl_VariableFn g_table[gChrCntl_NumVariableFns] = {
    {"null entry", nullptr},
    {"true", True},
    {"false", False},
    {"pl stick speed", StickSpeed},
    {"pl run turn blend", RunTurnBlend},
    {"agent under fire", UnderFire},
    {"pl strafe blend", StrafeBlend},
    {"pl jetpack heading", JetpackHeading},
    {"pl jetpack intensity", JetpackIntensity},
    {"pl jetpack vertical intensity", JetpackVerticalIntensity},
};

void Register() { ChrCntl_SetVariableFunctions(g_table, gChrCntl_NumVariableFns); }

float Smooth(AnimViewInfo* viewInfo, int32_t varIndex, float target, float fullBlendTime) {
    ZU_CHECK_MSG(viewInfo != nullptr && viewInfo->variableSlots != nullptr, 0.0f, "viewInfo->pBlendVariables");
    ZU_CHECK_MSG(varIndex >= 0 && varIndex < gChrCntl_NumVariableFns, 0.0f, "varIndex < gChrCntl_NumVariableFns");
    // Answers the target unsmoothed and leaves the slot alone, which also keeps a zero out of the
    // division below.
    ZU_CHECK_MSG(fullBlendTime > 0.0f, target, "fullBlendTime > 0.0f");
    ChrCntl_VariableSlot& slot = viewInfo->variableSlots[varIndex];
    // The slot's word holds the last evaluation time in seconds, as float bits.
    float lastTime = 0.0f;
    std::memcpy(&lastTime, &slot.word, sizeof lastTime);
    const float now = static_cast<float>(GetGameTimeMs()) * 0.001f;
    const float elapsed = now - lastTime;
    // With a blend time of 0.3 s, 0.1 s since the last call gives sin(30 degrees), so half of the
    // remaining gap is closed. A second call at the same time adds nothing.
    if (elapsed >= fullBlendTime) slot.value = target;
    else slot.value += (target - slot.value) * std::sin(elapsed / fullBlendTime * kHalfPi);
    std::memcpy(&slot.word, &now, sizeof now);
    return slot.value;
}

}  // namespace CCTVarFnTable
