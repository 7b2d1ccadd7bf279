#pragma once

// The NPC scheduler spreads the NPCs' thinking over frames: every knowledge
// registers in the least-filled of a fixed number of slots, and each running
// tick updates only the knowledge of the current slot before moving on to
// the next. It links the running tick at the highest priority, so the
// knowledge has thought before any character's own tick handler runs.
// At most one lives (the level services own it). Main thread only.

#include <cstdint>
#include <vector>

#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"

class Knowledge;

class NPCScheduler : public Singleton<NPCScheduler>, public CEventHandler {
public:
    static constexpr uint16_t kTickPriority = 0xFFFF;

    // A scheduler of 0 slots would never schedule anything and divide by
    // zero on its first tick; it runs with 1.
    explicit NPCScheduler(uint32_t numSlots);
    ~NPCScheduler() override;

    // Puts the knowledge in the slot with the fewest registrations, the
    // lowest on a tie, and writes that slot into it.
    void Register(Knowledge& knowledge);
    // Gives the knowledge's slot back; a counter already at 0 stays there.
    void Unregister(const Knowledge& knowledge);

    // "iMsgRunningTick": for every member of the NPC group whose knowledge
    // is in the current slot, Update with the game time in seconds and then
    // UpdateSituations; then the next slot. A member that is no NPC asserts
    // "pNPC" and is skipped.
    void HandleEvents(const CMsg& msg) override;

    uint32_t GetCurrentSlot() const { return m_currentSlot; }
    uint32_t GetNumSlots() const { return m_numSlots; }
    uint32_t GetSlotCount(uint32_t slot) const { return slot < m_numSlots ? m_slotCounts[slot] : 0; }

private:
    uint32_t m_currentSlot = 0;
    uint32_t m_numSlots;
    std::vector<uint32_t> m_slotCounts;
};
