#pragma once

// The debug tools, so far as the main loop uses them: the on-screen
// statistics text that the polls append their timings to, and the tiled
// snapshot tool that the render poll asks between passes. Development
// builds only draw them. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

struct QvCamera;
struct QvRGBA;

enum : uint32_t { STATISTICS_TEXT_SIZE = 2048, DEBUG_SCREEN_TEXT_SIZE = 2048, SYSTEM_FLAG_DEBUG_TEXT = 2 };

// Covers the whole 2D device in one colour blended by its alpha: the depth
// test off, vertex alpha on, source alpha over inverse source alpha, the
// 2D transformation pushed as identity. Vertex alpha is off afterwards; the
// other three states stay as set, for the caller to restore.
void DrawScreenShade(const QvRGBA& colour);

// Appends a formatted line; a line that would take the text past 2048
// characters is dropped.
void AddStatisticsText(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* GetStatisticsText();
void ClearStatisticsText();

// The on-screen debug text and the texts drawn at screen positions. This
// form keeps what they would show until the next clear, so displays can be
// checked without a screen. DebugScreenPrintf formats into a 2048-byte
// buffer (a longer text is cut) and adds nothing while system flag 2, the
// debug text display, is off; text that would take the screen text past
// 2048 bytes is dropped.
void DebugScreenPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugDrawTextf(int32_t x, int32_t y, const char* format, ...) __attribute__((format(printf, 3, 4)));

struct DebugDrawnText {
    int32_t x;
    int32_t y;
    std::string text;
};
const std::string& GetDebugScreenText();
const std::vector<DebugDrawnText>& GetDebugDrawnTexts();
void ClearDebugTexts();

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
