/*
 * Collects named entries and a few header values through chained setters, then lays them out as
 * one byte image. Entries keep the order of the calls within their kind. All records come before
 * all names, so the place of the first name is computed from the entry counts before any record is
 * written. Build changes nothing in the writer, so it can be called again after more entries are
 * added.
 */
#pragma once

// Writes interface definition files ("MOIR"): the header, the function, class
// and global-variable entries in that order, then their names. The CRCs are
// whatever the test gives; the registry only compares them.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/streamwriter/lebytes.h"

namespace test {

class KoriDefWriter {
public:
    KoriDefWriter& Function(std::string name, int16_t crc) {
        // The value stays 0 and is not written: only globals have that word.
        m_functions.push_back({std::move(name), crc, 0});
        return *this;
    }
    KoriDefWriter& Class(std::string name, int16_t crc) {
        m_classes.push_back({std::move(name), crc, 0});
        return *this;
    }
    KoriDefWriter& Global(std::string name, int16_t crc, uint32_t initial) {
        m_globals.push_back({std::move(name), crc, initial});
        return *this;
    }
    KoriDefWriter& ModuleId(int16_t id) {
        m_moduleId = id;
        return *this;
    }
    KoriDefWriter& Platform(uint8_t platform) {
        m_platform = platform;
        return *this;
    }
    KoriDefWriter& Version(uint8_t version) {
        m_version = version;
        return *this;
    }

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> out{'M', 'O', 'I', 'R', m_version, 0, 0, 0, m_platform, 0};
        PutLE16(out, static_cast<uint16_t>(m_functions.size()));
        PutLE16(out, static_cast<uint16_t>(m_classes.size()));
        PutLE16(out, static_cast<uint16_t>(m_globals.size()));
        PutLE16(out, static_cast<uint16_t>(m_moduleId));
        out.resize(40, 0);  // unread bytes, then the tables and links the registry never writes here
        // Function and class records take 12 bytes, globals 16. Two functions and one global put
        // the first name at 40 + 24 + 16 = 80.
        uint32_t name = static_cast<uint32_t>(40 + 12 * (m_functions.size() + m_classes.size()) +
                                              16 * m_globals.size());
        std::string names;
        auto entry = [&](const Entry& e, bool global) {
            PutLE32(out, 0);
            if (global) PutLE32(out, e.value);
            // Taken before this name is appended, so it is where the name will start. After a
            // first name "ab" the next one lies 3 bytes further on, past the terminator.
            PutLE32(out, name + static_cast<uint32_t>(names.size()));
            PutLE16(out, static_cast<uint16_t>(e.crc));
            PutLE16(out, 0);
            names += e.name;
            names += '\0';
        };
        for (const Entry& e : m_functions) entry(e, false);
        for (const Entry& e : m_classes) entry(e, false);
        for (const Entry& e : m_globals) entry(e, true);
        out.insert(out.end(), names.begin(), names.end());
        while (out.size() % 4 != 0) out.push_back(0);
        return out;
    }

private:
    struct Entry {
        std::string name;
        int16_t crc;
        uint32_t value;
    };
    std::vector<Entry> m_functions, m_classes, m_globals;
    int16_t m_moduleId = 0;
    uint8_t m_platform = 3;
    uint8_t m_version = 0;
};

}  // namespace test
