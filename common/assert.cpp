/*
 * Routes a failed check to the one installed handler and carries out its answer. Each site
 * function fills a record on its own stack and passes it to the handler found through the shared
 * global pointer; sites with an enable byte then end in ApplyAnswer. Without a handler, those
 * sites break into the debugger, warnings are dropped and fatal sites still halt.
 */
#include "common/assert.h"

#include "platform/debugmon/debugmon.h"

namespace {
IAssertHandler* g_assertHandler = nullptr;

// The byte is cleared before the break, so the site is already silent while the debugger holds it.
// An answer of 3 does both; 0 leaves the site enabled and execution goes on.
void ApplyAnswer(uint8_t* enable, uint32_t answer) {
    if (answer & ASSERT_ANSWER_DISABLE) *enable = 0;
    if (answer & ASSERT_ANSWER_BREAK) platform::debugmon::Break();
}
}  // namespace

IAssertHandler* GetAssertHandler() { return g_assertHandler; }

IAssertHandler* SetAssertHandler(IAssertHandler* handler) {
    IAssertHandler* previous = g_assertHandler;
    g_assertHandler = handler;
    return previous;
}

AssertRecord* AssertInfo(AssertRecord* record, const char* expression, const char* file,
                         uint32_t line, uint32_t kind) {
    // Only the pointers are stored, so both strings must outlive the record.
    record->m_expression = expression;
    record->m_file = file;
    record->m_line = line;
    record->m_kind = kind;
    return record;
}

uint32_t AssertMessage::Format(AssertMessage message, const char* format, ...) {
    IAssertHandler* handler = GetAssertHandler();
    if (handler == nullptr) return 0;
    va_list args;
    va_start(args, format);
    // The answer goes back unapplied: there is no enable byte here, so acting on it is left to the
    // caller.
    uint32_t answer = handler->ReportFormatV(message.m_pRecord, format, args);
    va_end(args);
    return answer;
}

namespace zu_assert_detail {

void SiteFailed(uint8_t* enable, const char* expression, const char* file, uint32_t line,
                uint32_t kind) {
    uint32_t answer = ASSERT_ANSWER_BREAK;
    if (IAssertHandler* handler = GetAssertHandler()) {
        AssertRecord record;
        AssertInfo(&record, expression, file, line, kind);
        answer = handler->ReportExpression(&record, expression);
    }
    ApplyAnswer(enable, answer);
}

void SiteFailedFormat(uint8_t* enable, const char* expression, const char* file, uint32_t line,
                      uint32_t kind, const char* format, ...) {
    uint32_t answer = ASSERT_ANSWER_BREAK;
    if (IAssertHandler* handler = GetAssertHandler()) {
        AssertRecord record;
        AssertInfo(&record, expression, file, line, kind);
        va_list args;
        va_start(args, format);
        answer = handler->ReportFormatV(&record, format, args);
        va_end(args);
    }
    ApplyAnswer(enable, answer);
}

void WarningFailed(const char* file, uint32_t line, const char* format, ...) {
    IAssertHandler* handler = GetAssertHandler();
    if (handler == nullptr) return;
    AssertRecord record;
    // The site's condition text is not passed in, so a fixed word fills the expression field.
    AssertInfo(&record, "Warning", file, line, WARNING);
    va_list args;
    va_start(args, format);
    handler->ReportFormatV(&record, format, args);
    va_end(args);
}

void FatalReached(const char* expression, const char* file, uint32_t line, uint32_t kind,
                  const char* format, ...) {
    if (IAssertHandler* handler = GetAssertHandler()) {
        AssertRecord record;
        AssertInfo(&record, expression, file, line, kind);
        va_list args;
        va_start(args, format);
        // The answer is dropped, since the halt below follows whatever the handler says.
        handler->ReportFormatV(&record, format, args);
        va_end(args);
    }
    // A fatal site never returns to normal flow unless a debugger takes over.
    platform::debugmon::Halt();
}

void FatalStop() { platform::debugmon::Halt(); }

}  // namespace zu_assert_detail
