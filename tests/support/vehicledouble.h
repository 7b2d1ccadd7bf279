#pragma once

// A vehicle with no seats, entries or movement of its own, over the
// animated fixture's character: for tests where only its place in the
// vehicle group, its driver or its debug draws matter. Derive to log what
// a test needs.

#include "modules/vehicles/basevehicle.h"
#include "tests/framework/toolkits/animation/animatedfixture.h"
#include "tests/support/locatorlessvehicle.h"

namespace test {

// Seatless: no seat, and every seat and entry query answers false.
class VehicleDouble : public LocatorlessVehicle<BaseVehicle, 0> {
public:
    explicit VehicleDouble(const AttributePacket* pPacket) : LocatorlessVehicle(pPacket) { m_pChrInfo = test::g_character; }
    void OnMatrixSet() override {}
    bool IsInWorld() override { return true; }
    void SetInWorld(bool) override {}
    float GetSpeedMph() override { return 0.0f; }
    float GetSpeedKmh() override { return 0.0f; }
    float GetSpeed() override { return 0.0f; }
    void GetLinearVelocity(QvV3d& out) override { out = {0.0f, 0.0f, 0.0f}; }
    float GetBrakingDistance() override { return 0.0f; }
    void Update(float) override {}
};

}  // namespace test
