#include "platform/kernel/pages.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform::kernel {

namespace {

// The live regions. The table itself lives in pages of its own: the general
// allocator calls in here, so nothing here may allocate from a heap.
struct Region {
    uintptr_t base;
    size_t size;
};

pthread_mutex_t g_regionLock = PTHREAD_MUTEX_INITIALIZER;
Region* g_regions = nullptr;
size_t g_regionCount = 0;
size_t g_regionCapacity = 0;

bool GrowTableLocked() {
    size_t capacity = g_regionCapacity == 0 ? PageSize() / sizeof(Region) : g_regionCapacity * 2;
    void* table = mmap(nullptr, capacity * sizeof(Region), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (table == MAP_FAILED) return false;
    if (g_regions != nullptr) {
        std::memcpy(table, g_regions, g_regionCount * sizeof(Region));
        munmap(g_regions, g_regionCapacity * sizeof(Region));
    }
    g_regions = static_cast<Region*>(table);
    g_regionCapacity = capacity;
    return true;
}

// Reads /proc/self/maps and answers whether [begin, end) is covered, without
// gaps, by mappings that carry the permission letter `permission` ('r' or
// 'w') in its place (0 or 1 of the permission field).
bool RangeHasPermission(uintptr_t begin, uintptr_t end, int place, char permission) {
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;

    char buffer[4096];
    char line[128];       // only the first fields of a line matter
    size_t lineLength = 0;
    bool skipping = false;  // the rest of an over-long line
    uintptr_t cursor = begin;
    bool answer = false;
    bool finished = false;

    auto takeLine = [&]() {
        // "start-end perms ...", addresses in hex.
        line[lineLength] = '\0';
        char* p = line;
        uintptr_t start = std::strtoull(p, &p, 16);
        if (*p != '-') return;
        uintptr_t stop = std::strtoull(p + 1, &p, 16);
        if (*p != ' ' || p[1 + place] == '\0') return;
        if (stop <= cursor) return;
        if (start > cursor || p[1 + place] != permission) {
            finished = true;  // a gap or a mapping without the permission
            return;
        }
        cursor = stop;
        if (cursor >= end) {
            answer = true;
            finished = true;
        }
    };

    while (!finished) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !finished; ++i) {
            char c = buffer[i];
            if (c == '\n') {
                takeLine();
                lineLength = 0;
                skipping = false;
            } else if (!skipping) {
                if (lineLength + 1 < sizeof line) line[lineLength++] = c;
                else skipping = true;
            }
        }
    }
    close(fd);
    return answer;
}

bool Probe(const void* address, size_t size, int place, char permission) {
    if (size == 0) return true;
    uintptr_t begin = reinterpret_cast<uintptr_t>(address);
    if (begin + size < begin) return false;  // wraps around
    return RangeHasPermission(begin, begin + size, place, permission);
}

}  // namespace

size_t PageSize() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void* PagesAllocate(size_t size, bool /*topDown*/) {
    // Linux already places anonymous mappings from the top of the address
    // space down, so the top-down request needs nothing further.
    size_t page = PageSize();
    if (size == 0 || size > SIZE_MAX - (page - 1)) return nullptr;
    size = (size + page - 1) / page * page;
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;

    pthread_mutex_lock(&g_regionLock);
    bool recorded = g_regionCount < g_regionCapacity || GrowTableLocked();
    if (recorded) g_regions[g_regionCount++] = Region{reinterpret_cast<uintptr_t>(block), size};
    pthread_mutex_unlock(&g_regionLock);
    if (!recorded) {
        munmap(block, size);
        return nullptr;
    }
    return block;
}

bool PagesQuery(const void* address, PageRegion* region) {
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    bool found = false;
    PageRegion result{nullptr, 0};
    pthread_mutex_lock(&g_regionLock);
    for (size_t i = 0; i < g_regionCount; ++i) {
        if (a >= g_regions[i].base && a - g_regions[i].base < g_regions[i].size) {
            result = PageRegion{reinterpret_cast<void*>(g_regions[i].base), g_regions[i].size};
            found = true;
            break;
        }
    }
    pthread_mutex_unlock(&g_regionLock);
    if (region != nullptr) *region = result;
    return found;
}

bool PagesRelease(void* base) {
    uintptr_t b = reinterpret_cast<uintptr_t>(base);
    size_t size = 0;
    pthread_mutex_lock(&g_regionLock);
    for (size_t i = 0; i < g_regionCount; ++i) {
        if (g_regions[i].base == b) {
            size = g_regions[i].size;
            g_regions[i] = g_regions[--g_regionCount];
            break;
        }
    }
    pthread_mutex_unlock(&g_regionLock);
    if (size == 0) return false;
    munmap(base, size);
    return true;
}

bool PagesSetReadOnly(void* base, bool readOnly) {
    PageRegion region;
    if (!PagesQuery(base, &region) || region.base != base) return false;
    return mprotect(base, region.size, readOnly ? PROT_READ : PROT_READ | PROT_WRITE) == 0;
}

bool ProbeRead(const void* address, size_t size) { return Probe(address, size, 0, 'r'); }

bool ProbeWrite(const void* address, size_t size) { return Probe(address, size, 1, 'w'); }

}  // namespace platform::kernel
