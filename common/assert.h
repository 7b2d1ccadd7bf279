#pragma once

// Assert sites and the one global assert handler.
//
// A failing site fills an AssertRecord on its own stack and hands it to the
// installed IAssertHandler. The handler's answer bits tell the site to break
// into the debugger (bit 0) and to stay silent from now on (bit 1).
// ZU_ASSERT and ZU_VERIFY sites own an enable byte; fatal and warning sites
// have none. The Final configuration carries no sites, only the calls that
// verification sites make.
//
// ZU_CHECK(cond, failValue) and ZU_CHECK_MSG(cond, failValue, format, ...)
// are assertions that also guard: for a caller's requirement whose breach
// would go on through null or past an end. The condition is evaluated once,
// in every configuration. When it fails, the site reports exactly as
// ZU_ASSERT / ZU_ASSERT_MSG would (kind ASSERT, the condition's text as
// written, through the installed handler, only while its own enable byte is
// 1), and then the calling function returns failValue whatever the handler
// answered. In a function returning void, leave failValue empty:
// `ZU_CHECK(p != nullptr, );`. The Final configuration keeps the return and
// drops the report (the message's arguments are then not evaluated).

#include <cstdarg>
#include <cstdint>

enum AssertKind : uint32_t {
    FATAL = 0,
    FATAL_ASSERT = 1,
    ASSERT = 2,
    VERIFY = 3,
    WARNING = 4,
};

enum : uint32_t {
    ASSERT_ANSWER_BREAK = 1,
    ASSERT_ANSWER_DISABLE = 2,
};

struct AssertRecord {
    const char* m_expression;
    const char* m_file;
    uint32_t m_line;
    uint32_t m_kind;

    AssertRecord() = default;
    AssertRecord(const char* expression, const char* file, uint32_t line, uint32_t kind)
        : m_expression(expression), m_file(file), m_line(line), m_kind(kind) {}
};

class IAssertHandler {
public:
    virtual uint32_t ReportFormat(const AssertRecord* record, const char* format, ...)
        __attribute__((format(printf, 3, 4))) = 0;
    virtual uint32_t ReportFormatV(const AssertRecord* record, const char* format, va_list args)
        __attribute__((format(printf, 3, 0))) = 0;
    virtual uint32_t ReportExpression(const AssertRecord* record, const char* expression) = 0;
    virtual ~IAssertHandler() = default;
};

IAssertHandler* GetAssertHandler();
// Installs a handler (not owned) and returns the previous one.
IAssertHandler* SetAssertHandler(IAssertHandler* handler);

// Fills the record's four fields in order and returns it.
AssertRecord* AssertInfo(AssertRecord* record, const char* expression, const char* file,
                         uint32_t line, uint32_t kind);

struct AssertMessage {
    AssertRecord* m_pRecord;
    explicit AssertMessage(AssertRecord* record) : m_pRecord(record) {}
    // The handler's answer to the record with a formatted message; 0 without a handler.
    static uint32_t Format(AssertMessage message, const char* format, ...)
        __attribute__((format(printf, 2, 3), noinline));
};

namespace zu_assert_detail {
// The shared tail of ZU_ASSERT / ZU_VERIFY / ZU_CHECK sites once their check failed and
// their enable byte is 1. These and the handler's report path are never inlined: the
// assert dialog leaves out a fixed count of frames to show the site first.
__attribute__((noinline)) void SiteFailed(uint8_t* enable, const char* expression, const char* file,
                                          uint32_t line, uint32_t kind);
void SiteFailedFormat(uint8_t* enable, const char* expression, const char* file, uint32_t line,
                      uint32_t kind, const char* format, ...)
    __attribute__((format(printf, 6, 7), noinline));
void WarningFailed(const char* file, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4), noinline));
void FatalReached(const char* expression, const char* file, uint32_t line, uint32_t kind,
                  const char* format, ...) __attribute__((format(printf, 5, 6), noinline));
// Final configuration: a fatal site stops without a report.
void FatalStop();
}  // namespace zu_assert_detail

#if defined(HALDEN_FINAL)

#define ZU_ASSERT(cond) do { (void)sizeof(!(cond)); } while (0)
#define ZU_ASSERT_MSG(cond, ...) do { (void)sizeof(!(cond)); } while (0)
#define ZU_VERIFY(expr) do { (void)(expr); } while (0)
#define ZU_WARNING(cond, ...) do { (void)sizeof(!(cond)); } while (0)
#define ZU_FATAL(...) ::zu_assert_detail::FatalStop()
#define ZU_FATAL_ASSERT(cond, ...) do { if (!(cond)) ::zu_assert_detail::FatalStop(); } while (0)
#define ZU_CHECK(cond, failValue) do { if (!(cond)) return failValue; } while (0)
#define ZU_CHECK_MSG(cond, failValue, ...) do { if (!(cond)) return failValue; } while (0)

#else

#define ZU_ASSERT(cond)                                                                       \
    do {                                                                                      \
        static uint8_t zu_siteEnable_ = 1;                                                    \
        if (zu_siteEnable_ && !(cond))                                                        \
            ::zu_assert_detail::SiteFailed(&zu_siteEnable_, #cond, __FILE__, __LINE__,        \
                                           ASSERT);                                           \
    } while (0)

#define ZU_ASSERT_MSG(cond, ...)                                                              \
    do {                                                                                      \
        static uint8_t zu_siteEnable_ = 1;                                                    \
        if (zu_siteEnable_ && !(cond))                                                        \
            ::zu_assert_detail::SiteFailedFormat(&zu_siteEnable_, #cond, __FILE__, __LINE__,  \
                                                 ASSERT, __VA_ARGS__);                        \
    } while (0)

// The call is made every time, whatever the enable byte holds.
#define ZU_VERIFY(expr)                                                                       \
    do {                                                                                      \
        static uint8_t zu_siteEnable_ = 1;                                                    \
        if (!(expr) && zu_siteEnable_)                                                        \
            ::zu_assert_detail::SiteFailed(&zu_siteEnable_, #expr, __FILE__, __LINE__,        \
                                           VERIFY);                                           \
    } while (0)

#define ZU_WARNING(cond, ...)                                                                 \
    do {                                                                                      \
        if (!(cond)) ::zu_assert_detail::WarningFailed(__FILE__, __LINE__, __VA_ARGS__);      \
    } while (0)

#define ZU_FATAL(...) ::zu_assert_detail::FatalReached("expr", __FILE__, __LINE__, FATAL, __VA_ARGS__)

#define ZU_FATAL_ASSERT(cond, ...)                                                            \
    do {                                                                                      \
        if (!(cond))                                                                          \
            ::zu_assert_detail::FatalReached(#cond, __FILE__, __LINE__, FATAL_ASSERT,         \
                                             __VA_ARGS__);                                    \
    } while (0)

// Unlike ZU_ASSERT, the condition comes before the enable byte: a silenced
// site still guards.
#define ZU_CHECK(cond, failValue)                                                             \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            static uint8_t zu_siteEnable_ = 1;                                                \
            if (zu_siteEnable_)                                                               \
                ::zu_assert_detail::SiteFailed(&zu_siteEnable_, #cond, __FILE__, __LINE__,    \
                                               ASSERT);                                       \
            return failValue;                                                                 \
        }                                                                                     \
    } while (0)

#define ZU_CHECK_MSG(cond, failValue, ...)                                                    \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            static uint8_t zu_siteEnable_ = 1;                                                \
            if (zu_siteEnable_)                                                               \
                ::zu_assert_detail::SiteFailedFormat(&zu_siteEnable_, #cond, __FILE__,        \
                                                     __LINE__, ASSERT, __VA_ARGS__);          \
            return failValue;                                                                 \
        }                                                                                     \
    } while (0)

#endif
