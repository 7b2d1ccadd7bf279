#pragma once

// Writes the stream-set table of contents ("STREAMSETMANAGER_TOC") for
// tests, fuzz seeds and the sample data: the 8-byte header, one 20-byte
// entry per stream (GUID, then the name's offset in the string area) and
// the names, each with its NUL, in entry order. The field offsets are
// exposed so a test can build a broken image on purpose.

#include <cstdint>
#include <string>
#include <vector>

#include "common/guid.h"
#include "tools/streamwriter/lebytes.h"

namespace test {

class StreamSetTocWriter {
public:
    StreamSetTocWriter& Add(const Guid& guid, const std::string& name) {
        m_entries.push_back({guid, name});
        return *this;
    }

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> out;
        PutLE32(out, static_cast<uint32_t>(m_entries.size()));
        PutLE32(out, kHeaderSize);
        uint32_t nameOffset = 0;
        for (const Entry& entry : m_entries) {
            for (uint32_t word = 0; word < 4; ++word) PutLE32(out, entry.guid.GetWord(word));
            PutLE32(out, nameOffset);
            nameOffset += static_cast<uint32_t>(entry.name.size() + 1);
        }
        for (const Entry& entry : m_entries) {
            out.insert(out.end(), entry.name.begin(), entry.name.end());
            out.push_back(0);
        }
        return out;
    }

    static constexpr uint32_t kHeaderSize = 8;
    static constexpr uint32_t kEntrySize = 20;
    static uint32_t EntryOffsetField() { return 4; }
    static uint32_t NameOffsetField(uint32_t entry) { return kHeaderSize + kEntrySize * entry + 16; }

private:
    struct Entry {
        Guid guid;
        std::string name;
    };
    std::vector<Entry> m_entries;
};

}  // namespace test
