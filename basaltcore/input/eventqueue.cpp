/*
 * A fixed ring of linked slots that carries input events from AddEvent to GetEvent in order. Equal
 * read and write pointers mean empty, which also covers a queue without slots, where both are
 * null.
 */
#include "basaltcore/input/eventqueue.h"

#include "basaltcore/debug/abort.h"
#include "basaltcore/debug/print.h"
#include "basaltcore/input/inputalloc.h"
#include "basaltcore/input/inputprint.h"

namespace BasaltInput {

EventQueue::EventQueue(uint32_t capacity)
    : m_capacity(capacity), m_pSlots(nullptr), m_pWrite(nullptr), m_pRead(nullptr) {
    if (capacity == 0) {
        BASALT_abortmessage("Invalid Event Queue Size, must be Non-Zero\n");
        return;
    }
    m_pSlots = iNewArray<Slot>(capacity, "InputEventContainer");
    if (m_pSlots == nullptr) return;
    // With capacity 4 the links run 0, 1, 2, 3, 0, and three events fit.
    for (uint32_t i = 0; i < capacity; ++i) m_pSlots[i].mpNext = &m_pSlots[(i + 1) % capacity];
    m_pWrite = m_pSlots;
    m_pRead = m_pSlots;
}

EventQueue::~EventQueue() { iDeleteArray(m_pSlots); }

void EventQueue::operator delete(void* block, std::size_t size) {
    iFree(block, static_cast<uint32_t>(size));
}

int32_t EventQueue::AddEvent(const Event& event) {
    if (m_pWrite == nullptr) return 1;
    m_pWrite->mEvent = event;
    // The copy above is harmless when full, since the write slot never holds an unread event.
    if (m_pWrite->mpNext == m_pRead) {
        PRINT_printf(kInputPrintChannel, "Warning in EventQueue::AddEvent: event queue full!\n");
        return 1;
    }
    m_pWrite = m_pWrite->mpNext;
    return 0;
}

const Event* EventQueue::GetEvent() {
    if (m_pRead == m_pWrite) return nullptr;
    // Points into the ring, so the caller must use or copy the event before later additions come
    // round to this slot.
    const Event* event = &m_pRead->mEvent;
    m_pRead = m_pRead->mpNext;
    return event;
}

void EventQueue::Flush() { m_pRead = m_pWrite; }

}  // namespace BasaltInput
