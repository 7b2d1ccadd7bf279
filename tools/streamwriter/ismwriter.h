#pragma once

// Writes impact-table images: rows of impact keys by columns of surface
// keys, cells indexing effect GUIDs (0xFFFF for none), key tables sorted as
// the loader expects.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/guid.h"
#include "tools/streamwriter/lebytes.h"

namespace test {

struct IsmTable {
    std::vector<uint32_t> impactKeys;   // row i's key
    std::vector<uint32_t> surfaceKeys;  // column j's key
    std::vector<uint16_t> cells;        // row after row
    std::vector<Guid> effects;
    uint32_t magic = 0x5BA08CAAu;
    uint16_t version = 2;
};

inline std::vector<uint8_t> IsmImage(const IsmTable& t) {
    std::vector<uint8_t> out;
    const auto rows = static_cast<uint16_t>(t.impactKeys.size());
    const auto columns = static_cast<uint16_t>(t.surfaceKeys.size());
    const uint32_t records = 28 + 4;  // 32: aligned
    const uint32_t impactKeys = records + 32 * static_cast<uint32_t>(t.effects.size());
    const uint32_t surfaceKeys = impactKeys + 8u * rows;
    const uint32_t cells = surfaceKeys + 8u * columns;
    PutLE32(out, t.magic);
    PutLE16(out, t.version);
    PutLE16(out, rows);
    PutLE16(out, columns);
    PutLE16(out, static_cast<uint16_t>(t.effects.size()));
    PutLE32(out, cells);
    PutLE32(out, records);
    PutLE32(out, impactKeys);
    PutLE32(out, surfaceKeys);
    PutLE32(out, 0);
    for (const Guid& g : t.effects) {
        for (uint32_t w = 0; w < 4; ++w) PutLE32(out, g.GetWord(w));
        out.resize(out.size() + 16, 0);
    }
    for (const auto* keys : {&t.impactKeys, &t.surfaceKeys}) {
        std::vector<std::pair<uint32_t, uint16_t>> sorted;
        for (size_t i = 0; i < keys->size(); ++i) sorted.emplace_back((*keys)[i], static_cast<uint16_t>(i));
        std::sort(sorted.begin(), sorted.end());
        for (const auto& [key, index] : sorted) {
            PutLE32(out, key);
            PutLE16(out, index);
            PutLE16(out, 0);
        }
    }
    for (uint16_t cell : t.cells) PutLE16(out, cell);
    return out;
}

}  // namespace test
