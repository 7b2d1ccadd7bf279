#pragma once

// The vehicle debug menu of the development builds: a "Vehicles" page that
// selects one vehicle of the vehicle group at a time and, every running
// tick, draws what its switches ask for: the selected vehicle's position
// marker, bones, locators and animation text, through the vehicle base's
// debug draws. One at a time (a second fails the singleton's assertion),
// made with a level's services and deleted with them. The selection is not
// owned: a vehicle that leaves the group is replaced by the group's first
// member on the next tick.
//
// Main thread only (menu input and the running tick). The Final build has
// no vehicle debug menu.

#if !defined(HALDEN_FINAL)

#include <cstdint>

#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/modules/debugmenu/debugmenupage.h"

class BaseVehicle;

class VehicleDebug : public Singleton<VehicleDebug>, public CEventHandler {
public:
    static constexpr uint16_t kMessagePriority = 0x8000;
    static constexpr int32_t kMenuPriority = 2;
    static constexpr int32_t kFirstItemPriority = 4;

    // Builds the page ("0 == debugMenuManger.FindSubMenu(\"Vehicles\")" when
    // one exists, "pTopMenu" without a top menu, where no page is made) and
    // links the running tick.
    VehicleDebug();
    ~VehicleDebug() override;
    // Makes the menu; while one exists, a second is asserted
    // ("!s_pSingleton") and not made (null).
    static VehicleDebug* Create();
    VehicleDebug(const VehicleDebug&) = delete;
    VehicleDebug& operator=(const VehicleDebug&) = delete;

    // Selects the first vehicle when none is selected, then draws.
    void HandleEvents(const CMsg& msg) override;

    // Over the members of the vehicle group in list order, wrapping round at
    // both ends; without a selection (or with one that left the group) both
    // select the first member. An empty group leaves the selection null.
    void SelectNext();
    void SelectPrevious();
    BaseVehicle* GetSelectedVehicle() const { return m_pSelectedVehicle; }

    // The action items' callback: true when the title was one of its two.
    bool OnAction(const char* title);

private:
    DebugMenuPageHandler m_menu;  // the page and its line in the top menu
    BaseVehicle* m_pSelectedVehicle = nullptr;
    bool m_showVehicle = false;
    bool m_showBones = false;
    bool m_showLocators = false;
    bool m_showAnimInfo = false;
};

#endif  // !HALDEN_FINAL
