#pragma once

// A vehicle with no seats, entries or movement of its own, over the
// animated fixture's character: for tests where only its place in the
// vehicle group, its driver or its debug draws matter. Derive to log what
// a test needs.

#include "modules/vehicles/basevehicle.h"
#include "tests/framework/toolkits/animation/animatedfixture.h"

namespace test {

// Seatless: every seat and entry query answers false or 0.
class VehicleDouble : public BaseVehicle {
public:
    explicit VehicleDouble(const AttributePacket* pPacket) : BaseVehicle(pPacket) { m_pChrInfo = test::g_character; }
    void OnMatrixSet() override {}
    bool IsInWorld() override { return true; }
    void SetInWorld(bool) override {}
    float GetSpeedMph() override { return 0.0f; }
    float GetSpeedKmh() override { return 0.0f; }
    float GetSpeed() override { return 0.0f; }
    void GetLinearVelocity(QvV3d& out) override { out = {0.0f, 0.0f, 0.0f}; }
    float GetBrakingDistance() override { return 0.0f; }
    bool GetFirstEntryLocator(VehicleLocatorRef&) override { return false; }
    bool GetNextEntryLocator(const VehicleLocatorRef&, VehicleLocatorRef&) override { return false; }
    bool GetFirstSeatLocator(VehicleLocatorRef&) override { return false; }
    bool GetNextSeatLocator(const VehicleLocatorRef&, VehicleLocatorRef&) override { return false; }
    uint32_t GetNumSeats() override { return 0; }
    void Update(float) override {}
    bool GetSeatIndex(const VehicleLocatorRef&, uint32_t&) override { return false; }
    bool GetSeatLocator(uint32_t, VehicleLocatorRef&) override { return false; }
};

}  // namespace test
