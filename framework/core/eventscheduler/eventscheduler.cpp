// Delayed messages in due-time order, delivered on the running tick.
#include "framework/core/eventscheduler/eventscheduler.h"

#include <new>

#include "common/report.h"
#include "framework/core/memory/fastpool.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"

namespace {

// The shape of one list node: two links and the event. The pool's blocks
// are sized and aligned for it.
struct NodeShape {
    // Stands for the two neighbour pointers of a doubly linked list node. The standard does not
    // fix the layout of a std::list node, so a library whose node is larger than this shape would
    // need the shape changed with it.
    void* links[2];
    EventScheduler::Event event;
};

constexpr uint16_t kFirstPriority = 0xFFFF;
constexpr double kMaxDelayMs = 4294967295.0;

// Report texts print the name with %s, which must not be given null.
const char* NameOf(const CEventId& id) {
    const char* name = id.GetName();
    return name != nullptr ? name : "?";
}

}  // namespace

// The message is assigned in the body because CEventId cannot be copy-constructed. The assignment
// also counts a registration for the new event when the source is registered, so each copy has its
// own to give back.
EventScheduler::Event::Event(const Event& other)
    : target(other.target), due(other.due), data(other.data), flags(other.flags) {
    message = other.message;
}

// The count is read once before the loop, so the number of passes does not depend on what
// UnRegisterMsg does to the id. An event whose message was never registered has a count of 0 and
// gives nothing back.
EventScheduler::Event::~Event() {
    for (int16_t n = message.m_registered_count; n > 0; --n) CEventHandler::UnRegisterMsg(message);
}

EventScheduler::EventScheduler(uint32_t maxEvents)
    : m_maxEvents(maxEvents), m_pEventList(nullptr), m_pAllocator(nullptr), m_pPoolRegion(nullptr) {
    LinkMsg(iMsgRunningTick, "QvUInt32", kFirstPriority);
    LinkMsg(iMsgOnDeleteEntity, "CEventHandler*", EVENT_PRIORITY_DEFAULT);

    // The list keeps its head inside itself: every block is one event's node.
    const uint64_t regionSize =
        FastPool::GetRegionSize(sizeof(NodeShape), alignof(NodeShape), maxEvents);
    // The size is compared in 64 bits before it is narrowed. A region too large for 32 bits is not
    // allocated at all and ends like a failed allocation, with m_maxEvents at 0, so that queued
    // sends are dropped with a report.
    if (regionSize <= 0xFFFFFFFFu)
        m_pPoolRegion = new (std::nothrow) uint8_t[static_cast<size_t>(regionSize)];
    ZU_ASSERT(m_pPoolRegion);
    if (m_pPoolRegion == nullptr) m_maxEvents = 0;
    m_pAllocator = new (std::nothrow) FastPoolIAllocator(
        m_pPoolRegion, m_pPoolRegion != nullptr ? static_cast<uint32_t>(regionSize) : 0,
        sizeof(NodeShape), alignof(NodeShape));
    ZU_ASSERT(m_pAllocator);
    if (m_pAllocator != nullptr)
        m_pEventList = new (std::nothrow) EventList(StlIAllocatorAdapter<Event>(m_pAllocator));
    ZU_ASSERT(m_pEventList);
    if (m_pEventList == nullptr) m_maxEvents = 0;
}

EventScheduler::~EventScheduler() {
    // Unlinking first keeps ticks and deletions from arriving during the teardown. After that the
    // order follows dependence: owned data, then the list whose nodes lie in the pool, then the
    // pool's allocator, and last the memory beneath it.
    UnLinkMsg(iMsgRunningTick);
    UnLinkMsg(iMsgOnDeleteEntity);
    if (m_pEventList != nullptr) ClearEvents();
    delete m_pEventList;
    if (m_pAllocator != nullptr) m_pAllocator->Release();
    delete[] m_pPoolRegion;
}

// Deletes through the virtual destructor of OwnedMsgData but leaves the event's data word as it
// was. Each caller therefore has to make sure that an event comes through here once.
void EventScheduler::DestroyData(const Event& event) {
    if (event.data != 0 && (event.flags & EVENTSCHEDULER_FLAG_OWNS_DATA) != 0)
        delete reinterpret_cast<OwnedMsgData*>(event.data);
}

void EventScheduler::SendDelayedMsg(CEventId& id, CEventHandler* target, float delay,
                                    uintptr_t data, bool ownsData) {
    Event event;
    event.target = target;
    // The assignment counts a registration for the event itself, so the message stays registered
    // while it is pending even if the sender unregisters its own id.
    event.message = id;
    event.data = data;
    event.flags = ownsData ? uint32_t{EVENTSCHEDULER_FLAG_OWNS_DATA} : 0u;

    // Written as a negation so that NaN, for which every comparison is false, also takes the
    // immediate path.
    if (!(delay > 0.0f)) {
        const CMsg msg(id, data);
        if (target != nullptr)
            CEventHandler::SendMsgToEventHandler(msg, target);
        else
            CEventHandler::SendMsgIfLinked(msg);
        DestroyData(event);
        return;
    }

    // Truncated to whole milliseconds; a delay past the clock's range waits
    // as long as the clock can say.
    const double delayMs = static_cast<double>(delay) * 1000.0;
    event.due = GetGameTimeMs() + (delayMs >= kMaxDelayMs ? 0xFFFFFFFFu : static_cast<uint32_t>(delayMs));
    ReportPrintf(EVENTSCHEDULER_REPORT_INFO, "EventScheduler::SendDelayedMsg push(%s) at %u\n",
                 NameOf(id), event.due);

    // Checked before the insertion because the pool has room for m_maxEvents nodes and no more. A
    // dropped event is never delivered, so its owned data has to be destroyed here.
    if (m_pEventList == nullptr || m_pEventList->size() >= m_maxEvents) {
        ReportPrintf(EVENTSCHEDULER_REPORT_ERROR,
                     "EventScheduler::SendDelayedMsg: %u events pending, %s dropped\n", m_maxEvents,
                     NameOf(id));
        DestroyData(event);
        return;
    }
    // Passing over equal times keeps the send order. With events due at 100, 200 and 200, a new
    // one due at 200 goes to the end, and one due at 150 goes between 100 and the first 200.
    EventList::iterator it = m_pEventList->begin();
    while (it != m_pEventList->end() && it->due <= event.due) ++it;
    m_pEventList->insert(it, event);
    ZU_ASSERT(m_pEventList->size() <= m_maxEvents);
}

void EventScheduler::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgOnDeleteEntity)) {
        // The data word is the handler that is going away. Its pending events leave the list
        // undelivered, so no later tick sends to a dead target.
        RemoveEventsForHandler(reinterpret_cast<CEventHandler*>(msg.Data));
        return;
    }
    if (msg.Id != GetMsgId(iMsgRunningTick) || m_pEventList == nullptr) return;
    // The clock is read once for the whole loop, while the front of the list is looked at afresh
    // on each pass, because a delivery may add or remove events. An event due exactly now goes
    // out.
    const uint32_t now = GetGameTimeMs();
    while (!m_pEventList->empty() && m_pEventList->front().due <= now) {
        // Out of the list before delivery, so that whatever the delivery
        // drops or clears cannot reach this event a second time.
        const Event event(m_pEventList->front());
        // This destroys the node and gives back its registration. The copy holds a registration of
        // its own, so the message id stays valid through the delivery below.
        m_pEventList->pop_front();
        ReportPrintf(EVENTSCHEDULER_REPORT_INFO, "EventScheduler::HandleEvents processing %s at %u\n",
                     NameOf(event.message), now);
        const CMsg delivered(event.message, event.data);
        if (event.target != nullptr)
            CEventHandler::SendMsgToEventHandler(delivered, event.target);
        else
            CEventHandler::SendMsgIfLinked(delivered);
        // Owned data ends as soon as the send returns, so a receiver must not keep the pointer it
        // was given.
        DestroyData(event);
    }
}

void EventScheduler::RemoveEventsForHandler(CEventHandler* handler, const CEventId* id) {
    // A null handler stops here. Without that test it would match the events that have no target,
    // which are meant for every linked handler.
    if (handler == nullptr || m_pEventList == nullptr) return;
    // Taken out first: a data object's destructor may schedule again.
    EventList dropped(m_pEventList->get_allocator());
    for (EventList::iterator it = m_pEventList->begin(); it != m_pEventList->end();) {
        // The successor is fetched before the splice, because afterwards the iterator walks the
        // dropped list. The splice moves the node itself, without copying the event, and requires
        // that both lists use the same allocator.
        EventList::iterator next = std::next(it);
        if (it->target == handler && (id == nullptr || it->message.pEventId == id->pEventId))
            dropped.splice(dropped.end(), *m_pEventList, it);
        it = next;
    }
    for (const Event& event : dropped) DestroyData(event);
}

void EventScheduler::ClearEvents() {
    if (m_pEventList == nullptr) return;
    EventList dropped(m_pEventList->get_allocator());
    // The swap empties the live list before any data is destroyed. An event scheduled by a data
    // object's destructor goes into the live list and is not part of this clearing.
    dropped.swap(*m_pEventList);
    for (const Event& event : dropped) DestroyData(event);
}
