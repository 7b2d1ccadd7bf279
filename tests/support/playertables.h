/*
 * Runs a fixed list of static BuildStateTable functions in order, handing the same allocator to
 * each, and folds their results into one bool. Nothing is kept here between calls: whatever the
 * builds set up lives with the machines' own code. A test calls it once its state-machine manager
 * stands, and checks the result before it relies on any of the tables.
 */
#pragma once

// Builds every state table of the player's machines that exists so far
// (with the track-to-position table a corner dive runs and the
// character base's hand-to-hand tables) for a fresh
// state-machine manager, after the stand-ins of the tables still missing.
// Whether every build succeeded.

#include "common/allocator.h"
#include "modules/player/combat/playerdeathstates.h"
#include "modules/player/combat/playerpainsm.h"
#include "modules/player/combat/playerpassivetargetingsm.h"
#include "modules/player/combat/playerreloadsm.h"
#include "modules/player/combat/playerswitchitemsm.h"
#include "modules/player/combat/playertargetingsm.h"
#include "modules/player/combat/playeruseitemsm.h"
#include "modules/player/diveroll/playerdiverollsm.h"
#include "modules/player/focus/playerfocussm.h"
#include "modules/player/focus/playerfocusstatussm.h"
#include "modules/player/groundmovement/playeridlesm.h"
#include "modules/player/handtohand/playerhandtohandsm.h"
#include "modules/player/jetpack/playerjetpackdeathsm.h"
#include "modules/player/jetpack/playerjetpacksm.h"
#include "modules/player/jump/playerjumpsm.h"
#include "modules/player/throwitem/playerthrowitemsm.h"
#include "modules/player/useobject/playeruseobjectsm.h"
#include "modules/player/debugfly/playerdebugflysm.h"
#include "modules/player/vehicle/playervehiclesm.h"
#include "modules/player/whirlet/playerwhirletsm.h"
#include "modules/player/vault/playervaultsm.h"
#include "modules/player/wallcover/playerwallcoversm.h"
#include "modules/player/groundmovement/playerwalkrunsm.h"
#include "modules/player/playerlowerbodysm.h"
#include "modules/player/playerragdollsm.h"
#include "modules/player/playersm.h"
#include "modules/player/playerupperbodysm.h"
#include "modules/player/targetlockedon/playertargetlockedonsm.h"
#include "modules/sentient/handtohand/handtohandmachines.h"
#include "modules/sentient/tracktopositionanddirectionsm.h"

namespace test {

// The allocator goes to the builders as it came; it is neither checked nor used here. False says
// that at least one build failed, but not which one, and tables built before or after the failure
// are not undone.
inline bool BuildPlayerStateTables(IAllocator* pAllocator) {
    using namespace TOVU::StateMachineSys;
    // Plain function pointers, so an entry must be a static member that takes an IAllocator* and
    // returns bool. The array takes its length from the list, so a new machine needs its header
    // above and one entry here. Entries run from left to right, row by row.
    bool (*const builds[])(IAllocator*) = {
        &PlayerMasterSM::BuildStateTable,        &PlayerLogicalSM::BuildStateTable,
        &PlayerLowerBodySM::BuildStateTable,     &PlayerIdleSM::BuildStateTable,
        &PlayerWalkRunSM::BuildStateTable,       &PlayerUpperBodySM::BuildStateTable,
        &PlayerPainSM::BuildStateTable,          &PlayerDeathSM::BuildStateTable,
        &PlayerRagdollSM::BuildStateTable,       &PlayerReloadSM::BuildStateTable,
        &PlayerSwitchItemSM::BuildStateTable,    &PlayerInventoryBrowserSM::BuildStateTable,
        &PlayerUseItemSM::BuildStateTable,       &PlayerFullBodyUseItemSM::BuildStateTable,
        &PlayerUseItemIdleSM::BuildStateTable,   &PlayerFullBodyUseItemIdleSM::BuildStateTable,
        &PlayerTargetingSM::BuildStateTable,     &PlayerPassiveTargetingSM::BuildStateTable,
        &PlayerTargetLockedOnSM::BuildStateTable, &PlayerDiveRollSM::BuildStateTable,
        &TrackToPositionAndDirectionSM::BuildStateTable,
        &PlayerFocusStatusSM::BuildStateTable,   &PlayerFocusSM::BuildStateTable,
        &PlayerFocusLockedSM::BuildStateTable,   &PlayerVaultSM::BuildStateTable,
        &PlayerJumpSM::BuildStateTable,          &PlayerUseObjectSM::BuildStateTable,
        &PlayerHandToHandSM::BuildStateTable,    &PlayerThrowItemSM::BuildStateTable,
        &HandToHandAttackSM::BuildStateTable,    &HandToHandComboSM::BuildStateTable,
        &HandToHandDefendSM::BuildStateTable,    &PlayerWallCoverSM::BuildStateTable,
        &PlayerVehicleSM::BuildStateTable,       &PlayerWhirletSM::BuildStateTable,
        &PlayerDebugFlySM::BuildStateTable,      &PlayerJetpackSM::BuildStateTable,
        &PlayerJetpackDeathSM::BuildStateTable,
    };
    bool ok = true;
    // The call stands to the left of && so that it runs even when ok is already false; with the
    // operands swapped, the first failure would skip the builds after it. If the third build alone
    // fails, ok turns false there, the rest still run, and false is returned.
    for (auto build : builds) ok = build(pAllocator) && ok;
    return ok;
}

}  // namespace test
