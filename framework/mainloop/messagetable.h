#pragma once

// The polls' message tables: each message's id, name and data format,
// registered in table order.

#include <cstddef>

#include "framework/core/eventhandler/eventhandler.h"

struct MessageSpec {
    CEventId* id;
    const char* name;
    const char* format;  // null: none
};

template <size_t N>
void RegisterMessageTable(const MessageSpec (&table)[N]) {
    for (const MessageSpec& m : table) CEventHandler::RegisterMsg(*m.id, m.name, m.format);
}

// In table order, or in reverse when asked.
template <size_t N>
void UnRegisterMessageTable(const MessageSpec (&table)[N], bool reverse) {
    for (size_t i = 0; i < N; ++i) CEventHandler::UnRegisterMsg(*table[reverse ? N - 1 - i : i].id);
}
