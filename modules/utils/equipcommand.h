#pragma once

// The equip command: a placed, invisible helper of the level data that hands
// items to characters. When its trigger message arrives (and, when asked,
// once at the first running pre-tick) it spawns items from stored creation
// packets for every character with its target instance id, lets each pick
// them up, and can make one of them a player's active item. It is never
// deleted by its own action. Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "framework/core/entity/base.h"
#include "framework/core/eventhandler/eventhandler.h"

class Item;
class Sentient;

class EquipCommand : public Base {
public:
    static const ClassID s_classId;  // "EquipCommand" (its commands' chunk; no interface of its own)

    enum : uint32_t {
        CMD_TriggerMsg = 0,
        CMD_Target = 1,
        CMD_RunAtStart = 2,
        CMD_ActiveItem = 3,
        CMD_Set1Packet = 4,
        CMD_Set2Packet = 5,
        CMD_Set1Count = 6,
        CMD_Set2Count = 7,
    };

    struct ItemSet {
        Guid m_packet;
        uint32_t m_count = 0;
    };

    explicit EquipCommand(const AttributePacket* pPacket);
    ~EquipCommand() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

    // Gives the sets (and a player its active item) to every target.
    void Execute();
    // The item the packet spawns, picked up by the character; null when
    // nothing was spawned, the spawn was no item (deleted, reported) or the
    // character refused it (deleted). A merged item comes back already
    // marked for deletion.
    Item* SpawnAndGive(const Guid& packet, Sentient* pOwner);

    const Guid& GetTarget() const { return m_target; }
    const ItemSet& GetItemSet(uint32_t i) const { return m_sets[i < 2 ? i : 1]; }
    const Guid& GetActiveItemPacket() const { return m_activeItem; }
    bool HasActiveItem() const { return m_activeItemSet != 0; }

private:
    CEventId m_triggerMsg;
    Guid m_target;
    ItemSet m_sets[2];
    Guid m_activeItem;
    uint32_t m_activeItemSet = 0;
    bool m_preTickLinked = false;
};
