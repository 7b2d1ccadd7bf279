#include "tests/support/recording.h"

#include <cstdio>

namespace test {

RecordingDebugMonitor::RecordingDebugMonitor() : m_previous(platform::debugmon::Install(this)) {}
RecordingDebugMonitor::~RecordingDebugMonitor() { platform::debugmon::Install(m_previous); }

RecordingAssertHandler::RecordingAssertHandler() : m_previous(SetAssertHandler(this)) {}
RecordingAssertHandler::~RecordingAssertHandler() { SetAssertHandler(m_previous); }

uint32_t RecordingAssertHandler::NextAnswer() {
    if (answers.empty()) return defaultAnswer;
    uint32_t answer = answers.front();
    answers.pop_front();
    return answer;
}

uint32_t RecordingAssertHandler::ReportFormat(const AssertRecord* record, const char* format, ...) {
    va_list args;
    va_start(args, format);
    uint32_t answer = ReportFormatV(record, format, args);
    va_end(args);
    return answer;
}

uint32_t RecordingAssertHandler::ReportFormatV(const AssertRecord* record, const char* format,
                                               va_list args) {
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    reports.push_back({record->m_expression, record->m_file, record->m_line, record->m_kind, text,
                       true});
    return NextAnswer();
}

uint32_t RecordingAssertHandler::ReportExpression(const AssertRecord* record,
                                                  const char* expression) {
    reports.push_back({record->m_expression, record->m_file, record->m_line, record->m_kind,
                       expression, false});
    return NextAnswer();
}

}  // namespace test
