#pragma once

// Recording doubles for the engine: a debug handler that keeps every report
// (the engine's release variant, in Final, makes none: see
// tests/support/configuration.h for the expectations that differ)
// and a memory table that keeps every call. Each installs itself on
// construction and puts back what was there on destruction.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/support/configuration.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvmemory.h"

namespace test {

struct RecordedEngineReport {
    int32_t type;
    std::string text;
};

// Installed straight into the engine globals, so no banner is printed.
class RecordingEngineDebugHandler {
public:
    RecordingEngineDebugHandler();
    ~RecordingEngineDebugHandler();
    static void Handle(int32_t type, const char* text);

    // The texts of the reports of one kind, in order.
    std::vector<std::string> TextsOf(int32_t type) const;
    // True when a report of the kind holds `text`; in Final, whose engine
    // makes no reports, when no report at all was made.
    bool Holds(int32_t type, const std::string& text) const;

    std::vector<RecordedEngineReport> reports;

private:
    QvDebugHandler m_previous;
    RecordingEngineDebugHandler* m_outer;
};

struct RecordedAllocation {
    uint32_t size;
    uint32_t hint;
};

// Heap blocks from the C library. `allowed` is the number of further
// allocations that succeed (negative: all). Blocks still live at its end are
// freed.
class RecordingMemoryTable {
public:
    RecordingMemoryTable();
    ~RecordingMemoryTable();

    QvMemoryFuncTable table;
    std::vector<RecordedAllocation> allocations;
    uint32_t frees = 0;
    std::set<void*> live;
    int32_t allowed = -1;

private:
    static void* Malloc(uint32_t size, uint32_t hint);
    static void Free(void* block);
    static void* Resize(void* block, uint32_t newSize, uint32_t hint);
    static void* Calloc(uint32_t count, uint32_t size, uint32_t hint);
    bool Allow();

    RecordingMemoryTable* m_outer;
};

// True for the standard date text without its line end, e.g.
// "Wed Apr  6 12:34:56 2005".
bool IsDateText(const std::string& text);

}  // namespace test
