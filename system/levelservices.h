#pragma once

// The level services: the owner of everything that lives exactly as long as
// one level. Built by the game services when the game loop loads a level and
// taken down when the game loop is left, so every per-level manager and every
// state table is fresh for each level. Each manager reports its own
// failures; a missing one is skipped by the steps that use it. Main thread
// only.

#include <cstdint>
#include <memory>

class GameServices;
class DebugTextWindow;
class DebugTextWindowCallback;
class DebugTool;
class EntityDataManager;
class StreamSetManager;
class GroupManager;
class GroupDebug;
class SetGameMusicEvents;
class NPCScheduler;
class EventScheduler;
class GraphManager;
class PathSearcher;
class PathSearcherUpdater;
class VariableManager;
class PlayerManager;
class LuaScriptManager;
class LuaBindingLibraries;
class LuaDebugger;
class PlayerLuaLibrary;
class NPCLuaLibrary;
class GameDebugLuaLibrary;
class PhysicsLuaLibrary;
class GroupDebugLuaLibrary;

class LevelServices {
public:
    // The state tables built for each level, in build order.
    enum : uint32_t { NUM_STATE_TABLE_BUILDS = 85 };
    // Names the build at `index`, in build order; null past the last.
    static const char* GetStateTableBuildName(uint32_t index);

    explicit LevelServices(GameServices* pOwner);
    ~LevelServices();
    LevelServices(const LevelServices&) = delete;
    LevelServices& operator=(const LevelServices&) = delete;

    GameServices* GetOwner() const { return m_pOwner; }

private:
    void CreateMembers();
    void DestroyMembers();
    void CreateDebugTextWindows();
    void DestroyDebugTextWindows();

    GameServices* m_pOwner;
    std::unique_ptr<EntityDataManager> m_entityData;
    std::unique_ptr<StreamSetManager> m_streamSets;
    std::unique_ptr<GroupManager> m_groups;
    std::unique_ptr<SetGameMusicEvents> m_gameMusicEvents;
    std::unique_ptr<NPCScheduler> m_npcScheduler;
    std::unique_ptr<GroupDebug> m_groupDebug;
    std::unique_ptr<EventScheduler> m_eventScheduler;
    std::unique_ptr<GraphManager> m_graphs;
    std::unique_ptr<PathSearcher> m_pathSearcher;
    std::unique_ptr<PathSearcherUpdater> m_pathSearcherUpdater;
    std::unique_ptr<VariableManager> m_variables;
    std::unique_ptr<PlayerManager> m_players;
    std::unique_ptr<LuaScriptManager> m_luaScripts;
    std::unique_ptr<LuaBindingLibraries> m_luaBindings;
    std::unique_ptr<LuaDebugger> m_luaDebugger;
    std::unique_ptr<PlayerLuaLibrary> m_playerLua;
    std::unique_ptr<NPCLuaLibrary> m_npcLua;
    std::unique_ptr<GameDebugLuaLibrary> m_gameDebugLua;
    std::unique_ptr<PhysicsLuaLibrary> m_physicsLua;
    std::unique_ptr<GroupDebugLuaLibrary> m_groupDebugLua;

    // The debug text windows with their callbacks, and the key-14 tool.
    DebugTextWindow* m_pLuaConsole = nullptr;
    DebugTextWindowCallback* m_pLuaConsoleCallback = nullptr;
    DebugTextWindow* m_pMessageWindow = nullptr;
    DebugTextWindowCallback* m_pMessageWindowCallback = nullptr;
    DebugTextWindow* m_pCommandConsole = nullptr;
    DebugTextWindowCallback* m_pCommandConsoleCallback = nullptr;
    DebugTool* m_pKey14Tool = nullptr;
};
