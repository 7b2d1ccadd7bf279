#pragma once

// The AI brain of a wheeled vehicle (class "CarBrain"): the vehicle brain
// with the car's behaviours (command 0 of "CarBrain": 0 combat, 1 civilian,
// 2 flee, 3 remove the brain) and the car's inputs. Its machines only store
// their requests through the setters; once per tick, after the machines
// ran, ApplyControls limits them by the wheel state and writes the AI
// driver's inputs. A brain that is deleted leaves its car braked with the
// handbrake on.
//
// A vehicle without an AI driver asserts "m_pDrivingInterface"; without a
// "WheeledVehicle" interface ApplyControls does nothing. Setters assert a
// missing vehicle or an out-of-range value and store the value all the
// same. Main thread only.

#include <cstdint>

#include "modules/vehicleai/vehiclebrain.h"

class AIWheeledVehicleDriver;
class WheeledVehicle;

class CarBrain : public VehicleBrain {
public:
    static const ClassID s_classId;  // "CarBrain", also the attribute class
    enum : uint32_t { CMD_Behaviour = 0 };
    enum : uint32_t {
        BEHAVIOUR_COMBAT = 0,
        BEHAVIOUR_CIVILIAN = 1,
        BEHAVIOUR_FLEE = 2,
        BEHAVIOUR_REMOVE = 3,
    };

    explicit CarBrain(const AttributePacket* pPacket);
    ~CarBrain() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    uint32_t GetScriptedSequenceMachineId() const override;
    uint32_t GetScriptedSequenceTableId() const override;
    bool AttachVehicle(BaseVehicle* pVehicle) override;
    bool OnScriptedSequenceEnded(ScriptedSequence* pScriptedSequence) override;
    void StartBehaviour(uint32_t behaviour, TOVU::StateMachineSys::StateMachine* pParent) override;
    void StartDefaultBehaviour() override;
    void ApplyControls(float frameSeconds) override;

    void SetAcceleration(float acceleration);
    void SetBraking(float braking);
    void SetSteering(float steering);
    void SetHandbrake(bool on);
    void SetReverse(bool on);
    float GetBraking() const { return m_braking; }
    float GetAcceleration() const { return m_acceleration; }
    float GetSteering() const { return m_steering; }
    bool GetHandbrake() const { return m_handbrake != 0; }
    bool GetReverse() const { return m_reverse != 0; }

    WheeledVehicle* GetWheeledVehicle() const { return m_pWheeledVehicle; }
    AIWheeledVehicleDriver* GetDrivingInterface() const { return m_pDrivingInterface; }

private:
    WheeledVehicle* m_pWheeledVehicle = nullptr;
    AIWheeledVehicleDriver* m_pDrivingInterface = nullptr;
    float m_steering = 0.0f;
    float m_braking = 0.0f;
    float m_acceleration = 0.0f;
    uint32_t m_handbrake = 0;
    uint32_t m_reverse = 0;
};
