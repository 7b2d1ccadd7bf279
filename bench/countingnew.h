#pragma once

// The process's global operator new and delete, replaced to count every
// allocation, so a benchmark can show that its steady work makes none.
// Include it in exactly one source file of a benchmark program: the
// replacements are definitions, and a program has one set of them.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench {
namespace counting_new {
inline std::atomic<uint64_t> g_allocations{0};

inline void* Allocate(size_t bytes) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(bytes != 0 ? bytes : 1);
}
inline void* AllocateOrThrow(size_t bytes) {
    if (void* p = Allocate(bytes)) return p;
    throw std::bad_alloc();
}
}  // namespace counting_new

// Allocations through operator new since the program started.
inline uint64_t HeapCalls() { return counting_new::g_allocations.load(std::memory_order_relaxed); }
}  // namespace bench

// The replacements pair malloc with free themselves; the compiler cannot see
// that the replaced operators match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t bytes) { return bench::counting_new::AllocateOrThrow(bytes); }
void* operator new[](size_t bytes) { return bench::counting_new::AllocateOrThrow(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return bench::counting_new::Allocate(bytes); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return bench::counting_new::Allocate(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
