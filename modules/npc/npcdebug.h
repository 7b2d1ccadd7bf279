#pragma once

// The NPC debug object: it holds the switches every NPC reads
// (modules/npc/npcdebugswitches.h) and sets them.
//
// In Debug and Release the one instance, which the level services own,
// also builds the "NPC" page of the debug menu and on every running tick
// draws the chosen NPCs' texts (name, address, animations, state-machine
// tree; at most 2048 characters each), applies "Blind", "Deaf" and the end
// of "NO Update" to every NPC when they change, and kills every combat NPC
// while "Kill All Combat NPCs" is on. `NPCDebugLuaLibrary` offers the seven
// commands that choose what is shown; a bad argument raises its Lua error
// and leaves the choice as it was.
// Main thread only.

#include <cstdint>

#include "common/singleton.h"
#include "modules/npc/npcdebugswitches.h"
#if !defined(HALDEN_FINAL)
#include <memory>

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/toolkits/lua/lualibrary.h"
#endif

class Entity;
class NPC;

// The "NPC" page and its line in the top menu (Debug and Release).
class NPCDebugMenu;

class NPCDebug : public NPCDebugSwitches,
                 public Singleton<NPCDebug>
#if !defined(HALDEN_FINAL)
    ,
                 public CEventHandler
#endif
{
public:
    // Which NPCs the display shows.
    enum : uint32_t { MODE_ALL = 0, MODE_CUSTOM_GROUP = 1, MODE_SPECIFIC = 2 };
    // What it shows of each.
    enum : uint32_t { INFO_OFF = 0, INFO_ANIMS = 1, INFO_SM = 2, INFO_ALL = 3 };
    static constexpr uint32_t kTextSize = 2048;
    static constexpr uint32_t kTreeDumpSize = 512;
    static constexpr uint16_t kMessagePriority = 0x8000;
    static constexpr int32_t kMenuPriority = 2;
    static constexpr const char* kDisplayGroupName = "Debug Display NPCs";

#if !defined(HALDEN_FINAL)
    // Registers the display group, builds the "NPC" page (when there is a
    // debug menu) and links the running tick.
    NPCDebug();
    ~NPCDebug() override;
    void HandleEvents(const CMsg& msg) override;
    void Tick();
    void DrawDisplay();
    // The NPC's text into `out` (kTextSize bytes), starting empty.
    void BuildInfoText(NPC& npc, char* out) const;

    // The script commands' work; false (and nothing changed) when the NPC,
    // address or group is unknown.
    bool DisplayNPC(const char* name);
    bool HideNPC(const char* name);
    bool DisplayNPCAt(uint64_t address);
    bool HideNPCAt(uint64_t address);
    bool DisplayGroup(const char* name);
    // The first NPC of group 2 with the name, letters compared in either case.
    static NPC* FindNPC(const char* name);
    // The member of group 2 at the address; never reads an unmatched one.
    static NPC* FindNPCAt(uint64_t address);

    uint32_t GetDisplayMode() const { return m_displayMode; }
    uint32_t GetDisplayInfo() const { return m_displayInfo; }
    void SetDisplayInfo(uint32_t info) { m_displayInfo = info; }
    int32_t GetDisplayGroup() const { return m_displayGroup; }
    int32_t GetCustomGroup() const { return m_customGroup; }
    void SetBlind(bool on) { m_blind = on; }
    void SetDeaf(bool on) { m_deaf = on; }
    void SetKillAllCombatNPCs(bool on) { m_killAllCombatNPCs = on; }
#else
    NPCDebug() = default;
    ~NPCDebug() override = default;
#endif

    void SetNoUpdate(bool on) { m_noUpdate = on; }
    void SetNoDamage(bool on) { m_noDamage = on; }
    void SetNoDamageNoPain(bool on) { m_noDamageNoPain = on; }

private:
#if !defined(HALDEN_FINAL)
    int32_t m_displayGroup = -1;
    int32_t m_customGroup = 2;
    uint32_t m_displayMode = MODE_ALL;
    uint32_t m_displayInfo = INFO_OFF;
    bool m_blind = false;
    bool m_deaf = false;
    bool m_lastBlind = false;
    bool m_lastDeaf = false;
    bool m_lastNoUpdate = false;
    bool m_killAllCombatNPCs = false;
    std::unique_ptr<NPCDebugMenu> m_pMenu;

    friend class NPCDebugMenu;
#endif
};

#if !defined(HALDEN_FINAL)
// The NPC display's seven Lua commands. Adds itself to the Lua script
// manager at construction and removes itself at destruction.
class NPCDebugLuaLibrary : public LuaLibrary {
public:
    NPCDebugLuaLibrary();
    ~NPCDebugLuaLibrary() override;
    // Both assert "pLuaState" and do nothing on a null state.
    void Open(lua_State* pLuaState) override;
    void Close(lua_State* pLuaState) override;
};
#endif
