#pragma once

// The engine under the chunk-reader targets and the seed writer: started
// once per process with the C library's memory and no debug handler, and
// memory streams over an input or into a new block.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/vandre/qvstreamfixture.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvstream.h"

namespace fuzz {

// Init, open and start; `registerExtensions` (may be null) runs between init
// and open, where plug-ins register. False when a step failed.
bool StartEngine(void (*registerExtensions)() = nullptr);

// Stop, close and term.
void StopEngine();

// Drops the pending engine error, so that one input's refusal is not seen by the next.
void ClearEngineError();

// A read stream over the input; null when none can be had.
inline QvStream* OpenInput(const uint8_t* data, size_t size) {
    QvMemoryBlock block = {const_cast<uint8_t*>(data), static_cast<uint32_t>(size)};
    return QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
}

// A read stream over the input, positioned at the payload of the first chunk
// of `type`; `read(stream, length)` runs only when there is one.
template <class Read>
void ReadChunk(const uint8_t* data, size_t size, uint32_t type, Read read) {
    QvStream* stream = OpenInput(data, size);
    if (stream == nullptr) return;
    uint32_t length = 0;
    if (QvStreamFindChunk(stream, type, &length, nullptr)) read(stream, length);
    QvStreamClose(stream, nullptr);
    ClearEngineError();
}

// The bytes that `write(stream)` puts into a new memory stream.
template <class Write>
std::vector<uint8_t> WriteStream(Write write) {
    return test::WrittenBytes(write);
}

}  // namespace fuzz

// The start of a target that runs with a started engine; `registerExtensions`
// as for StartEngine.
#define HALDEN_FUZZ_ENGINE_START(registerExtensions)                                          \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                                      \
        fuzz::InstallQuietHandlers();                                                         \
        if (!fuzz::StartEngine(registerExtensions)) fuzz::Fail("the engine did not start");   \
        return 0;                                                                             \
    }

// The entry points of a target that reads one chunk type with a started
// engine: `read` is a function (QvStream*, uint32_t length) run at the payload
// of the input's first chunk of `type`.
#define HALDEN_FUZZ_CHUNK_READER(type, read) HALDEN_FUZZ_EXTENDED_CHUNK_READER(type, read, nullptr)

// The same, with `registerExtensions` run as for StartEngine.
#define HALDEN_FUZZ_EXTENDED_CHUNK_READER(type, read, registerExtensions)                      \
    HALDEN_FUZZ_ENGINE_START(registerExtensions)                                              \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {                 \
        if (size <= UINT32_MAX) fuzz::ReadChunk(data, size, (type), (read));                  \
        return 0;                                                                             \
    }
