#pragma once

// The road network the AI cars drive on. So far only its place among the
// game services. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"

class RoadNetwork : public Singleton<RoadNetwork> {
public:
    explicit RoadNetwork(IAllocator* pAllocator) : m_pAllocator(pAllocator) {}
    ~RoadNetwork() override = default;

    IAllocator* GetAllocator() const { return m_pAllocator; }

private:
    IAllocator* m_pAllocator;
};
