#pragma once

// The debug tools, so far as the main loop uses them: the on-screen
// statistics text that the polls append their timings to, and the tiled
// snapshot tool that the render poll asks between passes. Development
// builds only draw them. Main thread only.

#include <cstdint>

struct QvCamera;

enum : uint32_t { STATISTICS_TEXT_SIZE = 2048 };

// Appends a formatted line; a line that would take the text past 2048
// characters is dropped.
void AddStatisticsText(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* GetStatisticsText();
void ClearStatisticsText();

// Tiled snapshots: none is ever in progress in this form, so the render
// poll makes exactly one pass.
class SnapshotTool {
public:
    static bool IsTakingSnapshot();
    // Sets the view offset of the next tile (before a render pass).
    static void SetNextTileOffset(QvCamera* camera);
    // Captures the camera's raster as the current tile; true while tiles remain.
    static bool CaptureTile(QvCamera* camera);
};
