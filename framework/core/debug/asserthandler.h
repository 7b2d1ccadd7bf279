#pragma once

// The program's assert handler: formats each report, prints it through the
// report system and lets the assert dialog choose the site's answer.

#include <cstdarg>
#include <cstdint>
#include <ostream>
#include <streambuf>

#include "common/assert.h"
#include "common/singleton.h"
#include "framework/core/debug/assertdialog.h"

class AssertHandler : public IAssertHandler {
public:
    AssertHandler() : m_inReport(0) {}
    uint32_t ReportFormat(const AssertRecord* record, const char* format, ...) override
        __attribute__((format(printf, 3, 4)));
    uint32_t ReportFormatV(const AssertRecord* record, const char* format, va_list args) override
        __attribute__((format(printf, 3, 0)));
    uint32_t ReportExpression(const AssertRecord* record, const char* expression) override;

private:
    uint32_t FormatAndRoute(const AssertRecord* record, const char* format, va_list args,
                            bool addLineCount) __attribute__((format(printf, 3, 0)));

    uint8_t m_inReport;
};

// Routes one report: prints it (while warnings are displayed), shows a
// warning on screen or, for every other kind, the dialog (answer 2 at once
// while asserts are not displayed), then echoes it into the message-log
// console. Writes *answer only where the dialog or the switches decide.
void ReportAssert(uint32_t* answer, const AssertRecord* record, const char* text);

// "Display warnings" and "Display asserts".
extern bool gDisplayWarnings;
extern bool gDisplayAsserts;
void EnableWarningDisplay();
void DisableWarningDisplay();

// The rendering engine's debug-message handler. Level 1 (ASSERT) and any
// level not listed below raise a fatal assertion with the text and break when
// the answer asks to; level 2 (ERROR) raises a warning and logs the text at
// ERROR and WARNING; levels 3 and 4 (MESSAGE, TRACE) only log it at WARNING.
// The text is never used as a format. A call made while one is being handled
// is dropped.
void EngineDebugHandler(int32_t level, const char* text);

// The core runtime's fatal-message hook: formats into a 1024-byte buffer and
// hands the text to EngineDebugHandler at level 1.
void RuntimeErrorHandler(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "System" under the debug menu's top page: the two switches. A second call
// reports and adds a second page. Remove takes the switches and the page
// away again (nothing when there is none).
void CreateSystemDebugMenu();
void RemoveSystemDebugMenu();

// A text stream code may fill before an assertion; every report empties it.
// 1023 characters at most: more sets the stream's failure state.
class AssertStreamBuf : public std::streambuf, public Singleton<AssertStreamBuf> {
public:
    AssertStreamBuf();
    ~AssertStreamBuf() override;
    // Back to empty (the stream's state is the caller's).
    void Reset();
    // The text since the last reset.
    const char* GetText();

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    char m_buffer[1024];
};
// Built on the first call, never destroyed.
std::ostream& GetAssertStream();
const char* GetAssertStreamText();
