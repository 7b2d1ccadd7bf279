#pragma once

// What drives a vehicle: an object that the vehicle owns and that writes its
// driver input while attached. The base does nothing; the AI and player
// drivers fill the three operations. Main thread only.

class VehicleDriver {
public:
    VehicleDriver() = default;
    virtual ~VehicleDriver() = default;
    VehicleDriver(const VehicleDriver&) = delete;
    VehicleDriver& operator=(const VehicleDriver&) = delete;

    // Called once when driving starts and once when it ends.
    virtual void Attach() {}
    virtual void Detach() {}
    // Once per tick while attached.
    virtual void Update(float /*seconds*/) {}
};
