// Global new and delete go to the global heap: a block with an empty
// parameter chain (16-byte aligned), or with the caller's chain, and its
// release with size 0. Linked whole into every program so that no
// allocation escapes the heap.

#include <cstddef>
#include <new>

#include "framework/core/memory/globalheapallocator.h"

namespace {

// Sizes reach the heap as 32-bit counts; anything larger cannot be met.
constexpr std::size_t kLargestRequest = 0xFFFFFFF0u;

// Answers null instead of throwing, so the nothrow forms can return its result as it is. The size
// test has to come before the cast to 32 bits: without it a request of 0x100000010 bytes would
// reach the heap as 16.
void* HeapNew(std::size_t size, std::size_t alignment) {
    if (size > kLargestRequest) return nullptr;
    if (size == 0) size = 1;  // distinct non-null blocks for zero-size requests
    // Smaller alignments are raised to 16; larger ones, such as 64, go through unchanged.
    if (alignment < 16) alignment = 16;
    return GlobalHeapAllocator::MallocAligned(static_cast<uint32_t>(size),
                                              static_cast<uint32_t>(alignment), 0, 0);
}

void* HeapNewOrThrow(std::size_t size, std::size_t alignment) {
    void* block = HeapNew(size, alignment);
    // Null does not only mean a full heap: the heap's lock also refuses a thread that is already
    // inside it, and that refusal ends here as bad_alloc too.
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(std::size_t size, Zu::Allocator::AllocParam* params) {
    // The parameter chain may add up to 15 bytes for an alignment offset off the 16-byte granule.
    // From 0xFFFFFFF0 that gives 0xFFFFFFFF at most, so this limit also keeps the 32-bit size in
    // Alloc from wrapping.
    if (size > kLargestRequest) throw std::bad_alloc();
    if (size == 0) size = 1;
    void* block = GetGlobalAllocator()->Alloc(static_cast<uint32_t>(size), params);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
// Ends in FreeBlock like the plain delete, which is why a block made from a parameter chain can be
// released by either. Free ignores its size argument, so 0 will do.
void operator delete(void* block, Zu::Allocator::AllocParam*) noexcept {
    GetGlobalAllocator()->Free(block, 0);
}

void* operator new(std::size_t size) { return HeapNewOrThrow(size, 16); }
void* operator new[](std::size_t size) { return HeapNewOrThrow(size, 16); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return HeapNew(size, 16); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return HeapNew(size, 16); }
void* operator new(std::size_t size, std::align_val_t a) {
    return HeapNewOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return HeapNewOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return HeapNew(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return HeapNew(size, static_cast<std::size_t>(a));
}

// The delete forms below all come down to this same call. FreeBlock ignores null and takes the
// address alone, so the size, the alignment and the array or scalar form make no difference to a
// release.
void operator delete(void* block) noexcept { GlobalHeapAllocator::FreeBlock(block); }
void operator delete[](void* block) noexcept { GlobalHeapAllocator::FreeBlock(block); }
void operator delete(void* block, std::size_t) noexcept { GlobalHeapAllocator::FreeBlock(block); }
void operator delete[](void* block, std::size_t) noexcept { GlobalHeapAllocator::FreeBlock(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
    GlobalHeapAllocator::FreeBlock(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    GlobalHeapAllocator::FreeBlock(block);
}
void operator delete(void* block, std::align_val_t) noexcept { GlobalHeapAllocator::FreeBlock(block); }
void operator delete[](void* block, std::align_val_t) noexcept {
    GlobalHeapAllocator::FreeBlock(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    GlobalHeapAllocator::FreeBlock(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    GlobalHeapAllocator::FreeBlock(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    GlobalHeapAllocator::FreeBlock(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    GlobalHeapAllocator::FreeBlock(block);
}
