#pragma once

// The interface registry's system state and its lock. The lock is recursive
// for its owner and counted, so the sound library can share it (one lock then
// guards both). Init and Restore belong to the thread that starts the
// registry; Lock, Unlock and IsLockedByCaller may be called from any thread.

#include <cstdint>

namespace Kori {

class System {
public:
    // Starts the registry; 0, or 0 with no effect when it runs already.
    static int32_t Init();
    // Stops it; 0, or -1 when it was not running or the lock is still held.
    static int32_t Restore();
    static bool IsInitialized();

    // Waits for the registry lock (the owner may take it again).
    static void Lock();
    // Leaves it once. A call from a thread that does not hold it is refused
    // and answers false: releasing another thread's lock would corrupt it.
    static bool Unlock();
    // True when the calling thread holds the lock.
    static bool IsLockedByCaller();
};

}  // namespace Kori
