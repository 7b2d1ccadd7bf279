#pragma once

// The scripted-sequence machine: what an actor runs while a scripted
// sequence controls it. It holds an idle pose until told to begin, reaches
// the sequence's spot as the move type asks (walking through a follow-path
// child for move type 4), turns to the required facing, waits at the spot
// until the sequence starts the action, plays the action animation the
// repeat count's times (0: until ended from outside) and hands control back
// by finishing the sequence and leaving its tree.
//
// A character makes it the root of its tree when a sequence starts on it.
// A sequence deleted meanwhile ends the machine from any state, without
// finishing; its messages are then ignored. Main thread only, inside the
// state-machine update.

#include <cstdint>

#include "common/allocator.h"
#include "common/safeptr.h"
#include "framework/toolkits/animation/animatestatemachine.h"
#include "modules/sentient/machinebuild.h"
#include "vandre/src/qvvector.h"

class IScriptedSequenceTarget;
class ScriptedSequence;

namespace TOVU::StateMachineSys {

class ScriptedSequenceSM : public BoundMachine<ScriptedSequenceSM, 0xE8B1C0E8, AnimateStateMachine> {
public:
    static constexpr const char* kTableName = "scriptedSequenceTable";
    static constexpr const char* kMachineName = "ScriptedSequenceSM";

    enum : uint32_t { FLAG_BEGIN = 0x1, FLAG_ACTION = 0x2, FLAG_FAILED = 0x4 };
    enum : uint32_t {
        MSG_ENTER_IDLE = 11,
        MSG_PLACE = 12,
        MSG_PLAY_ACTION = 13,
        MSG_WAIT_IDLE = 14,
        MSG_IN_POSITION = 15,
        MSG_ENTER_FACE = 16,
        MSG_TURN = 17,
        MSG_DONE = 18,
    };
    enum : uint32_t {
        COND_BEGIN = 9,
        COND_FACING = 10,
        COND_IN_PLACE = 11,
        COND_WALK = 12,
        COND_TURN = 13,
        COND_ACTION_OVER = 14,
        COND_REPEAT = 15,
        COND_ACTION_REQUESTED = 16,
        COND_FAILED = 17,
    };
    static constexpr float kTurnRate = 12.566371f;  // 4 pi radians a second
    static constexpr float kFacingCosine = 0.999f;

    ScriptedSequenceSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~ScriptedSequenceSM() override;

    // Builds and registers "scriptedSequenceTable"; asserts that it does not
    // exist yet.
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    // A follow-path child walks to the sequence's position.
    void OnChildCreated(StateMachine* pChild) override;

    void SetScriptedSequence(ScriptedSequence* pSequence);
    ScriptedSequence* GetScriptedSequence() const;
    void RequestBegin() { m_flags |= FLAG_BEGIN; }
    void RequestAction() { m_flags |= FLAG_ACTION; }

    uint32_t GetFlags() const { return m_flags; }
    int32_t GetRemainingRepeats() const { return m_remainingRepeats; }
    const QvV3d& GetFacingPoint() const { return m_facingPoint; }

private:
    // The sequence while it exists and is not marked for deletion.
    ScriptedSequence* LiveSequence() const;
    void PlaceActor(ScriptedSequence& sequence);
    void PlayIdle(ScriptedSequence& sequence);
    bool IsFacing();
    // The point the turn in "faceOrient" heads for, from the actor's place now.
    void UpdateFacingPoint(ScriptedSequence& sequence);

    IScriptedSequenceTarget* m_pSSTarget = nullptr;
    SafePtr<ScriptedSequence> m_pSS;
    uint32_t m_flags = 0;
    int32_t m_remainingRepeats = 0;
    QvV3d m_facingPoint{0.0f, 0.0f, 0.0f};
};

}  // namespace TOVU::StateMachineSys
