// The frame-timing marks and their five measurement slots.
#include "framework/toolkits/time/frametiming.h"

#include "platform/kernel/clock.h"

namespace {

// Computed in float as the display has always shown it.
const float kMicrosecondsPerCycle =
    1000000.0f * (1.0f / static_cast<float>(platform::kernel::kCycleCounterFrequency));

struct FrameTiming {
    uint32_t frameStart = 0;
    uint32_t simStart = 0;
    uint32_t simEnd = 0;
    uint32_t renderStart = 0;
    uint32_t renderEnd = 0;
    uint32_t presentStart = 0;
    uint32_t presentEnd = 0;
    // The graphics frame length, for the command-stream callbacks to write
    // once a device runs them.
    uint32_t gpuFrameCycles = 0;
    FrameTimingSlot slots[FRAMETIMING_NUM_SLOTS] = {};
};

FrameTiming g_timing;

uint32_t Stamp() { return static_cast<uint32_t>(platform::kernel::CycleCount()); }

}  // namespace

int32_t FrameTimingMicroseconds(uint32_t cycles) {
    return static_cast<int32_t>(static_cast<float>(cycles) * kMicrosecondsPerCycle);
}

void FrameTimingBeginFrame() {
    const uint32_t t = Stamp();
    // The age grows by the previous frame's length, so a peak holds for the
    // same time whatever the frame rate.
    const int32_t lastFrame = g_timing.slots[FRAMETIMING_FRAME].value;
    for (FrameTimingSlot& slot : g_timing.slots) {
        if (slot.peak >= slot.value && slot.peakAge <= kFrameTimingPeakHoldMicroseconds) {
            slot.peakAge += lastFrame;
        } else {
            slot.peak = slot.value;
            slot.peakAge = 0;
        }
    }
    g_timing.slots[FRAMETIMING_FRAME].value = FrameTimingMicroseconds(t - g_timing.frameStart);
    g_timing.frameStart = t;
}

void FrameTimingBeginSim() { g_timing.simStart = Stamp(); }

void FrameTimingEndSim() {
    g_timing.simEnd = Stamp();
    g_timing.renderStart = Stamp();
    g_timing.slots[FRAMETIMING_SIM].value =
        FrameTimingMicroseconds(g_timing.simEnd - g_timing.simStart);
}

void FrameTimingEndRender() {
    g_timing.renderEnd = Stamp();
    g_timing.slots[FRAMETIMING_RENDER].value =
        FrameTimingMicroseconds(g_timing.renderEnd - g_timing.renderStart) -
        g_timing.slots[FRAMETIMING_PRESENT].value;
}

void FrameTimingBeginRenderPoll() {
    g_timing.slots[FRAMETIMING_GPU].value = FrameTimingMicroseconds(g_timing.gpuFrameCycles);
}

void FrameTimingBeginPresent() { g_timing.presentStart = Stamp(); }

void FrameTimingEndPresent() {
    g_timing.presentEnd = Stamp();
    g_timing.slots[FRAMETIMING_PRESENT].value =
        FrameTimingMicroseconds(g_timing.presentEnd - g_timing.presentStart);
}

const FrameTimingSlot* FrameTimingGetSlots() { return g_timing.slots; }

void FrameTimingReset() { g_timing = FrameTiming{}; }
