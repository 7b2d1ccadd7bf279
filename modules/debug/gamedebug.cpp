// The game debug module, its page and its Lua library.
#include "modules/debug/gamedebug.h"

#include "common/assert.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/modules/debugmenu/debugmenupage.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/debug/debugmenuitemenum.h"
#include "modules/debug/gamedebuglibrary.h"

#include <lua.hpp>

namespace {

// Holds the game time scale in one member that the debug page edits through a pointer and the Lua
// function sets through GameDebug::SetTimeScale. Neither touches the game clock: the running tick
// hands the member over, so a change shows from the next such tick. The Lua library object is
// separate and finds the module through its singleton at call time.
constexpr const char* kPageName = "Game";

constexpr const char* kTickFormat = "QvUInt32";
constexpr const char* kTimeScaleGlobal = "SetTimeScale";

int LuaSetTimeScale(lua_State* pLuaState) {
    // lua_isnumber also takes a string that reads as a number.
    if (lua_isnumber(pLuaState, 1)) {
        // A script may call this while no module exists; the value is then dropped.
        if (GameDebug* pGame = GameDebug::GetSingletonPtr())
            pGame->SetTimeScale(static_cast<float>(lua_tonumber(pLuaState, 1)));
    }
    return 1;
}

}  // namespace

class GameDebugMenu : public DebugMenuPageHandler {
public:
    explicit GameDebugMenu(GameDebug& game);
};

GameDebugMenu::GameDebugMenu(GameDebug& game) : DebugMenuPageHandler(kPageName) {
    DebugMenu* pPage = BeginPage("0 == debugMenuManager.FindSubMenu(\"Game\")");
    if (pPage == nullptr) return;
    // The item writes m_timeScale directly, past the clamp in SetTimeScale, so it is given the
    // same limits itself.
    pPage->AddItem(new DebugMenuItemFloat("Game Time Scale (<1 slow, >1 fast)", &game.m_timeScale,
                                          GameDebug::kMinTimeScale, GameDebug::kMaxTimeScale, 0.05f,
                                          GameDebug::kMenuPriority));
    auto* pBars = new DebugMenuItemEnum("Display Color Bars (PS2 Only)", &game.m_colourBars, GameDebug::kMenuPriority);
    const char* const names[] = {"Off", "SMPTE", "EIA 75", "EIA 100 75", "EIA 100", "LUMA 10", "LUMA 20"};
    // Each value is its index, so the initial 0 shows "Off" and 2 shows "EIA 75".
    for (uint32_t i = 0; i < 7; ++i) pBars->AddValue(names[i], i);
    pPage->AddItem(pBars);
    EndPage(pPage, GameDebug::kMenuPriority);
}

// The page takes the addresses of m_timeScale and m_colourBars; both are declared before m_pMenu
// and so are initialised first.
GameDebug::GameDebug() : m_pMenu(std::make_unique<GameDebugMenu>(*this)) {
    LinkMsg(iMsgRunningTick, kTickFormat, kMessagePriority);
}

GameDebug::~GameDebug() { UnLinkMsg(iMsgRunningTick); }

// Out-of-range values are pulled to the nearer limit: 0.01 is stored as 0.1 and 9 as 5.
void GameDebug::SetTimeScale(float scale) {
    m_timeScale = scale < kMinTimeScale ? kMinTimeScale : (scale > kMaxTimeScale ? kMaxTimeScale : scale);
}

void GameDebug::HandleEvents(const CMsg& msg) {
    // The leading :: matters: without it the member function would be called, which just stores
    // the value back.
    if (msg.Id == GetMsgId(iMsgRunningTick)) ::SetTimeScale(m_timeScale);
}

GameDebugLibrary::GameDebugLibrary() {
    if (LuaScriptManager* pManager = LuaScriptManager::GetSingletonPtr()) pManager->AddLibrary(this);
}

// The manager was given this object's address, so it must be taken off the list before the object
// goes.
GameDebugLibrary::~GameDebugLibrary() {
    if (LuaScriptManager* pManager = LuaScriptManager::GetSingletonPtr()) pManager->RemoveLibrary(this);
}

void GameDebugLibrary::Open(lua_State* pLuaState) {
    ZU_CHECK_MSG(pLuaState != nullptr, , "pLuaState");
    lua_pushcfunction(pLuaState, LuaSetTimeScale);
    lua_setglobal(pLuaState, kTimeScaleGlobal);
}

void GameDebugLibrary::Close(lua_State* pLuaState) {
    ZU_CHECK_MSG(pLuaState != nullptr, , "pLuaState");
    LuaClearGlobal(pLuaState, kTimeScaleGlobal);
}
