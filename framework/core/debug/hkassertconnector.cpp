// The physics kit's error report, routed to the program's assert path.

#include "framework/core/debug/hkassertconnector.h"

#include "common/assert.h"
#include "framework/core/debug/asserthandler.h"
#include "platform/debugmon/debugmon.h"

// Turns the physics kit's assertion and warning reports into records for the program's assert
// handler. An assertion passes from OnAssert through ReportFatal to AssertMessage::Format, and the
// chosen answer goes back to the kit; a warning goes to Format directly and its answer is dropped.
// Each report first checks the shared map of switched-off ids, which only SetEnabled changes.
const PhysicsKit::ClassInfo HkAssertConnector::s_class = {"HkAssertConnector",
                                                          &PhysicsKit::ErrorReport::s_class};

bool HkAssertConnector::IsEnabled(uint32_t id) {
    return m_disabledIds.count(static_cast<int32_t>(id)) == 0;
}

void HkAssertConnector::SetEnabled(uint32_t id, bool enabled) {
    // Not counted: switching an id off twice keeps one entry, so a single enable brings it back.
    if (enabled)
        m_disabledIds.erase(static_cast<int32_t>(id));
    else
        m_disabledIds.emplace(static_cast<int32_t>(id), 1);
}

int32_t HkAssertConnector::OnAssert(const char* label, uint32_t id, const char* text,
                                    const char* file, int line) {
    if (!IsEnabled(id)) return 0;
    // Accounts for this extra frame under the dialog. From 0 the count is 1 here, 2 after
    // ReportFatal's own raise and 3 after the handler's.
    AddAssertLineCount(1);
    int32_t result = ReportFatal(label, id, text, file, line);
    ResetAssertLineCount();
    return result;
}

int32_t HkAssertConnector::ReportFatal(const char* /*label*/, uint32_t id, const char* text,
                                       const char* /*file*/, int /*line*/) {
    // Checked again because ReportFatal can also be called without going through OnAssert.
    if (!IsEnabled(id)) return 0;
    uint32_t answer = ASSERT_ANSWER_BREAK;
    if (GetAssertHandler() != nullptr) {
        AddAssertLineCount(1);
        AssertRecord record;
        AssertInfo(&record, "PhysicsKit", __FILE__, __LINE__, FATAL_ASSERT);
        // The kit's text is a message, never a format.
        answer = AssertMessage::Format(AssertMessage(&record), "%s", text ? text : "");
        ResetAssertLineCount();
    }
    if (answer == ASSERT_ANSWER_BREAK) platform::debugmon::Break();
    return static_cast<int32_t>(answer);
}

int32_t HkAssertConnector::OnWarning(const char* label, uint32_t id, const char* text,
                                     const char* file, int line) {
    if (!IsEnabled(id)) return 0;
    if (GetAssertHandler() != nullptr) {
        AssertRecord record;
        AssertInfo(&record, "Warning", __FILE__, __LINE__, WARNING);
        // The record holds this source's position, so the kit's own file and line travel in the
        // text.
        AssertMessage::Format(AssertMessage(&record), "%s: %s\n%s(%d)\n", label ? label : "",
                              text ? text : "", file ? file : "", line);
    }
    return 0;
}
