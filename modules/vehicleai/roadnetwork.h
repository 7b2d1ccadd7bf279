#pragma once

// The road network the AI cars drive on, and the program's cheap random
// source. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"

// So far the road network has only its place among the game services.
class RoadNetwork : public Singleton<RoadNetwork> {
public:
    explicit RoadNetwork(IAllocator* pAllocator) : m_pAllocator(pAllocator) {}
    ~RoadNetwork() override = default;

    IAllocator* GetAllocator() const { return m_pAllocator; }

private:
    IAllocator* m_pAllocator;
};

// Shared by every caller on the main thread: a fixed table of 1024 values in
// [0, 1], read at (counter AND mask), the counter then incremented. The
// sequence repeats every 1024 calls and is the same in every run; tests set
// the counter.
extern uint32_t g_randomFloatCounter;  // starts at 0
extern uint32_t g_randomFloatMask;     // 1023

float RandomFloat();
