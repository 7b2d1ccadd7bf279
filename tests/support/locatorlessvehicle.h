#pragma once

// Vehicles for tests and benchmarks that never seat or board anyone: every
// entry and seat locator query answers false. `Kind` is the vehicle class
// the double stands on (BaseVehicle, Automobile, a wheeled kind).

#include <cmath>
#include <cstdint>

#include "modules/vehicles/basevehicle.h"
#include "vandre/src/qvvector.h"

namespace test {

template <class Kind, uint32_t kSeats = 1>
class LocatorlessVehicle : public Kind {
public:
    using Kind::Kind;
    uint32_t GetNumSeats() override { return kSeats; }
    bool GetFirstEntryLocator(VehicleLocatorRef&) override { return false; }
    bool GetNextEntryLocator(const VehicleLocatorRef&, VehicleLocatorRef&) override { return false; }
    bool GetFirstSeatLocator(VehicleLocatorRef&) override { return false; }
    bool GetNextSeatLocator(const VehicleLocatorRef&, VehicleLocatorRef&) override { return false; }
    bool GetSeatIndex(const VehicleLocatorRef&, uint32_t&) override { return false; }
    bool GetSeatLocator(uint32_t, VehicleLocatorRef&) override { return false; }
};

// A vehicle that something outside it moves: its speed is its velocity's
// length and its stopping distance the wheeled vehicles' formula.
class MovedVehicle : public LocatorlessVehicle<BaseVehicle> {
public:
    using LocatorlessVehicle<BaseVehicle>::LocatorlessVehicle;
    void OnMatrixSet() override { BaseVehicle::OnMatrixSet(); }
    bool IsInWorld() override { return true; }
    void SetInWorld(bool) override {}
    float GetSpeedMph() override { return GetSpeed() * 2.2363636f; }
    float GetSpeedKmh() override { return GetSpeed() * 3.6f; }
    float GetSpeed() override { return QvV3dLengthOf(velocity); }
    void GetLinearVelocity(QvV3d& out) override { out = velocity; }
    void GetVelocity(QvV3d& out) override { out = velocity; }
    float GetBrakingDistance() override {
        const float v = GetSpeed();
        return ((v * 0.005f) * v + 1.0f) * v;
    }
    void Update(float) override {}

    QvV3d velocity{0.0f, 0.0f, 0.0f};
};

// A vehicle's matrix at `at`, upright and facing `yaw` about y.
inline QvMatrix Heading(const QvV3d& at, float yaw) {
    QvMatrix m{};
    const float s = std::sin(yaw), c = std::cos(yaw);
    m.right = {c, 0.0f, -s};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = {s, 0.0f, c};
    m.pos = at;
    return m;
}

}  // namespace test
