#pragma once

// A started engine with the world modules attached, and the byte helpers the
// world's chunk tests share: what a writer puts in a memory stream, and a
// reader run over bytes after their first chunk header.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/streamwriter/chunkstreambuilder.h"
#include "tests/vandre/qvstartedengine.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvstream.h"
#include "vandre/world/qpworld.h"

namespace test {

using Bytes = std::vector<uint8_t>;

inline uint32_t WordAt(const Bytes& bytes, size_t at) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    return word;
}

inline void PutWord(Bytes& bytes, uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

inline void PutReal(Bytes& bytes, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutWord(bytes, bits);
}

class WorldEngineTest : public StartedEngineTest {
protected:
    explicit WorldEngineTest(uint32_t arenaSize = 0) : StartedEngineTest(arenaSize) {}

    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        RegisterWorldExtensions();
    }
    // After the world modules: a test's own plug-ins of world objects.
    virtual void RegisterWorldExtensions() {}

    template <typename Writer>
    static Bytes Written(Writer write) {
        return WrittenBytes(write);
    }

    // Runs read on a stream over the bytes, skipping `skip` leading bytes
    // (the object's own chunk header by default).
    template <typename Reader>
    static auto ReadBack(Bytes bytes, Reader read, uint32_t skip = 12) {
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        if (skip > 0) QvStreamSkip(stream, skip);
        auto result = read(stream);
        QvStreamClose(stream, nullptr);
        return result;
    }

    // The plug-in's sub-chunk payload in the object's extension, or nothing;
    // other plug-ins' sub-chunks are stepped over.
    static Bytes SubChunk(const QvPluginRegistry* registry, uint32_t pluginId, const void* object) {
        const Bytes chunk = Written([&](QvStream* s) { _qvPluginRegistryWriteDataChunks(registry, s, object); });
        for (size_t at = 12; at + 12 <= chunk.size();) {
            const uint32_t size = WordAt(chunk, at + 4);
            if (WordAt(chunk, at) == pluginId)
                return Bytes(chunk.begin() + static_cast<std::ptrdiff_t>(at + 12),
                             chunk.begin() + static_cast<std::ptrdiff_t>(at + 12 + size));
            at += 12 + size;
        }
        return Bytes{};
    }

    // Reads a payload as the object's only sub-chunk; true when taken.
    static bool ReadSubChunk(const QvPluginRegistry* registry, uint32_t pluginId, const Bytes& payload,
                             void* object) {
        const Bytes chunk = Written([&](QvStream* s) {
            _qvStreamWriteVersionedChunkHeader(s, qvID_EXTENSION, static_cast<uint32_t>(payload.size() + 12),
                                               0x37002, 0x2D);
            _qvStreamWriteVersionedChunkHeader(s, pluginId, static_cast<uint32_t>(payload.size()), 0x37002, 0x2D);
            QvStreamWrite(s, payload.data(), static_cast<uint32_t>(payload.size()));
        });
        return ReadBack(chunk, [&](QvStream* s) {
            return _qvPluginRegistryReadDataChunks(registry, s, object) != nullptr;
        }, 0);
    }

    // The hints of every allocation made so far.
    std::vector<uint32_t> Hints() const {
        std::vector<uint32_t> hints;
        for (const RecordedAllocation& allocation : memory.allocations)
            hints.push_back(allocation.hint);
        return hints;
    }
    bool Allocated(uint32_t hint) const {
        for (const RecordedAllocation& allocation : memory.allocations)
            if (allocation.hint == hint) return true;
        return false;
    }
};

}  // namespace test
