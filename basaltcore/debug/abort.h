#pragma once

// The core runtime's fatal-error path. BASALT_abortmessage formats a message
// and hands it to one replaceable handler. The default handler prints it on
// the alert channel and breaks into the debugger; the game installs its own,
// which may return. Callers therefore return their failure value after an
// abort report rather than relying on it to stop the program.

#include <cstdarg>
#include <cstdint>

// A printf-style handler; the runtime always calls it as ("%s", text).
typedef void (*BASALT_ABORTHANDLER)(const char* format, ...);

enum : int32_t { BASALT_ABORT_BUFFER_SIZE = 2048 };

// Formats the message (a null format gives an empty text) and calls the
// installed handler; returns when the handler returns.
void BASALT_abortmessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Installs a handler and returns the previous one. BASALT_abortmessage itself
// is refused (it would call itself for ever) and the previous handler stays.
BASALT_ABORTHANDLER BASALT_setabortmessage(BASALT_ABORTHANDLER handler);
// The handler installed until the game replaces it.
void BASALT_defaultabort(const char* format, ...) __attribute__((format(printf, 1, 2)));

bool IsDebuggerAttached();
// Breaks into the debugger; returns when resumed (at once without one).
void BASALT_break();

// The runtime's own checks: "Runtime error detected!" with the message, the
// source file and line. The message is an argument, never a format.
void iRuntimeError(const char* message, const char* file, int32_t line);
#define BASALT_RUNTIME_ERROR(message) ::iRuntimeError((message), __FILE__, __LINE__)
