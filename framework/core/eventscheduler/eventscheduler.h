#pragma once

// The event scheduler: messages that are to happen a given time from now.
// Pending events wait in a list ordered by due time (game-clock
// milliseconds; equal times keep their send order) and each goes out on the
// first running logic tick at or after its due time, to every linked handler
// or to one target. Delays follow the game clock, so they stand still while
// the game is paused or frozen. One per level, with room for a fixed number
// of pending events; nodes come from a pool made at construction, never from
// the heap.
//
// An event may own its data: an OwnedMsgData that the scheduler destroys
// exactly once, after delivery or when the event is dropped (its target is
// destroyed, the events are cleared, the scheduler goes, or it is full).
//
// Main thread only; delivery happens inside the running tick's send.

#include <cstdint>
#include <list>

#include "common/singleton.h"
#include "common/stdallocator.h"
#include "framework/core/eventhandler/eventhandler.h"

class FastPoolIAllocator;

// The base of data objects whose ownership passes to the scheduler.
class OwnedMsgData {
public:
    virtual ~OwnedMsgData() = default;
};

enum : uint32_t {
    // Scheduler reports: Sim (1), verbosity 2; and its errors.
    EVENTSCHEDULER_REPORT_INFO = 0x200001,
    EVENTSCHEDULER_REPORT_ERROR = 0x40001,
    EVENTSCHEDULER_FLAG_OWNS_DATA = 0x1,
};

class EventScheduler : public Singleton<EventScheduler>, public CEventHandler {
public:
    // Room for `maxEvents` pending events; links the running tick (first of
    // all receivers) and iMsgOnDeleteEntity.
    explicit EventScheduler(uint32_t maxEvents);
    ~EventScheduler() override;

    // A delay of 0 or less (or not a number) sends at once, to the target
    // alone (while it receives) or to every linked handler, and then
    // destroys owned data. Otherwise the event is queued; a full scheduler
    // reports, drops it and destroys owned data. `data` is the message's
    // data word (an OwnedMsgData* when `ownsData`).
    void SendDelayedMsg(CEventId& id, CEventHandler* target, float delay, uintptr_t data,
                        bool ownsData);
    void SendDelayedMsgSimple(CEventId& id, float delay, uintptr_t data, bool ownsData) {
        SendDelayedMsg(id, nullptr, delay, data, ownsData);
    }

    void HandleEvents(const CMsg& msg) override;

    // Drops the handler's pending events (of that message only, when given).
    void RemoveEventsForHandler(CEventHandler* handler, const CEventId* id = nullptr);
    // Drops every pending event.
    void ClearEvents();

    uint32_t GetNumPending() const { return static_cast<uint32_t>(m_pEventList->size()); }
    uint32_t GetMaxEvents() const { return m_maxEvents; }

    struct Event {
        Event() = default;
        Event(const Event& other);
        // Gives the message's registrations back.
        ~Event();
        Event& operator=(const Event&) = delete;

        CEventHandler* target = nullptr;
        CEventId message;  // a registration of its own while pending
        uint32_t due = 0;
        uintptr_t data = 0;
        uint32_t flags = 0;
    };

private:
    typedef std::list<Event, StlIAllocatorAdapter<Event>> EventList;
    static void DestroyData(const Event& event);

    uint32_t m_maxEvents;
    EventList* m_pEventList;
    FastPoolIAllocator* m_pAllocator;
    uint8_t* m_pPoolRegion;
};
