#pragma once

// The impact-surface matrix: which effect an impact type makes on a surface
// type. So far only its place among the game services. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"

class ImpactSurfaceMatrix : public Singleton<ImpactSurfaceMatrix> {
public:
    explicit ImpactSurfaceMatrix(IAllocator* pAllocator) : m_pAllocator(pAllocator) {}
    ~ImpactSurfaceMatrix() override = default;

    IAllocator* GetAllocator() const { return m_pAllocator; }

private:
    IAllocator* m_pAllocator;
};
