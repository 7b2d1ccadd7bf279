// Runs with the program's allocation operators linked in, so every new and
// delete of this test program goes to the global heap.
#include "framework/core/memory/globalheapallocator.h"
#include "tzmalloc/corepages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace {

using Zu::Allocator::ALLOC_PARAM_ALIGN_OFFSET;
using Zu::Allocator::ALLOC_PARAM_ALIGNMENT;
using Zu::Allocator::ALLOC_PARAM_FLAGS;
namespace CorePages = Zu::Allocator::CorePages;

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

struct Widget {
    char bytes[40];
};

struct Refusal {};

struct Refuses {
    Refuses() { throw Refusal{}; }
    char bytes[4 << 20];  // never touched, so only address space is spent
};

// The platform's pages, counting the regions taken and given back.
struct PageCount {
    static inline const CorePages::Source* s_platform = nullptr;
    static inline int s_held = 0;
    static void* Allocate(size_t size, bool topDown) {
        void* pages = s_platform->allocate(size, topDown);
        if (pages != nullptr) ++s_held;
        return pages;
    }
    static bool Query(const void* address, CorePages::Region* region) {
        return s_platform->query(address, region);
    }
    static bool Release(void* base) {
        const bool released = s_platform->release(base);
        if (released) --s_held;
        return released;
    }
};

TEST(GlobalNew, PlainFormsAreSixteenAlignedAndThrowOrAnswerNullWhenTheHeapHasNone) {
    char* one = new char;
    EXPECT_EQ(Addr(one) % 16, 0u);
    delete one;
    EXPECT_THROW((void)::operator new(std::size_t{0x1'0000'0000}), std::bad_alloc);
    EXPECT_EQ(::operator new(std::size_t{0x1'0000'0000}, std::nothrow), nullptr);
}

TEST(GlobalNew, ParameterChainPlacesTheObjectAndPlainDeleteReleasesIt) {
    AllocParam align(ALLOC_PARAM_ALIGNMENT, 64u);
    Widget* w = new (&align) Widget{};
    EXPECT_EQ(Addr(w) % 64, 0u);
    delete w;

    AllocParam flags(ALLOC_PARAM_FLAGS, 1u);
    AllocParam offset(ALLOC_PARAM_ALIGN_OFFSET, 16u);
    AllocParam& chain = flags.Chain(align).Chain(offset);  // offset, align, flags
    char* block = static_cast<char*>(::operator new(100, &chain));
    EXPECT_EQ(Addr(block + 16) % 64, 0u);
    ::operator delete(block);

    AllocParam bad(ALLOC_PARAM_ALIGNMENT, 64u);
    EXPECT_THROW((void)::operator new(std::size_t{0xFFFFFFF1}, &bad), std::bad_alloc);
}

// Whatever the heap's layout, a block given back is used again: were the
// blocks of the throwing constructors kept, sixteen of them would need new
// pages many times over.
TEST(GlobalNew, AThrowingConstructorGivesTheBlockBackThroughTheMatchingDelete) {
    static const CorePages::Source counted = {PageCount::Allocate, PageCount::Query,
                                              PageCount::Release};
    PageCount::s_platform = CorePages::Install(&counted);
    AllocParam none;
    for (int i = 0; i < 16; ++i) EXPECT_THROW((void)new (&none) Refuses, Refusal);
    CorePages::Install(PageCount::s_platform);
    EXPECT_LE(PageCount::s_held, 1);
}

}  // namespace

namespace {

TEST(GlobalNew, TheHeapCountsEveryBlockAskedOfItAndNoRelease) {
    const uint64_t start = GlobalHeapAllocator::RequestCount();
    // Called directly: a new-expression paired with its delete may be left out.
    void* object = ::operator new(24);
    void* block = GlobalHeapMalloc(64, 0);
    block = GlobalHeapResize(block, 256, 0);
    void* zeroed = GlobalHeapCalloc(4, 8, 0);
    EXPECT_EQ(GlobalHeapAllocator::RequestCount() - start, 4u);
    ::operator delete(object);
    GlobalHeapFree(block);
    GlobalHeapFree(zeroed);
    EXPECT_EQ(GlobalHeapAllocator::RequestCount() - start, 4u);
}

}  // namespace
