#pragma once

// What engine streams and chunks stand on, opened for the life of one test
// without starting the engine: the memory functions (the host's table, or the
// C library's for null), the text functions, and the stream and chunk group
// modules in a slice of their own. Closed again in reverse order.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvstring.h"
#include "vandre/src/qvchunkgroup.h"
#include "vandre/src/qvstream.h"

namespace test {

// The bytes that `write(stream)` puts into a new memory stream.
template <typename Writer>
std::vector<uint8_t> WrittenBytes(Writer write) {
    QvMemoryBlock none = {nullptr, 0};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &none);
    if (stream == nullptr) return {};
    write(stream);
    QvMemoryBlock block = {nullptr, 0};
    QvStreamClose(stream, &block);
    std::vector<uint8_t> bytes(block.base, block.base + block.size);
    QvFree(block.base);
    return bytes;
}

class EngineStreamModules {
public:
    explicit EngineStreamModules(const QvMemoryFuncTable* memoryTable = nullptr) {
        m_memory = _qvMemoryOpen(memoryTable);
        if (!m_memory) return;
        _qvStringOpen();
        m_streams = _qvStreamModuleOpen(&m_slice, offsetof(Slice, streams),
                                        static_cast<int32_t>(sizeof(QvStreamGlobals))) != nullptr;
        m_groups = _qvChunkGroupOpen(&m_slice, offsetof(Slice, groups),
                                     static_cast<int32_t>(sizeof(QvChunkGroupGlobals))) != nullptr;
    }

    ~EngineStreamModules() {
        if (m_groups) _qvChunkGroupClose(&m_slice, offsetof(Slice, groups), 0);
        if (m_streams) _qvStreamModuleClose(&m_slice, offsetof(Slice, streams), 0);
        if (m_memory) {
            _qvStringClose();
            _qvMemoryClose();
        }
    }

    EngineStreamModules(const EngineStreamModules&) = delete;
    EngineStreamModules& operator=(const EngineStreamModules&) = delete;

    bool Opened() const { return m_memory && m_streams && m_groups; }

private:
    struct Slice {
        QvStreamGlobals streams;
        QvChunkGroupGlobals groups;
    };
    Slice m_slice = {};
    bool m_memory = false;
    bool m_streams = false;
    bool m_groups = false;
};

}  // namespace test
