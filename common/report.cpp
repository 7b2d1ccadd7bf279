/*
 * Turns a report code and a printf-style format into text and hands it to the installed targets.
 * The free functions that print all end up in ReportSystem::Report on the single g_reportSystem,
 * which filters by the code first, then formats into the shared m_buffer, drops repeats of
 * once-only reports and finally calls Write on the targets that remain. The enable, disable and
 * verbosity calls only change the state that those filters read. Targets have to be added after
 * Init, since Init empties the target table; while none is installed, the text goes to DebugPrintf
 * instead.
 */
#include "common/report.h"

#include <cstdio>
#include <cstring>

#include "common/assert.h"
#include "common/debugoutput.h"
#include "common/hash.h"

uint32_t ReportDefaultCode = 0;

namespace {

// Constructed during static initialisation so that reports work before main.
ReportSystem g_reportSystem;

// Gives the slot of a level in m_counts. Apart from INFO, which is 0, each level is a single bit,
// so a code with two of them set, such as 0x30000 for DEBUG and WARNING together, matches no case
// and yields -1, which callers treat as not counted.
int LevelIndex(uint32_t level) {
    switch (level) {
        case REPORT_INFO: return 0;
        case REPORT_DEBUG: return 1;
        case REPORT_WARNING: return 2;
        case REPORT_ERROR: return 3;
        case REPORT_CRITICAL_ERROR: return 4;
        default: return -1;
    }
}

}  // namespace

ReportSystem::ReportSystem() : m_bInit(false) { Init(); }

// May be called again later: it forgets targets, names, counts and once-only texts and enables all
// levels, subsystems and targets. The old targets are only dropped from the table, not deleted, so
// they must be added again.
void ReportSystem::Init() {
    m_verbosity = REPORT_VERBOSITY_0;
    m_levelMask = REPORT_LEVEL_MASK;
    m_subsystemMask = 0xFFFFFFFFu;
    m_targetEnableMask = 0xFF;
    m_targetInstalledMask = 0;
    m_onceCount = 0;
    m_lastCode = 0;
    std::memset(m_onceHashes, 0, sizeof m_onceHashes);
    std::memset(m_tgtArr, 0, sizeof m_tgtArr);
    std::memset(m_counts, 0, sizeof m_counts);
    std::memset(m_subsystemNames, 0, sizeof m_subsystemNames);
    m_buffer[0] = '\0';
    m_bInit = true;
}

void ReportSystem::Shutdown() {
    std::memset(m_tgtArr, 0, sizeof m_tgtArr);
    m_bInit = false;
}

// Keeps just the pointer, so the target has to stay alive until RemoveTarget or Shutdown. The slot
// number is also the target's bit in the installed mask, in the enable mask and among the exclude
// bits of a report code.
void ReportSystem::AddTarget(uint8_t idx, ReportTarget* pTarget) {
    ZU_ASSERT(m_bInit && (idx < REPORT_MAX_TARGETS) && pTarget && (m_tgtArr[idx] == 0));
    if (idx >= REPORT_MAX_TARGETS) return;
    m_tgtArr[idx] = pTarget;
    m_targetInstalledMask |= 1u << idx;
}

void ReportSystem::RemoveTarget(uint8_t idx) {
    ZU_ASSERT(m_bInit && (idx < REPORT_MAX_TARGETS));
    if (idx >= REPORT_MAX_TARGETS) return;
    m_tgtArr[idx] = nullptr;
    m_targetInstalledMask &= ~(1u << idx);
}

void ReportSystem::SetVerbosity(uint32_t v) {
    ZU_ASSERT(m_bInit);
    m_verbosity = v;
}

uint32_t ReportSystem::GetVerbosity() const {
    ZU_ASSERT(m_bInit);
    return m_verbosity;
}

bool ReportSystem::IsVerbosityEnabled(uint32_t verbosity) const {
    uint32_t v = verbosity & REPORT_VERBOSITY_MASK;
    switch (m_verbosity) {
        case REPORT_VERBOSITY_0: return v == REPORT_VERBOSITY_0 || v == REPORT_VERBOSITY_1;
        case REPORT_VERBOSITY_1: return v == REPORT_VERBOSITY_1;
        case REPORT_VERBOSITY_2: return v != REPORT_VERBOSITY_3;
        default: return true;
    }
}

// Only DEBUG and WARNING can be switched. Other bits are masked off here and in DisableLevel, so
// errors and critical errors cannot be turned off this way.
void ReportSystem::EnableLevel(uint32_t levels) {
    ZU_ASSERT(m_bInit);
    m_levelMask |= levels & (REPORT_DEBUG | REPORT_WARNING);
}

void ReportSystem::DisableLevel(uint32_t levels) {
    ZU_ASSERT(m_bInit);
    m_levelMask &= ~(levels & (REPORT_DEBUG | REPORT_WARNING));
}

bool ReportSystem::IsLevelEnabled(uint32_t levels) const {
    ZU_ASSERT(m_bInit);
    return (m_levelMask & levels) != 0;
}

// REPORT_SUBSYSTEM_ALL is 0, so index 0 switches the whole mask and has no switch of its own.
// Other indices touch one bit: 3 sets 0x8.
void ReportSystem::EnableSubsystem(uint8_t idx) {
    ZU_ASSERT(m_bInit && (idx < static_cast<ReportSubsystemIdx>(REPORT_MAX_TARGETS)));
    if (idx == REPORT_SUBSYSTEM_ALL)
        m_subsystemMask = 0xFFFFFFFFu;
    else if (idx < 32)
        m_subsystemMask |= 1u << idx;
}

void ReportSystem::DisableSubsystem(uint8_t idx) {
    ZU_ASSERT(m_bInit && (idx < static_cast<ReportSubsystemIdx>(REPORT_MAX_TARGETS)));
    if (idx == REPORT_SUBSYSTEM_ALL)
        m_subsystemMask = 0;
    else if (idx < 32)
        m_subsystemMask &= ~(1u << idx);
}

bool ReportSystem::IsSubsystemEnabled(uint8_t idx) const {
    ZU_ASSERT(m_bInit && (idx < static_cast<ReportSubsystemIdx>(REPORT_MAX_TARGETS)));
    // Reports that name no subsystem stay enabled as long as one bit of the mask is left.
    if (idx == REPORT_SUBSYSTEM_ALL) return m_subsystemMask != 0;
    return idx < 32 && (m_subsystemMask & (1u << idx)) != 0;
}

void ReportSystem::SetSubsystemName(uint8_t idx, const char* name) {
    ZU_ASSERT(m_bInit && (idx != REPORT_SUBSYSTEM_ALL) && (idx < static_cast<ReportSubsystemIdx>(REPORT_MAX_TARGETS)));
    if (idx >= REPORT_MAX_SUBSYSTEMS) return;
    // The characters are not copied: the name must remain valid for as long as it can be asked
    // for.
    m_subsystemNames[idx] = name;
}

const char* ReportSystem::GetSubsystemName(uint8_t idx) const {
    ZU_ASSERT(m_bInit);
    return idx < REPORT_MAX_SUBSYSTEMS ? m_subsystemNames[idx] : nullptr;
}

// REPORT_MAX_TARGETS, one past the last slot, stands for all targets here, in DisableTarget and in
// IsTargetEnabled. A target can be enabled before it is installed; Report needs both bits.
void ReportSystem::EnableTarget(uint8_t idx) {
    ZU_ASSERT(m_bInit && (idx <= REPORT_MAX_TARGETS));
    if (idx == REPORT_MAX_TARGETS)
        m_targetEnableMask = 0xFF;
    else if (idx < REPORT_MAX_TARGETS)
        m_targetEnableMask |= 1u << idx;
}

void ReportSystem::DisableTarget(uint8_t idx) {
    ZU_ASSERT(m_bInit && (idx <= REPORT_MAX_TARGETS));
    if (idx == REPORT_MAX_TARGETS)
        m_targetEnableMask = 0;
    else if (idx < REPORT_MAX_TARGETS)
        m_targetEnableMask &= ~(1u << idx);
}

bool ReportSystem::IsTargetEnabled(uint8_t idx) const {
    ZU_ASSERT(m_bInit && (idx <= REPORT_MAX_TARGETS));
    if (idx == REPORT_MAX_TARGETS) return (m_targetEnableMask & 0xFF) != 0;
    return idx < REPORT_MAX_TARGETS && (m_targetEnableMask & (1u << idx)) != 0;
}

// Answers true when the text has not been seen yet. Only hashes are kept, in ascending order, so
// texts with equal hashes count as the same. With 10, 20 and 30 stored, h = 20 ends at lo = 1 and
// answers false, while h = 25 ends at lo = 2 and is inserted before 30.
bool ReportSystem::CheckOnce(const char* text) {
    uint32_t h = HashStringEx(text, HASH_CASE_SENSITIVE);
    // Lower bound: the first remembered hash not below h.
    uint32_t lo = 0, hi = m_onceCount;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (m_onceHashes[mid] < h)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < m_onceCount && m_onceHashes[lo] == h) return false;
    if (m_onceCount < REPORT_ONCE_SET_SIZE) {
        std::memmove(&m_onceHashes[lo + 1], &m_onceHashes[lo],
                     (m_onceCount - lo) * sizeof(uint32_t));
        m_onceHashes[lo] = h;
        ++m_onceCount;
        return true;
    }
    // Full: forget the neighbour above h (or the largest), keeping the set sorted.
    if (lo == REPORT_ONCE_SET_SIZE) lo = REPORT_ONCE_SET_SIZE - 1;
    // The text whose hash is overwritten counts as unseen again and can be reported once more.
    m_onceHashes[lo] = h;
    return true;
}

// Returns true only if at least one target's Write was called. The once check comes after
// formatting because it needs the finished text. A target must not report from inside its Write:
// the nested call would overwrite m_buffer and m_lastCode while later targets still wait for this
// text.
bool ReportSystem::Report(uint32_t code, const char* format, va_list args, bool flush) {
    ZU_ASSERT(m_bInit);
    // Stored ahead of the filters, so that a ReportContinue after a suppressed report meets the
    // same filters instead of continuing some earlier report.
    m_lastCode = code;

    const uint32_t level = code & REPORT_LEVEL_MASK;
    // INFO has no bit and passes whatever the mask holds.
    if ((m_levelMask & level) != level) return false;
    // Verbosity thins out INFO and DEBUG only; warnings and errors ignore it.
    if (level < REPORT_WARNING && !IsVerbosityEnabled(code)) return false;
    if (!IsSubsystemEnabled(static_cast<uint8_t>(code & REPORT_SUBSYSTEM_MASK))) return false;

    // Bits 8 to 15 of the code name the targets to leave out. With 0x0300 in the code and all
    // eight targets enabled and installed, 0xFC remains: targets 2 to 7.
    uint32_t targets = ~(code >> 8) & 0xFF & m_targetEnableMask & m_targetInstalledMask;
    // With no target installed at all, the work goes on for the sake of the DebugPrintf fallback.
    if (targets == 0 && m_targetInstalledMask != 0) return false;

    // Counted before formatting: a report dropped below still counts.
    if (!(code & REPORT_NO_COUNT)) {
        int idx = LevelIndex(level);
        if (idx >= 0) ++m_counts[idx];
    }

    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(m_buffer, sizeof m_buffer, format, copy);
    va_end(copy);
    int32_t length;
    if (n < 0) {
        m_buffer[0] = '\0';
        length = -1;
    } else {
        // vsnprintf returns the length the whole text needs: 4095 characters still fit beside the
        // terminator, while 4096 or more were cut and become -1.
        length = (n >= static_cast<int>(sizeof m_buffer)) ? -1 : n;
    }
    // An empty text is passed on only to carry the flush flag to the targets.
    if (length == 0 && !flush) return false;

    // The formatted text is compared, so the same format with other arguments counts as a new
    // report.
    if ((code & REPORT_ONCE) && !CheckOnce(m_buffer)) return false;

    if (m_targetInstalledMask == 0) {
        DebugPrintf("%s", m_buffer);
        return false;
    }

    bool delivered = false;
    for (uint32_t i = 0; i < REPORT_MAX_TARGETS && targets != 0; ++i) {
        if (!(targets & (1u << i)) || m_tgtArr[i] == nullptr) continue;
        m_tgtArr[i]->Write(code & REPORT_TARGET_CODE_MASK, m_buffer, length, flush);
        delivered = true;
        targets &= ~(1u << i);
    }
    return delivered;
}

// Adds text under the code of the last report. The no-count bit keeps a message written in pieces
// from being counted once per piece.
bool ReportSystem::ReportContinue(const char* format, va_list args) {
    return Report(m_lastCode | REPORT_NO_COUNT, format, args, false);
}

// The installed targets are flushed even when the report itself was filtered out or the target is
// disabled, which also pushes out their earlier text.
bool ReportSystem::ReportAndFlush(uint32_t code, const char* format, va_list args) {
    bool delivered = Report(code, format, args, true);
    for (ReportTarget* target : m_tgtArr)
        if (target) target->Flush();
    return delivered;
}

void ReportSystem::UpdateTargets() {
    ZU_ASSERT(m_bInit);
    for (ReportTarget* target : m_tgtArr)
        if (target) target->Update();
}

uint32_t ReportSystem::GetCount(uint32_t level) const {
    ZU_ASSERT(m_bInit);
    int idx = LevelIndex(level & REPORT_LEVEL_MASK);
    return idx >= 0 ? m_counts[idx] : 0;
}

const char* ReportLevelName(uint32_t level) {
    switch (level) {
        case REPORT_INFO: return "INFO";
        case REPORT_DEBUG: return "DEBUG";
        case REPORT_WARNING: return "WARNING";
        case REPORT_ERROR: return "ERROR";
        case REPORT_CRITICAL_ERROR: return "CRITICAL_ERROR";
        default: return "";
    }
}

// The top byte is what ReportColourToRGB decodes: DEBUG gives grey (128, 128, 128), WARNING yellow
// (255, 255, 0), ERROR orange (255, 128, 0) and CRITICAL_ERROR red (255, 0, 0).
uint32_t ReportLevelColour(uint32_t level) {
    switch (level) {
        case REPORT_DEBUG: return 0x70000000u;
        case REPORT_WARNING: return 0x03000000u;
        case REPORT_ERROR: return 0x21000000u;
        case REPORT_CRITICAL_ERROR: return 0x01000000u;
        default: return 0;
    }
}

void ReportInit() { g_reportSystem.Init(); }
void ReportShutdown() { g_reportSystem.Shutdown(); }
void ReportAddTarget(uint8_t idx, ReportTarget* target) { g_reportSystem.AddTarget(idx, target); }
void ReportRemoveTarget(uint8_t idx) { g_reportSystem.RemoveTarget(idx); }
void ReportSetVerbosity(uint32_t v) { g_reportSystem.SetVerbosity(v); }
uint32_t ReportGetVerbosity() { return g_reportSystem.GetVerbosity(); }
bool ReportIsVerbosityEnabled(uint32_t v) { return g_reportSystem.IsVerbosityEnabled(v); }
void ReportEnableLevel(uint32_t levels) { g_reportSystem.EnableLevel(levels); }
void ReportDisableLevel(uint32_t levels) { g_reportSystem.DisableLevel(levels); }
bool ReportIsLevelEnabled(uint32_t levels) { return g_reportSystem.IsLevelEnabled(levels); }
void ReportEnableSubsystem(uint8_t idx) { g_reportSystem.EnableSubsystem(idx); }
void ReportDisableSubsystem(uint8_t idx) { g_reportSystem.DisableSubsystem(idx); }
bool ReportIsSubsystemEnabled(uint8_t idx) { return g_reportSystem.IsSubsystemEnabled(idx); }
void ReportSetSubsystemName(uint8_t idx, const char* name) {
    g_reportSystem.SetSubsystemName(idx, name);
}
const char* ReportGetSubsystemName(uint8_t idx) { return g_reportSystem.GetSubsystemName(idx); }
void ReportEnableTarget(uint8_t idx) { g_reportSystem.EnableTarget(idx); }
void ReportDisableTarget(uint8_t idx) { g_reportSystem.DisableTarget(idx); }
bool ReportIsTargetEnabled(uint8_t idx) { return g_reportSystem.IsTargetEnabled(idx); }

// Forms the whole body of a variadic function: it relies on the last named parameter being called
// format, evaluates the call between va_start and va_end, and returns the result itself.
#define REPORT_VARARGS(call)          \
    va_list args;                     \
    va_start(args, format);           \
    bool delivered = (call);          \
    va_end(args);                     \
    return delivered

bool ReportPrintf(uint32_t code, const char* format, ...) {
    REPORT_VARARGS(g_reportSystem.Report(code, format, args, false));
}
bool ReportDefaultPrintf(const char* format, ...) {
    REPORT_VARARGS(g_reportSystem.Report(ReportDefaultCode, format, args, false));
}
bool ReportV(uint32_t code, const char* format, va_list args) {
    return g_reportSystem.Report(code, format, args, false);
}
// The level is ORed into ReportDefaultCode, so the default code should carry no level of its own:
// with WARNING in it this would give 0x60000, which no counter takes.
bool ReportError(const char* format, ...) {
    REPORT_VARARGS(g_reportSystem.Report(ReportDefaultCode | REPORT_ERROR, format, args, false));
}
bool ReportCritical(const char* format, ...) {
    REPORT_VARARGS(
        g_reportSystem.Report(ReportDefaultCode | REPORT_CRITICAL_ERROR, format, args, false));
}
bool ReportWarning(const char* format, ...) {
    REPORT_VARARGS(g_reportSystem.Report(ReportDefaultCode | REPORT_WARNING, format, args, false));
}
bool ReportDebug(const char* format, ...) {
    REPORT_VARARGS(g_reportSystem.Report(ReportDefaultCode | REPORT_DEBUG, format, args, false));
}
bool ReportOnce(uint32_t code, const char* format, ...) {
    REPORT_VARARGS(g_reportSystem.Report(code | REPORT_ONCE, format, args, false));
}
bool ReportOnceDefault(const char* format, ...) {
    REPORT_VARARGS(g_reportSystem.Report(ReportDefaultCode | REPORT_ONCE, format, args, false));
}
bool ReportContinue(const char* format, ...) {
    REPORT_VARARGS(g_reportSystem.ReportContinue(format, args));
}
bool ReportFlushPrintf(uint32_t code, const char* format, ...) {
    REPORT_VARARGS(g_reportSystem.ReportAndFlush(code, format, args));
}
bool ReportFlushDefaultPrintf(const char* format, ...) {
    REPORT_VARARGS(g_reportSystem.ReportAndFlush(ReportDefaultCode, format, args));
}

bool ReportRefusedInput(uint32_t code, const char* kind, const char* name, const char* format, ...) {
    char what[REPORT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    // The finished text is passed as a %s argument, so percent signs in it are not read as
    // conversions.
    ReportPrintf(code, "%s %s: %s\n", kind, name, what);
    return false;
}

#undef REPORT_VARARGS

// Writes four spaces per step, each as a report of its own, and thereby makes ReportDefaultCode
// the code that a following ReportContinue uses.
uint32_t ReportIndent(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) ReportDefaultPrintf("%s", "    ");
    return n;
}

uint32_t ReportGetCount(uint32_t level) { return g_reportSystem.GetCount(level); }
void ReportUpdateTargets() { g_reportSystem.UpdateTargets(); }
const char* ReportGetLevelName(uint32_t level) { return ReportLevelName(level); }
uint32_t ReportGetLevelColour(uint32_t level) { return ReportLevelColour(level); }

// Each channel has a full bit (24 to 26) and a half bit (28 to 30); when both are set, the full
// one wins.
void ReportColourToRGB(uint32_t code, uint8_t* red, uint8_t* green, uint8_t* blue) {
    auto channel = [code](uint32_t full, uint32_t half) -> uint8_t {
        if (code & full) return 255;
        if (code & half) return 128;
        return 0;
    };
    *red = channel(0x01000000u, 0x10000000u);
    *green = channel(0x02000000u, 0x20000000u);
    *blue = channel(0x04000000u, 0x40000000u);
}
