/*
 * Turns debug reports into single lines of text and passes them to the one installed handler,
 * which is kept in the engine globals. A report is built in a buffer on the stack, while formatted
 * messages go through one shared static buffer, so a message has to be used before the next one is
 * formatted. Installing a new handler also sends it a banner in the debug variant. With no handler
 * installed, reports are dropped.
 */
#include "vandre/src/plcore/qvdebug.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vandre/driver/xbox/qvxbdate.h"
#include "vandre/src/qvengine.h"

char qvDebugFormatBuffer[qvDEBUGFORMATBUFFERSIZE];

namespace {

constexpr uint32_t reportBufferSize = 512;
constexpr uint32_t bannerBufferSize = 256;
constexpr const char* libraryBuildDate = "Apr  6 2005";

// Indexed by type - qvDEBUGASSERT, so the order must follow QvDebugType: qvDEBUGMESSAGE is 3 and
// picks entry 2, "MESSAGE".
const char* const typeNames[] = {"ASSERT", "ERROR", "MESSAGE", "TRACE"};

// Passing null to a %s conversion is undefined, so null texts print as nothing.
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

#if QVDEBUG
void PrintBanner(QvDebugHandler handler) {
    const uint32_t version = QvEngineGetVersion();

    // The date text ends in a line end, which the banner leaves out.
    char date[64];
    const char* dateText = "";
    if (_qvXbGetTimeString(date, sizeof date) != nullptr) {
        const size_t length = std::strlen(date);
        if (length > 0) date[length - 1] = '\0';
        dateText = date;
    }

    char title[bannerBufferSize];
    // Each field of the version is cut out by shift and mask: 0x37002 prints as V3.7.0.2.
    std::snprintf(title, sizeof title, "Vandre(TM) V%d.%d.%d.%d(%s) Debugging Session: %s",
                  static_cast<int>((version >> 16) & 0xF), static_cast<int>((version >> 12) & 0xF),
                  static_cast<int>((version >> 8) & 0xF), static_cast<int>(version & 0xFF),
                  libraryBuildDate, dateText);

    char rule[bannerBufferSize];
    // snprintf keeps the title to 255 characters at most, so the rule and its terminator fit a
    // buffer of the same size.
    const size_t ruleLength = std::strlen(title);
    std::memset(rule, '-', ruleLength);
    rule[ruleLength] = '\0';

    // Straight to the handler: the banner is not a report line.
    handler(qvDEBUGMESSAGE, " ");
    handler(qvDEBUGMESSAGE, title);
    handler(qvDEBUGMESSAGE, rule);
    handler(qvDEBUGMESSAGE, " ");
}
#endif

}  // namespace

void _qvDebugReport(int32_t type, const char* file, int32_t line, const char* funcName,
                    const char* message) {
    char text[reportBufferSize];
    // The range check must come before typeNames is indexed.
    if (type < qvDEBUGASSERT || type > qvDEBUGTRACE) {
        std::snprintf(text, sizeof text, "%s", "Invalid Type");
    } else {
        // The message goes in as an argument: texts are never formats.
        std::snprintf(text, sizeof text, "%s(%d): %s: %s: %s", OrEmpty(file), line,
                      typeNames[type - qvDEBUGASSERT], OrEmpty(funcName), OrEmpty(message));
    }

    const QvDebugHandler handler = QVSRCGLOBAL(debugHandler);
    if (handler != nullptr) handler(type, text);
}

const char* _qvDebugFormat(const char* format, ...) {
    qvDebugFormatBuffer[0] = '\0';
    if (format == nullptr) return qvDebugFormatBuffer;
    va_list args;
    va_start(args, format);
    std::vsnprintf(qvDebugFormatBuffer, sizeof qvDebugFormatBuffer, format, args);
    va_end(args);
    return qvDebugFormatBuffer;
}

// Since null is ignored, a handler can be replaced but not removed through this call.
QvDebugHandler QvDebugSetHandler(QvDebugHandler handler) {
    const QvDebugHandler previous = QVSRCGLOBAL(debugHandler);
    if (handler == nullptr || handler == previous) return previous;

    // Stored before the banner prints, so a report made meanwhile already reaches the new handler.
    QVSRCGLOBAL(debugHandler) = handler;
#if QVDEBUG
    PrintBanner(handler);
#endif
    return previous;
}

void QvDebugSetTraceState(int32_t state) { QVSRCGLOBAL(traceState) = state; }

bool _qvDebugOpen() {
    QVSRCGLOBAL(traceState) = 0;
    return true;
}

bool _qvDebugClose() { return true; }
