#pragma once

// What chunk streams stand on, for targets that run framework code over them
// without starting the engine: the report system, the C library's memory,
// the text functions and the stream and chunk-group modules, opened once per
// process and never closed.

#include <cstddef>
#include <cstdint>

#include "common/report.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvstring.h"
#include "vandre/src/qvchunkgroup.h"
#include "vandre/src/qvstream.h"

namespace fuzz {

// False when the memory functions could not be opened.
inline bool OpenStreamModules() {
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
    return true;
}

}  // namespace fuzz
