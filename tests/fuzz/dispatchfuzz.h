#pragma once

// What the chunk-dispatch targets stand on: the stream modules, the message
// system, and the dispatcher's built-in version and send-a-message handlers,
// opened once.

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

}  // namespace fuzz
