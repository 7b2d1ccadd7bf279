/*
 * Sends page requests through one replaceable table of three functions, held in a plain pointer
 * that starts at the platform's table; Install returns the old pointer so that a caller can put it
 * back.
 */
#include "tzmalloc/corepages.h"

#include "platform/kernel/pages.h"

namespace Zu::Allocator::CorePages {

namespace {

void* PlatformAllocate(size_t size, bool topDown) {
    return platform::kernel::PagesAllocate(size, topDown);
}

bool PlatformQuery(const void* address, Region* region) {
    platform::kernel::PageRegion pages{};
    const bool found = platform::kernel::PagesQuery(address, &pages);
    // Copied even when nothing was found; pages starts zeroed, so the caller does not read
    // indeterminate values.
    region->base = pages.base;
    region->size = pages.size;
    return found;
}

bool PlatformRelease(void* base) { return platform::kernel::PagesRelease(base); }

const Source kPlatformSource = {PlatformAllocate, PlatformQuery, PlatformRelease};
const Source* gpSource = &kPlatformSource;

}  // namespace

const Source& Get() { return *gpSource; }

const Source* Install(const Source* source) {
    const Source* previous = gpSource;
    gpSource = source ? source : &kPlatformSource;
    return previous;
}

}  // namespace Zu::Allocator::CorePages
