#pragma once

// Builds attribute packets with the program's own chunk writers, each chunk
// sized with a null buffer first and then written; and the payloads of the
// sim manager's chunks around them.

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/guid.h"
#include "framework/core/attributehandler/attributepacket.h"

namespace test {

class AttributePacketBuilder {
public:
    AttributePacketBuilder& Create(const char* className) { return Put(WriteCreateClassIdChunk, className); }
    AttributePacketBuilder& Section(const char* className) { return Put(WriteClassIdChunk, className); }
    AttributePacketBuilder& Instance(const Guid& guid) {
        const size_t at = Grow(WriteInstanceIdChunk(guid, nullptr));
        WriteInstanceIdChunk(guid, &m_bytes[at]);
        return *this;
    }
    AttributePacketBuilder& Command(uint32_t id, const void* data, uint32_t size) {
        const size_t at = Grow(WriteCommandChunk(id, data, size, nullptr));
        WriteCommandChunk(id, data, size, &m_bytes[at]);
        return *this;
    }
    AttributePacketBuilder& U32(uint32_t id, uint32_t value) {
        uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        return Command(id, bytes, 4);
    }
    AttributePacketBuilder& F32(uint32_t id, float value) { return Command(id, &value, sizeof(value)); }
    AttributePacketBuilder& Text(uint32_t id, const char* text) {
        return Command(id, text, static_cast<uint32_t>(std::strlen(text) + 1));
    }
    // "Base" command 0: the creation flags.
    AttributePacketBuilder& CreationFlags(uint32_t flags) { return Section("Base").U32(0, flags); }

    // The packet with its end chunk.
    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> bytes = m_bytes;
        bytes.resize(bytes.size() + WriteEndChunk(nullptr));
        WriteEndChunk(&bytes[bytes.size() - 4]);
        return bytes;
    }
    // The payload of a creation chunk: the keep word, then the packet.
    std::vector<uint8_t> CreationPayload(uint32_t keep) const {
        std::vector<uint8_t> bytes = {uint8_t(keep), uint8_t(keep >> 8), uint8_t(keep >> 16), uint8_t(keep >> 24)};
        const std::vector<uint8_t> packet = Build();
        bytes.insert(bytes.end(), packet.begin(), packet.end());
        return bytes;
    }

private:
    size_t Grow(uint32_t size) {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + size, 0);
        return at;
    }
    AttributePacketBuilder& Put(uint32_t (*writer)(const char*, void*), const char* name) {
        const size_t at = Grow(writer(name, nullptr));
        writer(name, &m_bytes[at]);
        return *this;
    }

    std::vector<uint8_t> m_bytes;
};

inline const AttributePacket* AsPacket(const std::vector<uint8_t>& bytes) {
    return AttributePacket::FromBytes(bytes.data());
}

}  // namespace test
