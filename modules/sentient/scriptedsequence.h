#pragma once

// Scripted sequences: a placed entity that takes control of a target (a
// character, a vehicle, a prop) and plays it through a script, and the
// state machine that runs the script on the target. So far what the
// targets call: the sequence's flags, position, facing cone, whether it may
// be interrupted and its end; the machine's class id and its requests.
// Main thread only.

#include <cstdint>

#include "statemachine/statemachine.h"
#include "vandre/src/qvvector.h"

class ScriptedSequence {
public:
    // Flags of a sequence that change its target.
    enum : uint32_t {
        // The target's proxy moves straight by its velocity, without
        // collision or gravity, meanwhile.
        FLAG_SCRIPTED_MOTION = 0x4,
        FLAG_KILL_AT_END = 0x10,      // the target dies and is removed when it ends
        FLAG_SCRIPTED_CONTROL = 0x20,  // the target refuses damage meanwhile
    };

    virtual ~ScriptedSequence() = default;
    virtual uint32_t GetFlags() const { return m_flags; }
    virtual bool IsInterruptible() const { return m_interruptible; }
    virtual QvV3d GetPosition() const { return m_position; }
    virtual float GetFacingCosine() const { return m_facingCosine; }
    // The target's word that the sequence is over.
    virtual void Finish(bool /*finishedOk*/) {}

protected:
    uint32_t m_flags = 0;
    bool m_interruptible = false;
    QvV3d m_position{0.0f, 0.0f, 0.0f};
    float m_facingCosine = 0.0f;
};

class ScriptedSequenceSM : public TOVU::StateMachineSys::StateMachine {
public:
    static constexpr uint32_t kClassID = 0xE8B1C0E8;
    static constexpr const char* kTableName = "scriptedSequenceTable";

    explicit ScriptedSequenceSM(uint32_t tableID) : StateMachine(tableID) {}
    uint32_t GetClassID() const override { return kClassID; }

    void SetScriptedSequence(ScriptedSequence* pSequence) { m_pSequence = pSequence; }
    ScriptedSequence* GetScriptedSequence() const { return m_pSequence; }
    virtual void RequestBegin() { ++m_beginRequests; }
    virtual void RequestAction() { ++m_actionRequests; }
    uint32_t GetBeginRequests() const { return m_beginRequests; }
    uint32_t GetActionRequests() const { return m_actionRequests; }

private:
    ScriptedSequence* m_pSequence = nullptr;
    uint32_t m_beginRequests = 0;
    uint32_t m_actionRequests = 0;
};

// What a scripted sequence can drive.
class IScriptedSequenceTarget {
public:
    static constexpr const char* s_classId = "IScriptedSequenceTarget";
    virtual ~IScriptedSequenceTarget() = default;
    virtual bool StartScriptedSequence(ScriptedSequence* pSequence, bool skip) = 0;
    virtual bool StartScriptedAction(ScriptedSequence* pSequence) = 0;
    virtual bool EndScriptedSequence(ScriptedSequence* pSequence) = 0;
    virtual bool IsRunningScriptedSequence(ScriptedSequence* pSequence) = 0;
    virtual bool CanStartScriptedSequence(ScriptedSequence* pSequence) = 0;
    virtual void AbortScriptedSequence(ScriptedSequence* pSequence) = 0;
    virtual bool SupportsMoveType(uint32_t moveType) = 0;
    virtual const char* GetScriptedMoveAnim() { return nullptr; }
    virtual const char* GetScriptedIdleAnim() { return nullptr; }
    virtual bool IsFacingSequence(ScriptedSequence* pSequence) = 0;
};
