/*
 * Appends little-endian headers and payloads to one growing byte vector, in call order; the Chunk
 * variants all come down to Header followed by Raw.
 */
#include "tools/streamwriter/chunkstreambuilder.h"

#include "vandre/src/plcore/qvbytes.h"

namespace test {

void ChunkStreamBuilder::PutU32(uint32_t value) {
    uint8_t word[4];
    StoreLE32(word, value);
    m_bytes.insert(m_bytes.end(), word, word + 4);
}

ChunkStreamBuilder& ChunkStreamBuilder::Header(uint32_t id, uint32_t length, uint32_t stamp) {
    PutU32(id);
    PutU32(length);
    PutU32(stamp);
    return *this;
}

ChunkStreamBuilder& ChunkStreamBuilder::Raw(const std::vector<uint8_t>& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

// Takes the length from the payload, so the two agree; an empty payload leaves a bare 12-byte
// header.
ChunkStreamBuilder& ChunkStreamBuilder::Chunk(uint32_t id, const std::vector<uint8_t>& payload) {
    Header(id, static_cast<uint32_t>(payload.size()));
    return Raw(payload);
}

ChunkStreamBuilder& ChunkStreamBuilder::ChunkU32(uint32_t id, uint32_t value) {
    uint8_t word[4];
    StoreLE32(word, value);
    return Chunk(id, std::vector<uint8_t>(word, word + 4));
}

ChunkStreamBuilder& ChunkStreamBuilder::ChunkText(uint32_t id, const std::string& text, bool terminated) {
    std::vector<uint8_t> payload(text.begin(), text.end());
    // The terminator counts towards the length: "abc" declares 4 bytes, or 3 without it.
    if (terminated) payload.push_back(0);
    return Chunk(id, payload);
}

}  // namespace test
