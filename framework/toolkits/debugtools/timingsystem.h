#pragma once

// Frame timing for the profiling displays: each frame is bracketed by
// BeginFrame and EndFrame and holds named timings (a timing may name a
// parent). EndFrame waits out the rest of the frame on the platform clock
// when a frame-rate limit is set. Also the debug timer counters' hooks.
//
// Main thread only. A timing ended by a name that is not open is ignored;
// a frame keeps at most MAX_TIMINGS timings (later ones are not recorded).

#include <cstdint>

#include "common/singleton.h"

class TimingSystem : public Singleton<TimingSystem> {
public:
    enum : uint32_t { MAX_TIMINGS = 32, MAX_NAME = 32 };

    struct Timing {
        char name[MAX_NAME];
        char parent[MAX_NAME];  // empty: a top-level timing
        int64_t begin;          // clock units
        int64_t end;            // -1 while open
    };

    TimingSystem();

    void BeginFrame();
    void EndFrame();
    void BeginTiming(const char* parent, const char* name);
    void EndTiming(const char* name);

    // 0: no limit. Frames then last at least 1/hz of a second.
    void SetFrameRateLimit(uint32_t hz);
    uint32_t GetFrameRateLimit() const { return m_limitHz; }

    // Frames ended so far.
    uint32_t GetFrameCount() const { return m_frames; }
    // The timings of the last frame ended (or of the current one while open).
    uint32_t GetNumTimings() const { return m_numTimings; }
    const Timing& GetTiming(uint32_t index) const;
    // The time the last EndFrame waited for the limit, in clock units: the
    // rest of the frame's share, cut to whole milliseconds (the wait itself
    // is made only on the real clock).
    int64_t GetLastWait() const { return m_lastWait; }

private:
    int64_t m_frameBegin = 0;
    uint32_t m_limitHz = 0;
    uint32_t m_frames = 0;
    int64_t m_lastWait = 0;
    Timing m_timings[MAX_TIMINGS] = {};
    uint32_t m_numTimings = 0;
};

// The debug timer counters.
enum : uint32_t { TI_NUMBER_OF_COUNTERS = 5 };
// Resets every counter and takes the cycle counter as the common start.
void TI_vInit();
void TI_vShutdown();
uint64_t TI_GetCounter(uint32_t index);
uint64_t TI_GetStartTime();
