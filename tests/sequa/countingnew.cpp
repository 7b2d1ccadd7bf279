// Every plain operator new of the test program counted, for the checks that
// a steady tick allocates nothing. The forms go to malloc and free as pairs;
// the aligned forms are left as they are.
#include <cstdlib>
#include <new>

#include "tests/sequa/countingnew.h"

namespace {

unsigned long g_allocations = 0;

void* Counted(std::size_t size) {
    ++g_allocations;
    return std::malloc(size != 0 ? size : 1);
}

}  // namespace

unsigned long test::CountedAllocations() { return g_allocations; }

void* operator new(std::size_t size) {
    if (void* p = Counted(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Counted(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
