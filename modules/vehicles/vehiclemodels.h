#pragma once

// The game's plain drivable vehicles, each the vehicle model pattern
// (haldenvehiclemodel.h) over its physics vehicle with the default player
// driver:
// - DefaultHaldenCar: an automobile with seats 6 to 9 and entry points 10 to
//   13 (entry point e to seat e - 4), and the cars' engine sound, which
//   follows whether the car has a driver and, while driven, its engine;
// - Forklift: an automobile with seat 6 and entry points 7 and 8, and its
//   engine sound, state 1 on entering and 2 on leaving;
// - DefaultHaldenMotorcycle: a motorcycle with seat 6 and entry points 7, 8;
// - DefaultHaldenTruck: a six-wheeled vehicle with seats 6, 7 and entry
//   points 8, 9.
// Main thread only.

#include "modules/vehicles/forkliftaudio.h"
#include "modules/vehicles/haldencaraudio.h"
#include "modules/vehicles/haldenvehiclemodel.h"
#include "modules/vehicles/wheeledkinds.h"

class DefaultHaldenCar : public HaldenVehicleModel<Automobile> {
public:
    static const ClassID s_classId;  // "DefaultHaldenCar"
    static const VehicleModelSpec s_spec;

    explicit DefaultHaldenCar(const AttributePacket* pPacket) : HaldenVehicleModel(pPacket, s_spec) {}
    ~DefaultHaldenCar() override { DestroyDrivers(); }

    void Update(float seconds) override;
    HaldenCarAudio& GetAudio() { return m_audio; }

protected:
    void HandleCompanionAttributes(const AttributePacket* pPacket) override { m_audio.HandleAttributes(pPacket); }
    void OnEntered(Entity*) override { m_audio.SetOccupied(GetDriver() != nullptr); }
    void OnExited(Entity*) override { m_audio.SetOccupied(GetDriver() != nullptr); }

private:
    HaldenCarAudio m_audio;
};

class Forklift : public HaldenVehicleModel<Automobile> {
public:
    static const ClassID s_classId;  // "Forklift"
    static const VehicleModelSpec s_spec;

    explicit Forklift(const AttributePacket* pPacket) : HaldenVehicleModel(pPacket, s_spec) {}
    ~Forklift() override { DestroyDrivers(); }

    void Update(float seconds) override;
    ForkliftAudio& GetAudio() { return m_audio; }

protected:
    void HandleCompanionAttributes(const AttributePacket* pPacket) override { m_audio.HandleAttributes(pPacket); }
    void OnFirstPass() override;
    void OnEntered(Entity*) override { m_audio.SetState(1); }
    void OnExited(Entity*) override { m_audio.SetState(2); }

private:
    ForkliftAudio m_audio;
};

class DefaultHaldenMotorcycle : public HaldenVehicleModel<Motorcycle> {
public:
    static const ClassID s_classId;  // "DefaultHaldenMotorcycle"
    static const VehicleModelSpec s_spec;

    explicit DefaultHaldenMotorcycle(const AttributePacket* pPacket) : HaldenVehicleModel(pPacket, s_spec) {}
};

class DefaultHaldenTruck : public HaldenVehicleModel<SixWheeledVehicle> {
public:
    static const ClassID s_classId;  // "DefaultHaldenTruck"
    static const VehicleModelSpec s_spec;

    explicit DefaultHaldenTruck(const AttributePacket* pPacket) : HaldenVehicleModel(pPacket, s_spec) {}
};

// The largest skid value over the vehicle's wheels, 0 when none is positive.
float LargestWheelSkid(const WheeledVehicle& vehicle);
// While the car has a driver and its engine runs in the world: the engine
// speed, load, gear and skid into the car's engine sound.
void FeedEngineAudio(WheeledVehicle& car, HaldenCarAudio& audio);
