#pragma once

// The device layer's file-name rules.

// True when the name begins with a backslash, or with an ASCII letter and a
// colon (a drive); such names are not looked for along search paths.
bool _qvXbPathIsAbsolute(const char* fileName);
