#pragma once

// The console's blinking cursor: "_" drawn for about 500 ms of game time,
// then hidden for about 500 ms, each shown half starting with the first
// frame after the pause. The command line writes where it stands every
// frame. Main thread only.

#include <cstdint>

class CursorBlink {
public:
    static constexpr int32_t kHalfPeriodMs = 500;

    // Draws the cursor at (x, y) through the font manager singleton while
    // its shown half runs; nothing without a font manager.
    void Draw(float scale);

    int32_t remaining = 0;  // milliseconds of the shown half left
    uint32_t last = 0;      // game time of the last update, in milliseconds
    float x = 0.0f;
    float y = 0.0f;
};
