// The NPC debug page, its display and tick, and its Lua commands.
#include "modules/npc/npcdebug.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "common/assert.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/modules/debugmenu/debugmenupage.h"
#include "framework/modules/waypoint/waypoint.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/debugtools/debuglabel.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/lua/luauserdata.h"
#include "modules/cover/coverhintnodemanager.h"
#include "modules/npc/abseilhintnodemanager.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/combatperception.h"
#include "modules/npc/npc.h"
#include "modules/npc/npcmaths.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "rt_cct/highlevel/secondaryanim.h"
#include "statemachine/statemachinetree.h"
#include "vandre/src/qvcamera.h"

namespace {

constexpr const char* kTickFormat = "QvUInt32";
constexpr const char* kPageName = "NPC";
constexpr float kTextHeight = 1.0f;
constexpr float kTextSideShift = 0.5f;

// Folds just the letters A to Z, so "Guard" equals "gUARD"; other characters must match exactly.
bool SameNameFolded(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char ca = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
        const char cb = (*b >= 'A' && *b <= 'Z') ? char(*b - 'A' + 'a') : *b;
        if (ca != cb) return false;
    }
    // The loop stops at the end of the shorter name, so this is true just when both end together:
    // "Guard" and "Guard1" differ here.
    return *a == *b;
}

NPC* AsNPC(Entity* pEntity) {
    return pEntity != nullptr ? Base::QueryInterface<NPC>(pEntity, NPC::s_classId) : nullptr;
}

// An on/off line over a switch that another level service keeps; off while
// that service is not there.
class SwitchItem : public DebugMenuItem {
public:
    using Get = bool (*)();
    using Set = void (*)(bool);
    // Keeps the two functions and no copy of the value, so the line shows the service's present
    // state even when other code has changed it.
    SwitchItem(const char* name, Get get, Set set, int32_t priority)
        : DebugMenuItem(name, priority), m_get(get), m_set(set) {}
    bool CanIncrement() const override { return !m_get(); }
    bool CanDecrement() const override { return m_get(); }
    bool IsSelectable() const override { return true; }
    bool Increment(int) override { return Store(true); }
    bool Decrement(int) override { return Store(false); }
    bool Select() override { return Store(!m_get()); }
    void GetValueString(String& out) const override { out = m_get() ? "true" : "false"; }

private:
    // True just when the value really changed. It is read back because the setter can have no
    // effect: with the manager gone, a request for on leaves the getter at false, and the menu is
    // told that nothing happened.
    bool Store(bool on) {
        if (m_get() == on) return false;
        m_set(on);
        return m_get() == on;
    }
    Get m_get;
    Set m_set;
};

// A plain function for each manager type, so its address can serve as a SwitchItem getter.
template <class Manager>
bool DebugOf() {
    const Manager* p = Manager::GetSingletonPtr();
    return p != nullptr && p->GetDebug();
}

// --- Lua commands --------------------------------------------------------------

NPCDebug* Debug() { return NPCDebug::GetSingletonPtr(); }

// Lua 5.1's error formatting has no %X: the text is made here first.
int RaiseAddress(lua_State* pLuaState, uint64_t address) {
    // The text needs at most 42 bytes: 25 for the words, 16 for the digits and one for the
    // terminator.
    char text[64];
    std::snprintf(text, sizeof text, "Not a valid NPC address: %" PRIX64, address);
    // luaL_error does not return; the return form just lets callers leave in one statement.
    return luaL_error(pLuaState, "%s", text);
}

// The address argument read as base-16 text (what strtoull makes of it);
// 0, never an NPC's, without one.
uint64_t AddressArgument(lua_State* pLuaState) {
    // lua_isstring also accepts numbers, which become decimal text and are then read as base 16:
    // the script number 1000 gives 0x1000, or 4096. Scripts should pass the address as a string.
    const char* pText = lua_isstring(pLuaState, 1) ? lua_tostring(pLuaState, 1) : nullptr;
    return pText != nullptr ? static_cast<uint64_t>(std::strtoull(pText, nullptr, 16)) : 0;
}

const char* NameArgument(lua_State* pLuaState) {
    return lua_isstring(pLuaState, 1) ? lua_tostring(pLuaState, 1) : "";
}

int DispNPC(lua_State* pLuaState) {
    const char* pName = NameArgument(pLuaState);
    // FindNPC needs no NPCDebug object, so a wrong name raises the script error even while the
    // page does not exist. DisplayNPC then searches again, and its result is not used.
    if (NPCDebug::FindNPC(pName) == nullptr) return luaL_error(pLuaState, "No NPC with name: %s", pName);
    if (NPCDebug* p = Debug()) p->DisplayNPC(pName);
    return 0;
}

int HideNPC(lua_State* pLuaState) {
    const char* pName = NameArgument(pLuaState);
    if (NPCDebug::FindNPC(pName) == nullptr) return luaL_error(pLuaState, "No NPC with name: %s", pName);
    // Takes the NPC out of the display group and switches to the specific mode, so in "All NPCs"
    // mode this also ends the labels of NPCs outside that group.
    if (NPCDebug* p = Debug()) p->HideNPC(pName);
    return 0;
}

int DispNPCByAddress(lua_State* pLuaState) {
    // Takes the digits as BuildInfoText prints them on the label, so an address can be copied from
    // the screen into the command.
    const uint64_t address = AddressArgument(pLuaState);
    if (NPCDebug::FindNPCAt(address) == nullptr) return RaiseAddress(pLuaState, address);
    if (NPCDebug* p = Debug()) p->DisplayNPCAt(address);
    return 0;
}

int HideNPCByAddress(lua_State* pLuaState) {
    const uint64_t address = AddressArgument(pLuaState);
    if (NPCDebug::FindNPCAt(address) == nullptr) return RaiseAddress(pLuaState, address);
    if (NPCDebug* p = Debug()) p->HideNPCAt(address);
    return 0;
}

int DispNPCGroup(lua_State* pLuaState) {
    const char* pName = NameArgument(pLuaState);
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    // Without a group manager the script gets the same error as for an unknown group.
    if (pGroups == nullptr || pGroups->GetGroupHandleFromGroupName(pName) == GroupManager::GROUPHANDLE_BOGUS)
        return luaL_error(pLuaState, "Group: %s does not exist", pName);
    if (NPCDebug* p = Debug()) p->DisplayGroup(pName);
    return 0;
}

int DispNPCAll(lua_State*) {
    // INFO_ALL chooses what a label contains, the animations and the state machine. Which NPCs get
    // a label is decided by m_displayMode.
    if (NPCDebug* p = Debug()) p->SetDisplayInfo(NPCDebug::INFO_ALL);
    return 0;
}

int DispNPCOff(lua_State*) {
    if (NPCDebug* p = Debug()) p->SetDisplayInfo(NPCDebug::INFO_OFF);
    return 0;
}

// The pair of nulls ends the table and must stay last. Open and Close both use this table, so a
// command added here is registered and cleared together.
const luaL_Reg kCommands[] = {{"DispNPC", &DispNPC},
                              {"DispNPCByAddress", &DispNPCByAddress},
                              {"HideNPC", &HideNPC},
                              {"HideNPCByAddress", &HideNPCByAddress},
                              {"DispNPCGroup", &DispNPCGroup},
                              {"DispNPCAll", &DispNPCAll},
                              {"DispNPCOff", &DispNPCOff},
                              {nullptr, nullptr}};

}  // namespace

class NPCDebugMenu : public DebugMenuPageHandler {
public:
    explicit NPCDebugMenu(NPCDebug& npcs);
};

// The items get pointers to the fields of NPCDebug and change them in place, with no callback.
// Tick finds out by comparing some of them with their m_last copies and reads the others directly.
// The NPCDebug object must therefore outlive its page.
NPCDebugMenu::NPCDebugMenu(NPCDebug& npcs) : DebugMenuPageHandler(kPageName) {
    DebugMenu* pPage = BeginPage("0 == debugMenuManager.FindSubMenu(\"NPC\")");
    // Without a page there is nothing to own the items, so none are made.
    if (pPage == nullptr) return;
    constexpr int32_t kMenuPriority = NPCDebug::kMenuPriority;
    auto* pInfo = new DebugMenuItemChoice<uint32_t>("Display Info", &npcs.m_displayInfo, kMenuPriority);
    pInfo->AddChoice("Off", NPCDebug::INFO_OFF);
    pInfo->AddChoice("Anims Only", NPCDebug::INFO_ANIMS);
    pInfo->AddChoice("SM Only", NPCDebug::INFO_SM);
    pInfo->AddChoice("All", NPCDebug::INFO_ALL);
    pPage->AddItem(pInfo);
    auto* pMode = new DebugMenuItemChoice<uint32_t>("Display Mode", &npcs.m_displayMode, kMenuPriority);
    pMode->AddChoice("All NPCs", NPCDebug::MODE_ALL);
    pMode->AddChoice("Custom Group", NPCDebug::MODE_CUSTOM_GROUP);
    pMode->AddChoice("Specific NPCs", NPCDebug::MODE_SPECIFIC);
    pPage->AddItem(pMode);
    pPage->AddItem(new DebugMenuItemBool("Blind", &npcs.m_blind, kMenuPriority));
    pPage->AddItem(new DebugMenuItemBool("Deaf", &npcs.m_deaf, kMenuPriority));
    // The value lives in the cover manager, which may come and go, so this line works through
    // functions where the lines above use a pointer.
    pPage->AddItem(new SwitchItem(
        "Debug Cover", &DebugOf<CoverHintNodeManager>,
        [](bool on) {
            if (CoverHintNodeManager* p = CoverHintNodeManager::GetSingletonPtr()) p->SetDebug(on);
        },
        kMenuPriority));
    // Lambdas without captures turn into the plain function pointers that SwitchItem stores. The
    // getter answers false without the service, and the setter then does nothing.
    pPage->AddItem(new SwitchItem(
        "Debug WayPoints",
        [] {
            const WaypointSystem* p = WaypointSystem::GetSingletonPtr();
            return p != nullptr && p->GetDebugDraw();
        },
        [](bool on) {
            if (WaypointSystem* p = WaypointSystem::GetSingletonPtr()) p->SetDebugDraw(on);
        },
        kMenuPriority));
    pPage->AddItem(new SwitchItem(
        "Debug Abseil",
        [] {
            AbseilHintNodeManager* p = AbseilHintNodeManager::GetSingletonPtr();
            return p != nullptr && p->DebugDrawFlag();
        },
        [](bool on) {
            if (AbseilHintNodeManager* p = AbseilHintNodeManager::GetSingletonPtr()) p->SetDebugDraw(on);
        },
        kMenuPriority));
    pPage->AddItem(new DebugMenuItemBool("NO Update", &npcs.m_noUpdate, kMenuPriority));
    pPage->AddItem(new DebugMenuItemBool("Kill All Combat NPCs", &npcs.m_killAllCombatNPCs, kMenuPriority));
    pPage->AddItem(new DebugMenuItemBool("NPC's take no damage", &npcs.m_noDamage, kMenuPriority));
    pPage->AddItem(
        new DebugMenuItemBool("NPC's take no damage and play no pain", &npcs.m_noDamageNoPain, kMenuPriority));
    EndPage(pPage, kMenuPriority);
}

NPCDebug::NPCDebug() {
    // Without a group manager m_displayGroup keeps its initial value. The methods that use it test
    // for the bogus handle first.
    if (GroupManager* pGroups = GroupManager::GetSingletonPtr())
        m_displayGroup = pGroups->RegisterGroup(kDisplayGroupName);
    m_pMenu = std::make_unique<NPCDebugMenu>(*this);
    // Linked last, when the group and the menu are ready for the first tick.
    LinkMsg(iMsgRunningTick, kTickFormat, kMessagePriority);
}

NPCDebug::~NPCDebug() { UnLinkMsg(iMsgRunningTick); }

void NPCDebug::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgRunningTick)) Tick();
}

void NPCDebug::Tick() {
    // Drawn before the switches are handled, so a label shows the NPC as it was before this tick's
    // changes.
    if (m_displayInfo != INFO_OFF) DrawDisplay();
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pGroups == nullptr) return;
    const GroupMemberList& npcs = pGroups->GetGroupMembers(NPC::GROUP_NPCS);
    // Acts on a change and not on the state, so the perceptions are told once for each flip of a
    // switch.
    if (m_blind != m_lastBlind || m_deaf != m_lastDeaf) {
        for (Entity* pMember : npcs) {
            auto* pPerception = Base::QueryInterface<IPerception>(pMember, IPerception::s_classId);
            // A bare NPC has no perception and is passed over.
            if (pPerception == nullptr) continue;
            // Each switch is compared by itself, so flipping Blind does not send the Deaf value
            // again.
            if (m_blind != m_lastBlind) pPerception->SetBlind(m_blind);
            if (m_deaf != m_lastDeaf) pPerception->SetDeaf(m_deaf);
        }
        // Stored after the loop, since each member's test still needs the old values.
        m_lastBlind = m_blind;
        m_lastDeaf = m_deaf;
    }
    if (m_noUpdate != m_lastNoUpdate) {
        // The NPCs unlink themselves while it is on; its end links them again.
        if (!m_noUpdate)
            for (Entity* pMember : npcs) pMember->LinkMsg(iMsgRunningTick, nullptr, kMessagePriority);
        m_lastNoUpdate = m_noUpdate;
    }
    // Unlike the switches above, this one acts on each tick while it is on, so combat NPCs that
    // join the group later are killed too.
    if (m_killAllCombatNPCs) {
        for (Entity* pMember : npcs)
            if (auto* pCombat = Base::QueryInterface<CombatNPC>(pMember, CombatNPC::s_classId)) pCombat->Kill();
    }
}

void NPCDebug::BuildInfoText(NPC& npc, char* out) const {
    // The appends below add to what is there, so the reused buffer has to start as an empty
    // string. The caller must supply kTextSize bytes.
    out[0] = '\0';
    const char* pName = npc.GetName();
    if (pName != nullptr && pName[0] != '\0') DebugTextAppend(out, kTextSize, "Name: %s\n", pName);
    // Printed in base 16, as AddressArgument reads it, and taken from the NPC pointer that
    // FindNPCAt compares.
    DebugTextAppend(out, kTextSize, "Address: %" PRIX64 "\n", static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&npc)));
    if (m_displayInfo == INFO_ANIMS || m_displayInfo == INFO_ALL) {
        AnimViewInfo* pView = npc.GetAnimViewInfo();
        ZU_ASSERT_MSG(pView != nullptr, "pAnimViewInfo");
        if (pView != nullptr) {
            ZU_ASSERT_MSG(pView->character != nullptr, "pAnimViewInfo->character");
            const char* pAnim = ChrCntl_GetCurrentStateNameText(pView);
            DebugTextAppend(out, kTextSize, "Anim: %s\n", pAnim != nullptr ? pAnim : "");
            // -1 means that there is no secondary animation, and then no name is looked up.
            const int32_t secondary = SecondaryAnim_GetAnim(pView, 0);
            const char* pSecondary = secondary != -1 ? npc.GetSecondaryAnimName(secondary) : nullptr;
            if (pSecondary != nullptr && pSecondary[0] != '\0')
                DebugTextAppend(out, kTextSize, "S Anim: %s\n", pSecondary);
        }
    }
    if (m_displayInfo == INFO_SM || m_displayInfo == INFO_ALL) {
        const size_t used = std::strlen(out);
        // The dump starts on the terminator of the text so far and gets the smaller of the space
        // left and kTreeDumpSize. With 100 characters used, it may write kTextSize - 100 bytes at
        // most, terminator included.
        const size_t room = kTextSize - used;
        npc.GetStateMachineTree().DumpToText(out + used,
                                             static_cast<uint32_t>(room < kTreeDumpSize ? room : kTreeDumpSize));
    }
}

void NPCDebug::DrawDisplay() {
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    QvCamera* pCamera = MainLoop::Render::GetCamera();
    // The camera update is begun last, so the other two exits leave nothing open. Once it has
    // begun, control must reach QvCameraEndUpdate below; don't add a return in between.
    if (pGroups == nullptr || pCamera == nullptr || QvCameraBeginUpdate(pCamera) == nullptr) return;
    // The specific mode, and any unknown value, falls to the display group that DisplayNPC and
    // HideNPC fill and empty.
    const int32_t group = m_displayMode == MODE_ALL            ? int32_t{NPC::GROUP_NPCS}
                          : m_displayMode == MODE_CUSTOM_GROUP ? m_customGroup
                                                               : m_displayGroup;
    // The text moves aside along the view's first row.
    QvV3d side{0, 0, 0};
    CameraManager* pCameras = CameraManager::GetSingletonPtr();
    if (const QvV3d* pAt = pCameras != nullptr ? pCameras->GetCameraAt(0) : nullptr) {
        QvMatrix m{};
        EulerToMatrix(&m, pAt);
        side = m.right;
    }
    // One buffer serves each NPC in turn. Being static it takes no stack space, but two calls must
    // not overlap.
    static char text[kTextSize];
    if (group != GroupManager::GROUPHANDLE_BOGUS) {
        for (Entity* pMember : pGroups->GetGroupMembers(group)) {
            NPC* pNPC = AsNPC(pMember);
            // A custom group can hold any entity, so those that are no NPC are skipped.
            if (pNPC == nullptr) continue;
            BuildInfoText(*pNPC, text);
            const QvV3d at = pNPC->GetPosition();
            const QvV3d up = pNPC->GetUp();
            // One unit along the NPC's own up and half a unit along the view's side. At (10, 0, 5)
            // with up (0, 1, 0) and side (1, 0, 0) the label goes to (10.5, 1, 5).
            const QvV3d point{at.x + kTextHeight * up.x + kTextSideShift * side.x,
                              at.y + kTextHeight * up.y + kTextSideShift * side.y,
                              at.z + kTextHeight * up.z + kTextSideShift * side.z};
            DebugDrawLabel(point, text);
        }
    }
    QvCameraEndUpdate(pCamera);
}

NPC* NPCDebug::FindNPC(const char* name) {
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pGroups == nullptr || name == nullptr) return nullptr;
    for (Entity* pMember : pGroups->GetGroupMembers(NPC::GROUP_NPCS)) {
        NPC* pNPC = AsNPC(pMember);
        // When several NPCs share a name, the first in the group's order is taken, so the address
        // commands are the way to reach the others.
        if (pNPC != nullptr && SameNameFolded(pNPC->GetName(), name)) return pNPC;
    }
    return nullptr;
}

NPC* NPCDebug::FindNPCAt(uint64_t address) {
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    // Zero is what AddressArgument gives for a missing or unreadable argument, so it is refused
    // before the walk.
    if (pGroups == nullptr || address == 0) return nullptr;
    // Only the members' own addresses are compared: the number itself is
    // never used as a pointer.
    for (Entity* pMember : pGroups->GetGroupMembers(NPC::GROUP_NPCS)) {
        NPC* pNPC = AsNPC(pMember);
        if (pNPC != nullptr && static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pNPC)) == address) return pNPC;
    }
    return nullptr;
}

bool NPCDebug::DisplayNPC(const char* name) {
    NPC* pNPC = FindNPC(name);
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pNPC == nullptr || pGroups == nullptr || m_displayGroup == GroupManager::GROUPHANDLE_BOGUS) return false;
    // The test keeps an NPC that is already shown from being added a second time.
    if (!pGroups->IsGroupMember(pNPC, m_displayGroup)) pGroups->AddToGroup(pNPC, m_displayGroup);
    // Set even when the NPC was in the group already, so the command also brings the display back
    // from another mode.
    m_displayMode = MODE_SPECIFIC;
    return true;
}

bool NPCDebug::HideNPC(const char* name) {
    NPC* pNPC = FindNPC(name);
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pNPC == nullptr || pGroups == nullptr || m_displayGroup == GroupManager::GROUPHANDLE_BOGUS) return false;
    // An NPC outside the group is no error: the mode still changes and the result is true.
    if (pGroups->IsGroupMember(pNPC, m_displayGroup)) pGroups->RemoveFromGroup(pNPC, m_displayGroup);
    m_displayMode = MODE_SPECIFIC;
    return true;
}

bool NPCDebug::DisplayNPCAt(uint64_t address) {
    NPC* pNPC = FindNPCAt(address);
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pNPC == nullptr || pGroups == nullptr || m_displayGroup == GroupManager::GROUPHANDLE_BOGUS) return false;
    if (!pGroups->IsGroupMember(pNPC, m_displayGroup)) {
        pGroups->AddToGroup(pNPC, m_displayGroup);
        // Here the mode follows the membership: asking for an NPC already in the group leaves the
        // mode as it is.
        m_displayMode = MODE_SPECIFIC;
    }
    return true;
}

bool NPCDebug::HideNPCAt(uint64_t address) {
    NPC* pNPC = FindNPCAt(address);
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pNPC == nullptr || pGroups == nullptr || m_displayGroup == GroupManager::GROUPHANDLE_BOGUS) return false;
    if (pGroups->IsGroupMember(pNPC, m_displayGroup)) {
        pGroups->RemoveFromGroup(pNPC, m_displayGroup);
        // As in DisplayNPCAt, the mode changes together with the membership and not otherwise.
        m_displayMode = MODE_SPECIFIC;
    }
    return true;
}

bool NPCDebug::DisplayGroup(const char* name) {
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    const int32_t group = pGroups != nullptr && name != nullptr ? pGroups->GetGroupHandleFromGroupName(name)
                                                                : int32_t{GroupManager::GROUPHANDLE_BOGUS};
    // A missing manager, a null name and an unknown group all end here, before anything is
    // changed. Past this line pGroups can't be null.
    if (group == GroupManager::GROUPHANDLE_BOGUS) return false;
    m_customGroup = group;
    // Empties the choice of single NPCs, so a later DisplayNPC starts from an empty group and
    // doesn't bring back the old ones.
    if (m_displayGroup != GroupManager::GROUPHANDLE_BOGUS) pGroups->ClearGroup(m_displayGroup);
    m_displayMode = MODE_CUSTOM_GROUP;
    return true;
}

NPCDebugLuaLibrary::NPCDebugLuaLibrary() { LuaLibraryAdd(this); }

// Undoes the constructor's LuaLibraryAdd, which was given this object's address, before that
// address becomes invalid.
NPCDebugLuaLibrary::~NPCDebugLuaLibrary() { LuaLibraryRemove(this); }

void NPCDebugLuaLibrary::Open(lua_State* pLuaState) {
    // A state that fails the check gets no commands, and Close makes the same test before it
    // clears them.
    if (LuaCheckState(pLuaState)) LuaSetGlobalFunctions(pLuaState, kCommands);
}

void NPCDebugLuaLibrary::Close(lua_State* pLuaState) {
    if (LuaCheckState(pLuaState)) LuaClearGlobalFunctions(pLuaState, kCommands);
}
