// Checkpoints: the start index and the start-checkpoint search.
#include "modules/checkpoint/checkpoint.h"

#include "common/report.h"

namespace {
uint32_t s_startIndex = 0;
}  // namespace

void Checkpoint::SetStartIndex(uint32_t index) { s_startIndex = index; }

uint32_t Checkpoint::GetStartIndex() { return s_startIndex; }

uint32_t Checkpoint::GetCount() { return 0; }

Checkpoint* Checkpoint::FindStartCheckpoint(const Guid*) {
    if (s_startIndex != 0 && s_startIndex > GetCount())
        ReportPrintf(REPORT_INFO, "Checkpoint index %u out of range\n", s_startIndex);
    return nullptr;
}
