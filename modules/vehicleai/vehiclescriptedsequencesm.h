#pragma once

// The machines that carry a scripted sequence out on a vehicle. The base
// answers the stages every vehicle sequence table goes through: wait for
// the in-position signal, place the vehicle by the sequence's move kind
// (or travel there, or turn to face), wait for the sequence to begin its
// action, act (timed, with a behaviour under the machine, or a repeated
// animation), then finish the sequence and leave the tree. The car's
// machine drives there with a follow-path child.
//
// The brain makes the machine its root when a sequence takes the vehicle
// over and hands it the sequence at once; a missing sequence asserts and
// the messages that need it do nothing. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "modules/vehicleai/vehicleaism.h"
#include "modules/vehicleai/vehiclescriptedsequence.h"
#include "vandre/src/qvvector.h"

class IScriptedSequenceTarget;

namespace TOVU::StateMachineSys {

class VehicleScriptedSequenceSM : public BoundMachine<VehicleScriptedSequenceSM, 0x0A567A9E, VehicleAISM> {
public:
    static constexpr float kTurnRate = 12.566371f;  // radians a second
    static constexpr float kFacingCosine = 0.999f;
    static constexpr float kFacePointDistance = 100.0f;
    enum : uint32_t {
        FLAG_IN_POSITION = 0x1,
        FLAG_ACTION_BEGUN = 0x2,
        FLAG_FAILED = 0x4,
    };
    enum : uint32_t {
        MSG_IDLE = 11,
        MSG_PLACE = 12,
        MSG_START_ACTION = 13,
        MSG_WAIT_ANIM = 14,
        MSG_IN_POSITION = 15,
        MSG_START_FACE = 16,
        MSG_TURN = 17,
        MSG_DONE = 18,
        COND_IN_POSITION = 9,
        COND_TRAVEL_ENDED = 10,
        COND_FACING = 11,
        COND_IN_PLACE = 12,
        COND_PATH = 13,
        COND_FACE = 14,
        COND_WAIT_OVER = 15,
        COND_REPEAT = 16,
        COND_ACTION_BEGUN = 17,
        COND_FAILED = 18,
    };

    VehicleScriptedSequenceSM(uint32_t tableID, const VehicleSMParams* pSMParams);
    ~VehicleScriptedSequenceSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    // A follow-path child heads for the sequence's position.
    void OnChildCreated(StateMachine* pChild) override;
    virtual void StartAction(uint32_t gameTimeMs);
    virtual void OnWaitStarted() {}

    // A sequence that is no vehicle sequence is not held.
    void SetScriptedSequence(ScriptedSequence* pSequence);
    VehicleScriptedSequence* GetScriptedSequence() const { return m_pSS.Get(); }
    void SetInPosition() { m_flags |= FLAG_IN_POSITION; }
    void SetActionBegun() { m_flags |= FLAG_ACTION_BEGUN; }
    uint32_t GetFlags() const { return m_flags; }
    int32_t GetActionRepeats() const { return m_actionRepeats; }
    const QvV3d& GetFacePoint() const { return m_facePoint; }

protected:
    void Place(VehicleScriptedSequence& sequence);
    bool IsWaitOver(uint32_t gameTimeMs);
    void PlayTargetAnim();

    IScriptedSequenceTarget* m_pSSTarget = nullptr;
    SafePtr<VehicleScriptedSequence> m_pSS;
    uint32_t m_flags = 0;
    int32_t m_actionRepeats = 0;
    uint32_t m_firstWaitGuard = 1;
    QvV3d m_facePoint{0.0f, 0.0f, 0.0f};
    float m_actionStartTime = 0.0f;
};

class CarScriptedSequenceSM : public BoundMachine<CarScriptedSequenceSM, 0x21576366, VehicleScriptedSequenceSM> {
public:

    using BoundMachine::BoundMachine;
    ~CarScriptedSequenceSM() override = default;

    // A follow-path child takes the sequence's position, path speed and,
    // from vehicle flags bit 2, its stop flag.
    void OnChildCreated(StateMachine* pChild) override;
};

// The sequence table every vehicle's sequence machine runs, travelling with
// a child of `pathTable` (which must be built first); returns at once when
// the table is registered, true when it exists.
bool BuildVehicleScriptedSequenceTable(const char* tableName, const char* pathTable, uint32_t machineID,
                                       StateMachineCreateFn createFn, const char* machineName);

}  // namespace TOVU::StateMachineSys
