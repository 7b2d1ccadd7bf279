#pragma once

// The engine's debug reports. The engine prints nothing itself: every report
// is one line of text handed to the debug handler that the host installs.
// Argument and state checks are ASSERT reports whose text is the failed
// condition, after which the call carries on.
//
// The Debug and Release programs run the engine's debug variant; Final runs
// its release variant, which makes no reports at all.

#include <cstdint>

#if defined(HALDEN_FINAL)
#define QVDEBUG 0
#else
#define QVDEBUG 1
#endif

enum QvDebugType : int32_t {
    qvDEBUGASSERT = 1,
    qvDEBUGERROR = 2,
    qvDEBUGMESSAGE = 3,
    qvDEBUGTRACE = 4,
};

// Receives one report: its kind and the finished line.
typedef void (*QvDebugHandler)(int32_t type, const char* text);

// Builds "file(line): KIND: function: message" (512 bytes at most) and hands
// it to the installed handler; an unknown kind sends just "Invalid Type".
// The message is never read as a format.
void _qvDebugReport(int32_t type, const char* file, int32_t line, const char* funcName,
                    const char* message);

// printf-style text in the engine's shared 616-byte debug buffer, valid until
// the next call that uses that buffer.
const char* _qvDebugFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// That buffer; the basic error formatter writes its texts there too.
constexpr uint32_t qvDEBUGFORMATBUFFERSIZE = 616;
extern char qvDebugFormatBuffer[qvDEBUGFORMATBUFFERSIZE];

// Installs the handler and prints the banner through it; null or the handler
// already installed changes nothing. Returns the previous handler.
QvDebugHandler QvDebugSetHandler(QvDebugHandler handler);
void QvDebugSetTraceState(int32_t state);

// The debug module's open (trace off) and close, run by the engine's init and term.
bool _qvDebugOpen();
bool _qvDebugClose();

#if QVDEBUG

#define QVASSERT(condition)                                                             \
    do {                                                                                \
        if (!(condition))                                                               \
            _qvDebugReport(qvDEBUGASSERT, __FILE__, __LINE__, __func__, #condition);    \
    } while (0)

#define QVMESSAGE(...)                                                                  \
    _qvDebugReport(qvDEBUGMESSAGE, __FILE__, __LINE__, __func__, _qvDebugFormat(__VA_ARGS__))

// An assertion whose condition had to be computed another way (without
// overflowing or going through a null pointer); `text` is the condition as
// it reads.
#define QVASSERTTEXT(holds, text)                                                       \
    do {                                                                                \
        if (!(holds)) _qvDebugReport(qvDEBUGASSERT, __FILE__, __LINE__, __func__, text); \
    } while (0)

#else

#define QVASSERT(condition) do { (void)sizeof(!(condition)); } while (0)
#define QVMESSAGE(...) do { } while (0)
#define QVASSERTTEXT(holds, text) do { } while (0)

#endif

// A caller's requirement whose breach would go through null or past an end:
// reported as a failed assertion in the debug variant, and in every build the
// call returns the value after the condition (nothing, in a function
// returning void) unchanged.
// The condition is reported as written (NULL stays NULL), not as expanded.
#if QVDEBUG
#define QVCHECKREPORT_(text) _qvDebugReport(qvDEBUGASSERT, __FILE__, __LINE__, __func__, text)
#else
#define QVCHECKREPORT_(text) do { } while (0)
#endif
#define QVCHECK(condition, ...)                                                          \
    do {                                                                                \
        if (!(condition)) {                                                             \
            QVCHECKREPORT_(#condition);                                                 \
            return __VA_ARGS__;                                                         \
        }                                                                               \
    } while (0)
