#pragma once

// The level's music-event selection. A `SetGameMusicEvents` object, placed
// by the level, is a music table: up to six situations (condition slots 0
// to 5), each with a music event and a priority. Its activate message makes
// it the level's table; `GameMusicEvents`, the level services' singleton,
// then checks the table on every running tick in priority order and fires
// the event of the first situation that holds on music stream 0, once each
// time the winner changes. Slot 0 has no condition: it holds always, so it
// is the default. The other slots' conditions are registered by the code
// that answers them (the NPCs: 3, 1, 2; the player: 4, 5).
//
// Packet commands of "SetGameMusicEvents" (after the Base commands):
//   0 text   activate message        1 text   deactivate message
//   2 text   slot 0's event (its priority becomes 0.0)
//   3, 5, 7, 9, 11 text   the event of slot 1 to 5
//   4, 6, 8, 10, 12 float the priority of slot 1 to 5
// A null or empty event text is ignored; other ids are ignored.
//
// Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "common/singleton.h"
#include "framework/core/entity/base.h"
#include "framework/core/eventhandler/eventhandler.h"

typedef bool (*GameMusicCondition)();

struct MusicEventSlot {
    uint32_t slot;  // 0 to 5; NO_SLOT while unconfigured
    char* event;    // owned by the table's slot entry; null while unconfigured
    float priority;
};

class SetGameMusicEvents : public Base {
public:
    enum : uint32_t { NUM_SLOTS = 6, NO_SLOT = 7 };
    static const ClassID s_classId;  // "SetGameMusicEvents"

    explicit SetGameMusicEvents(const AttributePacket* pPacket);
    ~SetGameMusicEvents() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    // The activate message sorts a changed table and makes it the active
    // one; the deactivate message stops the selection.
    void HandleEvents(const CMsg& msg) override;

    // A slot above 5 or a null event is refused with a report.
    void SetEventName(uint32_t slot, const char* event);
    void SetPriority(uint32_t slot, float priority);
    // The configured slots by priority, highest first; equal priorities keep
    // slot order.
    void SortSlots();

    const MusicEventSlot& GetSlot(uint32_t slot) const { return m_Slots[slot < NUM_SLOTS ? slot : 0]; }
    const MusicEventSlot* GetSorted() const { return m_Sorted; }
    uint32_t GetSortedCount() const { return m_SortedCount; }
    bool IsDirty() const { return m_Dirty != 0; }

private:
    CEventId m_ActivateMsg;
    CEventId m_DeactivateMsg;
    MusicEventSlot m_Slots[NUM_SLOTS];
    MusicEventSlot m_Sorted[NUM_SLOTS];
    uint32_t m_SortedCount = 0;
    uint8_t m_Dirty = 0;
};

class GameMusicEvents : public CEventHandler, public Singleton<GameMusicEvents> {
public:
    enum : uint32_t { NUM_SLOTS = SetGameMusicEvents::NUM_SLOTS, NO_SLOT = SetGameMusicEvents::NO_SLOT };
    static constexpr uint16_t kTickPriority = 0x8000;
    // How an event reaches the music; the music manager's stream 0 unless a
    // test put its own in.
    typedef bool (*MusicEventPost)(const char* eventName);

    // Links to the running tick; with no table the ticks do nothing.
    GameMusicEvents();
    ~GameMusicEvents() override;

    // A slot above 5 is refused with a report and nothing is stored.
    void SetCondition(uint32_t slot, GameMusicCondition condition);
    GameMusicCondition GetCondition(uint32_t slot) const { return slot < NUM_SLOTS ? m_Conditions[slot] : nullptr; }

    // Makes the table the active one and forgets the last fired slot, so the
    // table's winner fires at the next tick; links the tick when unlinked.
    void SetActive(SetGameMusicEvents* pTable);
    // Unlinks the tick; the table and the last slot stay.
    void Stop();
    // The running tick: the first entry of the table's sorted slots whose
    // condition holds (slot 0 always holds) wins; its event fires when it
    // differs from the last one fired.
    void HandleEvents(const CMsg& msg) override;

    SetGameMusicEvents* GetTarget() const { return m_Target.Get(); }
    uint32_t GetCurrentSlot() const { return m_CurrentSlot; }

    // Null puts the music manager's back.
    static void SetMusicEventPost(MusicEventPost post);

private:
    SafePtr<SetGameMusicEvents> m_Target;
    GameMusicCondition m_Conditions[NUM_SLOTS] = {};
    uint32_t m_CurrentSlot = NO_SLOT;
};
