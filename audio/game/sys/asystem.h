#pragma once

// The root of the game audio layer. ASystem creates every audio manager,
// initialises them in a fixed order, drives their per-frame updates with a
// time step in seconds from the framework clock, shuts them down in reverse,
// and gives the layer its allocator with a running total of what was asked.
//
// Main thread only. Failures are false results (null for Alloc); the caller
// of Audio_SystemInit reports a failed start.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"

// The session pool's configuration, interpreted by the session manager.
struct ASessionPoolConfig {
    uint32_t smallPages = 4;
    uint32_t mediumPages = 2;
    uint32_t bigPages = 2;
    uint32_t globalSize = 0x400000;
    uint32_t smallPageSize = 0x200000;
    uint32_t mediumPageSize = 0x200000;
    uint32_t bigPageSize = 0x200000;
    uint32_t headerSize = 49152;  // rounded up to 4 by the session manager
};
static_assert(sizeof(ASessionPoolConfig) == 32, "eight 32-bit words");

class ASystem : public Singleton<ASystem> {
public:
    ASystem() = default;
    // Releases an allocator still held.
    ~ASystem() override;

    // Makes the managers and starts them in order up to the first failure;
    // the debug services start whatever the result.
    bool InitOnce(IAllocator* pAllocator, const ASessionPoolConfig* pConfig);
    // `timeMs` is the framework clock; the step is its unsigned difference
    // from the last update, so a wrapping clock still moves forward.
    bool Update(uint32_t timeMs);
    // Ends what was made, in order; false when no allocator was held.
    bool Shutdown();

    // Blocks of the layer; the total grows by every size asked, frees never
    // lower it.
    void* Alloc(uint32_t size, uint32_t alignment);
    bool Free(void* block);
    uint32_t GetTime() const { return m_clock; }
    // Seconds from one clock reading to the next, the difference taken modulo
    // 2^32 so that it is never negative.
    static float StepSeconds(uint32_t fromMs, uint32_t toMs) { return static_cast<float>(toMs - fromMs) * 0.001f; }
    uint32_t GetAllocatedTotal() const { return m_allocated; }

private:
    IAllocator* m_pAllocator = nullptr;
    uint32_t m_clock = 0;
    uint32_t m_allocated = 0;
};

bool Audio_SystemInit(IAllocator* pAllocator, const ASessionPoolConfig* pConfig);
bool Audio_SystemUpdate(uint32_t timeMs);
bool Audio_SystemShutdown();
