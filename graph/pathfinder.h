#pragma once

// The navigation path finder: searches routes over the loaded graphs. So
// far only its place among the level services. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"

class PathFinder : public Singleton<PathFinder> {
public:
    PathFinder(IAllocator* pAllocator, uint32_t /*maxSearches*/, uint32_t /*maxPaths*/, uint32_t /*searchesPerFrame*/, uint32_t /*maxNodes*/, uint32_t /*maxPathLength*/) : m_pAllocator(pAllocator) {}
    ~PathFinder() override = default;

private:
    IAllocator* m_pAllocator;
};
