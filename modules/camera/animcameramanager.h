#pragma once

// The animation-camera manager: cameras that play animations. So far only
// its place among the level services. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"

class AnimCameraManager : public Singleton<AnimCameraManager> {
public:
    explicit AnimCameraManager(IAllocator* pAllocator) : m_pAllocator(pAllocator) {}
    ~AnimCameraManager() override = default;

    IAllocator* GetAllocator() const { return m_pAllocator; }

private:
    IAllocator* m_pAllocator;
};
