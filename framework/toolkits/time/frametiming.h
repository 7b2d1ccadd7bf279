#pragma once

// Frame timing: every frame, how long the frame, the simulation, the
// rendering, the present and the graphics processor took, in microseconds,
// each with a peak that holds for about three seconds. The main loop's frame
// function and the render poll call the marks at fixed points of the frame;
// the debug display reads the slots. Main thread only; nothing allocates.
//
// Time stamps are the low 32 bits of the virtual cycle counter, and
// differences between them are taken modulo 2^32. The graphics processor's
// time needs a device that runs callbacks from its command stream; the
// graphics device has none, so that slot stays 0.

#include <cstdint>

enum FrameTimingSlotIndex : uint32_t {
    FRAMETIMING_GPU = 0,      // graphics processor time
    FRAMETIMING_PRESENT = 1,  // the processor's time inside the show-raster call
    FRAMETIMING_FRAME = 2,    // from one frame start to the next
    FRAMETIMING_SIM = 3,      // simulation
    FRAMETIMING_RENDER = 4,   // rendering without the present
    FRAMETIMING_NUM_SLOTS = 5,
};

// All in microseconds.
struct FrameTimingSlot {
    int32_t value;
    int32_t peak;
    int32_t peakAge;
};

// How long a peak holds before it falls back to the current value.
inline constexpr int32_t kFrameTimingPeakHoldMicroseconds = 3'000'000;

// Cycles of the 733,333,312 Hz counter to microseconds, truncated.
int32_t FrameTimingMicroseconds(uint32_t cycles);

void FrameTimingBeginFrame();       // first step of the frame
void FrameTimingBeginSim();         // after the "PreSim" phase
void FrameTimingEndSim();           // after the "Sim" phase; rendering starts
void FrameTimingEndRender();        // after the "Render" phase
void FrameTimingBeginRenderPoll();  // start of each render poll pass
void FrameTimingBeginPresent();     // just before the camera's raster is shown
void FrameTimingEndPresent();       // just after it

// The five slots, in FrameTimingSlotIndex order.
const FrameTimingSlot* FrameTimingGetSlots();
// Back to the program-start state: every slot and stamp 0.
void FrameTimingReset();
