#pragma once

// The NPC variants: combat NPCs that differ only by their top machine. A
// guard runs "NPCGuardST" (as a plain combat NPC does), a bazooka soldier
// "NPCBazookaST", and an abseiler "NPCAbseilST" with its descent settings.
// Main thread only.

#include <cstdint>

#include "modules/npc/combatnpc.h"

class NPCGuard : public CombatNPC {
public:
    static const ClassID s_classId;  // "NPCGuard"
    explicit NPCGuard(const AttributePacket* pPacket) : CombatNPC(pPacket) {}
    bool QueryInterface(ClassID classId, void** ppInterface) override;
};

class NPCBazooka : public CombatNPC {
public:
    static const ClassID s_classId;  // "NPCBazooka"
    explicit NPCBazooka(const AttributePacket* pPacket) : CombatNPC(pPacket) {}
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    StateMachine* CreateTopStateMachine() override;
};

class NPCAbseil : public CombatNPC {
public:
    static const ClassID s_classId;  // "NPCAbseil"
    enum : uint32_t {
        CMD_AbseilMode = 0,
        CMD_MinHeightAboveTarget = 1,
        CMD_StopHeightAboveTarget = 2,
        CMD_HeightJitter = 3,
        CMD_DropBelowNode = 4,
    };
    // How a descent decides where to stop.
    enum : uint32_t { MODE_ABOVE_TARGET = 0, MODE_UNLIMITED = 1, MODE_BELOW_NODE = 2 };

    explicit NPCAbseil(const AttributePacket* pPacket) : CombatNPC(pPacket) {}
    // The combat NPC's commands, then the abseil settings; other ids are
    // ignored.
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    StateMachine* CreateTopStateMachine() override;

    uint32_t m_abseilMode = MODE_ABOVE_TARGET;
    float m_minHeightAboveTarget = 5.0f;
    float m_stopHeightAboveTarget = -2.0f;
    float m_heightJitter = 1.0f;
    float m_dropBelowNode = 0.0f;
};
