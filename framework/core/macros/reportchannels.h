#pragma once

// Wires the report system to the program's two outputs at start-up: target 0
// writes each report to the debug output stream (and so to every callback of
// its buffer) with the subsystem's name in front,
// target 1 does the same through the debug print and starts disabled.

#include <cstdint>

#include "common/report.h"

class DebugStreamTarget : public ReportTarget {
public:
    void Flush() override {}
    void Write(uint32_t code, const char* text, int32_t length, bool flush) override;
    void Update() override {}
};

class DebugPrintTarget : public ReportTarget {
public:
    void Flush() override {}
    void Write(uint32_t code, const char* text, int32_t length, bool flush) override;
    void Update() override {}
};

struct DebugReportTargets {
    DebugStreamTarget m_stream;
    DebugPrintTarget m_print;
};

void InitReportChannels();
void ShutdownReportChannels();
