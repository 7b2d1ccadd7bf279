#pragma once

// What the chunk-dispatch targets stand on: the engine's memory, text, stream
// and chunk-group modules, the message system, and the dispatcher's built-in
// version and send-a-message handlers, opened once.

#include <cstddef>

#include "common/report.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvstring.h"
#include "vandre/src/qvchunkgroup.h"
#include "vandre/src/qvstream.h"

namespace fuzz {

inline bool OpenDispatchModules() {
    struct Slice {
        QvStreamGlobals streams;
        QvChunkGroupGlobals groups;
    };
    static Slice slice;
    ReportInit();
    if (!_qvMemoryOpen(nullptr)) return false;
    _qvStringOpen();
    _qvStreamModuleOpen(&slice, offsetof(Slice, streams), static_cast<int32_t>(sizeof(QvStreamGlobals)));
    _qvChunkGroupOpen(&slice, offsetof(Slice, groups), static_cast<int32_t>(sizeof(QvChunkGroupGlobals)));
    CEventHandler::Open(0, 0);
    RegisterStudioStreamVersionHandler();
    RegisterSendMessageChunkHandler();
    return true;
}

}  // namespace fuzz
