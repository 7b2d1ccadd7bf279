#pragma once

// The video manager: plays full-screen videos. So far only its start-up
// and shutdown among the game services. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"

class VideoManager : public Singleton<VideoManager> {
public:
    explicit VideoManager(IAllocator* pAllocator) : m_pAllocator(pAllocator) {}
    ~VideoManager() override = default;

    IAllocator* GetAllocator() const { return m_pAllocator; }

private:
    IAllocator* m_pAllocator;
};
