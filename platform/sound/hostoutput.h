#pragma once

// The host's own audio output (SDL2), which a thread-mode software device
// feeds with its mix so that a person hears the program. The host's device
// pulls periods of a whole number of milliseconds from a small primed ring
// (hostring.h) on its own thread: a device that paces itself by the period's
// length in milliseconds (SDL's disk device, which the window tests listen
// to) then pulls at our rate, and the ring keeps a period in hand.
//
// Open and Close from one thread; Queue from the device's render thread
// (with the device lock held); the counters from any thread.

#include <cstddef>
#include <cstdint>

#include "platform/sound/hostring.h"

namespace platform::sound {

struct HostOutput;

// Opens the host's default output at `rate`: six channels when the device
// has them, else stereo. Null when SDL's audio does not start or offers no
// device; SDL's reason is then in `why` (when given, at most `whySize`
// bytes with the terminator).
HostOutput* OpenHostOutput(uint32_t rate, char* why = nullptr, size_t whySize = 0);
// 6 or 2.
uint32_t HostOutputChannels(const HostOutput* output);
// The frames the host pulls at a time: ten milliseconds' worth, as asked,
// unless the host chose otherwise; 0 for a null output.
uint32_t HostOutputPeriod(const HostOutput* output);
// Queues `frames` frames: the six-channel mix when the host plays six
// channels, the stereo downmix otherwise. Null output: nothing.
void QueueHostOutput(HostOutput* output, const int16_t* six, const int16_t* stereo, size_t frames);
void CloseHostOutput(HostOutput* output);

HostOutputCounts GetHostOutputCounts(const HostOutput* output);

}  // namespace platform::sound
