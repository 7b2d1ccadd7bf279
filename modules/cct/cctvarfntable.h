#pragma once

// The character toolkit's variable functions: the named blend inputs the
// animation data asks the game for, by index. Most read the player's
// animation variables (Player's PlayerCCTVariables); two are smoothed over
// 0.3 s per animation view. Registered once at start-up. Each function
// asserts and answers 0 for a view without an owner, an owner that is not a
// player, a view without variable slots or an index of 10 or more.
// Main thread only (the animation update).

#include <cstdint>

struct AnimViewInfo;
struct ChrCntl_VariableFn;

namespace CCTVarFnTable {

enum : int32_t { gChrCntl_NumVariableFns = 10 };
constexpr float kBlendTime = 0.3f;
constexpr float kTurnDeltaWeight = 0.8f;

extern const ChrCntl_VariableFn g_table[gChrCntl_NumVariableFns];

// Hands the table and its count to the character toolkit.
void Register();

// value + (target - value) * sin(elapsed / blend time * pi / 2), or the
// target once the blend time has passed since the last evaluation; stores
// the time and value in the view's slot of the index.
float Smooth(AnimViewInfo* viewInfo, int32_t varIndex, float target, float fullBlendTime);

}  // namespace CCTVarFnTable
