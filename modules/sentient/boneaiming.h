#pragma once

// Bone aiming: turns a character's upper-body bones toward its aim target.
// So far the per-tick step its character calls, which aims nothing yet.
// Main thread only.

#include <cstdint>

class BoneAiming {
public:
    BoneAiming() = default;
    void Update(uint32_t /*gameTimeMs*/, float /*frameSeconds*/) {}
};
