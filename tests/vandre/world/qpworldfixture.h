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
