#pragma once

// What the chunk-dispatch targets stand on: the stream modules, the message
// system, and the dispatcher's built-in version and send-a-message handlers,
// opened once.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "tests/fuzz/streammodules.h"

namespace fuzz {

inline bool OpenDispatchModules() {
    if (!OpenStreamModules()) return false;
    CEventHandler::Open(0, 0);
    RegisterStudioStreamVersionHandler();
    RegisterSendMessageChunkHandler();
    return true;
}

// Dispatches every chunk of a copy of the input (a stream must not read the
// fuzzer's own buffer past its end).
inline void DispatchInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    if (QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block)) {
        StreamHandler::ProcessStream(stream);
        QvStreamClose(stream, nullptr);
    }
}

}  // namespace fuzz
