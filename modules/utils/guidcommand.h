#pragma once

// GUID and float attribute commands read for the placed objects of the level
// data: the command must carry the whole datum, else it is skipped.

#include "common/assert.h"
#include "common/guid.h"
#include "framework/core/attributehandler/attributepacket.h"

// The command's GUID into `out`; false, asserting with `assertText` and
// leaving `out` alone, when the command carries none.
inline bool ReadGuidCommand(const AttributeCommand& command, Guid& out, [[maybe_unused]] const char* assertText) {
    ZU_CHECK_MSG(command.GetDataSize() >= sizeof(Guid), false, "%s", assertText);
    out = command.GetAs_QVSGUID();
    return true;
}

// The command's float into `out`; false, asserting with `assertText` and
// leaving `out` alone, when the command carries none.
inline bool ReadFloatCommand(const AttributeCommand& command, float& out, [[maybe_unused]] const char* assertText) {
    ZU_CHECK_MSG(command.GetDataSize() >= sizeof(float), false, "%s", assertText);
    out = command.GetAs_QvFloat();
    return true;
}
