// The player's debug page, its per-tick displays and its Lua commands.
#include "modules/player/playerdebug.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <lua.hpp>

#include "common/assert.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/debugtools/debuglabel.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/lua/luauserdata.h"
#include "graph/navgraph.h"
#include "modules/envcollisioncache/envcollisioncache.h"
#include "modules/gun/gun.h"
#include "modules/player/player.h"
#include "physics/characterproxy.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "rt_cct/highlevel/secondaryanim.h"
#include "statemachine/statemachinetree.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"

namespace {

constexpr const char* kTickFormat = "QvUInt32";
constexpr const char* kPageName = "Player";
// Sentient state flags the display reads: the jetpack is worn; the player
// looks through its own eyes (no sideways shift of the text).
constexpr uint32_t kStateFlagJetpack = 18;
constexpr uint32_t kStateFlagNoTextShift = 20;
// The character-control variable functions the CCT display shows.
constexpr int32_t kVarStickSpeed = 3, kVarRunTurnBlend = 4;
constexpr int32_t kVarJetpackHeading = 7, kVarJetpackIntensity = 8, kVarJetpackVertical = 9;
// An index into PlayerCCTVariables::values, so it has to stay below NUM_VARIABLES (8).
// kVarStickSpeed is also 3 but numbers a variable function, so the two are not interchangeable.
constexpr uint32_t kFacingDeltaVariable = 3;
constexpr float kTextHeight = 1.5f;
constexpr float kTextSideShift = 0.5f;
constexpr float kAxisLength = 1.25f;

// Calls f with a reference to each member of GROUP_PLAYERS that answers the query cast to Player.
// Null members and members of another class are passed over, and without a group manager f is not
// called at all, so callers need no null check of their own.
template <class F>
void ForEachPlayer(F&& f) {
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pGroups == nullptr) return;
    for (Entity* pMember : pGroups->GetGroupMembers(Player::GROUP_PLAYERS)) {
        Player* pPlayer = pMember != nullptr ? Base::QueryInterface<Player>(pMember, Player::s_classId) : nullptr;
        if (pPlayer != nullptr) f(*pPlayer);
    }
}

// Lua commands. Each answers 1, as every command of the debug libraries.
int DispPlayer(lua_State*) {
    PlayerDebug::SetDisplayActions(true);
    return 1;
}
int DispPlayerOff(lua_State*) {
    PlayerDebug::SetDisplayActions(false);
    return 1;
}
// lua_isnumber also takes a string that reads as a number.
template <void (*Set)(bool)>
int NumberSwitch(lua_State* pLuaState) {
    // A missing or non-numeric argument leaves the switch as it was. GodMode(0) clears it,
    // GodMode(1) and GodMode("1") set it, and GodMode(true) does nothing because Lua does not
    // count a boolean as a number.
    if (lua_isnumber(pLuaState, 1)) Set(lua_tonumber(pLuaState, 1) != 0);
    return 1;
}

// Open and Close both walk this one table, so the globals that are set are the ones cleared again.
// The null pair marks its end; a new command goes before it.
const luaL_Reg kCommands[] = {{"DispPlayer", &DispPlayer},
                              {"DispPlayerOff", &DispPlayerOff},
                              {"GodMode", &NumberSwitch<&PlayerDebug::SetGodMode>},
                              {"DebugFly", &NumberSwitch<&PlayerDebug::SetDebugFly>},
                              {"RagdollMode", &NumberSwitch<&PlayerDebug::SetRagdollMode>},
                              {nullptr, nullptr}};

}  // namespace

// The menu items are handed the addresses of m_flags, m_debugFlyMode and m_displayActions, so the
// page works directly on the members that Tick and BuildActionText read, and this object must stay
// in place while the page exists.
PlayerDebug::PlayerDebug() : m_menu(kPageName) {
    // Without a top menu the page would belong to no one: it is not made.
    if (DebugMenu* pPage = m_menu.BeginPage("0 == debugMenuManager.FindSubMenu(\"Player\")")) {
        auto flag = [this, pPage](const char* name, uint32_t bit, int32_t priority) {
            pPage->AddItem(new DebugMenuItemBitFlag(name, &m_flags, bit, priority));
        };
        flag("God Mode", FLAG_GOD_MODE, 4);
        // A choice rather than a bit flag because flying has three states; the DebugFly command
        // can pass just true or false.
        auto* pFly = new DebugMenuItemChoice<int32_t>("Debug Fly (no-clip)", &m_debugFlyMode, 4);
        pFly->AddChoice("Off", FLY_OFF);
        pFly->AddChoice("On", FLY_NO_COLLISION);
        pFly->AddChoice("On (touch triggers)", FLY_TOUCH_TRIGGERS);
        pPage->AddItem(pFly);
        flag("Unlimited Ammo", FLAG_UNLIMITED_AMMO, 4);
        flag("Equip Upgrade Ammo", FLAG_EQUIP_UPGRADE_AMMO, 4);
        pPage->AddItem(new DebugMenuItemSpacer(4));
        // The values chosen here select the sections BuildActionText writes. A new choice also
        // needs a place in the conditions there, or its text stays empty.
        auto* pActions = new DebugMenuItemChoice<int32_t>("Display Actions", &m_displayActions, 2);
        pActions->AddChoice("Off", DISPLAY_OFF);
        pActions->AddChoice("SM Only", DISPLAY_SM);
        pActions->AddChoice("Anims Only", DISPLAY_ANIMS);
        pActions->AddChoice("SM + Anims", DISPLAY_SM_ANIMS);
        pActions->AddChoice("Anims + CCT Vars", DISPLAY_ANIMS_CCT_VARS);
        pActions->AddChoice("Origin + Velocity", DISPLAY_ORIGIN_VELOCITY);
        pPage->AddItem(pActions);
        flag("Display Axis", FLAG_DISPLAY_AXIS, 2);
        flag("Display Nearest Node", FLAG_DISPLAY_NEAREST_NODE, 2);
        flag("Display Environment Tests", FLAG_DISPLAY_ENVIRONMENT_TESTS, 2);
        flag("Display Targeting Traces", FLAG_TARGETING_TRACES, 2);
        pPage->AddItem(new DebugMenuItemSpacer(2));
        flag("Jetpack land anywhere", FLAG_JETPACK_LAND_ANYWHERE, 2);
        flag("Ragdoll Mode", FLAG_RAGDOLL_MODE, 2);
        flag("Fake Whirlet Shadow", FLAG_FAKE_WHIRLET_SHADOW, 2);
        m_menu.EndPage(pPage, kMenuPriority);
    }
    // Linked outside the menu test: the per-tick displays run even when no page could be made, and
    // the Lua switches can still drive them.
    LinkMsg(iMsgRunningTick, kTickFormat, kMessagePriority);
}

// Undoes the constructor's link, so no tick is delivered to a destroyed object.
PlayerDebug::~PlayerDebug() { UnLinkMsg(iMsgRunningTick); }

void PlayerDebug::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgRunningTick)) Tick();
}

// Writes the sections the current mode asks for, in the fixed order animations, variables, origin
// and velocity, state machines. The buffer must hold kTextSize bytes, since that is the limit
// given to the appends and the dump. Emptying it first lets Tick reuse one buffer without carrying
// over the previous player's text.
void PlayerDebug::BuildActionText(Player& player, char* out) const {
    out[0] = '\0';
    const int32_t mode = m_displayActions;
    if (mode == DISPLAY_ANIMS || mode == DISPLAY_ANIMS_CCT_VARS || mode == DISPLAY_SM_ANIMS) {
        AnimViewInfo* pView = player.GetAnimViewInfo();
        ZU_ASSERT_MSG(pView != nullptr, "pAnimViewInfo");
        if (pView != nullptr) {
            ZU_ASSERT_MSG(pView->character != nullptr, "pAnimViewInfo->character");
            const char* pName = ChrCntl_GetCurrentStateNameText(pView);
            DebugTextAppend(out, kTextSize, "Frame %.2f Anim: %s\n", pView->frame, pName != nullptr ? pName : "");
            const int32_t secondary = SecondaryAnim_GetAnim(pView, 0);
            // -1 means no secondary animation is playing, and the second line is left out.
            if (secondary != -1) {
                const char* pSecondary = player.GetSecondaryAnimName(secondary);
                DebugTextAppend(out, kTextSize, "S Frame %.2f Anim: %s\n", pView->frame,
                                pSecondary != nullptr ? pSecondary : "");
            }
        }
    }
    if (mode == DISPLAY_ANIMS_CCT_VARS) {
        AnimViewInfo* pView = player.GetAnimViewInfo();
        const PlayerCCTVariables* pVariables = player.GetCCTVariables();
        ZU_ASSERT_MSG(pVariables != nullptr, "m_pCCTVariables");
        // A missing view is passed over quietly here because the animation section, which also
        // runs in this mode, has already asserted it.
        if (pView != nullptr && pVariables != nullptr) {
            if (!player.IsStateFlagSet(kStateFlagJetpack)) {
                DebugTextAppend(out, kTextSize, "Stick Speed: %5.2f\n", ChrCntl_GetVariable(kVarStickSpeed, pView));
                DebugTextAppend(out, kTextSize, "Run Turn Blend: %5.2f\n",
                                ChrCntl_GetVariable(kVarRunTurnBlend, pView));
                // Taken from the player's stored record, not asked of a variable function like its
                // neighbours. It shows 0.00, the record's initial value, until something writes
                // it.
                DebugTextAppend(out, kTextSize, "Facing Delta: %5.2f\n", pVariables->values[kFacingDeltaVariable]);
            } else {
                DebugTextAppend(out, kTextSize, "Pl Jetpack Heading: %5.2f\n",
                                ChrCntl_GetVariable(kVarJetpackHeading, pView));
                DebugTextAppend(out, kTextSize, "Pl Jetpack Intensity: %5.2f\n",
                       ChrCntl_GetVariable(kVarJetpackIntensity, pView));
                DebugTextAppend(out, kTextSize, "Pl Jetpack Vertical Intensity: %5.2f\n",
                       ChrCntl_GetVariable(kVarJetpackVertical, pView));
            }
        }
    }
    if (mode == DISPLAY_ORIGIN_VELOCITY) {
        const QvV3d at = player.GetPosition();
        QvV3d v{0, 0, 0};
        player.GetCharacterProxy()->GetVelocity(v);
        DebugTextAppend(out, kTextSize, "Origin:   %5.2f %5.2f %5.2f\n", at.x, at.y, at.z);
        DebugTextAppend(out, kTextSize, "Velocity: %5.2f %5.2f %5.2f\n", v.x, v.y, v.z);
        // The length of the whole velocity, vertical part included: (3, 4, 0) reads 5.00, so a
        // fall counts as speed.
        DebugTextAppend(out, kTextSize, "Speed:    %5.2f m/s\n", std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    }
    if (mode == DISPLAY_SM || mode == DISPLAY_SM_ANIMS) {
        // The dump starts on the terminator of the text so far and gets the room that remains.
        // After 100 characters of animation text it writes from out + 100 with kTextSize - 100
        // bytes; in the state-machine-only mode it has the whole buffer.
        const size_t used = std::strlen(out);
        player.GetStateMachineTree().DumpToText(out + used, static_cast<uint32_t>(kTextSize - used));
    }
}

// Works in two passes over the players. The first draws the action text and needs a camera; the
// second draws nodes and axes and pushes the cache and ammunition switches, and runs whether or
// not there was a camera.
void PlayerDebug::Tick() {
    if (m_displayActions != DISPLAY_OFF) {
        QvCamera* pCamera = MainLoop::Render::GetCamera();
        // The labels are drawn between this call and QvCameraEndUpdate, which is reached just when
        // the begin succeeded. An early return inside the block would leave the camera's update
        // open.
        if (pCamera != nullptr && QvCameraBeginUpdate(pCamera) != nullptr) {
            // One label buffer for every player, kept off the stack.
            static char text[kTextSize];
            ForEachPlayer([this](Player& player) {
                BuildActionText(player, text);
                const QvV3d at = player.GetPosition();
                const QvV3d up = player.GetUp();
                // Raised along the player's own up vector, so the text follows a tilted player. At
                // (10, 0, 5) with up (0, 1, 0) the point is (10, 1.5, 5); a view whose right is
                // (1, 0, 0) then moves it to (10.5, 1.5, 5).
                QvV3d point{at.x + kTextHeight * up.x, at.y + kTextHeight * up.y, at.z + kTextHeight * up.z};
                CameraManager* pCameras = CameraManager::GetSingletonPtr();
                const uint32_t viewport = player.GetPlayerIndex();
                // The player index doubles as the viewport number, so it is checked against the
                // viewport count before use. An index without a viewport gives no view, and the
                // text is drawn unshifted.
                QvCamera* pView = pCameras != nullptr && viewport < pCameras->GetNumViewports()
                                      ? pCameras->GetViewportCamera(viewport)
                                      : nullptr;
                if (pView != nullptr && !player.IsStateFlagSet(kStateFlagNoTextShift)) {
                    const QvV3d& right = QvFrameGetMatrix(QvCameraGetFrame(pView))->right;
                    point = {point.x + kTextSideShift * right.x, point.y + kTextSideShift * right.y,
                             point.z + kTextSideShift * right.z};
                }
                DebugDrawLabel(point, text);
            });
            QvCameraEndUpdate(pCamera);
        }
    }
    const bool environmentTests = m_flags.IsSet(FLAG_DISPLAY_ENVIRONMENT_TESTS);
    const bool unlimitedAmmo = m_flags.IsSet(FLAG_UNLIMITED_AMMO);
    ForEachPlayer([&](Player& player) {
        if (m_flags.IsSet(FLAG_DISPLAY_NEAREST_NODE)) {
            GraphNodeHandle node;
            QvV3d nodeAt;
            // The order matters: the node must be valid before its position is asked for, and
            // nodeAt holds nothing usable until GetPosition answers true.
            if (player.GetCurrentNavNode(node).IsValid() && node.GetPosition(&nodeAt)) {
                QvV3d from;
                player.GetCharacterProxy()->GetPosition(from);
                DebugDrawLine(&from, &nodeAt, 0, 128, 0);
            }
        }
        if (m_flags.IsSet(FLAG_DISPLAY_AXIS)) DebugDrawMatrixAxes(player.GetMatrix(), kAxisLength);
        EnvCollisionCache* pCache = player.GetEnvCollisionCache();
        ZU_ASSERT_MSG(pCache != nullptr, "pEnvCache");
        // Set on each tick in both directions, so clearing the menu flag stops the drawing at the
        // next tick and a player who joins later picks up the current setting.
        if (pCache != nullptr) pCache->SetDebugDraw(environmentTests);
        if (Item* pItem = player.GetActiveGun()) {
            if (Gun* pGun = Base::QueryInterface<Gun>(pItem, Gun::s_classId)) {
                // Also rewritten each tick: with the flag clear, the option is removed from the
                // held gun even if something else had set it. Just the active gun is reached, so a
                // newly drawn one follows at the next tick.
                if (unlimitedAmmo) pGun->AddOptionFlags(Gun::OPTION_INFINITE_AMMO);
                else pGun->RemoveOptionFlags(Gun::OPTION_INFINITE_AMMO);
            }
        }
    });
}

// The library list is given this object's address, so the destructor has to take it off again.
PlayerDebugLuaLibrary::PlayerDebugLuaLibrary() { LuaLibraryAdd(this); }

PlayerDebugLuaLibrary::~PlayerDebugLuaLibrary() { LuaLibraryRemove(this); }

void PlayerDebugLuaLibrary::Open(lua_State* pLuaState) {
    if (LuaCheckState(pLuaState)) LuaSetGlobalFunctions(pLuaState, kCommands);
}

void PlayerDebugLuaLibrary::Close(lua_State* pLuaState) {
    if (LuaCheckState(pLuaState)) LuaClearGlobalFunctions(pLuaState, kCommands);
}
