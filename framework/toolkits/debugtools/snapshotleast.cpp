// The screenshot requests.
#include "framework/toolkits/debugtools/snapshotleast.h"

#include "common/report.h"

namespace {
uint32_t g_scale = 1;
uint32_t g_requested = 0;
uint32_t g_lastScale = 0;
}  // namespace

bool TOVU::SNAPSHOT::SetScaleFactor(uint32_t scale) {
    // A refused factor leaves g_scale as it was, which is the value the warning prints.
    if (scale != 1 && scale != 2 && scale != 4 && scale != 8) {
        ReportWarning("Screenshot scale factor %u is not 1, 2, 4 or 8; it stays %u\n", scale, g_scale);
        return false;
    }
    g_scale = scale;
    return true;
}

uint32_t TOVU::SNAPSHOT::GetScaleFactor() { return g_scale; }

void TOVU::SNAPSHOT::TakeSnapshots(uint32_t count) {
    // Counts add up while the factor is overwritten: 2 pictures at scale 4, then 3 at scale 1,
    // leave 5 requested and a last scale of 1.
    g_requested += count;
    g_lastScale = g_scale;
}

uint32_t TOVU::SNAPSHOT::GetRequestedSnapshots() { return g_requested; }
uint32_t TOVU::SNAPSHOT::GetLastSnapshotScale() { return g_lastScale; }

void TOVU::SNAPSHOT::ResetRequests() {
    g_scale = 1;
    g_requested = 0;
    g_lastScale = 0;
}
