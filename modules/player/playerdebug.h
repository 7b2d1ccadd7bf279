#pragma once

// The player's debug object: it holds the switches game code reads
// (modules/player/playerdebugswitches.h) and sets them.
//
// In Debug and Release the one instance, which the level services make
// after the targeting manager, also owns the "Player" page of the debug
// menu and draws each player's debug information on every running tick:
// the action texts (at most 2048 characters per player), the line to the
// nearest navigation node, the axes; it hands the environment-test switch
// to every player's collision cache and the unlimited-ammunition switch to
// every active gun, each tick. `PlayerDebugLuaLibrary` offers "DispPlayer",
// "DispPlayerOff", "GodMode", "DebugFly" and "RagdollMode" to Lua; the
// last three take a number and change nothing without one.
// Main thread only.

#include <cstdint>

#include "common/singleton.h"
#include "modules/player/playerdebugswitches.h"
#if !defined(HALDEN_FINAL)
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/modules/debugmenu/debugmenupage.h"
#include "framework/toolkits/lua/lualibrary.h"
#endif

class Player;

class PlayerDebug : public PlayerDebugSwitches,
                    public Singleton<PlayerDebug>
#if !defined(HALDEN_FINAL)
    ,
                    public CEventHandler
#endif
{
public:
    // What the action display shows.
    enum : int32_t {
        DISPLAY_OFF = 0,
        DISPLAY_ANIMS = 1,
        DISPLAY_ANIMS_CCT_VARS = 2,
        DISPLAY_SM = 3,
        DISPLAY_SM_ANIMS = 4,
        DISPLAY_ORIGIN_VELOCITY = 5,
    };
    static constexpr uint32_t kTextSize = 2048;
    static constexpr uint16_t kMessagePriority = 0x8000;
    static constexpr int32_t kMenuPriority = 3;
    // The switches' flag word, not the event handler's.
    using PlayerDebugSwitches::m_flags;

#if !defined(HALDEN_FINAL)
    // Builds the "Player" page (when there is a debug menu) and links the
    // running tick.
    PlayerDebug();
    ~PlayerDebug() override;
    void HandleEvents(const CMsg& msg) override;
    // One running tick's work for every member of the players' group.
    void Tick();
    // The action display's text for the player into `out` (kTextSize bytes).
    void BuildActionText(Player& player, char* out) const;
#else
    PlayerDebug() = default;
    ~PlayerDebug() override = default;
#endif

    // The switches the menu and the Lua commands set, on the instance.
    static void SetGodMode(bool on) { SetOnInstance(FLAG_GOD_MODE, on); }
    static void SetRagdollMode(bool on) { SetOnInstance(FLAG_RAGDOLL_MODE, on); }
    static void SetDebugFly(bool on) {
        if (s_pLive != nullptr) s_pLive->m_debugFlyMode = on ? FLY_NO_COLLISION : FLY_OFF;
    }
    static void SetDisplayActions(bool on) {
        if (s_pLive != nullptr) s_pLive->m_displayActions = on ? DISPLAY_SM_ANIMS : DISPLAY_OFF;
    }

    void SetFlag(uint32_t flag, bool on) {
        if (on) m_flags.Set(flag);
        else m_flags.Clear(flag);
    }
    void SetDebugFlyMode(int32_t mode) { m_debugFlyMode = mode; }
    int32_t GetDebugFlyMode() const { return m_debugFlyMode; }
    void SetDisplayActionsMode(int32_t mode) { m_displayActions = mode; }
    int32_t GetDisplayActions() const { return m_displayActions; }

private:
    static void SetOnInstance(uint32_t flag, bool on) {
        if (s_pLive == nullptr) return;
        if (on) s_pLive->m_flags.Set(flag);
        else s_pLive->m_flags.Clear(flag);
    }
#if !defined(HALDEN_FINAL)
    DebugMenuPageHandler m_menu;  // the page and its line in the top menu
#endif
};

#if !defined(HALDEN_FINAL)
// The player's five Lua commands. Adds itself to the Lua script manager at
// construction and removes itself at destruction.
class PlayerDebugLuaLibrary : public LuaLibrary {
public:
    PlayerDebugLuaLibrary();
    ~PlayerDebugLuaLibrary() override;
    // Both assert "pLuaState" and do nothing on a null state.
    void Open(lua_State* pLuaState) override;
    void Close(lua_State* pLuaState) override;
};
#endif
