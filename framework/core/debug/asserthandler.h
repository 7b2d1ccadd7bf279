#pragma once

// The program's assert handler: formats each report, prints it through the
// report system and lets the assert dialog choose the site's answer.

#include <cstdarg>
#include <cstdint>

#include "common/assert.h"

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

// Routes one report: prints it and, for every kind but warnings, shows the
// dialog. Writes *answer only where the dialog or the switches decide.
void ReportAssert(uint32_t* answer, const AssertRecord* record, const char* text);

// "Display warnings" and "Display asserts".
extern bool gDisplayWarnings;
extern bool gDisplayAsserts;
void EnableWarningDisplay();
void DisableWarningDisplay();

// The assert dialog. Mode 1 waits for an answer, mode 2 (fatal) only shows
// the report. Until the dialog can draw, the decision comes from an installed
// hook; with none, the answer prepared by the handler (1) stands.
void ShowAssertDialog(uint32_t* answer, int32_t mode, const AssertRecord* record,
                      const char* prefix, const char* text);
// Returns true when it chose an answer (written to *answer).
typedef bool (*AssertDialogDecision)(void* context, int32_t mode, const AssertRecord* record,
                                     const char* prefix, const char* text, uint32_t* answer);
void SetAssertDialogDecision(AssertDialogDecision decision, void* context);
// The answer the dialog gives to asserts and verifies (mode 1) when no
// decision hook chose one; unset (false), the handler's prepared answer stands.
void SetAssertDialogAnswer(bool set, uint32_t answer);

// Extra call levels that forwarding layers add between a site and the dialog.
void AddAssertLineCount(uint32_t n);
uint32_t GetAssertLineCount();
void ResetAssertLineCount();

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
