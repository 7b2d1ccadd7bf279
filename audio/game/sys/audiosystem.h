#pragma once

// The game's audio system: its configuration, its debug menu and its level
// hooks. So far only its place among the game and level services. Main
// thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"

namespace Audio {

// Eight 32-bit values whose meaning is the audio system's; passed unchanged.
struct Configuration {
    uint32_t values[8];
};
static_assert(sizeof(Configuration) == 32, "eight 32-bit values");

class System : public Singleton<System> {
public:
    System(IAllocator* pAllocator, const Configuration& configuration)
        : m_pAllocator(pAllocator), m_configuration(configuration) {}
    ~System() override = default;

    const Configuration& GetConfiguration() const { return m_configuration; }
    // The "Audio" debug menu.
    void AddDebugMenu() { m_debugMenu = true; }
    void RemoveDebugMenu() { m_debugMenu = false; }
    bool HasDebugMenu() const { return m_debugMenu; }
    // A level starts (nothing to do) and ends.
    void OnLevelStart() {}
    void OnLevelEnd() { ++m_levelsEnded; }
    uint32_t GetLevelsEnded() const { return m_levelsEnded; }

private:
    IAllocator* m_pAllocator;
    Configuration m_configuration;
    uint32_t m_levelsEnded = 0;
    bool m_debugMenu = false;
};

}  // namespace Audio
