#pragma once

// Counts the sends of one message: registers it under the name (with the
// format, when given) and links it while it lives, then unlinks and
// unregisters it. Main thread only.

#include "framework/core/eventhandler/eventhandler.h"

namespace test {

class MessageCounter : public CEventHandler {
public:
    explicit MessageCounter(const char* name, const char* format = nullptr) { RegisterAndLinkMsg(m_id, name, format); }
    ~MessageCounter() override {
        UnLinkMsg(m_id);
        UnRegisterMsg(m_id);
    }
    MessageCounter(const MessageCounter&) = delete;
    MessageCounter& operator=(const MessageCounter&) = delete;
    void HandleEvents(const CMsg&) override { ++count; }

    int count = 0;

private:
    CEventId m_id;
};

}  // namespace test
