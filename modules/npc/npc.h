#pragma once

// NPC: the character base of every computer-controlled soldier. It adds the
// two AI interfaces, "Knowledge" and "IPerception" (null in a bare NPC; the
// concrete NPC sets them to what it embeds), and a name. It joins the NPC
// group (2) when built and leaves it when destroyed, so the scheduler's walk
// of that group never meets a freed NPC. Main thread only.

#include <cstdint>

#include "modules/npc/npcclassid.h"
#include "modules/sentient/sentient.h"

class Knowledge;
class IPerception;

class NPC : public Sentient {
public:
    static const ClassID s_classId;  // "NPC"

    enum : uint32_t { CMD_Name = 0 };
    enum : int32_t { GROUP_NPCS = 2 };
    static constexpr uint32_t kNameSize = 64;
    static constexpr float kTurnRate = 6.2831855f;  // radians per second

    explicit NPC(const AttributePacket* pPacket);
    ~NPC() override;

    // The "NPC" commands, after the character base's.
    void HandleAttributes(const AttributePacket* pPacket) override;
    // "NPC": this; "Knowledge" and "IPerception": the interfaces (the query
    // fails while one is null); anything else: the character base.
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    // The character base's handling; then, while the debug switch "NO
    // Update" is on, a running tick unlinks the NPC from that message
    // altogether.
    void HandleEvents(const CMsg& msg) override;

    virtual float GetTurnRate() { return kTurnRate; }

    Knowledge* GetKnowledge() const { return m_pKnowledge; }
    IPerception* GetPerception() const { return m_pPerception; }
    // Never null; empty without command 0.
    const char* GetName() const { return m_name; }

protected:
    Knowledge* m_pKnowledge = nullptr;
    IPerception* m_pPerception = nullptr;

private:
    char m_name[kNameSize] = {};
};
