#pragma once

// What the script benchmarks share: the UI player started once and kept to
// the end of the program, and an assembled program copied word-aligned as a
// loaded movie is.

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/lumoplayerstart.h"

namespace bench {

inline void EnsureLumoPlayer() {
    static const bool started = [] {
        return lumohost::StartLumoPlayer();
    }();
    (void)started;
}

struct LumoBenchProgram {
    std::vector<uint32_t> image;  // word-aligned as a loaded movie
    std::vector<uint32_t> constants;
    uint32_t imageSize = 0;
    uint32_t constantsSize = 0;
    const uint8_t* Base() const { return reinterpret_cast<const uint8_t*>(image.data()); }
    const uint8_t* Constants() const { return reinterpret_cast<const uint8_t*>(constants.data()); }
};

inline LumoBenchProgram MakeLumoBenchProgram(const std::vector<uint8_t>& image,
                                             const std::vector<uint8_t>& constants) {
    LumoBenchProgram p;
    p.imageSize = uint32_t(image.size());
    p.constantsSize = uint32_t(constants.size());
    p.image.resize((image.size() + 3) / 4);
    p.constants.resize((constants.size() + 3) / 4);
    std::memcpy(p.image.data(), image.data(), image.size());
    std::memcpy(p.constants.data(), constants.data(), constants.size());
    return p;
}

}  // namespace bench
