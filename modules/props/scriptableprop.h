#pragma once

// ScriptableProp: an animated object that a scripted sequence takes over and
// drives as it drives characters. While a sequence holds the prop, the
// scripted-sequence machine is the root of the prop's own machine tree,
// which the prop's tick updates; without a root machine the tick calls
// IdleUpdate. A sequence takes a held prop from another unless the holder
// may not be interrupted (its flag bit value 2); an interruptible holder is
// aborted first. With the debug switch of its packet set, development builds
// draw the axes of every bone and locator each frame. No commands of its
// own. Main thread only, inside message handling and the logic tick.

#include <cstdint>

#include "framework/toolkits/animation/animated.h"
#include "modules/sentient/scriptedsequence.h"
#include "statemachine/statemachinetree.h"

class ScriptableProp : public Animated, public IScriptedSequenceTarget {
public:
    static const ClassID s_classId;  // "ScriptableProp"

    // m_seqFlags.
    enum : uint32_t { SEQ_FLAG_HELD = 0x1 };

    explicit ScriptableProp(const AttributePacket* pPacket);
    // Ends every machine of the tree.
    ~ScriptableProp() override;

    // Animated's commands; then, with the debug switch set, the render link.
    void HandleAttributes(const AttributePacket* pPacket) override;
    // "ScriptableProp", "IScriptedSequenceTarget", then Animated's.
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;

    // IScriptedSequenceTarget; every answer the sequence checks is false.
    // A holder that may not be interrupted refuses the start and nothing
    // changes; with `skip` the machine begins at once.
    bool StartScriptedSequence(ScriptedSequence* pSequence, bool skip) override;
    // Only the holder may call this ("pSC == m_pScriptedSequence"); the
    // machine must exist ("pSSSM").
    bool StartScriptedAction(ScriptedSequence* pSequence) override;
    // Lets the prop go; only the holder may call this.
    bool EndScriptedSequence(ScriptedSequence* pSequence) override;
    // With null: whether any sequence holds the prop.
    bool IsRunningScriptedSequence(ScriptedSequence* pSequence) override;
    bool CanStartScriptedSequence(ScriptedSequence*) override { return true; }
    // The holder is let go and finished without success; others change nothing.
    void AbortScriptedSequence(ScriptedSequence* pSequence) override;
    // Move types 1, 8, 16, 32, 64 and 128: a prop neither walks nor turns.
    bool SupportsMoveType(uint32_t moveType) override;
    // Whether the sequence lies within its facing limit of the prop's at axis.
    bool IsFacingSequence(ScriptedSequence* pSequence) override;

    // Called on ticks when no machine runs; nothing by default.
    virtual void IdleUpdate() {}

    uint32_t GetSeqFlags() const { return m_seqFlags; }
    ScriptedSequence* GetScriptedSequence() const { return m_pScriptedSequence; }
    TOVU::StateMachineSys::StateMachineTree& GetStateMachineTree() { return m_smTree; }

private:
    void RunTick();
    void DrawFrameAxes();

    uint32_t m_seqFlags = 0;
    ScriptedSequence* m_pScriptedSequence = nullptr;
    TOVU::StateMachineSys::StateMachineTree m_smTree;
};
