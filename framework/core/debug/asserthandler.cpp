#include "framework/core/debug/asserthandler.h"

#include <cstdio>
#include <cstring>

#include "common/neverdestroyed.h"
#include "common/report.h"
#include "framework/mainloop/warningbox.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#if !defined(HALDEN_FINAL)
#include "framework/modules/console/consolewindow.h"
#endif
#include "platform/debugmon/debugmon.h"

bool gDisplayWarnings = true;
bool gDisplayAsserts = true;

namespace {

constexpr size_t kReportTextSize = 1024;
constexpr int32_t kSystemMenuPriority = 2;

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

// The report's last stop: file and line in green, the prefix in light red,
// the text in white, after the dialog's call stack.
void EchoToConsole(const AssertRecord* record, const char* prefix, const char* text) {
#if !defined(HALDEN_FINAL)
    MessageLogConsole* console = MessageLogConsole::GetSingletonPtr();
    if (console == nullptr) return;
    const char* path = record->m_file != nullptr ? record->m_file : "";
    const char* name = AssertPathLastSeparator(path);
    if (name != path) ++name;  // after the separator
    char where[128];
    std::snprintf(where, sizeof where, "%s(%d) ", name, static_cast<int>(record->m_line));
    console->Print(where, ASSERT_ECHO_GREEN);
    if (prefix[0] != '\0') console->Print(prefix, ASSERT_ECHO_LIGHT_RED);
    console->Print(text, ASSERT_ECHO_WHITE);
    console->Print("\n", ASSERT_ECHO_WHITE);
#else
    (void)record;
    (void)prefix;
    (void)text;
#endif
}

}  // namespace

void EnableWarningDisplay() { gDisplayWarnings = true; }
void DisableWarningDisplay() { gDisplayWarnings = false; }

// Not inlined: the dialog's skip of the report path counts this frame.
__attribute__((noinline)) void ReportAssert(uint32_t* answer, const AssertRecord* record, const char* text) {
    KindInfo info = InfoOfKind(record->m_kind);
    if (gDisplayWarnings)
        ReportPrintf(REPORT_WARNING, "%s (%d): %s %s\n", record->m_file,
                     static_cast<int>(record->m_line), info.prefix, text);
    // Text streamed for one report never carries over into the next.
    if (AssertStreamBuf* stream = AssertStreamBuf::GetSingletonPtr()) stream->Reset();
    if (record->m_kind == WARNING) {
        // A tester sees warnings on screen too, without a debugger.
        if (gDisplayWarnings) ShowWarningBox(record, info.prefix, text);
    } else if (gDisplayAsserts) {
        ShowAssertDialog(answer, info.dialogMode, record, info.prefix, text);
    } else {
        *answer = ASSERT_ANSWER_DISABLE;
    }
    EchoToConsole(record, info.prefix, text);
}

__attribute__((noinline)) uint32_t AssertHandler::FormatAndRoute(const AssertRecord* record, const char* format,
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

__attribute__((noinline)) uint32_t AssertHandler::ReportFormat(const AssertRecord* record, const char* format, ...) {
    va_list args;
    va_start(args, format);
    uint32_t answer = FormatAndRoute(record, format, args, false);
    va_end(args);
    return answer;
}

// Reached through AssertMessage::Format: one more call level before the dialog.
__attribute__((noinline)) uint32_t AssertHandler::ReportFormatV(const AssertRecord* record, const char* format,
                                                                va_list args) {
    const uint32_t answer = FormatAndRoute(record, format, args, true);
    // Keeps this frame on the stack under the dialog (no tail call).
    asm volatile("" ::: "memory");
    return answer;
}

__attribute__((noinline)) uint32_t AssertHandler::ReportExpression(const AssertRecord* record,
                                                                   const char* expression) {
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
            // One line per error: the warning's report line where the assert
            // path prints it, else the error's own.
            if (GetAssertHandler() != nullptr) {
                AssertRecord record;
                AssertInfo(&record, "Warning", __FILE__, __LINE__, WARNING);
                AssertMessage::Format(AssertMessage(&record), "%s", text);
            } else if (gDisplayWarnings) {
                ReportPrintf(REPORT_ERROR, "%s\n", text);
            }
            break;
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

// ---------------------------------------------------------------- "System" page

void CreateSystemDebugMenu() {
    DebugMenuManager* menus = DebugMenuManager::GetSingletonPtr();
    ZU_CHECK(menus, );
    ZU_ASSERT(0 == menus->FindSubMenu("System"));
    auto* pSystem = new DebugMenu("System");
    pSystem->AddItem(new DebugMenuItemBool("Display warnings", &gDisplayWarnings, 0));
    pSystem->AddItem(new DebugMenuItemBool("Display asserts", &gDisplayAsserts, 0));
    DebugMenu* pTopMenu = menus->GetTopMenu();
    if (pTopMenu == nullptr) {
        ZU_ASSERT(pTopMenu);
        delete pSystem;
        return;
    }
    pTopMenu->AddItem(new DebugMenuItemSubMenu(pSystem, kSystemMenuPriority));
}

void RemoveSystemDebugMenu() {
    DebugMenuManager* menus = DebugMenuManager::GetSingletonPtr();
    if (menus == nullptr) return;
    DebugMenu* pSystem = menus->FindSubMenu("System");
    if (pSystem == nullptr) return;
    pSystem->RemoveItemByName("Display asserts", true);
    pSystem->RemoveItemByName("Display warnings", true);
    if (DebugMenu* pTopMenu = menus->GetTopMenu()) pTopMenu->RemoveItemByName("System", true);
}

// ---------------------------------------------------------------- assert text stream

AssertStreamBuf::AssertStreamBuf() { Reset(); }
AssertStreamBuf::~AssertStreamBuf() = default;

void AssertStreamBuf::Reset() { setp(m_buffer, m_buffer + sizeof m_buffer - 1); }

const char* AssertStreamBuf::GetText() {
    *pptr() = '\0';
    return m_buffer;
}

AssertStreamBuf::int_type AssertStreamBuf::overflow(int_type c) {
    if (sync() == -1) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int AssertStreamBuf::sync() { return pptr() < epptr() ? 0 : -1; }

std::ostream& GetAssertStream() {
    // Static storage that is never destroyed: a report raised while the
    // program exits still finds its stream.
    static NeverDestroyed<AssertStreamBuf> s_buffer;
    static NeverDestroyed<std::ostream> s_stream(&*s_buffer);
    return *s_stream;
}

const char* GetAssertStreamText() {
    GetAssertStream();
    return AssertStreamBuf::GetSingleton().GetText();
}
