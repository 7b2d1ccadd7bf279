#pragma once

// AIScriptedSequence: a placed scripted sequence with settings for the NPC
// that runs it: what its knowledge and targeting do meanwhile (flags),
// which of the NPC's interrupt reasons end it early (interrupt mask), and
// the order it gives when it ends (mode 1: defend the waypoint set).
// The defending machine that carries the order out grows elsewhere; the
// sequence only keeps the data. Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "modules/sentient/scriptedsequence.h"

class AIScriptedSequence : public ScriptedSequence {
public:
    static const ClassID s_classId;  // "AIScriptedSequence"

    enum : uint32_t {
        CMD_Mode = 0,
        CMD_RefObj = 1,
        CMD_Flags = 2,
        CMD_InterruptMask = 3,
        CMD_WayPoint = 4,
    };
    enum : uint32_t { MODE_NONE = 0, MODE_DEFEND_WAY_POINTS = 1 };
    // Flags: what holds while the sequence runs.
    enum : uint32_t {
        AIFLAG_ALERT = 1,         // the knowledge is alerted at the start
        AIFLAG_NOT_TARGET = 2,    // the NPC is no target meanwhile
        AIFLAG_NO_EVALUATE = 4,   // enemy and target evaluation are off meanwhile
    };
    // Interrupt mask: bit 1 answers the generic test; 2, 4 and 8 the NPC's reasons.
    enum : uint32_t { INTERRUPT_GENERIC = 1 };

    explicit AIScriptedSequence(const AttributePacket* pPacket) : ScriptedSequence(pPacket) {}

    // The sequence's commands, then its own; other command numbers are
    // skipped, and so is a reference object command without a GUID (which
    // reports "pGUID").
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    bool IsInterruptible() const override { return (m_interruptMask & INTERRUPT_GENERIC) != 0; }
    // Whether any of the reason bits ends the sequence.
    virtual bool IsInterruptedBy(uint32_t reasons) const { return (m_interruptMask & reasons) != 0; }

    uint32_t GetMode() const { return m_mode; }
    uint32_t GetAIFlags() const { return m_flags; }
    uint32_t GetInterruptMask() const { return m_interruptMask; }
    uint32_t GetWayPointId() const { return m_wayPointId; }
    const Guid& GetRefObj() const { return m_refObj; }

private:
    Guid m_refObj;
    uint32_t m_mode = MODE_NONE;
    uint32_t m_flags = 0;
    uint32_t m_interruptMask = 0;
    uint32_t m_wayPointId = 0;
};
