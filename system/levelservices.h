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
class ConsoleWindow;
class ConsoleDebugScript;
class ConsoleLuaScript;
class ConsoleMessageLogScript;
class DebugTool;
class EntityDataManager;
class StreamSetManager;
class GroupManager;
class GroupDebug;
class GameMusicEvents;
class NPCScheduler;
class EventScheduler;
class GraphManager;
class PathSearcher;
class PathSearcherUpdater;
class VariableManager;
class PlayerManager;
class LuaScriptManager;
class LuaStandardLibrary;
class LuaTableLibrary;
class LuaStringLibrary;
class LuaMathLibrary;
class LuaToluaLibrary;
class LuaBasePtrLibrary;
class LuaMessageSendLibrary;
class LuaMessageReceiveLibrary;
class LuaInt32Library;
class LuaTimeLibrary;
class LuaDebugLibrary;
class LuaVariableLibrary;
class LuaGroupLibrary;
class LuaDebuggerCommunications;
class PlayerDebugLuaLibrary;
class NPCDebugLuaLibrary;
class GameDebugLibrary;
class HavokDebugLibrary;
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
    void CreateConsoles();
    void DestroyConsoles();

    GameServices* m_pOwner;
    std::unique_ptr<EntityDataManager> m_entityData;
    std::unique_ptr<StreamSetManager> m_streamSets;
    std::unique_ptr<GroupManager> m_groups;
    std::unique_ptr<GameMusicEvents> m_gameMusicEvents;
    std::unique_ptr<NPCScheduler> m_npcScheduler;
    std::unique_ptr<GroupDebug> m_groupDebug;
    std::unique_ptr<EventScheduler> m_eventScheduler;
    std::unique_ptr<GraphManager> m_graphs;
    std::unique_ptr<PathSearcher> m_pathSearcher;
    std::unique_ptr<PathSearcherUpdater> m_pathSearcherUpdater;
    std::unique_ptr<VariableManager> m_variables;
    std::unique_ptr<PlayerManager> m_players;
    std::unique_ptr<LuaScriptManager> m_luaScripts;
    std::unique_ptr<LuaStandardLibrary> m_luaStandardLibrary;
    std::unique_ptr<LuaTableLibrary> m_luaTableLibrary;
    std::unique_ptr<LuaStringLibrary> m_luaStringLibrary;
    std::unique_ptr<LuaMathLibrary> m_luaMathLibrary;
    std::unique_ptr<LuaToluaLibrary> m_luaToluaLibrary;
    std::unique_ptr<LuaBasePtrLibrary> m_luaBasePtrLibrary;
    std::unique_ptr<LuaMessageSendLibrary> m_luaMessageSendLibrary;
    std::unique_ptr<LuaMessageReceiveLibrary> m_luaMessageReceiveLibrary;
    std::unique_ptr<LuaInt32Library> m_luaInt32Library;
    std::unique_ptr<LuaTimeLibrary> m_luaTimeLibrary;
    std::unique_ptr<LuaDebugLibrary> m_luaDebugLibrary;
    std::unique_ptr<LuaVariableLibrary> m_luaVariableLibrary;
    std::unique_ptr<LuaGroupLibrary> m_luaGroupLibrary;
#if !defined(HALDEN_FINAL)
    std::unique_ptr<LuaDebuggerCommunications> m_luaDebugger;
#endif
#if !defined(HALDEN_FINAL)
    std::unique_ptr<PlayerDebugLuaLibrary> m_playerLua;
    std::unique_ptr<NPCDebugLuaLibrary> m_npcLua;
#endif
    std::unique_ptr<GameDebugLibrary> m_gameDebugLua;
#if !defined(HALDEN_FINAL)
    std::unique_ptr<HavokDebugLibrary> m_havokDebugLua;
#endif
    std::unique_ptr<GroupDebugLuaLibrary> m_groupDebugLua;

    // The three consoles with their scripts, and the F1 tool.
    ConsoleWindow* m_pLuaConsole = nullptr;
    ConsoleLuaScript* m_pLuaScript = nullptr;
    ConsoleWindow* m_pMessageLogConsole = nullptr;
    ConsoleMessageLogScript* m_pMessageLogScript = nullptr;
    ConsoleWindow* m_pDebugConsole = nullptr;
    ConsoleDebugScript* m_pDebugScript = nullptr;
    DebugTool* m_pControllerEditorTool = nullptr;  // bound under F1
};
