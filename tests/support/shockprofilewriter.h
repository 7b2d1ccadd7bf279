#pragma once

// Writes "SHK" vibration profiles for tests and fuzz seeds: the 12-byte
// header (name hash of the bare lower-case file name, version, count, a
// pointer word of any value), then 4 bytes per command.

#include <cstdint>
#include <string>
#include <vector>

#include "common/hash.h"
#include "tools/streamwriter/lebytes.h"

namespace test {

struct ShockStep {
    uint16_t time;
    int8_t slot;
    uint8_t level;
};

inline std::vector<uint8_t> ShockProfileFile(const std::string& name, const std::vector<ShockStep>& commands,
                                             uint16_t version = 1, int32_t count = -1) {
    std::vector<uint8_t> out;
    PutLE32(out, HashStringEx(name.c_str(), 6));
    PutLE16(out, version);
    PutLE16(out, static_cast<uint16_t>(count >= 0 ? count : static_cast<int32_t>(commands.size())));
    PutLE32(out, 0xCAFEF00D);
    for (const ShockStep& c : commands) {
        PutLE16(out, c.time);
        out.push_back(static_cast<uint8_t>(c.slot));
        out.push_back(c.level);
    }
    return out;
}

// A short rumble on the first motor and a longer one on the second.
inline std::vector<uint8_t> ExplosionProfile() {
    return ShockProfileFile("explosion", {{0, 1, 255}, {0, 2, 128}, {200, 1, 0}, {600, 2, 0}, {600, 0, 0}});
}

}  // namespace test
