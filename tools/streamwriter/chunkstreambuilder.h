#pragma once

// Writes engine chunk streams (for tests, seeds and sample data): each chunk is the 12-byte
// little-endian header {id, payload length, library stamp} and its payload.
// Headers may declare a length their payload does not have, to build broken
// streams on purpose.

#include <cstdint>
#include <string>
#include <vector>

namespace test {

class ChunkStreamBuilder {
public:
    // The stamp the engine writes: version 0x37002, build 0x2D.
    static constexpr uint32_t kLibraryStamp = 0x1C02002D;

    ChunkStreamBuilder& Chunk(uint32_t id, const std::vector<uint8_t>& payload);
    // A payload of one little-endian word.
    ChunkStreamBuilder& ChunkU32(uint32_t id, uint32_t value);
    // A payload of the text, with its terminator unless told otherwise.
    ChunkStreamBuilder& ChunkText(uint32_t id, const std::string& text, bool terminated = true);
    // A header alone, declaring `length` bytes; add the payload (or not) with Raw.
    ChunkStreamBuilder& Header(uint32_t id, uint32_t length, uint32_t stamp = kLibraryStamp);
    ChunkStreamBuilder& Raw(const std::vector<uint8_t>& bytes);

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    void PutU32(uint32_t value);
    std::vector<uint8_t> m_bytes;
};

}  // namespace test
