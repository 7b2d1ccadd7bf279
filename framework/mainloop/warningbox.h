#pragma once

// The on-screen warning box: warnings raised through the assert handler are
// also shown in a translucent box near the top-left corner for six seconds
// (fading out over the last two), so that a tester sees them without a
// debugger. The render poll draws it into the current camera while system
// flag 17 is set. Text is written in the debug tools' direct-print cells,
// the box with the 2D toolkit; without the cells nothing is drawn.
//
// Times are framework-clock milliseconds. Main thread only. The box itself
// allocates nothing; the fade recolours the cells, which remakes their
// texture on each frame whose alpha differs from the last.

#include <cstdint>

struct AssertRecord;
struct QvCamera;

enum : uint32_t {
    WARNINGBOX_TEXT_SIZE = 512,      // 511 characters and the terminator
    WARNINGBOX_SHOW_MS = 6000,
    WARNINGBOX_FADE_MS = 2000,
    WARNINGBOX_TEXT_COLUMN = 4,
    WARNINGBOX_TEXT_ROW = 3,
    WARNINGBOX_MAX_LINE_WIDTH = 128,
};

// Stores the message (cut to 511 characters, never used as a format) and
// shows it for six seconds from now; a later warning replaces it. The record
// and the prefix are not used.
void ShowWarningBox(const AssertRecord* record, const char* prefix, const char* text);
// Draws the box while it is due and the character set is available.
void DrawWarningBox(QvCamera* camera);
// Breaks the text into lines of at most lineWidth - 1 characters (at the
// last space within the first lineWidth - 2, at a newline, or hard) and,
// when `print` is set, prints them one row apart from (column, row); the
// lines stop after `maxLines`. Leading spaces of a line are dropped.
// Answers the number of lines.
uint32_t PrintWrappedText(int32_t column, int32_t row, const char* text, uint32_t length,
                          uint32_t lineWidth, bool print, uint32_t maxLines = UINT32_MAX);

// The stored message and its expiry (0 before the first warning).
const char* GetWarningBoxText();
uint32_t GetWarningBoxExpiry();
// Back to the program-start state: no message, expiry 0.
void ResetWarningBox();
