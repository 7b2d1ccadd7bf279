#pragma once

// Scripted sequences for helicopters. HelicopterScriptedSequence is the
// vehicle sequence with the helicopter's own settings (commands of
// "HelicopterScriptedSequence": 0 the weapon mask, 1 the behaviour after, 2
// the timed behaviour). Its machine flies the helicopter to the sequence
// with a follow-path child (at the sequence's path speed, stopping there
// when vehicle flags bit 2 asks, facing and firing at the sequence's
// target), hovers while it waits for the action, acts and ends; the brain
// then takes the sequence's weapon mask and behaviour after. Main thread
// only.

#include <cstdint>

#include "modules/vehicleai/vehiclescriptedsequence.h"
#include "modules/vehicleai/vehiclescriptedsequencesm.h"

class HelicopterBrain;

class HelicopterScriptedSequence : public VehicleScriptedSequence {
public:
    static const ClassID s_classId;  // "HelicopterScriptedSequence"
    enum : uint32_t { CMD_WeaponMask = 0, CMD_BehaviourAfter = 1, CMD_TimedBehaviour = 2 };

    explicit HelicopterScriptedSequence(const AttributePacket* pPacket) : VehicleScriptedSequence(pPacket) {}
    ~HelicopterScriptedSequence() override = default;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    uint32_t GetWeaponMask() const { return m_weaponMask; }

private:
    uint32_t m_weaponMask = 0;
};

namespace TOVU::StateMachineSys {

constexpr uint32_t kHelicopterScriptedSequenceSMID = 0x070A39AE;
constexpr const char* kHelicopterScriptedSequenceTable = "helicopterScriptedSequenceTable";

class HelicopterScriptedSequenceSM : public BoundMachine<HelicopterScriptedSequenceSM, kHelicopterScriptedSequenceSMID, VehicleScriptedSequenceSM> {
public:

    using BoundMachine::BoundMachine;
    ~HelicopterScriptedSequenceSM() override = default;

    // The turn to face is flown with the brain's yaw law, hovering: the
    // flight model keeps its own heading, so turning the entity's matrix
    // would never make the helicopter face.
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    // Every child: the brain takes the sequence's weapon mask. A follow-path
    // child flies to the sequence; an attack-from-position child holds it.
    void OnChildCreated(StateMachine* pChild) override;
    // The helicopter hovers while it waits.
    void OnWaitStarted() override;

private:
    HelicopterBrain* GetHelicopterBrain() const;
};

// Builds the follow-path table first; returns at once when the table is
// registered, true when it exists.
bool BuildHelicopterScriptedSequenceTable();

}  // namespace TOVU::StateMachineSys
