#pragma once

// The HUD's resources. So far only its place among the game services. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"

class HUDResourceManager : public Singleton<HUDResourceManager> {
public:
    explicit HUDResourceManager(IAllocator* pAllocator) : m_pAllocator(pAllocator) {}
    ~HUDResourceManager() override = default;

    IAllocator* GetAllocator() const { return m_pAllocator; }

private:
    IAllocator* m_pAllocator;
};
