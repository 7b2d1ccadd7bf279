#pragma once

// Memory pages for the general allocator, and probes that tell whether a
// memory range can be read or written without touching it.

#include <cstddef>
#include <cstdint>

namespace platform::kernel {

// The host page size (4096 on x86-64 Linux).
size_t PageSize();

// Allocates a region of readable and writable, zero-filled pages. `size` is
// rounded up to whole pages; 0 fails. `topDown` asks for high addresses; it
// is a hint and may be ignored. Returns the region's base, or null.
void* PagesAllocate(size_t size, bool topDown);

struct PageRegion {
    void* base;   // first byte of the region PagesAllocate returned
    size_t size;  // its size in bytes (a multiple of the page size)
};

// Finds the region of PagesAllocate that contains `address`. False (and
// `region` zeroed) when no live region contains it.
bool PagesQuery(const void* address, PageRegion* region);

// Releases a whole region; `base` must be the base PagesAllocate returned.
// False (nothing released) for any other address.
bool PagesRelease(void* base);

// Makes a whole region read-only (a write then faults), or writable again.
// False for an address that is not a region's base.
bool PagesSetReadOnly(void* base, bool readOnly);

// True when every byte of [address, address + size) lies in mapped memory
// that allows reading (ProbeRead) or writing (ProbeWrite). They read the
// process's mapping table, never the memory itself, so a bad range gives
// false instead of a fault. Size 0 is true; a range that wraps around the
// address space is false.
bool ProbeRead(const void* address, size_t size);
bool ProbeWrite(const void* address, size_t size);

}  // namespace platform::kernel
