#pragma once

// The core runtime as the host brings it up and takes it down: debug print,
// the thread layer, the timer (100 ticks a second), the file library over
// the given allocator with HostReadFileFail as its fail function, then the
// big-file device "bf:" (one archive, 20 open entries) added last to the
// search path, and the game's archive "\HALDEN.ZPK" on the disc mounted when
// it is there. A path without a device is therefore looked for as a loose
// file on the disc first and in the archive second.

#include "common/allocator.h"

// The archive start-up mounts when the disc holds it.
inline constexpr const char* kHostArchivePath = "\\HALDEN.ZPK";

// Starts everything in order; false (with what had started taken down again)
// when the allocator is null, the runtime already runs, or a step fails. An
// archive that is missing is no failure; one that is damaged is reported and
// left unmounted.
bool HostRuntimeStartup(IAllocator* allocator);
// Unmounts the archive and takes everything down in reverse order. Debug
// print stays up, so that whatever is reported afterwards still comes out.
void HostRuntimeShutdown();
