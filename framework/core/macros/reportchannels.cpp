#include "framework/core/macros/reportchannels.h"

#include <new>

#include "common/debugoutput.h"
#include "framework/core/macros/debugstream.h"

namespace {
DebugReportTargets* g_targets = nullptr;

const char* SubsystemNameOf(uint32_t code) {
    return ReportGetSubsystemName(static_cast<uint8_t>(code & REPORT_SUBSYSTEM_MASK));
}
}  // namespace

void DebugStreamTarget::Write(uint32_t code, const char* text, int32_t, bool) {
    // The text goes out unchanged: it is never used as a format.
    std::ostream& out = GetDebugOStream();
    if (const char* name = SubsystemNameOf(code)) out << '[' << name << "] ";
    out << (text != nullptr ? text : "") << std::flush;
}

void DebugPrintTarget::Write(uint32_t code, const char* text, int32_t, bool) {
    if (const char* name = SubsystemNameOf(code))
        DebugPrintf("[%s] %s", name, text);
    else
        DebugPrintf("%s", text);
}

void InitReportChannels() {
    ReportInit();
    g_targets = new (std::nothrow) DebugReportTargets;
    if (g_targets == nullptr) return;
    ReportAddTarget(0, &g_targets->m_stream);
    ReportAddTarget(1, &g_targets->m_print);
    ReportDisableTarget(1);
    ReportSetVerbosity(REPORT_VERBOSITY_2);
    ReportEnableSubsystem(REPORT_SUBSYSTEM_ALL);
    ReportSetSubsystemName(1, "Sim");
    ReportSetSubsystemName(3, "Audio");
    ReportSetSubsystemName(2, "Stream");
    ReportSetSubsystemName(4, "Effects");
    ReportSetSubsystemName(5, "Lua");
    ReportSetSubsystemName(6, "Igc");
    ReportSetSubsystemName(7, "Events");
}

void ShutdownReportChannels() {
    if (g_targets != nullptr) {
        ReportRemoveTarget(1);
        ReportRemoveTarget(0);
        delete g_targets;
        g_targets = nullptr;
    }
    ReportShutdown();
}
