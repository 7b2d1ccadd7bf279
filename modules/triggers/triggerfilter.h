#pragma once

// The game's placed trigger volumes over the framework trigger base:
// - TriggerFilter (not registered): lets only chosen entities through:
//   members of one entity group, players, NPCs, and vehicles counted as
//   their drivers;
// - TriggerBox: a filter whose volume is a box;
// - TriggerSphere: a plain trigger base whose volume is a sphere;
// - TriggerHurt: a filter that sends the entity that set it off one damage
//   message (a heap DamageData owned by the event scheduler, no instigator,
//   the trigger as damager) each time it fires.
//
// Section "TriggerFilter": 0 filter flags (2 refuses players, 4 accepts
// NPCs, 8 counts a vehicle as its driver), 1 the group whose members alone
// may set it off (empty: none). Section "TriggerHurt": 0 damage amount, 1
// damage type. Other command ids are ignored. Main thread only.

#include <cstdint>

#include "framework/toolkits/trigger/triggerbase.h"

class TriggerFilter : public TriggerBase {
public:
    static const ClassID s_classId;  // "TriggerFilter"
    enum : uint32_t {
        FILTER_NO_PLAYERS = 2,
        FILTER_NPCS = 4,
        FILTER_VEHICLE_AS_DRIVER = 8,

        CMD_FilterFlags = 0,
        CMD_Group = 1,
    };

    explicit TriggerFilter(const AttributePacket* pPacket) : TriggerBase(pPacket) {}
    void HandleAttributes(const AttributePacket* pPacket) override;
    // An accepted contact goes on to the trigger base with the entity that
    // counts (a vehicle's driver); a refused one answers true and does nothing.
    bool OnContact(Entity* pOther, uint32_t word1, uintptr_t word2) override;

    uint32_t GetFilterFlags() const { return m_filterFlags; }
    int32_t GetGroupFilter() const { return m_groupFilter; }

private:
    // No filter flags and no group until the packet says otherwise.
    uint32_t m_filterFlags = 0;
    int32_t m_groupFilter = -1;  // GroupManager::GROUPHANDLE_BOGUS
};

class TriggerBox : public TriggerFilter {
public:
    explicit TriggerBox(const AttributePacket* pPacket) : TriggerFilter(pPacket) { SetVolumeType(VOLUME_BOX); }
};

class TriggerSphere : public TriggerBase {
public:
    explicit TriggerSphere(const AttributePacket* pPacket) : TriggerBase(pPacket) { SetVolumeType(VOLUME_SPHERE); }
};

class TriggerHurt : public TriggerFilter {
public:
    static const ClassID s_classId;  // "TriggerHurt"
    enum : uint32_t { CMD_Damage = 0, CMD_DamageType = 1 };

    explicit TriggerHurt(const AttributePacket* pPacket) : TriggerFilter(pPacket) {}
    void HandleAttributes(const AttributePacket* pPacket) override;
    // iMsgTrigger sends the damage; every message then goes to the trigger base.
    void HandleEvents(const CMsg& msg) override;

    float GetDamage() const { return m_damage; }
    uint32_t GetDamageType() const { return m_damageType; }

private:
    float m_damage = 0.0f;
    uint32_t m_damageType = 0;
};
