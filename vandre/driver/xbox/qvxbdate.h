#pragma once

// The device layer's date text for the debug banner.

#include <cstdint>

// Writes the current local date and time in the standard date text form
// ("Wed Apr  6 12:34:56 2005" and a line end) into buffer. Null, with nothing
// written, when the platform has no time or the text needs size - 1
// characters or more.
char* _qvXbDateText(char* buffer, uint32_t size);
