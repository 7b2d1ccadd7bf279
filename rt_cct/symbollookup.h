#pragma once

// Names for the return addresses of a call stack, for the assert dialog of
// development builds. Addresses come from the debug monitor's back trace;
// names from the program's symbol file (a page-structured program database
// beside the program, read a page pair at a time so the dialog can spread
// the work over redraws), else from the program's own exported symbols,
// else the address in hexadecimal. Called from the thread that raised the
// assertion; no locks, not re-entrant. Not built in Final.
//
// Calling order: SymbolLookupInit once at start-up; then per dialog
// CaptureCallStack, SymbolLookupOpen, rounds of SymbolLookupReadNext and
// SymbolLookupResolve until Resolve answers 1, SymbolLookupClose.

#include <cstdint>

#include "common/allocator.h"

enum : uint32_t {
    SYMBOL_LOOKUP_MAX_ADDRESSES = 32,
    SYMBOL_LOOKUP_PATH_SIZE = 1024,
};

// Keeps the allocator (with a reference; a previous one is released) and
// copies up to 1024 characters of the program's path, whose extension is
// replaced by "pdb" to find the symbol file. Nothing happens when either is
// null.
void SymbolLookupInit(const char* path, IAllocator* allocator);

// Fills `addresses` with up to `count` (cut to 32) return addresses of the
// caller's stack. Answers the number of leading non-zero addresses: 0 when
// the back trace fails or its first address is 0.
uint32_t CaptureCallStack(uintptr_t* addresses, uint32_t count);

// Opens the symbol file and reads its directory and section headers.
// Answers a file handle, or -1 when there is no path, allocator or file, the
// allocator refuses, or the file is not a well-formed symbol file. Resolve
// then gives the program's own names and hexadecimal text.
int SymbolLookupOpen();

// Reads the next page pair of the symbol stream. False when `file` is not
// the open file or the scan has reached its end.
bool SymbolLookupReadNext(int file);

// One step: with a symbol file, scans the pages read last and answers 0
// while more are needed; then names every address (see the .cpp) into the
// caller's text buffer `*text` of `*remaining` bytes, advancing both, and
// answers 1. Text that does not fit is cut, terminated, and ends the space.
// `names[i]` is set for named addresses and left alone for the others when
// a symbol file is open; without one every address still unnamed gets a
// name. `count` is cut to 32. Answers 1 at once for null arguments.
int SymbolLookupResolve(uintptr_t* addresses, const char** names, uint32_t count, char** text,
                        uint32_t* remaining);

// Frees the page buffers and closes the file (any value is accepted).
void SymbolLookupClose(int file);

// Frees everything, releases the allocator and forgets the path (at exit,
// and between tests).
void SymbolLookupShutdown();
