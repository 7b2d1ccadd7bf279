// The replaced operator new and delete behind recyclingnew.h.
#include "tests/support/recyclingnew.h"

#include <cstdlib>
#include <new>

namespace {

struct Recycler {
    const void* armed = nullptr;
    void* kept = nullptr;
    std::size_t keptSize = 0;
};
Recycler g_recycler;

void* Allocate(std::size_t size) {
    if (g_recycler.kept != nullptr && size == g_recycler.keptSize) {
        void* block = g_recycler.kept;
        g_recycler.kept = nullptr;
        g_recycler.armed = nullptr;
        return block;
    }
    return std::malloc(size != 0 ? size : 1);
}

void Release(void* block, std::size_t size) {
    if (block != nullptr && block == g_recycler.armed && g_recycler.kept == nullptr) {
        g_recycler.kept = block;
        g_recycler.keptSize = size;
        return;
    }
    std::free(block);
}

}  // namespace

void test::RecycleBlockAt(const void* address) {
    StopRecycling();
    g_recycler.armed = address;
}

void test::StopRecycling() {
    std::free(g_recycler.kept);
    g_recycler = Recycler{};
}

void* operator new(std::size_t size) {
    if (void* block = Allocate(size)) return block;
    throw std::bad_alloc();
}
// Weak, so that a test program that replaces this form itself (to refuse a
// request) still links with the rest.
__attribute__((weak)) void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t size) noexcept { Release(block, size); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
