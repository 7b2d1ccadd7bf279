// Frame timing, the frame-rate limit and the debug timer counters.
#include "framework/toolkits/debugtools/timingsystem.h"

#include <cstring>

#include "platform/kernel/clock.h"
#include "platform/kernel/thread.h"

namespace {

struct TimerCounters {
    uint64_t counters[TI_NUMBER_OF_COUNTERS] = {};
    uint64_t start = 0;
};

TimerCounters g_counters;

// Cut to the field and terminated; a plain copy, since every frame times
// its phases through here.
void CopyName(char (&out)[TimingSystem::MAX_NAME], const char* name) {
    size_t length = 0;
    if (name != nullptr)
        while (length + 1 < sizeof out && name[length] != '\0') ++length;
    std::memcpy(out, name != nullptr ? name : "", length);
    out[length] = '\0';
}

}  // namespace

TimingSystem::TimingSystem() = default;

void TimingSystem::BeginFrame() {
    m_frameBegin = platform::kernel::ClockNow();
    m_numTimings = 0;
}

void TimingSystem::EndFrame() {
    ++m_frames;
    m_lastWait = 0;
    if (m_limitHz == 0) return;
    const int64_t share = platform::kernel::kClockUnitsPerSecond / m_limitHz;
    const int64_t left = share - (platform::kernel::ClockNow() - m_frameBegin);
    // Whole milliseconds, cut: a rounded-up sleep would end each frame late
    // and push the next one past the display's field, costing it a field.
    const int64_t ms = left / platform::kernel::kClockUnitsPerMillisecond;
    if (ms <= 0) return;
    m_lastWait = ms * platform::kernel::kClockUnitsPerMillisecond;
    // A manual clock only moves when a test moves it: nothing to wait for.
    if (platform::kernel::GetClockMode() != platform::kernel::ClockMode::Real) return;
    platform::kernel::SleepMilliseconds(static_cast<uint32_t>(ms));
}

void TimingSystem::BeginTiming(const char* parent, const char* name) {
    if (m_numTimings >= MAX_TIMINGS) return;
    Timing& timing = m_timings[m_numTimings++];
    CopyName(timing.name, name);
    CopyName(timing.parent, parent);
    timing.begin = platform::kernel::ClockNow();
    timing.end = -1;
}

void TimingSystem::EndTiming(const char* name) {
    if (name == nullptr) return;
    // The latest open timing of that name: nested timings close inside out.
    for (uint32_t i = m_numTimings; i-- > 0;) {
        Timing& timing = m_timings[i];
        if (timing.end < 0 && std::strncmp(timing.name, name, MAX_NAME - 1) == 0) {
            timing.end = platform::kernel::ClockNow();
            return;
        }
    }
}

void TimingSystem::SetFrameRateLimit(uint32_t hz) { m_limitHz = hz; }

const TimingSystem::Timing& TimingSystem::GetTiming(uint32_t index) const {
    static const Timing none = {};
    return index < m_numTimings ? m_timings[index] : none;
}

void TI_vInit() {
    g_counters = TimerCounters{};
    g_counters.start = platform::kernel::CycleCount();
}

void TI_vShutdown() {}

uint64_t TI_GetCounter(uint32_t index) {
    return index < TI_NUMBER_OF_COUNTERS ? g_counters.counters[index] : 0;
}

uint64_t TI_GetStartTime() { return g_counters.start; }
