#pragma once

// The host's own audio output (SDL2), which a thread-mode software device
// feeds with its mix so that a person hears the program. The host's device
// pulls frames from a small ring on its own thread: a ring that runs dry
// plays silence and counts an underrun, and frames that find the ring full
// are dropped, so the game never waits for the host and a host clock
// slower than ours never makes the queue grow.
//
// Open and Close from one thread; Queue from the device's render thread
// (with the device lock held); the counters from any thread.

#include <cstddef>
#include <cstdint>

namespace platform::sound {

struct HostOutput;

// Opens the host's default output at `rate`: six channels when the device
// has them, else stereo. Null when SDL's audio does not start or offers no
// device; SDL's reason is then in `why` (when given, at most `whySize`
// bytes with the terminator).
HostOutput* OpenHostOutput(uint32_t rate, char* why = nullptr, size_t whySize = 0);
// 6 or 2.
uint32_t HostOutputChannels(const HostOutput* output);
// Queues `frames` frames: the six-channel mix when the host plays six
// channels, the stereo downmix otherwise. Null output: nothing.
void QueueHostOutput(HostOutput* output, const int16_t* six, const int16_t* stereo, size_t frames);
void CloseHostOutput(HostOutput* output);

struct HostOutputCounts {
    uint64_t played = 0;     // frames handed to the host
    uint64_t underruns = 0;  // host pulls that found the ring short (the rest silence)
    uint64_t dropped = 0;    // frames that found the ring full
};
HostOutputCounts GetHostOutputCounts(const HostOutput* output);

}  // namespace platform::sound
