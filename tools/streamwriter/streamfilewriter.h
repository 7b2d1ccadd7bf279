#pragma once

// Writes stream files for tests, fuzz seeds and the sample data: a 2048-byte
// table of contents with its section table wherever the caller puts it, then
// each section's file bytes in table order. A section is stored as it is or compressed with the Kompak
// compressor, laid out so that it decompresses in place: the compressed
// bytes at a 64-aligned offset far enough into the buffer. The built image
// remembers where each entry went, so a test can then change single fields.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct StreamFileImage {
    std::vector<uint8_t> bytes;
    uint32_t sectionsOffset = 0;
    uint32_t numSections = 0;

    // File offset of a field of a section entry (a StreamSection::OFFSET_...).
    size_t EntryField(uint32_t section, uint32_t fieldOffset) const;
    // Overwrites a little-endian word at a file offset.
    void SetWord(size_t at, uint32_t value);
    uint32_t Word(size_t at) const;
    // Writes the bytes to a host file; false when that fails.
    bool WriteFile(const std::string& path) const;
};

class StreamFileWriter {
public:
    // The section table starts at this TOC offset (16 by default); a table
    // that would leave the TOC is still written as far as it fits, for tests
    // of the reader's refusal.
    StreamFileWriter& TableAt(uint32_t sectionsOffset);
    StreamFileWriter& Version(uint32_t version);
    // A stored section; `padding` file bytes follow the data inside readSize.
    StreamFileWriter& AddStored(std::vector<uint8_t> data, uint32_t memPolicyID = 0,
                                uint32_t padding = 0);
    // A section compressed with the Kompak compressor (one is made for the
    // call when none exists).
    StreamFileWriter& AddKompak(std::vector<uint8_t> data, uint32_t memPolicyID = 0);

    StreamFileImage Build() const;

private:
    struct Section {
        uint32_t memPolicyID;
        uint32_t compressionID;
        uint32_t dataSize;
        uint32_t allocSize;
        uint32_t readOffset;
        std::vector<uint8_t> fileBytes;
    };
    uint32_t m_sectionsOffset = 16;
    uint32_t m_version = 2;
    std::vector<Section> m_sections;
};

}  // namespace test
