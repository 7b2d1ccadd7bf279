/*
 * Formats fatal-error text into static buffers and passes it through one function pointer,
 * g_abortHandler. A failed runtime check enters at iRuntimeError, goes on to BASALT_abortmessage
 * and from there to the handler. Unless another is installed, that is BASALT_defaultabort, which
 * prints through the print module and then breaks.
 */
#include "basaltcore/debug/abort.h"

#include <cstdio>

#include "basaltcore/debug/print.h"
#include "platform/debugmon/debugmon.h"

namespace {

BASALT_ABORTHANDLER g_abortHandler = &BASALT_defaultabort;

// Static rather than on the stack: the abort path may run with little stack
// left. Shared by every thread, so two simultaneous aborts can mix texts.
char g_abortText[BASALT_ABORT_BUFFER_SIZE];
// Separate from g_abortText because BASALT_defaultabort receives that buffer as its %s argument;
// formatting into the same array would wipe the message before it was read.
char g_defaultText[BASALT_ABORT_BUFFER_SIZE];

void iFormat(char* buffer, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

void iFormat(char* buffer, size_t size, const char* format, va_list args) {
    buffer[0] = '\0';
    if (format == nullptr) return;
    if (std::vsnprintf(buffer, size, format, args) < 0) buffer[0] = '\0';
}

}  // namespace

void BASALT_abortmessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    iFormat(g_abortText, sizeof g_abortText, format, args);
    va_end(args);
    g_abortHandler("%s", g_abortText);
}

BASALT_ABORTHANDLER BASALT_setabortmessage(BASALT_ABORTHANDLER handler) {
    if (handler == &BASALT_abortmessage) {
        BASALT_abortmessage("new_handler cannot be the BASALT_abortmessage function\n");
        return g_abortHandler;
    }
    BASALT_ABORTHANDLER previous = g_abortHandler;
    // Null puts the default handler back, so g_abortHandler is never null and can be called
    // unchecked.
    g_abortHandler = handler != nullptr ? handler : &BASALT_defaultabort;
    return previous;
}

void BASALT_defaultabort(const char* format, ...) {
    va_list args;
    va_start(args, format);
    iFormat(g_defaultText, sizeof g_defaultText, format, args);
    va_end(args);
    // The print buffer is also 2048 characters, so a full-length message loses its last 7 to the
    // prefix.
    PRINT_printf(PRINT_CH_ALERT, "ERROR: %s", g_defaultText);
    BASALT_break();
}

bool IsDebuggerAttached() { return platform::debugmon::IsDebuggerPresent(); }

void BASALT_break() { platform::debugmon::Break(); }

void iRuntimeError(const char* message, const char* file, int32_t line) {
    BASALT_abortmessage("Runtime error detected!\nMessage: %s\nFile %s:%d\n",
                        message != nullptr ? message : "", file != nullptr ? file : "",
                        static_cast<int>(line));
}
