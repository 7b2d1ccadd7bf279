#pragma once

// The occluder manager: the occluders the scene culls against. So far only
// its place among the game services. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"

class OccluderMgr : public Singleton<OccluderMgr> {
public:
    explicit OccluderMgr(IAllocator* pAllocator) : m_pAllocator(pAllocator) {}
    ~OccluderMgr() override = default;

    IAllocator* GetAllocator() const { return m_pAllocator; }

private:
    IAllocator* m_pAllocator;
};
