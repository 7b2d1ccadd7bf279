#pragma once

// A heap that hands a freed place straight back: a test program that calls
// these has its plain operator new and delete replaced (recyclingnew.cpp),
// forwarding to malloc and free. Once armed with an address, the block at
// that address is kept when it is freed by a sized delete, and the next
// request of the same size gets it, as a heap that reuses the hole at once
// would; so a test can make a new object where a deleted one was and show
// that nothing takes the new one for the old. Main thread only.

namespace test {

void RecycleBlockAt(const void* address);
// Disarms, freeing a block that was kept and not handed out.
void StopRecycling();

}  // namespace test
