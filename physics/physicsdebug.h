#pragma once

// The collision debug tool of the development builds: one instance for a
// level, made by the level services after the physics manager (the Final
// build makes none). It holds the switch that tells the physics binding to
// draw its bound shapes when they are brought up to date. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class CollisionDebug : public Singleton<CollisionDebug> {
public:
    CollisionDebug() = default;
    ~CollisionDebug() override = default;

    // Draw bound shapes when they are updated: off until switched.
    uint8_t GetDisplayBindings() const { return m_displayBindings; }
    void SetDisplayBindings(uint8_t on) { m_displayBindings = on; }

    // The switch of the level's tool; off without one.
    static bool DisplaysBindings() {
        const CollisionDebug* pDebug = GetSingletonPtr();
        return pDebug != nullptr && pDebug->GetDisplayBindings() != 0;
    }

private:
    uint8_t m_displayBindings = 0;
};
