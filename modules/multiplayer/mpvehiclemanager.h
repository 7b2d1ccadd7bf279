#pragma once

// MPVehicleManager: names up to four vehicles of a multiplayer level
// (commands 0-3 of "MPVehicleManager", each the GUID of a vehicle's creation
// packet). While its packet is applied, each named vehicle is spawned when a
// multiplayer game runs with vehicles switched on; the GUIDs are kept in
// every case. Vehicles are spawned once and never kept or removed by the
// manager. A command without its GUID is reported and skipped. Main thread
// only.

#include <cstdint>

#include "common/guid.h"
#include "framework/core/entity/base.h"

class MPVehicleManager : public Base {
public:
    static const ClassID s_classId;  // "MPVehicleManager"
    enum : uint32_t { MAX_VEHICLES = 4 };

    explicit MPVehicleManager(const AttributePacket* pPacket) : Base(pPacket) {}
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg&) override {}

    const Guid& GetVehicle(uint32_t index) const { return m_vehicles[index < MAX_VEHICLES ? index : 0]; }

private:
    Guid m_vehicles[MAX_VEHICLES];
};
