// The level services: members and steps in order, the state tables of each
// level, the teardown order, the key-14 tool across levels and the
// accessors after a level.
#include "system/levelservices.h"

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/camera/cameramanager.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "framework/core/persistence/entitydatamanager.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/modules/skid/skidmanager.h"
#include "framework/modules/waypoint/waypoint.h"
#include "framework/core/animated/animateddebug.h"
#include "framework/toolkits/debugtools/debugtool.h"
#include "framework/toolkits/debugtools/debugtooldispatcher.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/luadebugger/debugger.h"
#include "framework/toolkits/luadebugger/luadebuggercommunications.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"
#include "modules/cover/coverhintnodemanager.h"
#if !defined(HALDEN_FINAL)
#include "framework/modules/console/consolecommands.h"
#include "framework/modules/console/consolewindow.h"
#endif
#include "modules/gamemusic/gamemusicevents.h"
#include "modules/npc/abseilhintnodemanager.h"
#include "modules/scoring/objectivemanager.h"
#include "modules/sentient/handtohandmanager.h"
#include "modules/targeting/targetingmanager.h"
#include "physics/physicsmanager.h"
#include "statemachine/statemachinemanager.h"
#include "system/gameservices.h"
#include "tests/system/shellfixture.h"
#include "tests/support/configuration.h"

namespace {

// The steps in the order they were reported. It is global because the observer is a plain function
// that gets the step's name and nothing else.
std::vector<std::string> g_steps;
// Stores a copy as a string, so the name need not outlive the call.
void RecordStep(const char* pStep) { g_steps.push_back(pStep); }

class LevelServicesTest : public test::ShellTest {
protected:
    // The list is emptied and the observer set only after Start, so the first entry is the first
    // step of the level services a test creates. The offsets used with Slice rely on that.
    void SetUp() override {
        ShellTest::SetUp();
        Start();
        g_steps.clear();
        SetServiceStepObserver(RecordStep);
    }
    // The observer stays set while the shell is torn down, so steps reported in that time still
    // have a place to go, and it is removed last.
    void TearDown() override {
        ShellTest::TearDown();
        SetServiceStepObserver(nullptr);
    }
    // Gives the index of the first match, or g_steps.size() if the step was not reported. Tests
    // compare with that size to check that a step is absent.
    static size_t At(const std::string& step) {
        return static_cast<size_t>(std::find(g_steps.begin(), g_steps.end(), step) - g_steps.begin());
    }
};

// The names carry the constructor arguments, so a changed capacity such as EventScheduler(256)
// fails the order test just as a moved member does. The lengths of these lists also place the
// slices that follow, so a new step must be entered at its exact position.
const std::vector<std::string> kMembers = test::BuildSteps({
    "EntityDataManager(16, allocator)", "StreamSetManager()", "GroupManager(512, 5)", "GameMusicEvents()",
    "NPCScheduler(2)", "GroupDebug()", "EventScheduler(256)", "GraphManager(allocator, 100)",
    "PathSearcher(allocator, 10, 10, 1, 1000, 50)", "PathSearcherUpdater()", "VariableManager(allocator, 128, 640)", "PlayerManager(4)",
    "LocalPlayerCount(1)", "LuaScriptManager(allocator)", "LuaStandardLibrary", "LuaTableLibrary", "LuaStringLibrary", "LuaMathLibrary", "LuaToluaLibrary", "LuaBasePtrLibrary", "LuaMessageSendLibrary", "LuaMessageReceiveLibrary", "LuaInt32Library", "LuaTimeLibrary", "LuaDebugLibrary", "LuaVariableLibrary", "LuaGroupLibrary", "dev:LuaDebuggerCommunications(network poll)",
    "dev:PlayerDebugLuaLibrary", "dev:NPCDebugLuaLibrary", "GameDebugLibrary", "dev:HavokDebugLibrary", "GroupDebugLuaLibrary"});

// The first steps after the members, up to the groups.
const std::vector<std::string> kFirstSteps = test::BuildSteps({
    "SkidManager(16, 8, 128, 128, 10.0)", "Display2DManager()", "DebugHUD()", "BrightnessTuningScreen()",
    "SceneManager()", "PhysicsManager()", "level collision setting", "dev:CollisionDebug()",
    "AnimCameraResourceHandler(allocator)", "HandToHandManager(allocator)", "WaypointSystem(64)",
    "CoverHintNodeManager(512)", "AbseilHintNodeManager(128)", "dev:NavDebugDisplay()", "iMsgAISound, iMsgDamage",
    "game time", "groups"});

// The last steps after the state tables.
const std::vector<std::string> kLastSteps = test::BuildSteps({
    "TargetingManager(6, 128, 64)", "dev:PlayerDebug()", "dev:GraphDebug()", "dev:ScriptingDebug()", "dev:AnimatedDebug()",
    "dev:NPCDebug()", "dev:GameDebug()", "dev:MarketingDebug()", "dev:VehicleDebug()", "Lua opened",
    "CameraManager()", "level start hooks", "dev:consoles", "dev:CpuGpu", "dev:controller editor tool", "game-music conditions"});

// Clamps both ends to the recorded steps, so a run that stopped early fails the comparison and
// does not read past the end. With 10 steps, from 8 and count 5 gives the last two, and from 12
// gives none.
std::vector<std::string> Slice(size_t from, size_t count) {
    from = std::min(from, g_steps.size());
    return std::vector<std::string>(g_steps.begin() + from, g_steps.begin() + std::min(g_steps.size(), from + count));
}

// The per-level singletons still alive.
std::vector<std::string> LiveLevelManagers() {
    // The managers share no base class, so their addresses are held as plain void pointers.
    // GetSingletonPtr is used because a missing manager is a normal answer here, while
    // GetSingleton would report a failed check.
    const std::pair<const char*, const void*> managers[] = {
        {"EntityDataManager", EntityDataManager::GetSingletonPtr()},
        {"GroupManager", GroupManager::GetSingletonPtr()},
        {"EventScheduler", EventScheduler::GetSingletonPtr()},
        {"GameMusicEvents", GameMusicEvents::GetSingletonPtr()},
        {"LuaScriptManager", LuaScriptManager::GetSingletonPtr()},
        {"LuaDebuggerCommunications", LuaDebuggerCommunications::GetSingletonPtr()},
        {"TargetingManager", TargetingManager::GetSingletonPtr()},
        {"CoverHintNodeManager", CoverHintNodeManager::GetSingletonPtr()},
        {"AbseilHintNodeManager", AbseilHintNodeManager::GetSingletonPtr()},
        {"HandToHandManager", HandToHandManager::GetSingletonPtr()},
        {"WaypointSystem", WaypointSystem::GetSingletonPtr()},
        {"SceneManager", SceneManager::GetSingletonPtr()},
        {"SkidManager", SkidManager::GetSingletonPtr()},
        {"AnimatedDebug", AnimatedDebug::GetSingletonPtr()},
        {"PhysicsManager", PhysicsManager::GetSingletonPtr()},
        {"CameraManager", CameraManager::GetSingletonPtr()},
#if !defined(HALDEN_FINAL)
        {"MessageLogConsole", MessageLogConsole::GetSingletonPtr()},
#endif
    };
    return test::LiveManagerNames(managers);
}

TEST_F(LevelServicesTest, MembersThenStepsThenTheStateTablesInOrder) {
    ObjectiveManager::GetSingleton().ClearScore();
    CreateLevelServices();
    // Stops the test here if nothing was built, because the lines below use the singletons
    // directly.
    ASSERT_TRUE(HasLevelServices());
    EXPECT_EQ(Slice(0, kMembers.size()), kMembers);
    EXPECT_EQ(Slice(kMembers.size(), kFirstSteps.size()), kFirstSteps);
    // Index of the first state table: everything before it is a member or a first step.
    const size_t tables = kMembers.size() + kFirstSteps.size();
    // These names come from LevelServices itself, which saves a second copy of the long list. The
    // fixed names checked below, at 0, 19, 46 and the end, pin the order independently of it.
    std::vector<std::string> expectedTables;
    for (uint32_t i = 0; i < LevelServices::NUM_STATE_TABLE_BUILDS; ++i)
        expectedTables.push_back(LevelServices::GetStateTableBuildName(i));
    EXPECT_EQ(Slice(tables, expectedTables.size()), expectedTables);
    EXPECT_EQ(expectedTables.front(), "HandToHandAttackST");
    EXPECT_EQ(expectedTables[19], "CoverST");
    EXPECT_EQ(expectedTables[46], "PlayerMasterSM");
    EXPECT_EQ(expectedTables.back(), "aiTurretSlaveStateTable");
    EXPECT_EQ(Slice(tables + expectedTables.size(), kLastSteps.size()), kLastSteps);
    // The slices above lie end to end from index 0, so an equal total shows that no step follows
    // the last list.
    EXPECT_EQ(g_steps.size(), tables + expectedTables.size() + kLastSteps.size());

    // What the steps set up.
    EXPECT_EQ(SkidManager::GetSingleton().GetFadeTime(), 10.0f);
    // The capacity is the 64 named in the step WaypointSystem(64).
    EXPECT_EQ(WaypointSystem::GetSingleton().GetCapacity(), 64u);
    EXPECT_TRUE(ObjectiveManager::GetSingleton().IsActive());
    EXPECT_TRUE(ObjectiveManager::GetSingleton().IsLevelPlayed());
    // Final has no debug libraries: the Havok, player and NPC ones.
    // Final opens no debug libraries.
    EXPECT_EQ(LuaScriptManager::GetSingleton().GetNumLibraries(), test::kDevelopmentTools ? 18u : 15u);
    EXPECT_NE(LuaScriptManager::GetSingleton().GetLuaState(), nullptr);
    // The level's own tables, the last of which once stood in as one-state
    // placeholders.
    for (const char* name : {"CoverST", "CoverDashST", "CoverIdleST", "CoverShotST", "CoverPeekST", "CoverHurdleST",
                             "NPCBazookaST", "NPCAbseilST", "AbseilST", "AbseilCombatST", "AbseilPainST",
                             "AbseilFallingDeathST", "DefendWayPointsST", "DefendWayPointsCombatST",
                             "aiTurretScanStateTable", "aiTurretMasterStateTable", "aiTurretSlaveStateTable"})
        EXPECT_NE(TOVU::StateMachineSys::StateMachineManager::GetSingleton().GetStateTableFromID(
                      TOVU::StateMachineSys::StateMachineManager::GetStateTableIDFromName(name)),
                  nullptr)
            << name;
    // Slot 0 has no condition; the slots from 1 up to NUM_SLOTS - 1 must all have been filled by
    // the last step.
    const GameMusicEvents& music = GameMusicEvents::GetSingleton();
    EXPECT_EQ(music.GetCondition(0), nullptr);
    for (uint32_t slot = 1; slot < GameMusicEvents::NUM_SLOTS; ++slot) EXPECT_NE(music.GetCondition(slot), nullptr);
#if !defined(HALDEN_FINAL)
    EXPECT_TRUE(AnimatedDebug::GetSingleton().GetEnableBlends());
    // The debugger leaves the game's state alone unless it was switched on.
    EXPECT_FALSE(Zu::LuaDebug::LuaX::IsInitialised());
    const MessageLogConsole& messages = MessageLogConsole::GetSingleton();
    // Compares addresses: the tool bound to F12 must be the message log itself, and not just some
    // tool.
    EXPECT_EQ(DebugToolDispatcher::GetSingleton().FindTool(KeyBinding(KEY_F12, 0, 0)), &messages);
    EXPECT_EQ(messages.GetTextScale(), 0.55f);
    EXPECT_EQ(messages.GetLogSize(), 32768u);
    EXPECT_EQ(messages.GetEdit().GetInput().GetFree(), 256);
    for (uint16_t key : {KEY_F1, KEY_F2, KEY_F3, KEY_F12})
        EXPECT_NE(DebugToolDispatcher::GetSingleton().FindTool(KeyBinding(key, 0, 0)), nullptr) << key;
    EXPECT_NE(ConsoleFindCommand("CpuGpu"), nullptr);
    EXPECT_NE(ConsoleFindCommand("HELP"), nullptr);
#endif
    // Covers the whole build: a step that asked for a manager not yet created would have left a
    // report here.
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(LevelServicesTest, TeardownTakesEntitiesBeforePhysicsAndLeavesTheAccessorsNull) {
    CreateLevelServices();
    // Drops the steps of the build, so that the positions below count teardown steps only.
    g_steps.clear();
    DestroyLevelServices();
    EXPECT_FALSE(HasLevelServices());
    // Not the full list: other steps may lie between these, and only their relative order is
    // checked.
    const std::vector<std::string> order = test::BuildSteps({
        "~level end hooks", "dev:~controller editor tool", "dev:~consoles", "~level metrics and audio", "~entities and resources",
        "~BrightnessTuningScreen", "~CameraManager", "~SkidManager", "~Lua closed", "~game time",
        "~iMsgDamage, iMsgAISound", "~WaypointSystem", "~PhysicsManager", "~SceneManager", "~TargetingManager",
        "~GroupDebugLuaLibrary", "~LuaScriptManager", "~PlayerManager", "~GroupManager", "~EntityDataManager"});
    // A step that was not reported gets the index g_steps.size(), which is less than no other, so
    // it fails the pair where it stands on the left. The last name never stands on the left, which
    // is why the next check looks at the end of the list.
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(At(order[i - 1]), At(order[i])) << order[i - 1] << " before " << order[i];
    EXPECT_EQ(g_steps.back(), "~EntityDataManager");
    // Compares names and not a count, so a failure tells which manager survived.
    EXPECT_EQ(LiveLevelManagers(), std::vector<std::string>{});
    EXPECT_FALSE(ObjectiveManager::GetSingleton().IsActive());
    EXPECT_TRUE(ObjectiveManager::GetSingleton().IsLevelPlayed()) << "kept for the front end's scores";
#if !defined(HALDEN_FINAL)
    // The commands must go with the level, since the lookup outlives it.
    EXPECT_EQ(ConsoleFindCommand("CpuGpu"), nullptr);
    EXPECT_EQ(ConsoleFindCommand("HELP"), nullptr);
    // The windows and the controller editor's tool are gone from the dispatcher.
    for (uint16_t key : {KEY_F1, KEY_F2, KEY_F3, KEY_F12})
        EXPECT_EQ(DebugToolDispatcher::GetSingleton().FindTool(KeyBinding(key, 0, 0)), nullptr) << key;
#endif
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(LevelServicesTest, ASecondLevelBuildsEverythingAgain) {
    CreateLevelServices();
    // Both numbers are taken before the teardown, which empties the managers and adds its own
    // steps to the list.
    const size_t firstBuild = g_steps.size();
    const size_t firstManagers = LiveLevelManagers().size();
    DestroyLevelServices();
    g_steps.clear();
    CreateLevelServices();
    EXPECT_EQ(g_steps.size(), firstBuild);
    EXPECT_EQ(LiveLevelManagers().size(), firstManagers);
    // In a development build 17 is every entry of the table in LiveLevelManagers. Final has no
    // console entry there, and of the remaining 16 it builds 14.
    EXPECT_EQ(firstManagers, test::kDevelopmentTools ? 17u : 14u);
#if !defined(HALDEN_FINAL)
    // The dispatcher was there before the first level and outlives it, so this shows that the
    // second level registered its key again.
    EXPECT_NE(DebugToolDispatcher::GetSingleton().FindTool(KeyBinding(KEY_F1, 0, 0)), nullptr);
#endif
    // Destroyed here and not left to the fixture, so that the check for reports covers the second
    // teardown too.
    DestroyLevelServices();
    EXPECT_TRUE(asserts.reports.empty());
}

#if !defined(HALDEN_FINAL)
TEST_F(LevelServicesTest, AMissingGameManagerIsReportedAndItsStepsSkipped) {
    // Both are deleted before the level is built, so the steps that look for them find none.
    delete ObjectiveManager::GetSingletonPtr();
    delete DebugToolDispatcher::GetSingletonPtr();
    CreateLevelServices();
    // One report for each deleted manager: the build goes on after the first and reaches the
    // second.
    EXPECT_EQ(asserts.Expressions(), (std::vector<std::string>{"s_pSingleton", "s_pSingleton"}));
    // The step needs the dispatcher, so it is skipped and not recorded; the hooks on the next line
    // are recorded even so.
    EXPECT_EQ(At("controller editor tool"), g_steps.size());
    EXPECT_NE(At("level start hooks"), g_steps.size());
    // The windows found no dispatcher to register with.
    ASSERT_NE(MessageLogConsole::GetSingletonPtr(), nullptr);
    DestroyLevelServices();
    // Still the two reports of the build: the teardown copes with the missing managers without
    // adding one.
    EXPECT_EQ(asserts.reports.size(), 2u);
}

// Switched on, the debugger starts on the level's state and names its main
// thread; the level's end shuts it down.
TEST_F(LevelServicesTest, LuaDebuggerSwitchedOnStartsOnTheLevelState) {
    // Set before the level is built, because the debugger is started during the build, on the
    // level's Lua state.
    LuaDebuggerCommunications::SetEnabled(true);
    CreateLevelServices();
    // The state belongs to the level, so L must not be used after DestroyLevelServices.
    lua_State* L = LuaScriptManager::GetSingleton().GetLuaState();
    EXPECT_STREQ(Zu::LuaDebug::GetThreadName(L), "Main Lua Thread");
    // Pushes the global onto the Lua stack; the lua_pop below takes it off again and leaves the
    // stack as it was.
    lua_getglobal(L, "DebugServer");
    EXPECT_TRUE(lua_istable(L, -1));
    lua_pop(L, 1);
    DestroyLevelServices();
    EXPECT_FALSE(Zu::LuaDebug::LuaX::IsInitialised());
    EXPECT_EQ(Zu::LuaDebug::Debugger::Instance(), nullptr);
    // The switch is static and outlives the level. Left on, it would start the debugger in later
    // tests, and the order test expects it not to be initialised.
    LuaDebuggerCommunications::SetEnabled(false);
}
#endif  // !HALDEN_FINAL

}  // namespace
