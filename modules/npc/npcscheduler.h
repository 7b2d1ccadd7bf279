#pragma once

// The NPC scheduler: spreads the NPCs' thinking over frames. So far only
// its place among the level services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class NPCScheduler : public Singleton<NPCScheduler> {
public:
    explicit NPCScheduler(uint32_t slicesPerFrame) : m_slicesPerFrame(slicesPerFrame) {}
    ~NPCScheduler() override = default;

    uint32_t GetSlicesPerFrame() const { return m_slicesPerFrame; }

private:
    uint32_t m_slicesPerFrame;
};
