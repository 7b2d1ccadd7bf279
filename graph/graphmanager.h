#pragma once

// The navigation graph manager: owns the loaded graphs. So far only its
// place among the level services. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"

class GraphManager : public Singleton<GraphManager> {
public:
    GraphManager(IAllocator* pAllocator, uint32_t nearestQueueCapacity) : m_pAllocator(pAllocator), m_nearestQueueCapacity(nearestQueueCapacity) {}
    ~GraphManager() override = default;

    uint32_t GetNearestQueueCapacity() const { return m_nearestQueueCapacity; }

private:
    IAllocator* m_pAllocator;
    uint32_t m_nearestQueueCapacity;
};
