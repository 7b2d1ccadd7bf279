#pragma once

// The player's nine environment tests, for the cache's tests and benchmark:
// eight horizontal rays through the phantom, the downward one without it,
// all enabled.

#include <cstdint>
#include <vector>

#include "modules/envcollisioncache/envcollisioncache.h"

namespace test {

inline constexpr uint32_t kNineDirs[9] = {1, 2, 4, 8, 16, 32, 64, 128, 256};

inline std::vector<EnvDirTestInfo> NineTests(float length = 2.0f) {
    std::vector<EnvDirTestInfo> tests;
    for (uint32_t dir : kNineDirs) {
        EnvDirTestInfo t;
        t.m_dir = dir;
        t.m_length = length;
        t.m_flags = EnvDirTestInfo::FLAG_ENABLED | (dir != ENVDIR_DOWN ? EnvDirTestInfo::FLAG_USE_PHANTOM : 0u);
        tests.push_back(t);
    }
    return tests;
}

}  // namespace test
