#pragma once

// Writes small program-database files for the call-stack name lookup: a
// header page, the directory's page list, one directory page, an empty
// stream 0, the public-symbol stream (1) and the section-header stream (2),
// each stream on pages of its own. Field offsets are in Bytes() only.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

class PdbWriter {
public:
    explicit PdbWriter(uint32_t pageSize = 256) : m_pageSize(pageSize) {}

    // A 40-byte section header entry (names are cut to 8 characters).
    void AddSection(const std::string& name, uint32_t virtualAddress, uint32_t rawData) {
        std::vector<uint8_t> entry(40, 0);
        for (size_t i = 0; i < name.size() && i < 8; ++i) entry[i] = static_cast<uint8_t>(name[i]);
        Put32(entry, 12, virtualAddress);
        Put32(entry, 20, rawData);
        m_sections.insert(m_sections.end(), entry.begin(), entry.end());
    }

    // A public-symbol record (kind, flags, offset, segment, name).
    void AddPublic(uint32_t offset, const std::string& name, uint16_t segment = 1, uint32_t flags = 2,
                   uint16_t kind = 0x110E) {
        std::vector<uint8_t> body(12, 0);
        Put16(body, 0, kind);
        Put32(body, 2, flags);
        Put32(body, 6, offset);
        Put16(body, 10, segment);
        body.insert(body.end(), name.begin(), name.end());
        body.push_back(0);
        AddRecord(body);
    }

    // Any record: its length word is written in front of `body`.
    void AddRecord(const std::vector<uint8_t>& body) {
        const size_t at = m_symbols.size();
        m_symbols.resize(at + 2);
        Put16(m_symbols, at, static_cast<uint16_t>(body.size()));
        m_symbols.insert(m_symbols.end(), body.begin(), body.end());
    }

    // Where the directory page starts in Bytes() (for tests that damage it).
    uint32_t DirectoryOffset() const { return 2 * m_pageSize; }

    std::vector<uint8_t> Bytes() const {
        const uint32_t symbolPages = PagesOf(m_symbols.size());
        const uint32_t sectionPages = PagesOf(m_sections.size());
        const uint32_t firstSymbolPage = 3;
        const uint32_t firstSectionPage = firstSymbolPage + symbolPages;
        std::vector<uint8_t> out(static_cast<size_t>(firstSectionPage + sectionPages) * m_pageSize, 0);
        const char magic[] = "Halden symbol file";
        for (size_t i = 0; i < sizeof magic; ++i) out[i] = static_cast<uint8_t>(magic[i]);
        Put32(out, 0x20, m_pageSize);
        Put16(out, 0x34, 1);
        Put32(out, m_pageSize, 2);

        size_t d = DirectoryOffset();
        Put32(out, d, 3);
        Put32(out, d + 4, 0);
        Put32(out, d + 8, static_cast<uint32_t>(m_symbols.size()));
        Put32(out, d + 12, static_cast<uint32_t>(m_sections.size()));
        d += 16;
        for (uint32_t i = 0; i < symbolPages; ++i, d += 4) Put32(out, d, firstSymbolPage + i);
        for (uint32_t i = 0; i < sectionPages; ++i, d += 4) Put32(out, d, firstSectionPage + i);
        std::copy(m_symbols.begin(), m_symbols.end(), out.begin() + firstSymbolPage * m_pageSize);
        std::copy(m_sections.begin(), m_sections.end(), out.begin() + firstSectionPage * m_pageSize);
        return out;
    }

    static void Put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
        out[at] = static_cast<uint8_t>(value);
        out[at + 1] = static_cast<uint8_t>(value >> 8);
    }
    static void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }

private:
    uint32_t PagesOf(size_t size) const { return static_cast<uint32_t>((size + m_pageSize - 1) / m_pageSize); }

    uint32_t m_pageSize;
    std::vector<uint8_t> m_symbols;
    std::vector<uint8_t> m_sections;
};

}  // namespace test
