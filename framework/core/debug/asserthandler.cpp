#include "framework/core/debug/asserthandler.h"

#include <cstdio>

#include "common/report.h"
#include "framework/mainloop/warningbox.h"
#include "platform/debugmon/debugmon.h"

bool gDisplayWarnings = true;
bool gDisplayAsserts = true;

namespace {

constexpr size_t kReportTextSize = 1024;

uint32_t g_assertLineCount = 0;
AssertDialogDecision g_dialogDecision = nullptr;
bool g_launchAnswerSet = false;
uint32_t g_launchAnswer = 0;
void* g_dialogContext = nullptr;

struct KindInfo {
    const char* prefix;
    int32_t dialogMode;  // 0: no dialog
};

KindInfo InfoOfKind(uint32_t kind) {
    switch (kind) {
        case FATAL: return {"FATAL: ", 2};
        case FATAL_ASSERT: return {"FATAL_ASSERT: ", 2};
        case ASSERT: return {"ASSERT: ", 1};
        case WARNING: return {"", 0};
        default: return {"VERIFY: ", 1};
    }
}

}  // namespace

void EnableWarningDisplay() { gDisplayWarnings = true; }
void DisableWarningDisplay() { gDisplayWarnings = false; }

void AddAssertLineCount(uint32_t n) { g_assertLineCount += n; }
uint32_t GetAssertLineCount() { return g_assertLineCount; }
void ResetAssertLineCount() { g_assertLineCount = 0; }

void SetAssertDialogAnswer(bool set, uint32_t answer) {
    g_launchAnswerSet = set;
    g_launchAnswer = answer;
}

void SetAssertDialogDecision(AssertDialogDecision decision, void* context) {
    g_dialogDecision = decision;
    g_dialogContext = context;
}

void ShowAssertDialog(uint32_t* answer, int32_t mode, const AssertRecord* record,
                      const char* prefix, const char* text) {
    if (mode != 1 && mode != 2) return;
    uint32_t chosen = 0;
    if (g_dialogDecision != nullptr &&
        g_dialogDecision(g_dialogContext, mode, record, prefix, text, &chosen) && mode == 1) {
        *answer = chosen;
        return;
    }
    // Nobody at the dialog: the launch setting answers at once.
    if (mode == 1 && g_launchAnswerSet) *answer = g_launchAnswer;
}

void ReportAssert(uint32_t* answer, const AssertRecord* record, const char* text) {
    KindInfo info = InfoOfKind(record->m_kind);
    if (gDisplayWarnings) {
        ReportPrintf(REPORT_WARNING, "%s (%d): %s %s\n", record->m_file,
                     static_cast<int>(record->m_line), info.prefix, text);
        // A tester sees warnings on screen too, without a debugger.
        if (record->m_kind == WARNING) ShowWarningBox(record, info.prefix, text);
    }
    if (record->m_kind == WARNING) return;
    if (gDisplayAsserts)
        ShowAssertDialog(answer, info.dialogMode, record, info.prefix, text);
    else
        *answer = ASSERT_ANSWER_DISABLE;
}

uint32_t AssertHandler::FormatAndRoute(const AssertRecord* record, const char* format,
                                       va_list args, bool addLineCount) {
    uint32_t answer = ASSERT_ANSWER_BREAK;
    // A report raised from inside the report path breaks without recursing.
    if (m_inReport) return answer;
    m_inReport = 1;
    char text[kReportTextSize];
    int n = std::snprintf(text, sizeof text, "[%s] ", record->m_expression);
    if (n >= 0 && static_cast<size_t>(n) < sizeof text) {
        va_list copy;
        va_copy(copy, args);
        std::vsnprintf(text + n, sizeof text - n, format, copy);
        va_end(copy);
    }
    text[sizeof text - 1] = '\0';
    if (addLineCount) AddAssertLineCount(1);
    ReportAssert(&answer, record, text);
    if (addLineCount) ResetAssertLineCount();
    m_inReport = 0;
    return answer;
}

uint32_t AssertHandler::ReportFormat(const AssertRecord* record, const char* format, ...) {
    va_list args;
    va_start(args, format);
    uint32_t answer = FormatAndRoute(record, format, args, false);
    va_end(args);
    return answer;
}

// Reached through AssertMessage::Format: one more call level before the dialog.
uint32_t AssertHandler::ReportFormatV(const AssertRecord* record, const char* format,
                                      va_list args) {
    return FormatAndRoute(record, format, args, true);
}

uint32_t AssertHandler::ReportExpression(const AssertRecord* record, const char* expression) {
    uint32_t answer = ASSERT_ANSWER_BREAK;
    if (m_inReport) return answer;
    m_inReport = 1;
    char text[kReportTextSize];
    std::snprintf(text, sizeof text, "[%s]", expression);
    ReportAssert(&answer, record, text);
    m_inReport = 0;
    return answer;
}

void EngineDebugHandler(int32_t level, const char* text) {
    // Stops a report raised while one is being handled from recursing.
    static bool s_inHandler = false;
    if (s_inHandler) return;
    s_inHandler = true;
    if (text == nullptr) text = "";

    switch (level) {
        case 2:  // ERROR
            if (GetAssertHandler() != nullptr) {
                AssertRecord record;
                AssertInfo(&record, "Warning", __FILE__, __LINE__, WARNING);
                AssertMessage::Format(AssertMessage(&record), "%s", text);
            }
            if (gDisplayWarnings) ReportPrintf(REPORT_ERROR, "%s\n", text);
            [[fallthrough]];
        case 3:  // MESSAGE
        case 4:  // TRACE
            if (gDisplayWarnings) ReportPrintf(REPORT_WARNING, "%s\n", text);
            break;
        default: {  // ASSERT, the runtime's fatal messages and unknown levels
            uint32_t answer = ASSERT_ANSWER_BREAK;
            if (GetAssertHandler() != nullptr) {
                AddAssertLineCount(1);
                AssertRecord record;
                AssertInfo(&record, "false", __FILE__, __LINE__, FATAL_ASSERT);
                answer = AssertMessage::Format(AssertMessage(&record), "%s", text);
                ResetAssertLineCount();
            }
            // There is no site to switch off here: only the break bit counts.
            if (answer & ASSERT_ANSWER_BREAK) platform::debugmon::Break();
            break;
        }
    }
    s_inHandler = false;
}

void RuntimeErrorHandler(const char* format, ...) {
    char text[kReportTextSize];
    text[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    text[sizeof text - 1] = '\0';
    EngineDebugHandler(1, text);
}
