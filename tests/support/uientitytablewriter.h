#pragma once

// Writes a "UIE" entity table: 20-byte records {u32 name hash, 16-byte GUID
// as four little-endian words}, sorted by hash unless asked otherwise.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/hash.h"

namespace test {

struct UIEntityTableEntry {
    std::string name;
    uint32_t guid[4];
};

inline std::vector<uint8_t> WriteUIEntityTable(std::vector<UIEntityTableEntry> entries, bool sorted = true) {
    if (sorted) {
        std::sort(entries.begin(), entries.end(), [](const UIEntityTableEntry& a, const UIEntityTableEntry& b) {
            return CommonHash(a.name.c_str()) < CommonHash(b.name.c_str());
        });
    }
    std::vector<uint8_t> bytes;
    auto put = [&bytes](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    for (const UIEntityTableEntry& e : entries) {
        put(CommonHash(e.name.c_str()));
        for (uint32_t word : e.guid) put(word);
    }
    return bytes;
}

}  // namespace test
