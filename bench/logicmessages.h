#pragma once

// The message system with the system and logic messages, for benchmarks of
// handlers that tick: opened before the first handler and closed after the
// last.

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/mainloop/mainloop.h"

namespace bench {

struct LogicMessages {
    LogicMessages() {
        ok = CEventHandler::Open(0, 0);
        RegisterSystemMessages();
        RegisterLogicMessages();
    }
    ~LogicMessages() {
        UnRegisterLogicMessages();
        UnRegisterSystemMessages();
        CEventHandler::Close();
    }
    LogicMessages(const LogicMessages&) = delete;
    LogicMessages& operator=(const LogicMessages&) = delete;
    bool ok = false;
};

}  // namespace bench
