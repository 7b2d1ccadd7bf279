#pragma once

// An NPC's combat knowledge as the code outside the NPC reads it: its current
// target, its enemy records and what each remembers. The NPC's knowledge
// grows here; until then cover nodes and their tests reach it only through
// these questions. Main thread only.

#include <cstdint>

#include "framework/core/attributehandler/attributepacket.h"
#include "vandre/src/qvvector.h"

class Entity;

// What the NPC scheduler drives: every NPC's knowledge registers with the
// scheduler when it is built and is given a slot; the scheduler calls
// Update and then UpdateSituations on the ticks of that slot. Built with
// no scheduler alive it keeps slot 0 and is never scheduled.
class Knowledge {
public:
    static const ClassID s_classId;  // "Knowledge"

    Knowledge();
    // Gives the slot back while the scheduler that gave it still lives.
    virtual ~Knowledge();
    Knowledge(const Knowledge&) = delete;
    Knowledge& operator=(const Knowledge&) = delete;

    // Game time in seconds.
    virtual void Update(float now) { m_lastUpdateTime = now; }
    virtual void RevealAllEnemies(float time) = 0;
    virtual bool IsRecentlySensed(Entity* pEntity) = 0;
    virtual void UpdateSituations() = 0;

    // -1.0 before the first Update.
    float GetLastUpdateTime() const { return m_lastUpdateTime; }
    uint32_t GetSchedulerSlot() const { return m_schedulerSlot; }
    // Written by the scheduler only.
    void SetSchedulerSlot(uint32_t slot) { m_schedulerSlot = slot; }

private:
    float m_lastUpdateTime = -1.0f;
    uint32_t m_schedulerSlot = 0;
};

class CombatKnowledge {
public:
    virtual ~CombatKnowledge() = default;
    virtual Entity* GetTargetEntity() const = 0;
    virtual uint32_t GetNumEnemyRecords() const = 0;
    // Null for an index out of range.
    virtual Entity* GetEnemy(uint32_t record) const = 0;
    virtual bool IsEnemyAlive(uint32_t record) const = 0;
    // Current: the record has a navigation node and its hold time is
    // negative or has passed.
    virtual bool IsRecordCurrent(uint32_t record) const = 0;
    // The record of the current target, or -1.
    virtual int32_t GetTargetRecord() const = 0;
    virtual bool HasValidSighting(uint32_t record) const = 0;
    // Game time in seconds of the record's last sighting.
    virtual float GetSightingTime(uint32_t record) const = 0;
    // Where the record remembers its enemy.
    virtual QvV3d GetRememberedPosition(uint32_t record) const = 0;
};
