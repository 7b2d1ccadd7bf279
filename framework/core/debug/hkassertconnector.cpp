#include "framework/core/debug/hkassertconnector.h"

#include "common/assert.h"
#include "framework/core/debug/asserthandler.h"
#include "platform/debugmon/debugmon.h"

bool HkAssertConnector::IsEnabled(int32_t id) const { return m_disabledIds.count(id) == 0; }

void HkAssertConnector::SetEnabled(int32_t id, bool enabled) {
    if (enabled)
        m_disabledIds.erase(id);
    else
        m_disabledIds.emplace(id, 1);
}

int32_t HkAssertConnector::Report(int32_t type, int32_t id, const char* description,
                                  const char* file, int32_t line) {
    if (!IsEnabled(id)) return 0;
    AddAssertLineCount(1);
    int32_t result = Route(type, id, description, file, line);
    ResetAssertLineCount();
    return result;
}

int32_t HkAssertConnector::Route(int32_t type, int32_t id, const char* description,
                                 const char* file, int32_t line) {
    if (!IsEnabled(id)) return 0;
    IAssertHandler* handler = GetAssertHandler();
    if (type == HK_REPORT_WARNING) {
        if (handler != nullptr) {
            AssertRecord record;
            AssertInfo(&record, "Warning", __FILE__, __LINE__, WARNING);
            AssertMessage::Format(AssertMessage(&record), "%s: %s\n%s(%d)\n", "Warning",
                                  description ? description : "", file ? file : "",
                                  static_cast<int>(line));
        }
        return 0;
    }
    uint32_t answer = ASSERT_ANSWER_BREAK;
    if (handler != nullptr) {
        AddAssertLineCount(1);
        AssertRecord record;
        AssertInfo(&record, "PhysicsKit", __FILE__, __LINE__, FATAL_ASSERT);
        // The kit's text is a message, never a format.
        answer = AssertMessage::Format(AssertMessage(&record), "%s", description ? description : "");
        ResetAssertLineCount();
    }
    if (answer == ASSERT_ANSWER_BREAK) platform::debugmon::Break();
    return static_cast<int32_t>(answer);
}
