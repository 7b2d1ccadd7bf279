#pragma once

// The debug tools' text: the screen text block (drawn at (32, 32) by the
// first camera pass of a frame), texts at pixel positions, the statistics,
// dumps of render states and matrices, and the direct-print character cells.
// Texts go through the screen charset with buffered printing and are drawn
// by the pass's one flush; the cells print at once, while a camera update is
// open. Main thread only. Final has only the screen shade and header forms
// that do nothing (final_stubs.h).

#include <cstdint>

struct QvCamera;
struct QvMatrix;
struct QvMetrics;
struct QvRGBA;

enum : uint32_t {
    DEBUG_SCREEN_TEXT_SIZE = 2048,  // the screen text, terminator included
    DEBUG_TEXT_ROW_CHARS = 71,      // a text block's row
    DEBUG_TEXT_ROW_HEIGHT = 14,     // pixels between rows
    DEBUG_SCREEN_TEXT_X = 32,
    DEBUG_SCREEN_TEXT_Y = 32,
    DEBUG_CELL_PRINT_SIZE = 128,
    SYSTEM_FLAG_DEBUG_TEXT = 2,
};

// Covers the whole 2D device in one colour blended by its alpha: the depth
// test off, vertex alpha on, source alpha over inverse source alpha, the
// 2D transformation pushed as identity. Vertex alpha is off afterwards; the
// other three states stay as set, for the caller to restore.
// Its path and brush are made by the first call and kept until the toolkit
// closes (through the toolkit's close hook), so a steady frame that shades
// allocates nothing (while another holds that hook, each call makes its own).
void DrawScreenShade(const QvRGBA& colour);

// The render link of the tools that draw over the picture on the per-view
// render message (the consoles and their overlay, the controller events
// editor): below the default priority at which the level's world, its
// entities and the HUD draw, so that a tool linked after them (the newest of
// equal priorities is served first) still draws over them.
enum : uint16_t { DEBUG_OVERLAY_RENDER_PRIORITY = 0x4000 };

// The whole raster of `camera` as the 2D device's unit square (x 0 at the
// left to 1 at the right, y 0 at the bottom to 1 at the top), for the tools
// that draw over the picture whatever the game's own 2D drawing left set:
// the camera's view window takes the raster's aspect, the device the camera
// and the unit metric, the camera's update begins, the device's layer lies
// just beyond the near clip plane and culling is off (the 2D shapes face
// away from the camera). The end of the scope gives back the states an
// overlay changes (depth test, vertex alpha, blend, culling), ends the
// update and gives back the view window, the metric and the layer, so what
// draws next (the HUD, the scene's next frame) draws as before. A camera
// without a raster is left alone.
class ScreenOverlayScope {
public:
    explicit ScreenOverlayScope(QvCamera* camera);
    ~ScreenOverlayScope();
    ScreenOverlayScope(const ScreenOverlayScope&) = delete;
    ScreenOverlayScope& operator=(const ScreenOverlayScope&) = delete;

    // The camera has a raster and the square is set.
    bool IsReady() const { return m_pCamera != nullptr; }
    // The camera's update began.
    bool IsUpdating() const { return m_updating; }

private:
    static constexpr uint32_t kStates = 5;
    QvCamera* m_pCamera = nullptr;
    bool m_updating = false;
    float m_viewWindow[2] = {};
    float m_metric[4] = {};
    float m_layerDepth = 0.0f;
    uintptr_t m_states[kStates] = {};
};

#if defined(HALDEN_FINAL)
#include "framework/toolkits/debugtools/final_stubs.h"
#else

// Appends to the screen text while system flag 2 is on. The piece is
// formatted into 2048 bytes; a piece that would bring the text to 2048
// bytes is dropped whole, and shorter later pieces are still taken.
void DebugScreenPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same whatever flag 2 says: the statistics and the polls' timings.
void DebugStatsPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Queues a text block at pixel (x, y) in the screen charset; no flag.
void DebugDrawTextf(int32_t x, int32_t y, const char* format, ...) __attribute__((format(printf, 3, 4)));
const char* DebugScreenGetText();
void DebugScreenClear();
// Queues the screen text as a block at (32, 32) and empties it; while the
// screen is covered it only empties it.
void DebugScreenFlush();
// The open debug menu's list and values reach across the screen from its
// left edge, where the screen text block and the console overlay stand: the
// menu says so on each frame it draws, and those texts give way on the
// frames it covers (from the next one on), coming back once it stops.
void DebugScreenSetCovered();
bool DebugScreenIsCovered();
// Splits the text at line feeds and each line into rows of 71 characters
// (a line whose length is a multiple of 71 ends with an empty row), queued
// at (x, *y) with y growing by 14 pixels a row.
void DebugPrintTextBlock(const char* text, int32_t x, int32_t* y);

void DebugPrintRenderStates();
void DebugPrintMatrix(const QvMatrix* matrix);

// Frames a second, measured over spans of more than a second; 0 until the
// first span has passed.
uint32_t DebugGetFramesPerSecond();
// The statistics block, under flag 3, with the logic tick's pre- and
// post-tick times in milliseconds. The ratio is 0 when no triangles were
// drawn; products are taken in 64 bits.
void DebugPrintStatistics(const QvMetrics* metrics, uint32_t preTickTime, uint32_t postTickTime);
void DebugResetFramesPerSecond();

// The screen charset: opened with the display, closed with it.
bool DebugDrawOpen();
void DebugDrawClose();

// The direct-print cells (opaque white on dark blue), created on first use
// and kept. Each answers false and prints nothing when the charset cannot
// be made; the next call tries again.
bool DebugCellInit();
bool DebugCellSetColors(const QvRGBA* foreground, const QvRGBA* background);
bool DebugCellGetSize(int32_t* cellWidth, int32_t* cellHeight);
// Formats into 128 bytes and prints at pixel (column x cell width, row x
// cell height).
bool DebugCellPrintf(int32_t column, int32_t row, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Destroys the cells' charset, which lives in the engine's memory: the main
// loop's stop calls it before the engine goes. A later cell call makes the
// charset again.
void DebugCellRelease();

#endif  // HALDEN_FINAL
