#include "vandre/src/plcore/qvmemory.h"

#include <cstdlib>

#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/qvengine.h"

namespace {

// The C library's functions, for a host that hands in no table.
void* DefaultMalloc(uint32_t size, uint32_t /*hint*/) { return std::malloc(size); }
void DefaultFree(void* block) { std::free(block); }
void* DefaultResize(void* block, uint32_t newSize, uint32_t /*hint*/) {
    // realloc to 0 bytes may free the block and answer null, which callers
    // take for a failure that left the block alone; keep one byte instead.
    return std::realloc(block, newSize != 0 ? newSize : 1);
}
void* DefaultCalloc(uint32_t count, uint32_t size, uint32_t /*hint*/) {
    return std::calloc(count, size);
}

const QvMemoryFuncTable defaultTable = {DefaultMalloc, DefaultFree, DefaultResize, DefaultCalloc};

const char* lastAllocFile = nullptr;
uint32_t lastAllocLine = 0;

}  // namespace

bool _qvMemoryOpen(const QvMemoryFuncTable* memoryTable) {
    if (memoryTable != nullptr) {
        QVASSERT(memoryTable->qvmalloc && memoryTable->qvfree && memoryTable->qvresize &&
                 memoryTable->qvcalloc);
        if (!memoryTable->qvmalloc || !memoryTable->qvfree || !memoryTable->qvresize ||
            !memoryTable->qvcalloc)
            return false;
    }

    if (!_qvFreeListModuleOpen()) return false;

    QVSRCGLOBAL(memoryTable) = memoryTable != nullptr ? *memoryTable : defaultTable;
    return true;
}

bool _qvMemoryClose() { return _qvFreeListModuleClose(); }

QvMemoryFuncTable* QvOsGetMemoryInterface() { return &QVSRCGLOBAL(memoryTable); }

const char* QvMemoryGetLastAllocFile() { return lastAllocFile; }
uint32_t QvMemoryGetLastAllocLine() { return lastAllocLine; }

void _qvMemorySetLastAllocSite(const char* file, uint32_t line) {
    lastAllocFile = file;
    lastAllocLine = line;
}
