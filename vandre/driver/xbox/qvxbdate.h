#pragma once

// The device layer's date text for the debug banner.

#include <cstdint>

// Writes the current local date and time in the standard date text form
// ("Wed Apr  6 12:34:56 2005" and a line end) into buffer. Null, with nothing
// written, when the platform has no time or the text does not fit in
// size - 1 characters (the terminator takes the last byte).
char* _qvXbGetTimeString(char* buffer, uint32_t size);
