#pragma once

// The report system: the program's one channel for log text. A report code
// carries the reporting subsystem, a level, a verbosity, a colour, the targets
// that must not receive it and whether it is shown only once.

#include <cstdarg>
#include <cstdint>

typedef uint32_t ReportCode;
typedef uint8_t ReportSubsystemIdx;

enum : uint32_t {
    REPORT_SUBSYSTEM_ALL = 0,
    REPORT_MAX_TARGETS = 8,
    REPORT_MAX_SUBSYSTEMS = 8,
    REPORT_ONCE_SET_SIZE = 256,
    REPORT_BUFFER_SIZE = 4096,

    REPORT_SUBSYSTEM_MASK = 0x7F,
    REPORT_NO_COUNT = 0x80,
    REPORT_EXCLUDE_MASK = 0xFF00,
    REPORT_LEVEL_MASK = 0xF0000,
    REPORT_VERBOSITY_MASK = 0x300000,
    REPORT_ONCE = 0x80000000u,
    // What a target's Write sees of the code.
    REPORT_TARGET_CODE_MASK = 0x770F00FF,

    REPORT_INFO = 0,
    REPORT_DEBUG = 0x10000,
    REPORT_WARNING = 0x20000,
    REPORT_ERROR = 0x40000,
    REPORT_CRITICAL_ERROR = 0x80000,

    REPORT_VERBOSITY_0 = 0,
    REPORT_VERBOSITY_1 = 0x100000,
    REPORT_VERBOSITY_2 = 0x200000,
    REPORT_VERBOSITY_3 = 0x300000,
};

class ReportTarget {
public:
    virtual ~ReportTarget() = default;
    virtual void Flush() = 0;
    // `text` lives in the report system's buffer and is valid only during the
    // call; `length` is the text's length, or -1 when it was cut to the buffer.
    virtual void Write(uint32_t code, const char* text, int32_t length, bool flush) = 0;
    virtual void Update() = 0;
};

class ReportSystem {
public:
    ReportSystem();
    ~ReportSystem() {}

    void Init();
    void Shutdown();
    void AddTarget(uint8_t idx, ReportTarget* pTarget);
    void RemoveTarget(uint8_t idx);
    void SetVerbosity(uint32_t v);
    uint32_t GetVerbosity() const;
    bool IsVerbosityEnabled(uint32_t verbosity) const;
    void EnableLevel(uint32_t levels);
    void DisableLevel(uint32_t levels);
    bool IsLevelEnabled(uint32_t levels) const;
    void EnableSubsystem(uint8_t idx);
    void DisableSubsystem(uint8_t idx);
    bool IsSubsystemEnabled(uint8_t idx) const;
    void SetSubsystemName(uint8_t idx, const char* name);
    const char* GetSubsystemName(uint8_t idx) const;
    void EnableTarget(uint8_t idx);
    void DisableTarget(uint8_t idx);
    bool IsTargetEnabled(uint8_t idx) const;
    bool Report(uint32_t code, const char* format, va_list args, bool flush)
        __attribute__((format(printf, 3, 0)));
    bool ReportContinue(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    bool ReportAndFlush(uint32_t code, const char* format, va_list args)
        __attribute__((format(printf, 3, 0)));
    void UpdateTargets();
    uint32_t GetCount(uint32_t level) const;

private:
    bool CheckOnce(const char* text);

    uint32_t m_onceHashes[REPORT_ONCE_SET_SIZE];
    uint32_t m_onceCount;
    uint32_t m_counts[5];
    char m_buffer[REPORT_BUFFER_SIZE];
    ReportTarget* m_tgtArr[REPORT_MAX_TARGETS];
    const char* m_subsystemNames[REPORT_MAX_SUBSYSTEMS];
    bool m_bInit;
    uint32_t m_verbosity;
    uint32_t m_levelMask;
    uint32_t m_subsystemMask;
    uint32_t m_targetEnableMask;
    uint32_t m_targetInstalledMask;
    uint32_t m_lastCode;
};

// The code used by the entry points that take none: 0 (INFO, subsystem 0).
extern uint32_t ReportDefaultCode;

const char* ReportLevelName(uint32_t level);
uint32_t ReportLevelColour(uint32_t level);

void ReportInit();
void ReportShutdown();
void ReportAddTarget(uint8_t idx, ReportTarget* target);
void ReportRemoveTarget(uint8_t idx);
void ReportSetVerbosity(uint32_t v);
uint32_t ReportGetVerbosity();
bool ReportIsVerbosityEnabled(uint32_t verbosity);
void ReportEnableLevel(uint32_t levels);
void ReportDisableLevel(uint32_t levels);
bool ReportIsLevelEnabled(uint32_t levels);
void ReportEnableSubsystem(uint8_t idx);
void ReportDisableSubsystem(uint8_t idx);
bool ReportIsSubsystemEnabled(uint8_t idx);
void ReportSetSubsystemName(uint8_t idx, const char* name);
const char* ReportGetSubsystemName(uint8_t idx);
void ReportEnableTarget(uint8_t idx);
void ReportDisableTarget(uint8_t idx);
bool ReportIsTargetEnabled(uint8_t idx);

bool ReportPrintf(uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool ReportDefaultPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool ReportV(uint32_t code, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
bool ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool ReportCritical(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool ReportWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool ReportDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool ReportOnce(uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool ReportOnceDefault(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool ReportContinue(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool ReportFlushPrintf(uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool ReportFlushDefaultPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The one report of refused outside input (a file, stream, chunk or packet
// that is short, out of range or of the wrong kind): writes
// "<kind> <name>: <what>\n" at `code`, `what` formatted from `format`, and
// answers false so that a loader can return it. `kind` says what was being
// read ("Impact table"), `name` which one.
bool ReportRefusedInput(uint32_t code, const char* kind, const char* name, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
uint32_t ReportIndent(uint32_t n);
uint32_t ReportGetCount(uint32_t level);
void ReportUpdateTargets();
const char* ReportGetLevelName(uint32_t level);
uint32_t ReportGetLevelColour(uint32_t level);
void ReportColourToRGB(uint32_t code, uint8_t* red, uint8_t* green, uint8_t* blue);
