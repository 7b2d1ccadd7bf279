#pragma once

// Where the general allocator takes its core blocks and system pages from.
//
// By default these are the platform's memory pages. A test installs its own
// source to run the allocator on refusals, to count what was taken and
// released, or to hand out memory it controls.

#include <cstddef>

namespace Zu::Allocator::CorePages {

struct Region {
    void* base;   // first byte of the region that Allocate returned
    size_t size;  // its size in bytes
};

struct Source {
    // Readable and writable pages of at least `size` bytes, or null.
    void* (*allocate)(size_t size, bool topDown);
    // The region of Allocate that holds `address`; false when none does.
    bool (*query)(const void* address, Region* region);
    // Gives back a whole region by its base; false when nothing was released.
    bool (*release)(void* base);
};

// The installed source (the platform's until another is installed).
const Source& Get();
// Installs a source (not copied, must outlive its use; null restores the
// platform's) and returns the previous one.
const Source* Install(const Source* source);

inline void* Allocate(size_t size, bool topDown) { return Get().allocate(size, topDown); }
inline bool Query(const void* address, Region* region) { return Get().query(address, region); }
inline bool Release(void* base) { return Get().release(base); }

}  // namespace Zu::Allocator::CorePages
