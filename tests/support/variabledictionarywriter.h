#pragma once

// Writes variable dictionary packets and persistent variable blocks for
// tests and fuzz seeds: little-endian words; each entry's name goes into the
// string table with its zero byte, unless the entry gives an offset of its own.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/streamwriter/lebytes.h"

namespace test {

struct VariableEntry {
    uint32_t id;
    uint32_t flags;
    uint32_t value;
    std::string name;
    int64_t nameOffset = -1;  // -1: where the name was written
};

inline std::vector<uint8_t> VariableDictionary(const std::vector<VariableEntry>& entries, uint32_t version = 3) {
    std::string table;
    std::vector<uint8_t> out;
    PutLE32(out, version);
    PutLE32(out, static_cast<uint32_t>(entries.size()));
    std::vector<uint32_t> offsets;
    for (const VariableEntry& e : entries) {
        offsets.push_back(e.nameOffset >= 0 ? static_cast<uint32_t>(e.nameOffset) : static_cast<uint32_t>(table.size()));
        if (e.nameOffset < 0) table += e.name + '\0';
    }
    PutLE32(out, static_cast<uint32_t>(table.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        PutLE32(out, entries[i].id);
        PutLE32(out, entries[i].flags);
        PutLE32(out, entries[i].value);
        PutLE32(out, offsets[i]);
    }
    out.insert(out.end(), table.begin(), table.end());
    return out;
}

// count, then the pairs {id, value}.
inline std::vector<uint8_t> PersistentVariables(const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    std::vector<uint8_t> out;
    PutLE32(out, static_cast<uint32_t>(pairs.size()));
    for (const auto& [id, value] : pairs) {
        PutLE32(out, id);
        PutLE32(out, value);
    }
    return out;
}

}  // namespace test
