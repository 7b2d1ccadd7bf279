// The vehicle debug menu: its page, the selection over the vehicle group and
// the per-tick draws.
#include "physics/vehicles/vehicledebug.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "modules/vehicles/basevehicle.h"

namespace {

constexpr const char* kPageName = "Vehicles";
constexpr const char* kSelectNext = "Select Next Vehicle";
constexpr const char* kSelectPrevious = "Select Prev Vehicle";

BaseVehicle* AsVehicle(Entity* pEntity) {
    void* pVehicle = nullptr;
    if (pEntity == nullptr || !pEntity->QueryInterface(BaseVehicle::s_classId, &pVehicle)) return nullptr;
    return static_cast<BaseVehicle*>(pVehicle);
}

// The vehicle group's members; empty without a group manager.
const GroupMemberList* Vehicles() {
    const GroupManager* pGroups = GroupManager::GetSingletonPtr();
    return pGroups != nullptr ? &pGroups->GetGroupMembers(BaseVehicle::GROUP_VEHICLE) : nullptr;
}

// Compares addresses only: the selection may be a vehicle that was deleted
// since, which must not be read.
bool IsVehicleMember(const BaseVehicle* pSelected) {
    const GroupMemberList* pMembers = Vehicles();
    if (pMembers == nullptr) return false;
    for (Entity* pEntity : *pMembers)
        if (AsVehicle(pEntity) == pSelected) return true;
    return false;
}

}  // namespace

VehicleDebug* VehicleDebug::Create() {
    ZU_CHECK(!s_pSingleton, nullptr);
    return new (std::nothrow) VehicleDebug();
}

VehicleDebug::VehicleDebug() : m_menu(kPageName) {
    // Without a top menu the page would belong to no one: it is not made.
    if (DebugMenu* pPage = m_menu.BeginPage("0 == debugMenuManger.FindSubMenu(\"Vehicles\")", "pTopMenu")) {
        pPage->AddItem(new DebugMenuItemBool("Display Selected Vehicle", &m_showVehicle, kFirstItemPriority));
        pPage->AddItem(new DebugMenuItemBool("Display Selected Vehicle Bones", &m_showBones, kMenuPriority));
        pPage->AddItem(new DebugMenuItemBool("Display Selected Vehicle Locators", &m_showLocators, kMenuPriority));
        pPage->AddItem(new DebugMenuItemBool("Display Selected Vehicle Anim Info", &m_showAnimInfo, kMenuPriority));
        const DebugMenuItemVoidFunctor::NameFunctor action(this, &VehicleDebug::OnAction);
        pPage->AddItem(new DebugMenuItemVoidFunctor(kSelectNext, action, kMenuPriority));
        pPage->AddItem(new DebugMenuItemVoidFunctor(kSelectPrevious, action, kMenuPriority));
        m_menu.EndPage(pPage, kMenuPriority);
    }
    LinkMsg(iMsgRunningTick, nullptr, kMessagePriority);
}

VehicleDebug::~VehicleDebug() { UnLinkMsg(iMsgRunningTick); }

bool VehicleDebug::OnAction(const char* title) {
    if (title == nullptr) return false;
    if (std::strcmp(title, kSelectNext) == 0) {
        SelectNext();
        return true;
    }
    if (std::strcmp(title, kSelectPrevious) == 0) {
        SelectPrevious();
        return true;
    }
    return false;
}

void VehicleDebug::SelectNext() {
    const GroupMemberList* pMembers = Vehicles();
    BaseVehicle* pFirst = nullptr;
    bool takeNext = false;
    if (pMembers != nullptr) {
        for (Entity* pEntity : *pMembers) {
            BaseVehicle* pVehicle = AsVehicle(pEntity);
            if (pVehicle == nullptr) continue;
            if (takeNext) {
                m_pSelectedVehicle = pVehicle;
                return;
            }
            if (pFirst == nullptr) pFirst = pVehicle;
            takeNext = pVehicle == m_pSelectedVehicle;
        }
    }
    // After the last member, or without a selection in the group: the first.
    m_pSelectedVehicle = pFirst;
}

void VehicleDebug::SelectPrevious() {
    const GroupMemberList* pMembers = Vehicles();
    BaseVehicle* pFirst = nullptr;
    BaseVehicle* pLast = nullptr;
    BaseVehicle* pBefore = nullptr;
    bool found = false;
    if (pMembers != nullptr) {
        for (Entity* pEntity : *pMembers) {
            BaseVehicle* pVehicle = AsVehicle(pEntity);
            if (pVehicle == nullptr) continue;
            if (pFirst == nullptr) pFirst = pVehicle;
            if (!found && pVehicle == m_pSelectedVehicle) {
                found = true;
                pBefore = pLast;
            }
            pLast = pVehicle;
        }
    }
    // Before the first member: the last.
    m_pSelectedVehicle = !found ? pFirst : pBefore != nullptr ? pBefore : pLast;
}

void VehicleDebug::HandleEvents(const CMsg& msg) {
    if (msg.Id != GetMsgId(iMsgRunningTick)) return;
    // A vehicle that left the group (or went) is not drawn through: the
    // first member takes its place.
    if (m_pSelectedVehicle != nullptr && !IsVehicleMember(m_pSelectedVehicle)) m_pSelectedVehicle = nullptr;
    if (m_pSelectedVehicle == nullptr) SelectNext();
    if (m_pSelectedVehicle == nullptr) return;
    if (m_showVehicle) m_pSelectedVehicle->DebugDrawPosition();
    if (m_showBones) m_pSelectedVehicle->DebugDrawBones();
    if (m_showLocators) m_pSelectedVehicle->DebugDrawLocators();
    if (m_showAnimInfo) m_pSelectedVehicle->DebugDrawAnimInfo();
}
