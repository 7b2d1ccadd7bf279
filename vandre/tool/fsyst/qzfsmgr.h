#pragma once

// The file-system manager: the one place through which the engine and the
// game open files, with stdio-like functions over file objects (QzFile).
//
// So far the manager serves one file system, the console drive "d:", which
// claims every name: "d:\data\a.bin", "D:/data/a.bin" and "data\a.bin" all
// name data\a.bin under the D: drive's root. The name after its first colon
// is taken as the path on that drive; '/' and '\' both separate components,
// components are matched ignoring case when they do not exist as written,
// and a path that leaves the drive's root does not open. The drive has a
// pool of 20 file objects.

#include <cstdint>

// Opens a file; null on failure. Each letter of `mode` counts wherever it
// stands: "r" reads an existing file; "w" creates or empties a file and
// writes; "a" opens or creates a file and writes at its end; "+" adds the
// other direction ("r+" also writes, and starts at the end); "b" is accepted.
void* QvFopen(const char* name, const char* mode);
// 0 on success, -1 for a file that is not open.
int32_t QvFclose(void* file);
// The number of whole items of `size` bytes transferred.
uint32_t QvFread(void* buffer, uint32_t size, uint32_t count, void* file);
uint32_t QvFwrite(const void* buffer, uint32_t size, uint32_t count, void* file);
// Origin 0 from the start, 1 from the current position, 2 from the end.
// 0 on success; -1 (position unchanged) for another origin, a position
// before the start or a file that is not open.
int32_t QvFseek(void* file, int32_t offset, int32_t origin);
// Non-zero once the position has reached the end of the file.
int32_t QvFeof(void* file);
// The low 32 bits of the position, or -1 for a file that is not open.
int32_t QvFtell(void* file);
// The bytes between the position and the end of the file; 0 for a file that
// is not open.
uint64_t _qvFileBytesLeft(void* file);
// True when the name opens as a file for reading.
bool QvFexist(const char* fileName);
