#pragma once

// The AI brain of a helicopter (class "HelicopterBrain"): the vehicle brain
// with the helicopter's behaviours (command 0: 0 combat, 1 attack from a
// held position, 2 lead a target, 3 civilian, 4 remove the brain; command
// 1 the weapon mask) and the two steering laws every helicopter machine
// flies by: ComputeThrust turns a target point into a thrust vector,
// ComputeSteering a heading into a yaw input. The machines store their
// requests through the setters; once per tick ApplyControls hands them to
// the helicopter's flight input, the horizontal thrust limited to 3 per
// second of change. A brain that is deleted leaves the helicopter with no
// thrust and no yaw input.
//
// A vehicle that answers no "Helicopter" asserts "m_pHelicopter"; the laws
// then answer 0. A zero maximum speed, maximum yaw rate or frame time
// answers 0 rather than dividing by it. Setters assert a missing vehicle or
// an out-of-range value and store the value all the same. Main thread only.

#include <cstdint>

#include "modules/vehicleai/vehiclebrain.h"
#include "vandre/src/qvvector.h"

class Entity;
class Helicopter;
struct FlightInput;

class HelicopterBrain : public VehicleBrain {
public:
    static const ClassID s_classId;  // "HelicopterBrain", also the attribute class
    enum : uint32_t { CMD_Behaviour = 0, CMD_WeaponMask = 1 };
    enum : uint32_t {
        BEHAVIOUR_COMBAT = 0,
        BEHAVIOUR_ATTACK_FROM_POSITION = 1,
        BEHAVIOUR_LEAD = 2,
        BEHAVIOUR_CIVILIAN = 3,
        BEHAVIOUR_REMOVE = 4,
    };
    enum : uint32_t { WEAPON_GUN = 1, WEAPON_LAUNCHER_1 = 2, WEAPON_LAUNCHER_2 = 4, WEAPON_DROP = 8 };
    static constexpr float kThrustLimit = 1.01f;
    static constexpr float kHeightBand = 1.0f;            // no vertical thrust this near the target height
    static constexpr float kThrustChangePerSecond = 3.0f; // horizontal thrust change a second
    static constexpr float kRadiansPerDegree = 0.017453292f;

    explicit HelicopterBrain(const AttributePacket* pPacket);
    ~HelicopterBrain() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    uint32_t GetScriptedSequenceMachineId() const override;
    uint32_t GetScriptedSequenceTableId() const override;
    bool AttachVehicle(BaseVehicle* pVehicle) override;
    bool OnScriptedSequenceEnded(ScriptedSequence* pScriptedSequence) override;
    void StartBehaviour(uint32_t behaviour, TOVU::StateMachineSys::StateMachine* pParent) override;
    void StartDefaultBehaviour() override;
    void ApplyControls(float frameSeconds) override;

    void SetThrust(const QvV3d& thrust);
    void SetSteering(float steering);
    // The thrust that flies toward `target` at `horizontalSpeed` and
    // `verticalSpeed` (asserts "pThrust").
    void ComputeThrust(QvV3d* pThrust, const QvV3d& target, float horizontalSpeed, float verticalSpeed) const;
    // The yaw input that turns toward the heading (radians).
    float ComputeSteering(float heading) const;
    // ComputeSteering of the heading from the vehicle's own position.
    float TurnTowards(const QvV3d& target) const;
    // Fires the weapons of the bits at the target; false without a
    // helicopter or when none fired.
    bool FireWeapons(Entity* pTarget, uint32_t weaponBits) const;

    const QvV3d& GetThrust() const { return m_thrust; }
    float GetSteering() const { return m_steering; }
    uint32_t GetWeaponMask() const { return m_weaponMask; }
    void SetWeaponMask(uint32_t mask) { m_weaponMask = mask; }
    Helicopter* GetHelicopter() const { return m_pHelicopter; }
    FlightInput* GetFlightInput() const { return m_pFlightInput; }

private:
    Helicopter* m_pHelicopter = nullptr;
    FlightInput* m_pFlightInput = nullptr;
    QvV3d m_thrust{0.0f, 0.0f, 0.0f};
    float m_steering = 0.0f;
    uint32_t m_weaponMask = 0;
};
