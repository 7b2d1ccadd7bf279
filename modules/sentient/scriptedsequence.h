#pragma once

// Scripted sequences: an invisible placed entity that makes one actor (a
// character, a vehicle, a prop: anything offering IScriptedSequenceTarget)
// perform an authored action at its spot. The actor is found by instance
// GUID, or is whoever touches the sequence's trigger sphere while facing it;
// it is brought to the spot by the move type, waits until the sequence (and,
// when synchronised, every sequence of the same activation message) is
// ready, plays the action animation the repeat count's times and is
// released. The sequence then posts its completion message and deletes
// itself, or re-arms when repeatable. The actor's side runs the machine of
// scriptedsequencesm.h.
//
// Animation names are held as their hashes (-1 none). Reports exist in the
// Debug and Release configurations only. Main thread only, inside message
// handling and the logic tick.

#include <cstdint>

#include "common/guid.h"
#include "common/report.h"
#include "common/safeptr.h"
#include "framework/core/entity/entity.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

class ScriptedSequence;

// The scripted sequences' reports: Debug and Release only.
#if defined(HALDEN_FINAL)
#define SCRIPTED_SEQUENCE_REPORT(...) \
    do {                              \
    } while (0)
#else
#define SCRIPTED_SEQUENCE_REPORT(...) ReportPrintf(__VA_ARGS__)
#endif

namespace PhysicsKit {
class SimpleShapePhantom;
}

// What a scripted sequence can drive.
class IScriptedSequenceTarget {
public:
    static constexpr const char* s_classId = "IScriptedSequenceTarget";
    virtual ~IScriptedSequenceTarget() = default;
    // The skip flag makes the actor's machine begin at once. Answers false.
    virtual bool StartScriptedSequence(ScriptedSequence* pSequence, bool skip) = 0;
    virtual bool StartScriptedAction(ScriptedSequence* pSequence) = 0;
    virtual bool EndScriptedSequence(ScriptedSequence* pSequence) = 0;
    // With null: whether any sequence drives the actor.
    virtual bool IsRunningScriptedSequence(ScriptedSequence* pSequence) = 0;
    virtual bool CanStartScriptedSequence(ScriptedSequence* pSequence) = 0;
    virtual void AbortScriptedSequence(ScriptedSequence* pSequence) = 0;
    virtual bool SupportsMoveType(uint32_t moveType) = 0;
    virtual const char* GetScriptedMoveAnim() { return nullptr; }
    virtual const char* GetScriptedIdleAnim() { return nullptr; }
    virtual bool IsFacingSequence(ScriptedSequence* pSequence) = 0;
};

class ScriptedSequence : public Entity {
public:
    static const ClassID s_classId;  // "ScriptedSequence"

    // m_actionStateFlags.
    enum : uint32_t { SSEQ_ACTION_READY = 1, SSEQ_ACTION_STARTED = 2 };
    // Move types: one bit, command 6 giving its number.
    enum : uint32_t {
        MOVE_NONE = 1,
        MOVE_FACE_POSITION = 2,
        MOVE_WALK = 4,
        MOVE_PLACE = 8,
        MOVE_MATRIX = 16,
        MOVE_REFERENCE = 32,
        MOVE_ORIENT = 64,
    };
    // Sequence flags (command 7).
    enum : uint32_t {
        FLAG_REPEATABLE = 0x1,
        FLAG_NOT_INTERRUPTIBLE = 0x2,
        // The actor's proxy moves straight by its velocity, without
        // collision or gravity, meanwhile.
        FLAG_SCRIPTED_MOTION = 0x4,
        FLAG_SYNCHRONISED = 0x8,
        FLAG_KILL_AT_END = 0x10,      // the actor dies and is removed when it ends
        FLAG_SCRIPTED_CONTROL = 0x20,  // the actor refuses damage meanwhile
        FLAG_PERSISTENT = 0x40,       // a sequence that has run is not created again
    };
    enum : uint32_t {
        CMD_ActivateMsg = 0,
        CMD_PrepareMsg = 1,
        CMD_CompletionMsg = 2,
        CMD_ScriptTarget = 3,
        CMD_ActionAnim = 4,
        CMD_IdleAnim = 5,
        CMD_MoveType = 6,
        CMD_Flags = 7,
        CMD_RepeatCount = 8,
        CMD_TriggerRadius = 9,
        CMD_RetriggerDelay = 10,
        CMD_RefObj = 11,
        CMD_RefTag = 12,
        CMD_FacingAngle = 13,
    };
    static constexpr uint32_t kNoAnim = 0xFFFFFFFFu;
    // Below this radius no trigger sphere exists.
    static constexpr float kMinTriggerRadius = 1.1920929e-7f;
    static constexpr uint32_t kTriggerLayer = 18;
    static constexpr uint32_t kTriggerGroup = 31;
    static constexpr float kDefaultFacingCosine = 0.866025f;  // 30 degrees
    // The persistent data's record of a sequence that has run.
    static constexpr uint32_t kRanDataId = 0x137726B7;

    explicit ScriptedSequence(const AttributePacket* pPacket);
    // Tells a held actor still running it that it ended, removes the trigger
    // sphere and drops the messages.
    ~ScriptedSequence() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;
    // The trigger sphere was touched; answers true (nothing is pushed).
    bool OnContact(Entity* pOther, uint32_t word1, uintptr_t word2) override;
    // The sequence's own placement, not its frame's.
    QvV3d GetPosition() override { return m_matrix.pos; }

    virtual bool IsInterruptible() const { return (m_sequenceFlags & FLAG_NOT_INTERRUPTIBLE) == 0; }
    // Drops an actor that can no longer take the sequence, finds one unless
    // `noSearch`, and starts the sequence on it (beginning at once with
    // `begin`). A non-repeatable sequence without an actor deletes itself.
    virtual void AcquireTarget(bool begin, bool noSearch);
    virtual void StartAction();

    void Activate(bool begin);
    // The actor is at the spot: starts the action unless a synchronised
    // sibling's actor is still on its way.
    void ProcessInPosition();
    // With true the actor is told the sequence ended and released; then the
    // sequence deletes itself or re-arms.
    void Finish(bool finishedOk);

    const QvMatrix& GetSequenceMatrix() const { return m_matrix; }
    uint32_t GetMoveType() const { return m_moveType; }
    uint32_t GetFlags() const { return m_sequenceFlags; }
    uint32_t GetRepeatCount() const { return m_repeatCount; }
    uint32_t GetActionAnim() const { return m_actionAnim; }
    uint32_t GetIdleAnim() const { return m_idleAnim; }
    float GetFacingCosine() const { return m_facingCosine; }
    bool IsActionStarted() const { return (m_actionStateFlags & SSEQ_ACTION_STARTED) != 0; }
    uint32_t GetActionStateFlags() const { return m_actionStateFlags; }
    // The held actor's, or null without one.
    const char* GetScriptedMoveAnim();
    const char* GetScriptedIdleAnim();
    // The reference entity's world matrix with its tag frame's applied;
    // false when the entity is not there.
    bool GetReferenceMatrix(QvMatrix& out);
    // Marked for deletion: it receives nothing more.
    bool IsDeleted() const { return (CEventHandler::GetFlags() & EVENTHANDLER_FLAG_RECEIVES) == 0; }

    // The held actor: a character, or a placed object such as a vehicle's
    // brain that is not itself an entity.
    Base* GetActor() const { return m_targetInterfaceHandle.m_pActor.Get(); }
    IScriptedSequenceTarget* GetActorInterface() const;
    float GetTriggerRadius() const { return m_triggerRadius; }
    float GetLastFinishTime() const { return m_lastFinishTime; }
    PhysicsKit::SimpleShapePhantom* GetTriggerPhantom() const { return m_pPhantom; }
    const Guid& GetScriptTarget() const { return m_hScriptTarget; }
    FrameQuery GetReferenceTag() const { return m_refTag; }
    const CEventId& GetActivationMsg() const { return m_activateMsg; }

    // Scripting display: the sphere's box and the sequence's axes.
    void DebugDraw();

private:
    struct TargetHandle {
        IScriptedSequenceTarget* m_pInterface = nullptr;
        SafePtr<Base> m_pActor;
    };

    bool HoldsActor() const { return GetActorInterface() != nullptr; }
    void HoldActor(Base* pActor, IScriptedSequenceTarget* pInterface);
    void DropActor();
    bool FindTarget();
    void BuildTriggerSphere();
    void RemoveTriggerSphere();
    void DeleteSelf();
    // Whether a synchronised sibling's actor has not reached its spot.
    bool IsSiblingOnItsWay() const;

    Guid m_refObj{0, 0, 0, 0};
    // Without a tag, the reference entity as a whole.
    FrameQuery m_refTag = Entity::FRAMEQUERY_OWN;
    uint32_t m_actionAnim = kNoAnim;
    uint32_t m_idleAnim = kNoAnim;
    QvMatrix m_matrix;
    float m_triggerRadius = 0.0f;
    float m_retriggerDelay = 0.0f;
    float m_lastFinishTime = -1.0f;
    PhysicsKit::SimpleShapePhantom* m_pPhantom = nullptr;
    CEventId m_activateMsg;
    CEventId m_completionMsg;
    CEventId m_prepareMsg;
    uint32_t m_repeatCount = 1;
    uint32_t m_actionStateFlags = 0;
    Guid m_hScriptTarget{0, 0, 0, 0};
    uint32_t m_moveType = MOVE_NONE;
    uint32_t m_sequenceFlags = 0;
    TargetHandle m_targetInterfaceHandle;
    float m_facingCosine = kDefaultFacingCosine;
    bool m_postSpawnLinked = false;
};
