#pragma once

// BaseAirVehicle: the flight model of the computer-flown helicopters. Each
// running tick it turns the four-value flight input (x, y and z thrust in
// world axes, and steering; written in place by the brain) into a yaw rate,
// a vertical speed and a horizontal velocity with limited accelerations,
// moves through the kit's character controller built on the subclass's
// phantom (sliding along what it hits; a touched entity may claim a contact
// and let the vehicle through), and keeps a level flight matrix whose only
// rotation is the heading. The entity matrix is the subclass's to show.
//
// Settings are 0 until the packet sets them; an acceleration of 0 turns the
// horizontal law's error share into 1 and the stopping distance into 0
// rather than a division by zero. Vertical thrust beyond +-1 asserts and the
// law runs with it. Without a phantom or a controller the vehicle moves
// freely, through walls.
//
// Air vehicles have no seats, entries or wheels: those operations answer
// false or 0. Main thread only; a steady tick allocates nothing.

#include <cstdint>

#include "modules/vehicles/basevehicle.h"
#include "physics/characterproxy.h"
#include "statemachine/statemachinetree.h"

namespace PhysicsKit {
class CharacterController;
class ShapePhantom;
}  // namespace PhysicsKit

// The record the brain writes and the flight model reads every tick:
// thrust within -1..1 (horizontal in world axes), steering within -1..1.
struct FlightInput {
    float thrustX = 0.0f;
    float thrustY = 0.0f;
    float thrustZ = 0.0f;
    float steering = 0.0f;
};

// v at unit length, or the fallback when v has no length.
inline QvV3d AirUnitOr(const QvV3d& v, const QvV3d& fallback) {
    const float length = QvV3dLengthOf(v);
    return length > 0.0f ? QvV3dScaled(v, 1.0f / length) : fallback;
}

class BaseAirVehicle : public BaseVehicle {
public:
    static const ClassID s_classId;  // "BaseAirVehicle", also the attribute class
    static constexpr uint16_t kTickPriority = 0x9000;
    static constexpr float kMphToUnits = 0.44715446f;
    static constexpr float kUnitsToMph = 2.2363636f;
    static constexpr float kUnitsToKph = 3.6f;
    enum : uint32_t {
        CMD_MaxSpeed = 0,  // miles per hour
        CMD_HorizontalAcceleration = 1,
        CMD_SideDamping = 2,
        CMD_MaxClimbSpeed = 3,
        CMD_ClimbAcceleration = 4,
        CMD_MaxDescentSpeed = 5,
        CMD_DescentAcceleration = 6,
        CMD_MaxYawRate = 7,  // degrees per second
        CMD_YawAcceleration = 8,
        NUM_FLIGHT_SETTINGS = 9,
    };

    explicit BaseAirVehicle(const AttributePacket* pPacket);
    // Deletes the controller and empties the tree; the phantom is the
    // subclass's, which removes it first.
    ~BaseAirVehicle() override;

    // BaseVehicle's (placement, then ResetMotion), then commands 0-8 of
    // "BaseAirVehicle"; a command without its float asserts and is skipped.
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    // The entity's operation, then the result copied into the flight matrix.
    void SetPosition(const QvV3d& position) override;
    void SetMatrix(const QvMatrix& matrix) override;
    void SetMatrixScaled(const QvMatrix& matrix) override;
    // The flight matrix's rows.
    QvV3d GetRight() override { return m_flightMatrix.right; }
    QvV3d GetAt() override { return m_flightMatrix.at; }
    void GetVelocity(QvV3d& out) override { out = m_velocity; }

    // Velocity, acceleration, smoothed step and yaw rate to 0, then the
    // subclass's machine starts.
    virtual void ResetMotion();
    virtual void UpdateFlight(float dt);
    virtual void StartStateMachine() = 0;

    // BaseVehicle's interface.
    void OnMatrixSet() override { ResetMotion(); }
    bool IsInWorld() override { return false; }
    void SetInWorld(bool) override {}
    float GetSpeedMph() override { return GetSpeed() * kUnitsToMph; }
    float GetSpeedKmh() override { return GetSpeed() * kUnitsToKph; }
    // Of the whole velocity, vertical part included.
    float GetSpeed() override;
    void GetLinearVelocity(QvV3d& out) override { out = m_velocity; }
    float GetBrakingDistance() override { return GetStoppingDistance(); }
    bool GetFirstEntryLocator(VehicleLocatorRef&) override { return false; }
    bool GetNextEntryLocator(const VehicleLocatorRef&, VehicleLocatorRef&) override { return false; }
    bool GetFirstSeatLocator(VehicleLocatorRef&) override { return false; }
    bool GetNextSeatLocator(const VehicleLocatorRef&, VehicleLocatorRef&) override { return false; }
    uint32_t GetNumSeats() override { return 0; }
    bool GetSeatIndex(const VehicleLocatorRef&, uint32_t&) override { return false; }
    bool GetSeatLocator(uint32_t, VehicleLocatorRef&) override { return false; }
    // The running tick's flight step.
    void Update(float seconds) override { UpdateFlight(seconds); }

    // 0.5 x speed^2 / horizontal acceleration; 0 without an acceleration.
    float GetStoppingDistance();
    float GetMaxSpeed() const { return m_settings[CMD_MaxSpeed]; }
    // The larger of the climb and descent limits.
    float GetMaxVerticalSpeed() const;
    float GetSetting(uint32_t command) const { return command < NUM_FLIGHT_SETTINGS ? m_settings[command] : 0.0f; }

    // The phantom the controller moves (null: none). The held controller
    // goes; a phantom gets a new one from default settings.
    void SetPhantom(PhysicsKit::ShapePhantom* pPhantom);
    PhysicsKit::ShapePhantom* GetPhantom() const { return m_pPhantom; }
    PhysicsKit::CharacterController* GetCharacterProxy() const { return m_pCharacterProxy; }

    // The brain keeps this address and writes the record in place.
    FlightInput* GetFlightInput() { return &m_input; }
    const QvMatrix& GetFlightMatrix() const { return m_flightMatrix; }
    const QvV3d& GetFlightVelocity() const { return m_velocity; }
    const QvV3d& GetAcceleration() const { return m_acceleration; }
    const QvV3d& GetSmoothedStep() const { return m_smoothedStep; }
    float GetYawRate() const { return m_yawRate; }
    TOVU::StateMachineSys::StateMachineTree& GetStateMachineTree() { return m_stateMachineTree; }

protected:
    QvMatrix m_flightMatrix{};
    TOVU::StateMachineSys::StateMachineTree m_stateMachineTree;

private:
    void UpdateYaw(float dt);
    void UpdateVertical(float dt);
    void UpdateHorizontal(float dt, const QvV3d& before);
    void Move(float dt);
    void CopyEntityMatrix();

    float m_settings[NUM_FLIGHT_SETTINGS] = {};
    QvV3d m_velocity{0.0f, 0.0f, 0.0f};
    QvV3d m_acceleration{0.0f, 0.0f, 0.0f};
    QvV3d m_smoothedStep{0.0f, 0.0f, 0.0f};
    float m_yawRate = 0.0f;
    PhysicsKit::ShapePhantom* m_pPhantom = nullptr;
    PhysicsKit::CharacterController* m_pCharacterProxy = nullptr;
    FlightInput m_input;
    // Reset each step rather than rebuilt, so a steady step allocates nothing.
    CharacterProxyCollector m_castCollector;
    CharacterProxyCollector m_startCollector;
};
