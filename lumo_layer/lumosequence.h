#pragma once

// A queue of UI steps run one at a time on the UI tick `iMsgLumoTick`. Each
// screen owns one and queues on it what must happen in order when it opens
// or closes. A step returns NOT_DONE (called again next tick with its tick
// count one higher), DONE (removed; the next runs next tick) or DONE_NEXT
// (removed; the next runs at once). The sequence links to the tick while it
// holds steps and unlinks on the tick that empties it. Main thread only.
//
// The queue is a fixed ring allocated at construction: no step allocates.
// A step pushed on a full queue is refused (the queue's check "m_size <
// m_maxsize" reports it) and Push answers false: the caller still owns what
// the step's data word would have carried. Rendezvous records (WaitFor,
// Sync) are the only allocations; the last sequence past one deletes it, and
// a sequence destroyed before its rendezvous lets the partner pass alone.

#include <cstdint>

#include "common/queue.h"
#include "framework/core/eventhandler/eventhandler.h"

class LumoSequence : public CEventHandler {
public:
    enum Result : uint32_t { NOT_DONE = 0, DONE = 1, DONE_NEXT = 2 };
    static constexpr int32_t DEFAULT_CAPACITY = 16;
    static constexpr uint16_t TICK_PRIORITY = 0x8000;

    // Called with (object, ticks, data).
    typedef uint32_t (*StepFunction)(void* object, uint32_t ticks, uintptr_t data);
    struct Step {
        void* object = nullptr;
        StepFunction function = nullptr;
        uintptr_t data = 0;
    };

    // A capacity of 0 means 16. The name is used in messages only.
    LumoSequence(const char* name, int32_t capacity);
    // Not clear yet: a failed check, and what is left is dropped.
    ~LumoSequence() override;

    void HandleEvents(const CMsg& msg) override;

    bool IsClear() const { return m_Queue.Empty(); }
    // Clear but for the step now running: a last step may destroy the owner,
    // and with it this sequence, before the step leaves the queue.
    bool IsClearButRunningStep() const { return m_Queue.Size() == (m_pRunGone != nullptr ? 1 : 0); }
    bool IsStalled() const { return m_Stalled != 0; }
    int32_t GetCount() const { return m_Queue.Size(); }
    int32_t GetCapacity() const { return m_Queue.Capacity(); }
    const char* GetName() const { return m_Name; }
    // The step `index` places after the front; null past the end.
    const Step* GetStep(int32_t index) const { return m_Queue.At(index); }

    // False, with nothing queued, when the queue is full.
    bool Push(void* object, StepFunction function, uintptr_t data);
    // Holds the sequence from the step's first call until Unstall.
    bool Stall();
    // Unstalling a sequence that is not stalled is a failed check.
    void Unstall();
    // Holds the queue for count + 1 ticks, then hands over at once.
    bool Wait(uint32_t count);
    bool PushNop(uintptr_t data);
    // This queue holds at its step until the other's queue reaches its copy;
    // the other never waits.
    void WaitFor(LumoSequence* other);
    // Each queue holds at its step until both reached theirs.
    static void Sync(LumoSequence* first, LumoSequence* second);

private:
    struct Rendezvous;
    static uint32_t StallStep(void* object, uint32_t ticks, uintptr_t data);
    static uint32_t WaitStep(void* object, uint32_t ticks, uintptr_t data);
    static uint32_t NopStep(void* object, uint32_t ticks, uintptr_t data);
    static uint32_t RendezvousStep(void* object, uint32_t ticks, uintptr_t data);
    // Appends the record's step to both, first then second; when the second
    // has no room it counts as passed, so the first is never held for good.
    static void QueueRendezvous(Rendezvous* record);
    void Unlink();

    Queue<Step> m_Queue;
    uint32_t m_Ticks = 0;
    uint32_t m_Stalled = 0;
    const char* m_Name;
    // Whether this sequence holds its link to the tick.
    bool m_Linked = false;
    // While a step runs: set when the step destroys this sequence.
    bool* m_pRunGone = nullptr;
};

inline void LumoSequence::Unstall() {
    ZU_ASSERT(m_Stalled);
    m_Stalled = 0;
}
