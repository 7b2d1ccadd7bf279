// The level services: their members, the fourteen construction steps and
// the teardown.
#include "system/levelservices.h"

#include <new>
#include <type_traits>

#include "framework/core/audio/audiosystem.h"
#include "common/assert.h"
#include "common/hash.h"
#include "common/report.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/persistence/entitydatamanager.h"
#include "framework/core/player/playermanager.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/modules/controllermanager/controllereditor.h"
#include "framework/modules/skid/skidmanager.h"
#include "framework/modules/visuallogic/variablemanager.h"
#include "framework/modules/waypoint/waypoint.h"
#include "framework/core/animated/animateddebug.h"
#include "framework/toolkits/debugtools/debugtool.h"
#include "framework/toolkits/debugtools/debugtooldispatcher.h"
#if !defined(HALDEN_FINAL)
#include "framework/modules/console/consolecommands.h"
#include "framework/modules/console/consolewindow.h"
#endif
#include "framework/toolkits/groupmanager/groupdebuglualibrary.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/lua/luagamelibraries.h"
#include "framework/toolkits/lua/luaint32.h"
#include "framework/toolkits/lua/luamessages.h"
#include "framework/toolkits/lua/luastandardlibraries.h"
#if !defined(HALDEN_FINAL)
#include "framework/toolkits/luadebugger/debugger.h"
#include "framework/toolkits/luadebugger/luadebuggercommunications.h"
#endif
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "graph/graphdebug.h"
#include "graph/graphmanager.h"
#include "graph/navdebugdisplay.h"
#include "graph/pathsearcher.h"
#include "modules/camera/animcamera.h"
#include "modules/cover/coverhintnodemanager.h"
#include "modules/debug/gamedebug.h"
#include "system/multiplayergame.h"
#include "modules/debug/gamedebuglibrary.h"
#include "modules/debug/marketingdebug.h"
#include "modules/gamemusic/gamemusicevents.h"
#include "modules/hud/brightnesstuningscreen.h"
#include "modules/hud/debughud.h"
#include "modules/hud/display2dmanager.h"
#include "modules/npc/abseilhintnodemanager.h"
#include "modules/npc/npcdebug.h"
#include "modules/npc/npcscheduler.h"
#include "modules/npc/npcservices.h"
#include "modules/npc/statemachines/aiscriptedsequencesm.h"
#include "modules/npc/statemachines/npcabseilsm.h"
#include "modules/npc/statemachines/npccoversm.h"
#include "modules/npc/statemachines/npcdeathsm.h"
#include "modules/npc/statemachines/npcgroundmovementsm.h"
#include "modules/npc/statemachines/npcguardsm.h"
#include "modules/npc/statemachines/npcguncombatsm.h"
#include "modules/npc/statemachines/npcgunhandlingsm.h"
#include "modules/npc/statemachines/npcpainsm.h"
#include "modules/npc/statemachines/npcinvestigatesm.h"
#include "modules/npc/statemachines/npcpatrolsm.h"
#include "modules/npc/statemachines/npcsearchsm.h"
#include "modules/npc/statemachines/npcunarmedcombatsm.h"
#include "modules/npc/statemachines/npcvariantsm.h"
#include "modules/npc/statemachines/npcshootsm.h"
#include "modules/npc/scriptingdebug.h"
#include "modules/player/combat/playerdeathstates.h"
#include "modules/player/combat/playerpainsm.h"
#include "modules/player/combat/playerpassivetargetingsm.h"
#include "modules/player/combat/playerreloadsm.h"
#include "modules/player/combat/playerswitchitemsm.h"
#include "modules/player/combat/playertargetingsm.h"
#include "modules/player/combat/playeruseitemsm.h"
#include "modules/player/diveroll/playerdiverollsm.h"
#include "modules/player/focus/playerfocusstatussm.h"
#include "modules/player/focus/playerfocussm.h"
#include "modules/player/groundmovement/playeridlesm.h"
#include "modules/player/handtohand/playerhandtohandsm.h"
#include "modules/player/jetpack/playerjetpackdeathsm.h"
#include "modules/player/jetpack/playerjetpacksm.h"
#include "modules/player/jump/playerjumpsm.h"
#include "modules/player/throwitem/playerthrowitemsm.h"
#include "modules/player/useobject/playeruseobjectsm.h"
#include "modules/player/vault/playervaultsm.h"
#include "modules/player/debugfly/playerdebugflysm.h"
#include "modules/player/vehicle/playervehiclesm.h"
#include "modules/player/whirlet/playerwhirletsm.h"
#include "modules/player/wallcover/playerwallcoversm.h"
#include "modules/player/groundmovement/playerwalkrunsm.h"
#include "modules/player/playerdebug.h"
#include "modules/player/playerlowerbodysm.h"
#include "modules/player/playerragdollsm.h"
#include "modules/player/playerservices.h"
#include "modules/player/playerupperbodysm.h"
#include "modules/player/targetlockedon/playertargetlockedonsm.h"
#include "modules/scoring/objectivemanager.h"
#include "modules/sentient/aisound.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/handtohand/handtohandmachines.h"
#include "modules/sentient/handtohandmanager.h"
#include "modules/sentient/sentient.h"
#include "modules/sentient/sentientservices.h"
#include "modules/sentient/followpathstatemachine.h"
#include "modules/sentient/scriptedsequencesm.h"
#include "modules/sentient/tracktopositionanddirectionsm.h"
#include "modules/utils/utils.h"
#include "modules/whirlet/whirletsm.h"
#include "modules/streaming/streamsetmanager.h"
#include "modules/targeting/targetingmanager.h"
#include "modules/turret/aiturret/aiturretsm.h"
#include "physics/physicsdebug.h"
#include "physics/physicsmanager.h"
#if !defined(HALDEN_FINAL)
#include "physics/havokdebuglibrary.h"
#include "physics/vehicles/vehicledebug.h"
#endif
#include "statemachine/statemachinemanager.h"
#include "system/gameservices.h"
#include "system/servicesteps.h"
#include "system/localplayercount.h"
#if !defined(HALDEN_FINAL)
#include "framework/mainloop/network.h"
#endif

using ServiceSteps::Delete;
using TOVU::StateMachineSys::StateMachineManager;
using ServiceSteps::Make;
using ServiceSteps::Present;

namespace {

// The debug HUD's arrows toward the other players follow the multiplayer
// game's radar option; outside one they are always drawn.
bool PlayerIndicatorsOn() {
    // The match is looked up at each call, so the gate can be installed before a match exists and
    // stays valid after one ends.
    const MultiplayerGame* pGame = MultiplayerGame::GetSingletonPtr();
    return pGame == nullptr || pGame->m_flags.IsSet(MultiplayerGame::FLAG_RADAR);
}

// The focus charge asks the match for the player's upgrades.
bool PlayerHasUpgrade(int32_t player, uint32_t upgrade) {
    // Outside a match the answer is false for each player and upgrade.
    const MultiplayerGame* pGame = MultiplayerGame::GetSingletonPtr();
    return pGame != nullptr && pGame->PlayerHasUpgrade(player, upgrade);
}

// Built in this order for each level and registered by name with the
// state-machine manager. The builds belong to the characters, the NPCs, the
// player, the vehicles and the turrets; a build not linked in yet is null
// and only named.
typedef void (*StateTableBuildFn)();
// One row of the build list. A null build function is skipped by the constructor, but its name is
// still reported.
struct StateTableBuild {
    // This text serves the step report and GetStateTableBuildName. BuildOnce looks tables up by
    // the machine's kTableName instead, so changing this text alone does not change which table is
    // found.
    const char* name;
    StateTableBuildFn build;
};

// The character tables, from the global heap as the stand-ins were. The
// state-machine manager outlives the level, so a table built for an earlier
// level is still there and is kept: its builder asserts a second build.
template <class Machine, bool (*Build)(IAllocator*) = &Machine::BuildStateTable>
void BuildOnce() {
    // Without a manager nothing is built. The constructor reports the step either way, so a
    // reported name is no proof that a table was built in this level.
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr ||
        pManager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(Machine::kTableName)) != nullptr)
        return;
    // The table has to outlive this level along with the manager that holds it, so its memory must
    // not come from anything torn down with the level.
    Build(GetGlobalAllocator());
}
using TOVU::StateMachineSys::HandToHandAttackSM;
using TOVU::StateMachineSys::AITurretMasterSM;
using TOVU::StateMachineSys::AITurretScanSM;
using TOVU::StateMachineSys::AITurretSlaveSM;
using TOVU::StateMachineSys::BackupSM;
using TOVU::StateMachineSys::ChaseSM;
using TOVU::StateMachineSys::DeathSM;
using TOVU::StateMachineSys::DrawGunSM;
using TOVU::StateMachineSys::GunCombatSM;
using TOVU::StateMachineSys::UnarmedCombatSM;
using TOVU::StateMachineSys::PathToPosAndAttackSM;
using TOVU::StateMachineSys::DodgeAndStayVisibleSM;
using TOVU::StateMachineSys::PrepCombatSM;
using TOVU::StateMachineSys::StrafeAttackSM;
using TOVU::StateMachineSys::ProjectileCombatSM;
using TOVU::StateMachineSys::ShootSM;
using TOVU::StateMachineSys::BurstFireSM;
using TOVU::StateMachineSys::ProjectileFireSM;
using TOVU::StateMachineSys::HolsterGunSM;
using TOVU::StateMachineSys::ReloadGunSM;
using TOVU::StateMachineSys::FallingDeathSM;
using TOVU::StateMachineSys::NPCGuardSM;
using TOVU::StateMachineSys::StrafeToPositionSM;
using TOVU::StateMachineSys::InvestigateSM;
using TOVU::StateMachineSys::NPCPatrolSM;
using TOVU::StateMachineSys::SearchSM;
using TOVU::StateMachineSys::StationarySearchSM;
using TOVU::StateMachineSys::NPCShotPainSM;
using TOVU::StateMachineSys::PlayerDeathSM;
using TOVU::StateMachineSys::PlayerDiveRollSM;
using TOVU::StateMachineSys::PlayerJetpackDeathSM;
using TOVU::StateMachineSys::PlayerJetpackSM;
using TOVU::StateMachineSys::PlayerFocusLockedSM;
using TOVU::StateMachineSys::PlayerFocusSM;
using TOVU::StateMachineSys::PlayerFocusStatusSM;
using TOVU::StateMachineSys::PlayerFullBodyUseItemIdleSM;
using TOVU::StateMachineSys::PlayerFullBodyUseItemSM;
using TOVU::StateMachineSys::PlayerHandToHandSM;
using TOVU::StateMachineSys::PlayerInventoryBrowserSM;
using TOVU::StateMachineSys::PlayerThrowItemSM;
using TOVU::StateMachineSys::PlayerJumpSM;
using TOVU::StateMachineSys::PlayerUseObjectSM;
using TOVU::StateMachineSys::PlayerVaultSM;
using TOVU::StateMachineSys::PlayerDebugFlySM;
using TOVU::StateMachineSys::PlayerVehicleSM;
using TOVU::StateMachineSys::PlayerWhirletSM;
using TOVU::StateMachineSys::PlayerWallCoverSM;
using TOVU::StateMachineSys::PlayerPainSM;
using TOVU::StateMachineSys::PlayerPassiveTargetingSM;
using TOVU::StateMachineSys::PlayerRagdollSM;
using TOVU::StateMachineSys::PlayerReloadSM;
using TOVU::StateMachineSys::PlayerSwitchItemSM;
using TOVU::StateMachineSys::PlayerTargetLockedOnSM;
using TOVU::StateMachineSys::PlayerTargetingSM;
using TOVU::StateMachineSys::PlayerUpperBodySM;
using TOVU::StateMachineSys::PlayerUseItemIdleSM;
using TOVU::StateMachineSys::PlayerUseItemSM;
using TOVU::StateMachineSys::PlayerIdleSM;
using TOVU::StateMachineSys::PlayerLogicalSM;
using TOVU::StateMachineSys::PlayerLowerBodySM;
using TOVU::StateMachineSys::PlayerMasterSM;
using TOVU::StateMachineSys::PlayerWalkRunSM;
using TOVU::StateMachineSys::HandToHandComboSM;
using TOVU::StateMachineSys::HandToHandDefendSM;
using TOVU::StateMachineSys::FollowPathStateMachine;
using TOVU::StateMachineSys::CoverDashSM;
using TOVU::StateMachineSys::CoverHurdleSM;
using TOVU::StateMachineSys::CoverIdleSM;
using TOVU::StateMachineSys::CoverPeekSM;
using TOVU::StateMachineSys::CoverShotSM;
using TOVU::StateMachineSys::CoverSM;
using TOVU::StateMachineSys::AbseilCombatSM;
using TOVU::StateMachineSys::AbseilFallingDeathSM;
using TOVU::StateMachineSys::AbseilPainSM;
using TOVU::StateMachineSys::AbseilSM;
using TOVU::StateMachineSys::DefendWayPointsSM;
using TOVU::StateMachineSys::NPCAbseilSM;
using TOVU::StateMachineSys::NPCBazookaSM;
using TOVU::StateMachineSys::ScriptedSequenceSM;
using TOVU::StateMachineSys::TrackToPositionAndDirectionSM;
using TOVU::StateMachineSys::WhirletSM;

// The defend order's combat table runs on the defend machine.
struct DefendWayPointsCombatTable {
    // BuildOnce needs a type with its own kTableName. With the machine's plain name it would find
    // the table that "DefendWayPointsST" built just before and skip this one.
    static constexpr const char* kTableName = DefendWayPointsSM::kCombatTableName;
    // The forwarding gives the second builder the name BuildStateTable, which BuildOnce takes by
    // default.
    static bool BuildStateTable(IAllocator* pAllocator) { return DefendWayPointsSM::BuildCombatStateTable(pAllocator); }
};

// The moving burst's table runs on the burst machine.
struct BurstFireNoAnimTable {
    // The separate name lets BuildOnce check this table apart from the one BurstFireSM builds
    // under its own kTableName. Both rows are needed, as neither build stands in for the other.
    static constexpr const char* kTableName = BurstFireSM::kNoAnimTableName;
    static bool BuildStateTable(IAllocator* pAllocator) { return BurstFireSM::BuildNoAnimStateTable(pAllocator); }
};

// The array order is the build order. GunCombatSM names its builder as a second template argument
// because it does not use the default one. A row with nullptr holds its place in the order and in
// the count without building anything.
constexpr StateTableBuild kStateTableBuilds[] = {
    {"HandToHandAttackST", &BuildOnce<HandToHandAttackSM>},
    {"HandToHandComboST", &BuildOnce<HandToHandComboSM>},
    {"HandToHandDefendST", &BuildOnce<HandToHandDefendSM>},
    {"NPCGuardST", &BuildOnce<NPCGuardSM>}, {"NPCAbseilST", &BuildOnce<NPCAbseilSM>}, {"AbseilST", &BuildOnce<AbseilSM>}, {"AbseilCombatST", &BuildOnce<AbseilCombatSM>},
    {"AbseilPainST", &BuildOnce<AbseilPainSM>}, {"AbseilFallingDeathST", &BuildOnce<AbseilFallingDeathSM>}, {"NPCBazookaST", &BuildOnce<NPCBazookaSM>}, {"ShotPainST", &BuildOnce<NPCShotPainSM>},
    {"ShootST", &BuildOnce<ShootSM>}, {"BurstFireNoAnimST", &BuildOnce<BurstFireNoAnimTable>},
    {"BurstFireST", &BuildOnce<BurstFireSM>}, {"ProjectileFireST", &BuildOnce<ProjectileFireSM>},
    {"ChaseST", &BuildOnce<ChaseSM>}, {"BackupST", &BuildOnce<BackupSM>}, {"BackupTerminateST", nullptr},
    {"StrafeToPositionST", &BuildOnce<StrafeToPositionSM>},
    {"CoverST", &BuildOnce<CoverSM>}, {"CoverDashST", &BuildOnce<CoverDashSM>}, {"CoverIdleST", &BuildOnce<CoverIdleSM>},
    {"CoverShotST", &BuildOnce<CoverShotSM>}, {"CoverPeekST", &BuildOnce<CoverPeekSM>},
    {"CoverHurdleST", &BuildOnce<CoverHurdleSM>}, {"GunCombatST", &BuildOnce<GunCombatSM, &GunCombatSM::BuildGunCombatST>}, {"ProjectileCombatST", &BuildOnce<ProjectileCombatSM>},
    {"ReloadGunST", &BuildOnce<ReloadGunSM>}, {"StrafeAttackST", &BuildOnce<StrafeAttackSM>}, {"DrawGunST", &BuildOnce<DrawGunSM>},
    {"HolsterGunST", &BuildOnce<HolsterGunSM>},
    {"PrepCombatST", &BuildOnce<PrepCombatSM>}, {"DodgeAndStayVisibleST", &BuildOnce<DodgeAndStayVisibleSM>}, {"PathToPosAndAttackST", &BuildOnce<PathToPosAndAttackSM>},
    {"DefendWayPointsST", &BuildOnce<DefendWayPointsSM>},
    {"DefendWayPointsCombatST", &BuildOnce<DefendWayPointsCombatTable>}, {"DeathST", &BuildOnce<DeathSM>},
    {"FallingDeathST", &BuildOnce<FallingDeathSM>}, {"FollowPathST", &BuildOnce<FollowPathStateMachine>}, {"NPCPatrolST", &BuildOnce<NPCPatrolSM>},
    {"InvestigateST", &BuildOnce<InvestigateSM>},
    {"SearchST", &BuildOnce<SearchSM>}, {"StationarySearchST", &BuildOnce<StationarySearchSM>}, {"UnarmedCombatST", &BuildOnce<UnarmedCombatSM>},
    {"scriptedSequenceTable", &BuildOnce<ScriptedSequenceSM>},
    {"trackToPositionAndDirectionStateTable", &BuildOnce<TrackToPositionAndDirectionSM>},
    {"PlayerMasterSM", &BuildOnce<PlayerMasterSM>}, {"PlayerLowerBodySM", &BuildOnce<PlayerLowerBodySM>}, {"PlayerIdleSM", &BuildOnce<PlayerIdleSM>},
    {"PlayerWalkRunSM", &BuildOnce<PlayerWalkRunSM>}, {"PlayerVehicleSM", &BuildOnce<PlayerVehicleSM>}, {"PlayerTargetLockedOnSM", &BuildOnce<PlayerTargetLockedOnSM>},
    {"PlayerDiveRollSM", &BuildOnce<PlayerDiveRollSM>}, {"PlayerDeathSM", &BuildOnce<PlayerDeathSM>}, {"PlayerJetpackSM", &BuildOnce<PlayerJetpackSM>},
    {"PlayerWhirletSM", &BuildOnce<PlayerWhirletSM>}, {"PlayerThrowItemSM", &BuildOnce<PlayerThrowItemSM>}, {"WhirletSM", &BuildOnce<WhirletSM>},
    {"PlayerJetpackDeathSM", &BuildOnce<PlayerJetpackDeathSM>}, {"PlayerPainSM", &BuildOnce<PlayerPainSM>}, {"PlayerUpperBodySM", &BuildOnce<PlayerUpperBodySM>},
    {"PlayerUseItemSM", &BuildOnce<PlayerUseItemSM>}, {"playerFullBodyUseItemStateTable", &BuildOnce<PlayerFullBodyUseItemSM>},
    {"playerUseItemIdleStateTable", &BuildOnce<PlayerUseItemIdleSM>}, {"playerFullBodyUseItemIdleStateTable", &BuildOnce<PlayerFullBodyUseItemIdleSM>},
    {"PlayerSwitchItemSM", &BuildOnce<PlayerSwitchItemSM>}, {"PlayerReloadSM", &BuildOnce<PlayerReloadSM>}, {"PlayerLogicalSM", &BuildOnce<PlayerLogicalSM>},
    {"PlayerTargetingSM", &BuildOnce<PlayerTargetingSM>}, {"PlayerPassiveTargetingSM", &BuildOnce<PlayerPassiveTargetingSM>}, {"PlayerInventoryBrowserSM", &BuildOnce<PlayerInventoryBrowserSM>},
    {"PlayerUseObjectSM", &BuildOnce<PlayerUseObjectSM>}, {"PlayerJumpSM", &BuildOnce<PlayerJumpSM>}, {"PlayerVaultSM", &BuildOnce<PlayerVaultSM>},
    {"PlayerWallCoverSM", &BuildOnce<PlayerWallCoverSM>}, {"playerFocusShotStateTable", &BuildOnce<PlayerFocusStatusSM>}, {"PlayerFocusSM", &BuildOnce<PlayerFocusSM>},
    {"playerFocusLockedStateTable", &BuildOnce<PlayerFocusLockedSM>}, {"PlayerHandToHandSM", &BuildOnce<PlayerHandToHandSM>}, {"PlayerHTHDefenseST", nullptr},
    {"PlayerDebugFlySM", &BuildOnce<PlayerDebugFlySM>}, {"PlayerRagdollSM", &BuildOnce<PlayerRagdollSM>}, {"AITurretScanSM", &BuildOnce<AITurretScanSM>},
    {"aiTurretMasterStateTable", &BuildOnce<AITurretMasterSM>}, {"aiTurretSlaveStateTable", &BuildOnce<AITurretSlaveSM>},
};
// A row added or removed must come with a change to NUM_STATE_TABLE_BUILDS, which also bounds the
// index in GetStateTableBuildName.
static_assert(sizeof(kStateTableBuilds) / sizeof(kStateTableBuilds[0]) == LevelServices::NUM_STATE_TABLE_BUILDS);

#if !defined(HALDEN_FINAL)
// A console's time-out, edit control sizes and text scale.
struct ConsoleSettings {
    // The key that goes into the window's binding, with the binding's other two values left at 0.
    uint16_t key;
    // In milliseconds: 10000 is ten seconds, 60000 a minute.
    uint32_t timeoutMs;
    uint32_t inputCharacters;
    uint32_t historyLines;
    // The log is bounded twice, by its characters and by its segments. The Lua console's 1024
    // characters over 32 segments come to 32 characters a segment on average.
    uint32_t logCharacters;
    uint32_t logSegments;
    // This is not a constructor argument of the window; MakeConsole sets it afterwards.
    float scale;
};
// The values follow the field order of ConsoleSettings: F3, ten seconds, 1024 input characters, 32
// history lines, 1024 log characters in 32 segments, text at 0.6.
constexpr ConsoleSettings kLuaConsole = {KEY_F3, 10000, 1024, 32, 1024, 32, 0.6f};
// Sized for reading rather than typing: the log holds 32 times the characters of the Lua
// console's, while the input takes 256 characters instead of 1024 and the history 8 lines instead
// of 32.
constexpr ConsoleSettings kMessageLogConsole = {KEY_F12, 60000, 256, 8, 32768, 512, 0.55f};
// Like the Lua console but with twice the log, 2048 characters in 64 segments.
constexpr ConsoleSettings kDebugConsole = {KEY_F2, 10000, 1024, 32, 2048, 64, 0.6f};

// The caller owns both the window returned and the script passed in, and DestroyConsoles deletes
// the two separately. Window can be any console class with this constructor signature and
// SetTextScale.
template <class Window>
Window* MakeConsole(const ConsoleSettings& s, ConsoleScript* pScript) {
    // The window itself comes from plain new and is freed with delete. The global allocator is
    // just an argument handed to it. When the allocation fails the result is null.
    Window* pWindow = new (std::nothrow) Window(GetGlobalAllocator(), KeyBinding(s.key, 0, 0), pScript, s.timeoutMs,
                                                CommonHash("debug"), s.inputCharacters, s.historyLines,
                                                s.logCharacters, s.logSegments);
    if (pWindow != nullptr) pWindow->SetTextScale(s.scale);
    return pWindow;
}
#endif
constexpr const char* kMainLuaThreadName = "Main Lua Thread";

// Builds one owned service and reports it. The step text is not made from the arguments, so a
// figure such as the 512 in "GroupManager(512, 5)" has to be changed in both places.
template <class T, class... Args>
void MakeMember(std::unique_ptr<T>& member, const char* pStep, Args&&... args) {
    // A failed allocation leaves the member null without running T's constructor. No step is then
    // reported, so a gap in the reported steps shows which service is absent.
    member.reset(new (std::nothrow) T(std::forward<Args>(args)...));
    if (member != nullptr) ServiceStep(pStep);
}

// The counterpart of MakeMember. A member that was never made reports no step, so the teardown
// report matches what was really built.
template <class T>
void DestroyMember(std::unique_ptr<T>& member, const char* pStep) {
    if (member == nullptr) return;
    // The object is destroyed before the step is reported, so a step seen in the report means that
    // destructor has returned.
    member.reset();
    ServiceStep(pStep);
}

}  // namespace

// Index 0 gives "HandToHandAttackST", and an index at or past the end gives null, so a caller can
// walk the names until null. Rows without a builder are named too.
const char* LevelServices::GetStateTableBuildName(uint32_t index) {
    return index < NUM_STATE_TABLE_BUILDS ? kStateTableBuilds[index].name : nullptr;
}

// The order is part of the contract: DestroyMembers undoes it exactly in reverse. A new member
// goes in here after whatever it depends on, and into DestroyMembers at the mirrored place, inside
// the same build condition.
void LevelServices::CreateMembers() {
    IAllocator* allocator = GetGlobalAllocator();
    // The first service made is the last destroyed, so entity data is there for the whole life of
    // the other members.
    MakeMember(m_entityData, "EntityDataManager(16, allocator)", 16u, allocator);
    MakeMember(m_streamSets, "StreamSetManager()");
    MakeMember(m_groups, "GroupManager(512, 5)", 512u, 5u);
    MakeMember(m_gameMusicEvents, "GameMusicEvents()");
    MakeMember(m_npcScheduler, "NPCScheduler(2)", 2u);
    MakeMember(m_groupDebug, "GroupDebug()");
    MakeMember(m_eventScheduler, "EventScheduler(256)", 256u);
    MakeMember(m_graphs, "GraphManager(allocator, 100)", allocator, 100u);
    // The searcher comes after the graph manager and before its updater, and the teardown keeps
    // that nesting.
    MakeMember(m_pathSearcher, "PathSearcher(allocator, 10, 10, 1, 1000, 50)", allocator, 10u, 10u, 1u, 1000u, 50u);
    MakeMember(m_pathSearcherUpdater, "PathSearcherUpdater()");
    MakeMember(m_variables, "VariableManager(allocator, 128, 640)", allocator, 128u, 640u);
    MakeMember(m_players, "PlayerManager(4)", 4u);
    // The count is not an owned object, so it is reset by hand and reported with ServiceStep
    // directly. MultiplayerLevel's constructor later replaces it with the number of players in the
    // match.
    LocalPlayerCount::Reset();
    ServiceStep("LocalPlayerCount(1)");
    // The script manager and the libraries after it are only constructed here. The Lua state is
    // opened in step 9 of the constructor, when all of them exist.
    MakeMember(m_luaScripts, "LuaScriptManager(allocator)", allocator);
    MakeMember(m_luaStandardLibrary, "LuaStandardLibrary");
    MakeMember(m_luaTableLibrary, "LuaTableLibrary");
    MakeMember(m_luaStringLibrary, "LuaStringLibrary");
    MakeMember(m_luaMathLibrary, "LuaMathLibrary");
    MakeMember(m_luaToluaLibrary, "LuaToluaLibrary");
    MakeMember(m_luaBasePtrLibrary, "LuaBasePtrLibrary");
    MakeMember(m_luaMessageSendLibrary, "LuaMessageSendLibrary");
    MakeMember(m_luaMessageReceiveLibrary, "LuaMessageReceiveLibrary");
    MakeMember(m_luaInt32Library, "LuaInt32Library");
    MakeMember(m_luaTimeLibrary, "LuaTimeLibrary");
    MakeMember(m_luaDebugLibrary, "LuaDebugLibrary");
    MakeMember(m_luaVariableLibrary, "LuaVariableLibrary");
    MakeMember(m_luaGroupLibrary, "LuaGroupLibrary");
#if !defined(HALDEN_FINAL)
    // Made in each development build, whether or not debugging was asked for. Attaching to the Lua
    // state is a separate decision in step 9, which tests IsEnabled.
    MakeMember(m_luaDebugger, "LuaDebuggerCommunications(network poll)", NetworkPoll);
#endif
#if !defined(HALDEN_FINAL)
    // These two libraries are left out of Final, while GameDebugLibrary and GroupDebugLuaLibrary
    // below are made in every build.
    MakeMember(m_playerLua, "PlayerDebugLuaLibrary");
    MakeMember(m_npcLua, "NPCDebugLuaLibrary");
#endif
    MakeMember(m_gameDebugLua, "GameDebugLibrary");
#if !defined(HALDEN_FINAL)
    MakeMember(m_havokDebugLua, "HavokDebugLibrary");
#endif
    MakeMember(m_groupDebugLua, "GroupDebugLuaLibrary");
}

// The members would also be freed by their unique_ptrs, but then in the order the class declares
// them and without a report. Doing it by hand fixes the order as the reverse of CreateMembers and
// names each step.
void LevelServices::DestroyMembers() {
    DestroyMember(m_groupDebugLua, "~GroupDebugLuaLibrary");
#if !defined(HALDEN_FINAL)
    DestroyMember(m_havokDebugLua, "~HavokDebugLibrary");
#endif
    DestroyMember(m_gameDebugLua, "~GameDebugLibrary");
#if !defined(HALDEN_FINAL)
    DestroyMember(m_npcLua, "~NPCDebugLuaLibrary");
    DestroyMember(m_playerLua, "~PlayerDebugLuaLibrary");
#endif
#if !defined(HALDEN_FINAL)
    // The debugger's connection to the Lua state has been shut down by the destructor before this
    // point, so only the object is left to free.
    DestroyMember(m_luaDebugger, "~LuaDebuggerCommunications");
#endif
    DestroyMember(m_luaGroupLibrary, "~LuaGroupLibrary");
    DestroyMember(m_luaVariableLibrary, "~LuaVariableLibrary");
    DestroyMember(m_luaDebugLibrary, "~LuaDebugLibrary");
    DestroyMember(m_luaTimeLibrary, "~LuaTimeLibrary");
    DestroyMember(m_luaInt32Library, "~LuaInt32Library");
    DestroyMember(m_luaMessageReceiveLibrary, "~LuaMessageReceiveLibrary");
    DestroyMember(m_luaMessageSendLibrary, "~LuaMessageSendLibrary");
    DestroyMember(m_luaBasePtrLibrary, "~LuaBasePtrLibrary");
    DestroyMember(m_luaToluaLibrary, "~LuaToluaLibrary");
    DestroyMember(m_luaMathLibrary, "~LuaMathLibrary");
    DestroyMember(m_luaStringLibrary, "~LuaStringLibrary");
    DestroyMember(m_luaTableLibrary, "~LuaTableLibrary");
    DestroyMember(m_luaStandardLibrary, "~LuaStandardLibrary");
    // The manager goes after all the libraries made on top of it. Its Lua state was closed earlier
    // by the destructor, so the libraries are freed with no state open.
    DestroyMember(m_luaScripts, "~LuaScriptManager");
    // There is no object to destroy. The step is reported so that the teardown mirrors the
    // "LocalPlayerCount(1)" step of the construction.
    ServiceStep("~LocalPlayerCount");
    DestroyMember(m_players, "~PlayerManager");
    DestroyMember(m_variables, "~VariableManager");
    // The updater goes first, then the searcher, then the graphs, so none of the three outlives
    // one that was made before it.
    DestroyMember(m_pathSearcherUpdater, "~PathSearcherUpdater");
    DestroyMember(m_pathSearcher, "~PathSearcher");
    DestroyMember(m_graphs, "~GraphManager");
    DestroyMember(m_eventScheduler, "~EventScheduler");
    DestroyMember(m_groupDebug, "~GroupDebug");
    DestroyMember(m_npcScheduler, "~NPCScheduler");
    // The music conditions were given to this object by NPCServices and Player. Both had their
    // OnLevelEnd call at the very start of the destructor, while it was still alive.
    DestroyMember(m_gameMusicEvents, "~GameMusicEvents");
    DestroyMember(m_groups, "~GroupManager");
    DestroyMember(m_streamSets, "~StreamSetManager");
    DestroyMember(m_entityData, "~EntityDataManager");
}

// Does nothing in Final. The Lua and debug consoles open with F3 and F2, the message log with F12,
// and each window has a script object of its own.
void LevelServices::CreateConsoles() {
#if !defined(HALDEN_FINAL)
    // Each script is made before its window, because the window takes the script's pointer in its
    // constructor.
    m_pLuaScript = new (std::nothrow) ConsoleLuaScript;
    m_pLuaConsole = MakeConsole<ConsoleWindow>(kLuaConsole, m_pLuaScript);
    m_pMessageLogScript = new (std::nothrow) ConsoleMessageLogScript;
    m_pMessageLogConsole = MakeConsole<MessageLogConsole>(kMessageLogConsole, m_pMessageLogScript);
    m_pDebugScript = new (std::nothrow) ConsoleDebugScript;
    m_pDebugConsole = MakeConsole<DebugConsole>(kDebugConsole, m_pDebugScript);
    // One step stands for all three consoles, unlike the members, which are reported one at a
    // time.
    ServiceStep("consoles");
#endif
}

void LevelServices::DestroyConsoles() {
#if !defined(HALDEN_FINAL)
    // Each window goes before its script, since the window was given a pointer to it. Deleting a
    // null pointer does nothing, so a console that could not be made needs no check.
    delete m_pLuaConsole;
    delete m_pLuaScript;
    // The command was registered after the consoles were made, so it is withdrawn before the debug
    // console and its script are deleted.
    UnregisterCpuGpuCommand();
    delete m_pDebugConsole;
    delete m_pDebugScript;
    delete m_pMessageLogConsole;
    delete m_pMessageLogScript;
    // Clearing the pointers makes a second call harmless to the consoles and keeps later teardown
    // code from reaching a freed window.
    m_pLuaConsole = m_pMessageLogConsole = m_pDebugConsole = nullptr;
    m_pLuaScript = nullptr;
    m_pMessageLogScript = nullptr;
    m_pDebugScript = nullptr;
    ServiceStep("~consoles");
#endif
}

// The members are made first because later steps use them: the groups, the Lua manager and the
// music events among them. The remaining services are made through Make or their own Create and
// are not held in members, so the destructor has to name each one. Optional services are tested
// for null before use, so the sequence carries on when one is absent.
LevelServices::LevelServices(GameServices* pOwner) : m_pOwner(pOwner) {
    IAllocator* allocator = GetGlobalAllocator();
    CreateMembers();
    // 1-3: the scene and the per-level gameplay managers.
    Make<SkidManager>("SkidManager(16, 8, 128, 128, 10.0)", 16u, 8u, 128u, 128u, 10.0f);
    Make<Display2DManager>("Display2DManager()");
    Make<DebugHUD>("DebugHUD()");
    // The HUD gets a function instead of a fixed value, so a radar option changed during the match
    // takes effect the next time the gate is asked.
    if (DebugHUD* pHud = DebugHUD::GetSingletonPtr()) pHud->SetIndicatorGate(&PlayerIndicatorsOn);
    Make<BrightnessTuningScreen>("BrightnessTuningScreen()");
    Make<SceneManager>("SceneManager()");
    // PhysicsManager is made by its own Create instead of Make, so the check and the report are
    // written out here. The same holds for CollisionDebug and VehicleDebug below.
    if (PhysicsManager::Create() != nullptr) ServiceStep("PhysicsManager()");
    // This comes after the physics manager has been created and before any step that could bring
    // characters or vehicles into the level.
    DisableLevelCollisionPair();
    ServiceStep("level collision setting");
#if !defined(HALDEN_FINAL)
    if (CollisionDebug::Create() != nullptr) ServiceStep("CollisionDebug()");
#endif
    Make<AnimCameraResourceHandler>("AnimCameraResourceHandler(allocator)", allocator);
    Make<HandToHandManager>("HandToHandManager(allocator)", allocator);
    Make<WaypointSystem>("WaypointSystem(64)", 64u);
    Make<CoverHintNodeManager>("CoverHintNodeManager(512)", 512u);
    Make<AbseilHintNodeManager>("AbseilHintNodeManager(128)", 128u);
#if !defined(HALDEN_FINAL)
    Make<NavDebugDisplay>("NavDebugDisplay()");
#endif
    // 4-6: messages, the game time and the groups.
    RegisterAISoundMsg();
    // Both messages are registered before the state tables and displays are built, and the
    // destructor withdraws them in the opposite order.
    RegisterDamageMsg();
    ServiceStep("iMsgAISound, iMsgDamage");
    InitTime();
    ServiceStep("game time");
    // The default groups are registered before the teams' groups. Both need m_groups, which
    // CreateMembers has already made.
    RegisterDefaultGroups();
    Sentient::RegisterTeamGroups();
    ServiceStep("groups");
    // 7: the state tables.
    TOVU::StateMachineSys::PlayerFocusStatusSM::SetUpgradeQuery(&PlayerHasUpgrade);
    // On a later level the tables are still with the state-machine manager and BuildOnce returns
    // early, yet the same names are reported in the same order. The report is therefore alike for
    // the first level and the next.
    for (const StateTableBuild& build : kStateTableBuilds) {
        if (build.build != nullptr) build.build();
        ServiceStep(build.name);
    }
    // 8: targeting and the debug displays.
    Make<TargetingManager>("TargetingManager(6, 128, 64)", 6u, 128u, 64u);
#if !defined(HALDEN_FINAL)
    // The displays from here to VehicleDebug exist in development builds only, so code built for
    // Final must not count on them.
    Make<PlayerDebug>("PlayerDebug()");
    Make<GraphDebug>("GraphDebug()");
    Make<ScriptingDebug>("ScriptingDebug()");
    Make<AnimatedDebug>("AnimatedDebug()");
    Make<NPCDebug>("NPCDebug()");
    Make<GameDebug>("GameDebug()");
    Make<MarketingDebug>("MarketingDebug()");
    if (VehicleDebug::Create() != nullptr) ServiceStep("VehicleDebug()");
#endif
    // 9: the main Lua state.
    if (m_luaScripts != nullptr) {
        // The state is opened after all the library objects exist and before the level start
        // hooks. The destructor closes it but leaves the manager to DestroyMembers.
        m_luaScripts->Open();
#if !defined(HALDEN_FINAL)
        // The debugger touches the game's state only when it was switched on.
        if (LuaDebuggerCommunications::IsEnabled() && Zu::LuaDebug::Init(m_luaScripts->GetLuaState(), nullptr, 1))
            Zu::LuaDebug::SetThreadName(m_luaScripts->GetLuaState(), kMainLuaThreadName);
#endif
        ServiceStep("Lua opened");
    }
    // 10: cameras, the audio system's level and the metrics.
    CameraManager::Create();
    // Success is read from the singleton rather than from Create's result, and the step is
    // reported only when the manager is there.
    if (CameraManager::GetSingletonPtr() != nullptr) ServiceStep("CameraManager()");
    // The audio system is looked up, not made: it belongs to a longer life than the level's. The
    // destructor therefore stops its music and streams but does not delete it.
    if (Audio::System* audio = Present<Audio::System>()) audio->OnLevelStart();
    // The played flag stays after the level ends, so the front end opens on
    // the level's scores until a score reset clears it.
    if (ObjectiveManager* objectives = Present<ObjectiveManager>()) {
        // Paired with Stop in the destructor, which leaves the objective manager itself in place.
        objectives->Start();
        objectives->SetLevelPlayed();
    }
    ServiceStep("level start hooks");
    // 11-13: the development tools.
    CreateConsoles();
#if !defined(HALDEN_FINAL)
    // Registered once the consoles exist; DestroyConsoles takes it back.
    RegisterCpuGpuCommand();
    ServiceStep("CpuGpu");
    // The tool belongs to this object, while the dispatcher only gets a pointer to it. Without a
    // dispatcher no tool is made and the pointer stays as it was.
    if (DebugToolDispatcher* dispatcher = Present<DebugToolDispatcher>()) {
        m_pControllerEditorTool = new (std::nothrow) ControllerEditorTool;
        // A full dispatcher leaves the tool unbound: it goes at once.
        if (m_pControllerEditorTool != nullptr &&
            !dispatcher->RegisterTool(m_pControllerEditorTool, KeyBinding(KEY_F1, 0, 0))) {
            delete m_pControllerEditorTool;
            m_pControllerEditorTool = nullptr;
        }
        if (m_pControllerEditorTool != nullptr) ServiceStep("controller editor tool");
    }
#endif
    // 14: the game-music conditions.
    if (m_gameMusicEvents != nullptr) {
        // The events object is passed by reference and lives until DestroyMembers, so it outlasts
        // the level end hooks of both classes that fill it.
        NPCServices::SetMusicConditions(*m_gameMusicEvents);
        Player::SetMusicConditions(*m_gameMusicEvents);
        ServiceStep("game-music conditions");
    }
}

// The teardown is not a plain reversal of the constructor. It first stops whatever acts on the
// level, then deletes the entities and resources, then the managers they relied on, and the
// members last. The state tables are left alone because their manager keeps them for the next
// level.
LevelServices::~LevelServices() {
    // These hooks run before anything is taken down, so they can still reach every service of the
    // level.
    Player::OnLevelEnd();
    NPCServices::OnLevelEnd();
    ServiceStep("~level end hooks");
#if !defined(HALDEN_FINAL)
    if (m_pControllerEditorTool != nullptr) {
        // The dispatcher is looked up again because it is not owned here and may already be gone.
        // While it exists it must drop the tool before the delete, or it would keep a dangling
        // pointer. The tool is freed in both cases.
        if (DebugToolDispatcher* dispatcher = DebugToolDispatcher::GetSingletonPtr())
            dispatcher->UnregisterTool(m_pControllerEditorTool);
        delete m_pControllerEditorTool;
        m_pControllerEditorTool = nullptr;
        ServiceStep("~controller editor tool");
    }
#endif
    // The consoles go while the Lua state is still open, so the Lua console's script never
    // outlives the state.
    DestroyConsoles();
    // The metrics and the music stop before the entities are deleted, so neither runs on through
    // the emptying of the level.
    if (ObjectiveManager* objectives = ObjectiveManager::GetSingletonPtr()) objectives->Stop();
    if (Audio::System* audio = Audio::System::GetSingletonPtr()) audio->StopAllMusicAndStreams();
    ServiceStep("~level metrics and audio");
    // Entities and resources go while physics and the managers they use live.
    if (SimManager* sim = SimManager::GetSingletonPtr()) sim->DeleteAllEntities();
    // Resources follow the entities, so an entity's destructor can still use the resources it
    // refers to.
    CResourceManager::RemoveAll();
    ServiceStep("~entities and resources");
    // The screen services go after the entities, and in the reverse of the order they were made:
    // the tuning screen, the debug HUD, then the 2D manager.
    Delete<BrightnessTuningScreen>("~BrightnessTuningScreen");
    Delete<DebugHUD>("~DebugHUD");
    Delete<Display2DManager>("~Display2DManager");
    // The manager has its own Destroy, so the test keeps the report to a manager that was really
    // there, as at its creation.
    if (CameraManager::GetSingletonPtr() != nullptr) {
        CameraManager::Destroy();
        ServiceStep("~CameraManager");
    }
    Delete<SkidManager>("~SkidManager");
    if (m_luaScripts != nullptr) {
#if !defined(HALDEN_FINAL)
        // The debugger works on the manager's Lua state, so it has to be shut down before Close.
        // The test covers a session in which debugging was never switched on and Init never ran.
        if (Zu::LuaDebug::LuaX::IsInitialised()) Zu::LuaDebug::Shutdown();
#endif
        // Only the state ends here. The manager and its libraries stay as objects until
        // DestroyMembers.
        m_luaScripts->Close();
        ServiceStep("~Lua closed");
    }
    // Game time ends after the entities and Lua are gone, so neither can ask for the time once it
    // is shut down.
    ShutdownTime();
    ServiceStep("~game time");
    UnregisterDamageMsg();
    UnregisterAISoundMsg();
    ServiceStep("~iMsgDamage, iMsgAISound");
    // From here to AnimCameraResourceHandler the services go in the exact reverse of their
    // construction order.
    Delete<NavDebugDisplay>("~NavDebugDisplay");
    Delete<AbseilHintNodeManager>("~AbseilHintNodeManager");
    Delete<CoverHintNodeManager>("~CoverHintNodeManager");
    Delete<WaypointSystem>("~WaypointSystem");
    Delete<HandToHandManager>("~HandToHandManager");
    Delete<AnimCameraResourceHandler>("~AnimCameraResourceHandler");
    // Physics can go only now that DeleteAllEntities has run, because entities being deleted may
    // still have to take their bodies out of it.
    if (PhysicsManager::GetSingletonPtr() != nullptr) {
        PhysicsManager::Destroy();
        ServiceStep("~PhysicsManager");
    }
    // The scene manager was made just before physics and goes just after it, so it exists for the
    // whole life of the physics manager.
    Delete<SceneManager>("~SceneManager");
#if !defined(HALDEN_FINAL)
    // This display is deleted when the physics manager is already gone, so its destructor must not
    // reach for it.
    Delete<CollisionDebug>("~CollisionDebug");
    Delete<VehicleDebug>("~VehicleDebug");
#endif
    Delete<GameDebug>("~GameDebug");
    Delete<MarketingDebug>("~MarketingDebug");
    Delete<NPCDebug>("~NPCDebug");
    Delete<AnimatedDebug>("~AnimatedDebug");
#if !defined(HALDEN_FINAL)
    Delete<ScriptingDebug>("~ScriptingDebug");
#endif
    Delete<GraphDebug>("~GraphDebug");
    Delete<PlayerDebug>("~PlayerDebug");
    // TargetingManager was made first in step 8 and goes after all the debug displays that were
    // made on top of it.
    Delete<TargetingManager>("~TargetingManager");
    // The members go last, because the entities, Lua and the managers above could use them until
    // now. Every unique_ptr handled there is null afterwards, so the automatic member destruction
    // that follows finds nothing left in them.
    DestroyMembers();
}
