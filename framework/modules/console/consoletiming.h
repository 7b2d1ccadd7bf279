#pragma once

// The console's Timing command and the timing display state it shares with
// the occlusion debug page, in every configuration. Main thread only.

#include <cstdint>

#include "framework/modules/console/console.h"

struct QvCamera;

// "Timing" with one word: reset, pause and resume drive the timing system;
// a word with a double quote shows the group named after it (up to the next
// quote, at most 31 characters) and sets the display flag exactly for
// "Occlusion"; any other word is the display nesting level (0 shows
// nothing) and clears the flag. Any other count prints
// "bad syntax for Timing command\n" and answers false. One word never
// prints, so an unbound output is safe.
bool ConsoleTimingCommand(int argc, char** argv, void* userData, ConsoleOutput& out);
// The table the command chose; `userData`, when set, points to the y of its
// title line (the overlay moves it below the retained lines).
bool ConsoleTimingDisplay(QvCamera* camera, void* userData);
bool ConsoleTimingHelp(ConsoleOutput& out);

// The byte that tells whether the timing display shows the occlusion group.
bool* GetTimingDisplayFlag();
// What the timing display shows: a group name (empty for none) and the
// nesting level.
const char* GetTimingDisplayElement();
int32_t GetTimingDisplayLevel();

// A decimal word as the console reads it: leading white space, an optional
// sign and digits; 0 without digits; out-of-range values stop at the int
// limits.
int32_t ConsoleReadDecimal(const char* text);
