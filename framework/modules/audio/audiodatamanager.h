#pragma once

// The audio data manager: the resource handler of the game's audio data.
// So far only its place among the game services. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"

class AudioDataManager : public Singleton<AudioDataManager> {
public:
    explicit AudioDataManager(IAllocator* pAllocator) : m_pAllocator(pAllocator) {}
    ~AudioDataManager() override = default;

    IAllocator* GetAllocator() const { return m_pAllocator; }

private:
    IAllocator* m_pAllocator;
};
