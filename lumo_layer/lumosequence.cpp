// Screen sequences: the step queue, its tick and the built-in steps.

#include "lumo_layer/lumosequence.h"

#include "common/assert.h"
#include "lumo_layer/lumomanager.h"

// Shared by two sequences; each pointer is cleared as its sequence passes.
struct LumoSequence::Rendezvous {
    // A side is set to null once its sequence has passed or been destroyed; the record may be
    // deleted only when both are null.
    LumoSequence* first = nullptr;
    LumoSequence* second = nullptr;
    uint32_t firstArrived = 0;
    uint32_t secondArrived = 0;
};

LumoSequence::LumoSequence(const char* name, int32_t capacity)
    : m_Queue(capacity != 0 ? capacity : DEFAULT_CAPACITY), m_Name(name) {}

LumoSequence::~LumoSequence() {
    // When a running step destroys the owner, that step is still at the front of the queue, so a
    // count of one is accepted here.
    ZU_ASSERT_MSG(IsClearButRunningStep(), "LumoSequence %s is being deleted before it is clear", m_Name ? m_Name : "");
    // A partner still waiting at a shared record passes without us; the
    // record goes with whichever of the two is last.
    for (int32_t i = 0; i < m_Queue.Size(); ++i) {
        const Step* step = m_Queue.At(i);
        if (step->function != RendezvousStep) continue;
        auto* record = reinterpret_cast<Rendezvous*>(step->data);
        if (record->first == this) {
            record->first = nullptr;
            // Counting as arrived keeps the partner from being held for good by a sequence that
            // can no longer reach its step.
            record->firstArrived = 1;
        }
        if (record->second == this) {
            record->second = nullptr;
            record->secondArrived = 1;
        }
        if (record->first == nullptr && record->second == nullptr) delete record;
    }
    m_Queue.Clear();
    Unlink();
    // The flag lives on the stack of the HandleEvents call that is running the step, which must
    // not touch a member once it is set.
    if (m_pRunGone != nullptr) *m_pRunGone = true;
}

void LumoSequence::Unlink() {
    if (!m_Linked) return;
    UnLinkMsg(iMsgLumoTick);
    m_Linked = false;
}

void LumoSequence::HandleEvents(const CMsg& msg) {
    if (msg.GetMsgId() != GetMsgId(iMsgLumoTick)) return;
    uint32_t result = DONE_NEXT;
    while (result == DONE_NEXT && !m_Queue.Empty()) {
        // A copy: the step may queue more, which never moves the front.
        const Step step = *m_Queue.At(0);
        bool gone = false;
        m_pRunGone = &gone;
        result = step.function(step.object, m_Ticks, step.data);
        if (gone) return;  // the step destroyed its owner and this sequence
        m_pRunGone = nullptr;
        if (result != NOT_DONE) {
            // The count restarts so that the next step sees 0 on its first call, which StallStep
            // relies on. The pop comes after the call, so the queue is not empty while a step runs
            // and a Push from inside it does not link again.
            m_Ticks = 0;
            Step done;
            m_Queue.Pop(done);
        } else {
            ++m_Ticks;
        }
    }
    // Reached after a DONE or DONE_NEXT that emptied the queue. A step that returned NOT_DONE is
    // still queued, so the link stays.
    if (m_Queue.Empty()) Unlink();
}

bool LumoSequence::Push(void* object, StepFunction function, uintptr_t data) {
    ZU_CHECK(function, false);
    const bool wasEmpty = m_Queue.Empty();
    if (!m_Queue.Push(Step{object, function, data})) return false;
    // The flag, not a search of the message's links: this runs on every
    // idle sequence's first step.
    if (wasEmpty && !m_Linked) m_Linked = LinkMsgToEventHandler(this, iMsgLumoTick, nullptr, TICK_PRIORITY);
    return true;
}

bool LumoSequence::Stall() { return Push(this, StallStep, 0); }

bool LumoSequence::Wait(uint32_t count) { return Push(this, WaitStep, count); }

bool LumoSequence::PushNop(uintptr_t data) { return Push(this, NopStep, data); }

void LumoSequence::WaitFor(LumoSequence* other) {
    ZU_CHECK(other, );
    // The waiting side is marked as arrived from the start, so the other passes its copy at once,
    // while this one holds until secondArrived is set.
    auto* record = new Rendezvous{this, other, 1, 0};
    QueueRendezvous(record);
}

void LumoSequence::Sync(LumoSequence* first, LumoSequence* second) {
    ZU_CHECK(first && second, );
    QueueRendezvous(new Rendezvous{first, second, 0, 0});
}

void LumoSequence::QueueRendezvous(Rendezvous* record) {
    // Nothing refers to the record yet if the first push is refused, so it can be deleted
    // outright.
    if (!record->first->Push(record->first, RendezvousStep, reinterpret_cast<uintptr_t>(record))) {
        delete record;
        return;
    }
    if (!record->second->Push(record->second, RendezvousStep, reinterpret_cast<uintptr_t>(record))) {
        record->second = nullptr;
        record->secondArrived = 1;
    }
}

uint32_t LumoSequence::StallStep(void* object, uint32_t ticks, uintptr_t) {
    auto* sequence = static_cast<LumoSequence*>(object);
    // The first call sets the flag and later calls poll it, so Unstall is valid only after the
    // step has begun, not merely been queued.
    if (ticks == 0) {
        ZU_ASSERT(!sequence->m_Stalled);
        sequence->m_Stalled = 1;
        return NOT_DONE;
    }
    return sequence->m_Stalled ? NOT_DONE : DONE_NEXT;
}

uint32_t LumoSequence::WaitStep(void*, uint32_t ticks, uintptr_t count) {
    // With a count of 2 the calls at ticks 0, 1 and 2 hold, and the one at tick 3 hands over.
    return ticks <= count ? NOT_DONE : DONE_NEXT;
}

uint32_t LumoSequence::NopStep(void*, uint32_t, uintptr_t) { return DONE_NEXT; }

uint32_t LumoSequence::RendezvousStep(void* object, uint32_t, uintptr_t data) {
    auto* sequence = static_cast<LumoSequence*>(object);
    auto* record = reinterpret_cast<Rendezvous*>(data);
    if (record->first == sequence) record->firstArrived = 1;
    if (record->second == sequence) record->secondArrived = 1;
    if (!record->firstArrived || !record->secondArrived) return NOT_DONE;
    // Passing clears only this side; the partner still reads the record through its own step, and
    // the later of the two deletes it.
    if (record->first == sequence) record->first = nullptr;
    if (record->second == sequence) record->second = nullptr;
    if (record->first == nullptr && record->second == nullptr) delete record;
    return DONE_NEXT;
}
