#pragma once

// What leaves a run with nothing to show: the archive "\HALDEN.ZPK" there
// but refused, or a shared stream of the level being built that failed.
// Each is told in one line that names the file and what is wrong, the
// reason taken from the fault the loader reported. Main thread only.

#include <cstdint>
#include <deque>
#include <string>

#include "common/report.h"

// Keeps the latest report lines that tell of a fault (an "ERROR" or a
// refusal), so that a failure found later can say why.
class LoadFaultLines final : public ReportTarget {
public:
    void Flush() override {}
    void Update() override {}
    void Write(uint32_t code, const char* text, int32_t length, bool flush) override;
    // What the newest kept line says after `name` ("the file could not be
    // opened"); empty when no kept line names it.
    std::string ReasonFor(const char* name) const;
    void Clear() { m_lines.clear(); }

private:
    std::deque<std::string> m_lines;
};

// After start-up: the archive's failure, or empty when it was mounted or
// is not there (loose files are no failure).
std::string FindArchiveFailure(const LoadFaultLines& faults);

// While a level builds: its failure, or empty while it loads or has loaded.
std::string FindLevelFailure(const LoadFaultLines& faults);
