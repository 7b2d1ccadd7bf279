#pragma once

// The host's own audio output, which a thread-mode software device may feed
// with its stereo mix so that a person hears the program. Built only with the
// HALDEN_SOUND_SDL2 option (SDL2); otherwise nothing opens and nothing plays.
// Private to platform/sound; called with the device lock held.

#include <cstddef>
#include <cstdint>

namespace platform::sound {

// True when the build carries a host output.
bool HostOutputBuilt();

struct HostOutput;
// Opens the default host output for 16-bit stereo at `rate`; null when it is
// not built or the host has none.
HostOutput* OpenHostOutput(uint32_t rate);
// Queues stereo frames. Frames that would put more than a tenth of a second
// in the host's queue are dropped, so a host clock slower than ours never
// makes the queue grow.
void QueueHostOutput(HostOutput* output, const int16_t* stereo, size_t frames);
void CloseHostOutput(HostOutput* output);

}  // namespace platform::sound
