#pragma once

// Input events and the ring they are posted into. The ring has a fixed
// number of slots; one always stays free so that a full ring can be told
// from an empty one, so it holds at most capacity - 1 events.

#include <cstddef>
#include <cstdint>

namespace BasaltInput {

class Device;

enum EventAction : uint32_t {
    kEventAttached = 0,
    kEventRemoved = 1,
    kEventPressed = 2,
    kEventReleased = 3,
    kEventChanged = 4,
};

enum ControlKind : uint32_t {
    kControlNone = 0,  // attach and removal
    kControlButton = 1,
    kControlLeftStick = 3,
    kControlRightStick = 4,
};

// Control indices of button events: digital buttons 0 to 7, analog 8 to 15.
inline constexpr uint32_t kFirstAnalogControl = 8;

struct Event {
    Device* mpDevice = nullptr;
    uint32_t mAction = 0;       // EventAction
    uint32_t mControlKind = 0;  // ControlKind
    uint32_t mControlIndex = 0;
    int32_t mTime = 0;  // timer ticks
    uint32_t mReserved[3] = {};
};

class EventQueue {
public:
    // A capacity of 0 is reported ("Invalid Event Queue Size, must be
    // Non-Zero\n") and gives a queue without slots, which drops every event.
    explicit EventQueue(uint32_t capacity);
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Copies the event into the write slot. Answers 0 when it was queued;
    // 1 when the queue is full (the event is dropped with a printed warning:
    // the next event takes the same slot) or has no slots.
    int32_t AddEvent(const Event& event);
    // The oldest unread event, or null.
    const Event* GetEvent();
    // Drops every unread event.
    void Flush();
    uint32_t GetCapacity() const { return m_capacity; }
    bool HasSlots() const { return m_pSlots != nullptr; }

    // Queues live in the package's memory: placement construction only.
    static void* operator new(std::size_t) = delete;
    static void operator delete(void* block, std::size_t size);

private:
    struct Slot {
        Event mEvent;
        Slot* mpNext = nullptr;
    };

    uint32_t m_capacity;
    Slot* m_pSlots;
    Slot* m_pWrite;
    Slot* m_pRead;
};

}  // namespace BasaltInput
