// Writing UI containers chunk by chunk.

#include "tools/lumoasm/uixwriter.h"

#include <cstring>

#include "lumo_layer/uixloader.h"

namespace lumoasm {

namespace {

// Builds a container as a flat run of chunks, each a tag, a size that counts its own 8-byte
// header, and a payload, all low byte first. AddRenderUnit gathers units as nested chunks in
// m_units, and Write later wraps them in one outer chunk after the movie blocks.
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An alig chunk that brings the next chunk, and so its payload, to a
// multiple of four bytes: the player reads its blocks word by word.
void Align(std::vector<uint8_t>& out) {
    if (out.size() % 4 == 0) return;
    // Headers are 8 bytes, so only the payload shifts the alignment: at 21 bytes, 3 zeros make an
    // 11-byte chunk ending at 32.
    UixWriter::AppendChunk(out, Lumo::UIX_TAG_ALIGN, std::vector<uint8_t>(4 - out.size() % 4, 0));
}

}  // namespace

void UixWriter::AppendChunk(std::vector<uint8_t>& out, uint32_t tag, const std::vector<uint8_t>& payload) {
    Put32(out, tag);
    Put32(out, static_cast<uint32_t>(payload.size() + 8));
    out.insert(out.end(), payload.begin(), payload.end());
}

std::vector<uint8_t> UixWriter::ShapeRecord(const UixShape& shape) {
    std::vector<uint8_t> out;
    // The fixed part is 44 bytes: size, zero word, colour, six floats, texture id, zero word. A
    // rectangle's five values make it 54.
    Put32(out, static_cast<uint32_t>(44 + 2 * shape.strips.size()));
    Put32(out, 0);
    out.insert(out.end(), shape.colour, shape.colour + 4);
    for (float f : shape.textureMatrix) {
        uint32_t bits = 0;
        memcpy(&bits, &f, sizeof(bits));
        Put32(out, bits);
    }
    Put32(out, shape.textureId);
    Put32(out, 0);  // resolved by the loader, never stored here
    for (int16_t v : shape.strips) {
        out.push_back(static_cast<uint8_t>(v & 0xff));
        out.push_back(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xff));
    }
    return out;
}

void UixWriter::AddRenderUnit(uint32_t id, const std::vector<UixShape>& shapes) {
    std::vector<uint8_t> records;
    for (const UixShape& shape : shapes) {
        const std::vector<uint8_t> record = ShapeRecord(shape);
        records.insert(records.end(), record.begin(), record.end());
    }
    // The unit's id stands where a chunk has its tag.
    AppendChunk(m_units, id, records);
}

std::vector<uint8_t> UixWriter::Write() const {
    std::vector<uint8_t> out;
    AppendChunk(out, Lumo::UIX_TAG_FILE, {});
    std::vector<uint8_t> title(m_title.begin(), m_title.end());
    // The stored size counts this end byte.
    title.push_back(0);
    AppendChunk(out, Lumo::UIX_TAG_TITLE, title);
    Align(out);
    AppendChunk(out, Lumo::UIX_TAG_IMAGE, m_image);
    Align(out);
    AppendChunk(out, Lumo::UIX_TAG_CONSTS, m_constants);
    Align(out);
    if (!m_units.empty()) AppendChunk(out, Lumo::UIX_TAG_UNITS, m_units);
    return out;
}

}  // namespace lumoasm
