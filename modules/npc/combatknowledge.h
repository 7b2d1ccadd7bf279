#pragma once

// An NPC's combat knowledge as the code outside the NPC reads it: its current
// target, its enemy records and what each remembers. The NPC's knowledge
// grows here; until then cover nodes and their tests reach it only through
// these questions. Main thread only.

#include <cstdint>

#include "vandre/src/qvvector.h"

class Entity;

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
