// Equal shares of the rest of the frame for the time slicer's clients.
#include "framework/mainloop/timeslicer.h"

#include "common/assert.h"
#include "platform/kernel/clock.h"

namespace TOVU::Framework {

namespace {

constexpr double kDisplayRate = 59.94;
// In double: single precision would round the frame up by one cycle.
constexpr uint32_t kCyclesPerFrame =
    static_cast<uint32_t>(static_cast<double>(platform::kernel::kCycleCounterFrequency) / kDisplayRate);
constexpr uint32_t kReserveCycles = static_cast<uint32_t>(kCyclesPerFrame * 0.01);
static_assert(kCyclesPerFrame == 12234456 && kReserveCycles == 122344);

uint32_t Stamp() { return static_cast<uint32_t>(platform::kernel::CycleCount()); }

}  // namespace

const uint32_t TimeSlicer::CYCLES_PER_FRAME = kCyclesPerFrame;
const uint32_t TimeSlicer::RESERVE_CYCLES = kReserveCycles;

TimeSlicer::TimeSlicer() : m_frameMark(Stamp()) {}

int32_t TimeSlicer::Find(const Client& client) const {
    for (uint32_t i = 0; i < m_clientArr.Size(); ++i)
        if (m_clientArr[i] == client) return static_cast<int32_t>(i);
    return -1;
}

void TimeSlicer::RegisterClient(const Client& client) {
    if (Find(client) >= 0) return;
    ZU_ASSERT(m_clientArr.Size() < m_clientArr.MaxSize());
    m_clientArr.PushBack(client);  // refused once the array is full
}

void TimeSlicer::DeRegisterClient(const Client& client) {
    const int32_t idx = Find(client);
    if (idx < 0) {
        ZU_FATAL("ERROR in %s. client not registered",
                 "TOVU::Framework::TimeSlicer::DeRegisterClient");
        return;
    }
    m_clientArr.RemoveAt(static_cast<uint32_t>(idx));
}

void TimeSlicer::Update() {
    const uint32_t count = m_clientArr.Size();
    if (count == 0) return;
    const uint32_t remaining = GetRemainingCycles();
    const uint32_t budget = remaining > kReserveCycles ? remaining - kReserveCycles : 0;
    const uint32_t share = budget / count;
    // A client that deregisters during its call shortens the walk.
    for (uint32_t i = 0; i < count && i < m_clientArr.Size(); ++i) m_clientArr[i](share);
}

void TimeSlicer::MarkFrame() { m_frameMark = Stamp(); }

uint32_t TimeSlicer::GetRemainingCycles() const {
    const uint32_t elapsed = Stamp() - m_frameMark;
    return kCyclesPerFrame - elapsed % kCyclesPerFrame;
}

}  // namespace TOVU::Framework
